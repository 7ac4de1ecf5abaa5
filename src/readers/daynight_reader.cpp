#include "readers/daynight_reader.h"

#include <string.h>

#include <quill.h>

#include "base/textval.h"
#include "base/timeofday.h"
#include "store/store.h"

static const char kszBeginPath[] = "/root/dusksetting/daymodebegintime";
static const char kszEndPath[] = "/root/dusksetting/daymodeendtime";

// Reads one time of the window as "%d:%d"; fields the text leaves out stay 0.
static int readWindowTime(const char *pszFile, const char *pszElemPath, TTimeOfDay *ptTime)
{
    *ptTime = TTimeOfDay{0, 0, 0};
    const char *pszText = Quill_ReadContent(pszFile, pszElemPath);
    if (pszText == NULL)
        return -1;
    textScanTime(pszText, (int)strlen(pszText), &ptTime->iHour, &ptTime->iMin);
    return 0;
}

int readDayNightConfig(const char *pszFile, TConfigStore *ptStore)
{
    // The library's text lasts until its next call: begin is scanned before end is asked for.
    if (readWindowTime(pszFile, kszBeginPath, &ptStore->tDayBegin) != 0 ||
        readWindowTime(pszFile, kszEndPath, &ptStore->tDayEnd) != 0)
        return -1;
    normalizeTime24(&ptStore->tDayBegin);
    normalizeTime24(&ptStore->tDayEnd);
    return 0;
}
