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

void textToTime(const char *pchText, int iLen, TTimeOfDay *ptTime)
{
    if (textScanTime(pchText, iLen, &ptTime->iHour, &ptTime->iMin) >= 1)
        normalizeTime24(ptTime);
}
