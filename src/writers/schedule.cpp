#include "writers/schedule.h"

#include "base/timeofday.h"

// Seven digits and commas plus the terminator need 15 bytes at most. Mask 65 gives "0,6"; mask 0
// gives an empty list.
void weekdayList(int iMask, char *pszList)
{
    char *p = pszList;
    for (int d = 0; d <= 6; d++) {
        if (iMask & (1 << (6 - d))) {
            *p++ = (char)('0' + d);
            *p++ = ',';
        }
    }
    if (p != pszList)
        p--;
    *p = '\0';
}

// Seconds since midnight in 32-bit arithmetic; wraps as the device's does,
// without undefined behaviour for any stored numbers.
static unsigned secondsOfDay(const TTimeOfDay *ptTime)
{
    return (unsigned)ptTime->iHour * 3600u + (unsigned)ptTime->iMin * 60u + (unsigned)ptTime->iSec;
}

static int isTime(const TTimeOfDay *ptTime, int iHour, int iMin, int iSec)
{
    return ptTime->iHour == iHour && ptTime->iMin == iMin && ptTime->iSec == iSec;
}

// "hh:mm:ss", each part as "%02d".
static void writeTime(TOutFile *ptOut, const TTimeOfDay *ptTime)
{
    outInt2(ptOut, ptTime->iHour);
    outChar(ptOut, ':');
    outInt2(ptOut, ptTime->iMin);
    outChar(ptOut, ':');
    outInt2(ptOut, ptTime->iSec);
}

static void writeWeekdays(TOutFile *ptOut, int iMask)
{
    char szList[16];
    weekdayList(iMask, szList);
    outLit(ptOut, "<weekday>");
    outStr(ptOut, szList);
    outLit(ptOut, "</weekday>");
}

int writeSchedule(TOutFile *ptOut, int iMask, const TTimeOfDay *ptBegin, const TTimeOfDay *ptEnd,
                  int *piCounter)
{
    unsigned uBegin = secondsOfDay(ptBegin);
    unsigned uEnd = secondsOfDay(ptEnd);
    outStrIntStr(ptOut, "<schedule id=\"", (*piCounter)++, "\"><duration>");
    writeWeekdays(ptOut, iMask);
    outLit(ptOut, "<time>");
    if (uBegin < uEnd) {
        writeTime(ptOut, ptBegin);
        outChar(ptOut, '-');
        writeTime(ptOut, ptEnd);
    } else if (uBegin == uEnd) {
        writeTime(ptOut, ptEnd);
    } else {
        if (!isTime(ptBegin, 23, 59, 59)) {
            writeTime(ptOut, ptBegin);
            outChar(ptOut, '-');
        }
        outLit(ptOut, "23:59:59</time></duration><duration>");
        writeWeekdays(ptOut, ((iMask & kEveryDay) >> 1) | ((iMask & 1) << 6));
        outLit(ptOut, "<time>00:00:00");
        if (!isTime(ptEnd, 0, 0, 0)) {
            outChar(ptOut, '-');
            writeTime(ptOut, ptEnd);
        }
    }
    outLit(ptOut, "</time></duration></schedule>\n");
    return 0;
}
