/*
 * Reads schedule text into a time of day and keeps 24:00 within the same day.
 */
#include "base/timeofday.h"

#include "base/textval.h"

int normalizeTime24(TTimeOfDay *ptTime)
{
    if (ptTime->iHour == 24 && ptTime->iMin == 0) {
        ptTime->iHour = 23;
        ptTime->iMin = 59;
        ptTime->iSec = 59;
        return 1;
    }
    return 0;
}

int textToTime(const char *pchText, int iLen, TTimeOfDay *ptTime)
{
    int iUsed = 0;
    // A lone "24" becomes 23:59:59 only when the minute already held is 0.
    if (textScanTime(pchText, iLen, &ptTime->iHour, &ptTime->iMin, &iUsed) >= 1)
        normalizeTime24(ptTime);
    return iUsed;
}
