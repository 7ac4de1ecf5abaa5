#include "readers/reader.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "base/diag.h"
#include "base/textval.h"
#include "base/timeofday.h"

int readerParseFile(XML_Parser ptParser, const char *pszFile, const char *pszShown, const TXmlSchema *ptSchema,
                    TConfigStore *ptStore)
{
    // Lives on this stack frame, so no pointer to it may be kept after the walk.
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

// The stop is asked for here, so a caller need only test for null and return.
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
        // Negative means the claim itself found no memory, 0 that the number is taken. Claiming
        // comes before newRecord, so a duplicate uses up no record.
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

// Keeps the pointers, not copies: both strings must outlast the record's reports. A profile is
// named while its szName is still unfilled, and reports show the name once it is read.
void readerNameRecord(TXmlTT *ptxmlTT, const char *pszKind, const char *pszItem, int bQuoted)
{
    TReader *ptReader = readerOf(ptxmlTT);
    ptReader->pszKind = pszKind;
    ptReader->pszItem = pszItem;
    ptReader->bQuoted = bQuoted;
    ptReader->iItemLine = ptxmlTT->iLine;
    // Without these resets a check could point at a line of the record before.
    ptReader->iDaysLine = 0;
    ptReader->iTimesLine = 0;
    ptReader->iSourceLine = 0;
}

void readerReport(TXmlTT *ptxmlTT, int iLine, const char *pszFmt, ...)
{
    const TReader *ptReader = readerOf(ptxmlTT);
    if (ptxmlTT->pszShown == NULL || ptReader->pszKind == NULL)
        return;
    // A longer text is cut at 255 bytes. It is formatted here and then passed as an argument, so
    // percent signs quoted from the document are not taken as a format.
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
    // The copy stands first in the test so that it runs even when the walker has already cut the
    // text.
    int bCut = textCopy(pszDest, uSize, pchText, iLen) || ptxmlTT->bTextCut;
    if (bCut)
        readerReport(ptxmlTT, ptxmlTT->iLine, "its %s is cut to %d bytes", pszWhat, (int)strlen(pszDest));
    return bCut;
}

// A text as a report quotes it: without the white space after it, at most 40 bytes.
enum { kQuotedMax = 40 };
// Trimming comes before the limit: 60 bytes of which the last 25 are spaces are quoted whole, as
// 35.
static int quotedLength(const char *pchText, int iLen)
{
    while (iLen > 0 && textIsBlank(pchText + iLen - 1, 1))
        iLen--;
    return iLen > kQuotedMax ? textCutLength(pchText, kQuotedMax) : iLen;
}

int readerWhole(TXmlTT *ptxmlTT, const char *pchText, int iLen, int iUsed, const char *pszWhat, const char *pszAs)
{
    // With "12ab" and 2 bytes used, "ab" is left and gets reported; "12 " passes silently.
    if (textIsBlank(pchText + iUsed, iLen - iUsed))
        return 1;
    readerReport(ptxmlTT, ptxmlTT->iLine, "its %s \"%.*s\" is read as %s", pszWhat, quotedLength(pchText, iLen), pchText,
                 pszAs);
    return 0;
}

int readerInt(TXmlTT *ptxmlTT, const char *pchText, int iLen, const char *pszWhat)
{
    int iValue = 0;
    int iUsed = textScanInt(pchText, iLen, &iValue);
    // What it was read as is written out only for a report.
    if (!textIsBlank(pchText + iUsed, iLen - iUsed)) {
        // The longest int, -2147483648, needs 12 bytes with its end.
        char szAs[16];
        snprintf(szAs, sizeof(szAs), "%d", iValue);
        readerWhole(ptxmlTT, pchText, iLen, iUsed, pszWhat, szAs);
    }
    return iValue;
}

int readerFlag(TXmlTT *ptxmlTT, const char *pchText, int iLen, const char *pszWhat)
{
    int b = textToEnable(pchText, iLen);
    // The condition serves as the count of used bytes, 1 after a leading '0' or '1' and otherwise
    // 0. So "1" is silent, while "10" is told as read as 1 and "true" as 0.
    readerWhole(ptxmlTT, pchText, iLen, iLen > 0 && (pchText[0] == '0' || pchText[0] == '1'), pszWhat, b ? "1" : "0");
    return b;
}

void readerTime(TXmlTT *ptxmlTT, const char *pchText, int iLen, TTimeOfDay *ptTime, const char *pszWhat)
{
    int iUsed = textToTime(pchText, iLen, ptTime);
    // 24:00 is 23:59:59 by now: an hour of 24 or more is past the day's end.
    int bDay = ptTime->iHour >= 0 && ptTime->iHour < 24 && ptTime->iMin >= 0 && ptTime->iMin < 60;
    if (bDay && textIsBlank(pchText + iUsed, iLen - iUsed))
        return;
    // A time past the day's end is told even when it was read whole.
    char szAs[48];
    snprintf(szAs, sizeof(szAs), "%02d:%02d:%02d%s", ptTime->iHour, ptTime->iMin, ptTime->iSec,
             bDay ? "" : ", no time of day");
    // Passing 0 used bytes makes readerWhole report a time such as one with hour 30, though
    // nothing is left after it. A blank text stays silent, whatever ptTime held before.
    if (!textIsBlank(pchText, iLen))
        readerWhole(ptxmlTT, pchText, iLen, bDay ? iUsed : 0, pszWhat, szAs);
}

void readerNearWord(TXmlTT *ptxmlTT, const char *pszWord, const char *pszWords, const char *pszWhat,
                    const char *pszReadAs)
{
    if (findWord(pszWords, pszWord) >= 0)
        return;
    // The words lie end to end, each closed by a zero byte, and an empty word ends the list. The
    // first near miss is the one suggested; the stored word is not changed.
    for (const char *psz = pszWords; *psz != '\0'; psz += strlen(psz) + 1)
        if (textNearMiss(pszWord, strlen(pszWord), psz)) {
            readerReport(ptxmlTT, ptxmlTT->iLine, "its %s \"%s\" %s; did you mean \"%s\"?", pszWhat, pszWord,
                         pszReadAs, psz);
            return;
        }
}

void readerScheduleLeaf(TXmlTT *ptxmlTT, int iSel, const char *pchText, int iLen, int *piWeekdays, TTimeOfDay *ptBegin,
                        TTimeOfDay *ptEnd)
{
    TReader *ptReader = readerOf(ptxmlTT);
    if (iSel == kLeafWeekday) {
        *piWeekdays = readerInt(ptxmlTT, pchText, iLen, "weekday");
        ptReader->iDaysLine = ptxmlTT->iLine;
    } else {
        // Any selector but weekday and begintime is taken for the end time, so callers must pass
        // only these three. Both times share iTimesLine, which keeps the later element's line.
        readerTime(ptxmlTT, pchText, iLen, iSel == kLeafBeginTime ? ptBegin : ptEnd,
                   iSel == kLeafBeginTime ? "begintime" : "endtime");
        ptReader->iTimesLine = ptxmlTT->iLine;
    }
}

void readerCheckSchedule(TXmlTT *ptxmlTT, int iWeekdays, const TTimeOfDay *ptBegin, const TTimeOfDay *ptEnd)
{
    const TReader *ptReader = readerOf(ptxmlTT);
    if ((iWeekdays & kEveryDay) == 0) {
        readerReport(ptxmlTT, ptReader->iDaysLine != 0 ? ptReader->iDaysLine : ptReader->iItemLine,
                     "never armed: its weekday mask %d names no day", iWeekdays);
    } else if (ptBegin->iHour == ptEnd->iHour && ptBegin->iMin == ptEnd->iMin && ptBegin->iSec == ptEnd->iSec) {
        readerReport(ptxmlTT, ptReader->iTimesLine != 0 ? ptReader->iTimesLine : ptReader->iItemLine,
                     "never armed: it begins and ends at %02d:%02d:%02d", ptEnd->iHour, ptEnd->iMin, ptEnd->iSec);
    }
}

// The array reference lets sizeof give the real field size. A longer name is cut without a report.
void keepItemName(char (&szItem)[kItemNameSize], const char *pszName)
{
    textCopy(szItem, sizeof(szItem), pszName, (int)strlen(pszName));
}

// The text needs no closing zero, as its length goes with it.
char *newText(TXmlTT *ptxmlTT, int iList, const char *pchText, int iLen)
{
    char *psz = storeDupText(storeOf(ptxmlTT), iList, pchText, iLen);
    if (psz == NULL)
        xmltreeStopOutOfMemory(ptxmlTT);
    return psz;
}
