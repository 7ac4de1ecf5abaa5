#include "writers/schedule.h"

#include "base/timeofday.h"
#include "writers/emit.h"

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

int writeSchedule(FILE *pf, int iMask, const TTimeOfDay *ptBegin, const TTimeOfDay *ptEnd,
                  int *piCounter)
{
    unsigned uBegin = secondsOfDay(ptBegin);
    unsigned uEnd = secondsOfDay(ptEnd);
    int iId = (*piCounter)++;
    char szList[16];

    emitf(pf, "<schedule id=\"%d\"><duration>", iId);
    weekdayList(iMask, szList);
    if (uBegin < uEnd) {
        emitf(pf, "<weekday>%s</weekday><time>%02d:%02d:%02d-%02d:%02d:%02d</time>", szList,
              ptBegin->iHour, ptBegin->iMin, ptBegin->iSec, ptEnd->iHour, ptEnd->iMin, ptEnd->iSec);
    } else if (uBegin == uEnd) {
        emitf(pf, "<weekday>%s</weekday><time>%02d:%02d:%02d</time>", szList, ptEnd->iHour,
              ptEnd->iMin, ptEnd->iSec);
    } else {
        emitf(pf, "<weekday>%s</weekday>", szList);
        if (isTime(ptBegin, 23, 59, 59))
            emitf(pf, "<time>23:59:59</time>");
        else
            emitf(pf, "<time>%02d:%02d:%02d-23:59:59</time>", ptBegin->iHour, ptBegin->iMin,
                  ptBegin->iSec);
        int iShifted = ((iMask & kEveryDay) >> 1) | ((iMask & 1) << 6);
        weekdayList(iShifted, szList);
        emitf(pf, "</duration><duration><weekday>%s</weekday>", szList);
        if (isTime(ptEnd, 0, 0, 0))
            emitf(pf, "<time>00:00:00</time>");
        else
            emitf(pf, "<time>00:00:00-%02d:%02d:%02d</time>", ptEnd->iHour, ptEnd->iMin,
                  ptEnd->iSec);
    }
    emitf(pf, "</duration></schedule>\n");
    return 0;
}
