#include "xmltree/xmltree.h"

// The walker's assertion stops the program in every build, release ones too.
#undef NDEBUG
#include <assert.h>
#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/diag.h"

enum { kBlockSize = 8192 };

// libexpat buffers a token whole and keeps a record per open element, so
// without a bound a hostile file takes memory in proportion to its size.
// Every block carries its size in front of it; s_uXmlMemory counts the
// bytes the parsers hold.
union TXmlBlockHead {
    size_t uSize;
    max_align_t tAlign;
};

static size_t s_uXmlMemory = 0;

static void *budgetRealloc(void *pv, size_t uSize)
{
    TXmlBlockHead *ptOld = pv == NULL ? NULL : (TXmlBlockHead *)pv - 1;
    size_t uOld = ptOld == NULL ? 0 : ptOld->uSize;
    if (uSize > uOld && uSize - uOld > kXmlMemoryMax - s_uXmlMemory)
        return NULL;
    TXmlBlockHead *ptNew = (TXmlBlockHead *)realloc(ptOld, sizeof(TXmlBlockHead) + uSize);
    if (ptNew == NULL)
        return NULL;
    s_uXmlMemory = s_uXmlMemory - uOld + uSize;
    ptNew->uSize = uSize;
    return ptNew + 1;
}

static void *budgetMalloc(size_t uSize)
{
    return budgetRealloc(NULL, uSize);
}

static void budgetFree(void *pv)
{
    if (pv == NULL)
        return;
    TXmlBlockHead *ptHead = (TXmlBlockHead *)pv - 1;
    s_uXmlMemory -= ptHead->uSize;
    free(ptHead);
}

XML_Parser xmltreeCreateParser(void)
{
    // libexpat copies the suite.
    const XML_Memory_Handling_Suite tSuite = {budgetMalloc, budgetRealloc, budgetFree};
    return XML_ParserCreate_MM(NULL, &tSuite, NULL);
}

// A reset keeps what the parser took for the last file: little for an
// ordinary one, so the parser is kept; a file that made it take more
// gives the memory back, so it cannot leave the later files short.
XML_Parser xmltreeRenewParser(XML_Parser ptParser)
{
    if (ptParser != NULL && s_uXmlMemory <= kXmlKeptMax)
        return ptParser;
    if (ptParser != NULL)
        XML_ParserFree(ptParser);
    return xmltreeCreateParser();
}

size_t xmltreeMemoryHeld(void)
{
    return s_uXmlMemory;
}

// Hands the gathered text to the current descriptor's handler as one piece.
static void flushText(TXmlTT *ptxmlTT)
{
    if (ptxmlTT->iTextLen == 0)
        return;
    int iLen = ptxmlTT->iTextLen;
    ptxmlTT->iTextLen = 0;
    TXmlElem *ptElem = ptxmlTT->ptCurrentElem;
    if (ptElem != NULL && ptElem->pfnText != NULL)
        ptElem->pfnText(ptxmlTT, ptxmlTT->achText, iLen);
}

static void XMLCALL characterData(void *pvCtx, const XML_Char *pchText, int iLen);

// Installs the character data handler while the current descriptor takes
// text and removes it otherwise; called whenever the current one may change.
static void followTextHandler(TXmlTT *ptxmlTT)
{
    int bWanted = ptxmlTT->ptCurrentElem != NULL && ptxmlTT->ptCurrentElem->pfnText != NULL;
    if (bWanted == ptxmlTT->bTextInstalled)
        return;
    ptxmlTT->bTextInstalled = bWanted;
    XML_SetCharacterDataHandler(ptxmlTT->ptParser, bWanted ? characterData : NULL);
}

static void enterElement(TXmlTT *ptxmlTT, const XML_Char *pszName, const XML_Char **ppszAttrs)
{
    flushText(ptxmlTT);
    if (ptxmlTT->bOutOfMemory)
        return;
    if (ptxmlTT->iSkipDepth != 0) {
        ptxmlTT->iSkipDepth++;
        return;
    }
    TXmlElem *ptChild = ptxmlTT->ptCurrentElem->ptFirstChild;
    while (ptChild != NULL && ptChild->pszName != NULL && strcmp(ptChild->pszName, pszName) != 0)
        ptChild = ptChild->ptNext;
    if (ptChild == NULL) {
        ptxmlTT->iSkipDepth = 1;
        if (ptxmlTT->ptCurrentElem->ptParent == NULL && ptxmlTT->ptCurrentElem->ptFirstChild != NULL &&
            ptxmlTT->pszShown != NULL)
            diagReport(ptxmlTT->pszShown, "nothing read: its top element is <%s>, not <%s>", pszName,
                       ptxmlTT->ptCurrentElem->ptFirstChild->pszName);
        return;
    }
    // A descriptor without a parent of its own returns to the one whose
    // child list it was found in.
    if (ptChild->ptParent == NULL)
        ptChild->ptParent = ptxmlTT->ptCurrentElem;
    ptxmlTT->ptCurrentElem = ptChild;
    if (ptChild->pfnStart != NULL)
        ptChild->pfnStart(ptxmlTT, pszName, ppszAttrs);
}

// Handlers (text handlers included, at the flush) may reject or redirect,
// so the text handler is followed after every markup event.
static void XMLCALL startElement(void *pvCtx, const XML_Char *pszName, const XML_Char **ppszAttrs)
{
    TXmlTT *ptxmlTT = (TXmlTT *)pvCtx;
    if (ptxmlTT->bOutOfMemory)
        return;
    enterElement(ptxmlTT, pszName, ppszAttrs);
    followTextHandler(ptxmlTT);
}

static void XMLCALL endElement(void *pvCtx, const XML_Char *pszName)
{
    (void)pszName;
    TXmlTT *ptxmlTT = (TXmlTT *)pvCtx;
    // libexpat still reports the end of an empty element whose start stopped it.
    if (ptxmlTT->bOutOfMemory)
        return;
    flushText(ptxmlTT);
    if (ptxmlTT->iSkipDepth != 0) {
        ptxmlTT->iSkipDepth--;
    } else {
        ptxmlTT->ptCurrentElem = ptxmlTT->ptCurrentElem->ptParent;
        // A descriptor without a parent: the walker has lost its place.
        assert(ptxmlTT->ptCurrentElem != ((void *)0));
    }
    followTextHandler(ptxmlTT);
}

static void XMLCALL characterData(void *pvCtx, const XML_Char *pchText, int iLen)
{
    TXmlTT *ptxmlTT = (TXmlTT *)pvCtx;
    if (ptxmlTT->bOutOfMemory)
        return;
    int iRoom = kXmlTextMax - ptxmlTT->iTextLen;
    if (iLen > iRoom)
        iLen = iRoom;
    memcpy(ptxmlTT->achText + ptxmlTT->iTextLen, pchText, (size_t)iLen);
    ptxmlTT->iTextLen += iLen;
}

static void beginWalk(XML_Parser ptParser, TXmlTT *ptxmlTT, TXmlElem *ptDocument, TXmlElem *ptRoot,
                      void *pvUserData)
{
    memset(ptDocument, 0, sizeof(*ptDocument));
    ptDocument->ptFirstChild = ptRoot;
    if (ptRoot != NULL)
        ptRoot->ptParent = ptDocument;
    ptxmlTT->ptCurrentElem = ptDocument;
    ptxmlTT->iSkipDepth = 0;
    ptxmlTT->pvUserData = pvUserData;
    ptxmlTT->iTextLen = 0;
    ptxmlTT->ptParser = ptParser;
    ptxmlTT->bTextInstalled = 0;
    ptxmlTT->bOutOfMemory = 0;
    ptxmlTT->pszShown = NULL;
    XML_ParserReset(ptParser, NULL);
    XML_SetUserData(ptParser, ptxmlTT);
    XML_SetElementHandler(ptParser, startElement, endElement);
    followTextHandler(ptxmlTT);
}

static int parseError(XML_Parser ptParser, TXmlTT *ptxmlTT)
{
    // What was read before the error stays read, the last text included.
    flushText(ptxmlTT);
    int iCode = ptxmlTT->bOutOfMemory ? XML_ERROR_NO_MEMORY : XML_GetErrorCode(ptParser);
    const char *pszError = XML_ErrorString((XML_Error)iCode);
    int iLine = (int)XML_GetCurrentLineNumber(ptParser);
    fprintf(stderr, "%s at line %d\n", pszError, iLine);
    if (ptxmlTT->pszShown != NULL)
        diagReport(ptxmlTT->pszShown, "%s at line %d: the rest is not read", pszError, iLine);
    return -1;
}

// Reads up to iSize bytes, retrying short reads, as a block read does;
// -1 on a read error.
static int readBlock(int iFd, char *pchBuf, int iSize)
{
    int iGot = 0;
    while (iGot < iSize) {
        ssize_t n = read(iFd, pchBuf + iGot, (size_t)(iSize - iGot));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        iGot += (int)n;
    }
    return iGot;
}

// Opens a configuration file for reading; -1 unless it is a regular file.
// Opening does not wait (a FIFO without a writer, a device) and never
// makes a terminal the controlling one.
static int openConfigFile(const char *pszFile)
{
    int iFd = open(pszFile, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (iFd < 0)
        return -1;
    struct stat tStat;
    if (fstat(iFd, &tStat) != 0 || !S_ISREG(tStat.st_mode)) {
        close(iFd);
        errno = EINVAL;  // reported as not a regular file
        return -1;
    }
    return iFd;
}

int xmltreeParseFile(XML_Parser ptParser, const char *pszFile, TXmlElem *ptRoot, void *pvUserData)
{
    return xmltreeParseNamed(ptParser, pszFile, pszFile, ptRoot, pvUserData);
}

int xmltreeParseNamed(XML_Parser ptParser, const char *pszFile, const char *pszShown, TXmlElem *ptRoot,
                      void *pvUserData)
{
    TXmlElem tDocument;
    TXmlTT txmlTT;
    beginWalk(ptParser, &txmlTT, &tDocument, ptRoot, pvUserData);
    txmlTT.pszShown = pszShown;

    int iFd = openConfigFile(pszFile);
    if (iFd < 0) {
        int iErr = errno;
        fputs("open conf file fail\n", stdout);
        diagReport(pszShown, "not read: %s", iErr == EINVAL ? "not a regular file" : strerror(iErr));
        return -1;
    }
    char achBlock[kBlockSize];
    for (;;) {
        int iGot = readBlock(iFd, achBlock, kBlockSize);
        if (iGot < 0) {
            int iErr = errno;
            close(iFd);
            // What was parsed before the error stays read.
            flushText(&txmlTT);
            fputs("read conf file fail\n", stdout);
            diagReport(pszShown, "read error, the rest is not read: %s", strerror(iErr));
            return -1;
        }
        int bFinal = iGot < kBlockSize;
        if (XML_Parse(ptParser, achBlock, iGot, bFinal) == XML_STATUS_ERROR) {
            close(iFd);
            return parseError(ptParser, &txmlTT);
        }
        if (bFinal)
            break;
    }
    close(iFd);
    return 0;
}

int xmltreeParseBuffer(XML_Parser ptParser, const char *pchDoc, int iLen, TXmlElem *ptRoot,
                       void *pvUserData)
{
    TXmlElem tDocument;
    TXmlTT txmlTT;
    beginWalk(ptParser, &txmlTT, &tDocument, ptRoot, pvUserData);
    if (XML_Parse(ptParser, pchDoc, iLen, 1) == XML_STATUS_ERROR)
        return parseError(ptParser, &txmlTT);
    return 0;
}

TXmlElem *xmltreeAddChild(TXmlElem *ptParent, TXmlElem *ptChild)
{
    if (ptChild == NULL)
        return ptParent;
    ptChild->ptParent = ptParent;
    if (ptParent->ptFirstChild == NULL) {
        ptParent->ptFirstChild = ptChild;
    } else {
        TXmlElem *ptLast = ptParent->ptFirstChild;
        while (ptLast->ptNext != NULL)
            ptLast = ptLast->ptNext;
        ptLast->ptNext = ptChild;
    }
    return ptParent;
}

void xmltreeReject(TXmlTT *ptxmlTT)
{
    ptxmlTT->ptCurrentElem = ptxmlTT->ptCurrentElem->ptParent;
    ptxmlTT->iSkipDepth++;
}

void xmltreeRedirect(TXmlTT *ptxmlTT, TXmlElem *ptElem)
{
    ptxmlTT->ptCurrentElem = ptElem;
}

void xmltreeStopOutOfMemory(TXmlTT *ptxmlTT)
{
    if (ptxmlTT->bOutOfMemory)
        return;
    ptxmlTT->bOutOfMemory = 1;
    XML_StopParser(ptxmlTT->ptParser, XML_FALSE);
}
