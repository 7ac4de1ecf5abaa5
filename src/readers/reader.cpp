#include "readers/reader.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "base/diag.h"
#include "base/textval.h"

int readerParseFile(XML_Parser ptParser, const char *pszFile, const char *pszShown, const TXmlSchema *ptSchema,
                    TConfigStore *ptStore)
{
    TReader tReader = {};
    tReader.ptStore = ptStore;
    return xmltreeParseNamed(ptParser, pszFile, pszShown, ptSchema, &tReader);
}

int readerParseBuffer(XML_Parser ptParser, const char *pchDoc, int iLen, const TXmlSchema *ptSchema,
                      TConfigStore *ptStore)
{
    TReader tReader = {};
    tReader.ptStore = ptStore;
    return xmltreeParseBuffer(ptParser, pchDoc, iLen, ptSchema, &tReader);
}

void *newRecord(TXmlTT *ptxmlTT, int iList, size_t uSize)
{
    void *pv = storeAlloc(storeOf(ptxmlTT), iList, uSize);
    if (pv == NULL)
        xmltreeStopOutOfMemory(ptxmlTT);
    return pv;
}

void *newItemRecord(TXmlTT *ptxmlTT, int iList, const char *pszName, size_t uSize, int bOnePerNumber,
                    int *piId)
{
    if (!scanItemName(pszName, piId)) {
        xmltreeReject(ptxmlTT);
        return NULL;
    }
    if (bOnePerNumber) {
        int iClaim = storeClaimId(storeOf(ptxmlTT), iList, *piId);
        if (iClaim < 0) {
            xmltreeStopOutOfMemory(ptxmlTT);
            return NULL;
        }
        if (iClaim == 0) {
            // What the lists' records are called in reports, in list order.
            if (ptxmlTT->pszShown != NULL) {
                const char *pszWord = wordAt("event\0recording\0server\0profile\0", iList);
                diagReportAt(ptxmlTT->pszShown, ptxmlTT->iLine, "%s %s left out: an earlier %s has the same number",
                             pszWord, pszName, pszWord);
            }
            xmltreeReject(ptxmlTT);
            return NULL;
        }
    }
    return newRecord(ptxmlTT, iList, uSize);
}

void readerNameRecord(TXmlTT *ptxmlTT, const char *pszKind, const char *pszItem, int bQuoted)
{
    TReader *ptReader = readerOf(ptxmlTT);
    ptReader->pszKind = pszKind;
    ptReader->pszItem = pszItem;
    ptReader->bQuoted = bQuoted;
}

void readerReport(TXmlTT *ptxmlTT, int iLine, const char *pszFmt, ...)
{
    const TReader *ptReader = readerOf(ptxmlTT);
    if (ptxmlTT->pszShown == NULL || ptReader->pszKind == NULL)
        return;
    char szText[256];
    va_list tArgs;
    va_start(tArgs, pszFmt);
    vsnprintf(szText, sizeof(szText), pszFmt, tArgs);
    va_end(tArgs);
    diagReportAt(ptxmlTT->pszShown, iLine, ptReader->bQuoted ? "%s \"%s\": %s" : "%s %s: %s", ptReader->pszKind,
                 ptReader->pszItem, szText);
}

int readerCopy(TXmlTT *ptxmlTT, char *pszDest, size_t uSize, const char *pchText, int iLen, const char *pszWhat)
{
    int bCut = textCopy(pszDest, uSize, pchText, iLen) || ptxmlTT->bTextCut;
    if (bCut)
        readerReport(ptxmlTT, ptxmlTT->iLine, "its %s is cut to %d bytes", pszWhat, (int)strlen(pszDest));
    return bCut;
}

void keepItemName(char (&szItem)[kItemNameSize], const char *pszName)
{
    textCopy(szItem, sizeof(szItem), pszName, (int)strlen(pszName));
}

char *newText(TXmlTT *ptxmlTT, int iList, const char *pchText, int iLen)
{
    char *psz = storeDupText(storeOf(ptxmlTT), iList, pchText, iLen);
    if (psz == NULL)
        xmltreeStopOutOfMemory(ptxmlTT);
    return psz;
}
