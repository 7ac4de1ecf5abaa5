#include "readers/daynight_reader.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <quill.h>

#include "base/fixedpaths.h"
#include "base/inputfile.h"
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
    // The device's own library may not look before it reads: a FIFO or a
    // device there would hold the run inside it.
    const char *pszHost = hostPath(pszFile);
    int iFd = inputOpen(pszHost, pszFile);
    if (iFd < 0)
        return -1;
    // The library opens what it is given: the file that was looked at, as
    // /proc shows the open descriptor, so that a FIFO put in its place since
    // cannot hold the run. Without /proc mounted only the name is left.
    char szChecked[32];
    snprintf(szChecked, sizeof(szChecked), "/proc/self/fd/%d", iFd);
    const char *pszGiven = pszHost;
    int iProbe = open(szChecked, O_RDONLY | O_CLOEXEC);
    if (iProbe >= 0) {
        close(iProbe);
        pszGiven = szChecked;
    }
    // The library's text lasts until its next call: begin is scanned before end is asked for.
    int iResult = -1;
    if (readWindowTime(pszGiven, kszBeginPath, &ptStore->tDayBegin) == 0 &&
        readWindowTime(pszGiven, kszEndPath, &ptStore->tDayEnd) == 0) {
        normalizeTime24(&ptStore->tDayBegin);
        normalizeTime24(&ptStore->tDayEnd);
        iResult = 0;
    }
    close(iFd);
    return iResult;
}
