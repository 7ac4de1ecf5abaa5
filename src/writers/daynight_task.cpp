#include "writers/daynight_task.h"

#include <stdio.h>
#include <string.h>

#include <quill.h>

#include "driver/fixedpaths.h"
#include "readers/textval.h"
#include "store/store.h"
#include "writers/output.h"
#include "writers/schedule.h"
#include "writers/taskfile.h"

static const char kszDuskConfig[] = "/etc/conf.d/config_duskset.xml";
static const char kszBeginPath[] = "/root/dusksetting/daymodebegintime";
static const char kszEndPath[] = "/root/dusksetting/daymodeendtime";

enum { kDayNightMaxProcess = 2, kEveryDay = 127 };

// Reads one time of the window as "%d:%d"; fields the text leaves out stay 0.
static int readWindowTime(const char *pszElemPath, TTimeOfDay *ptTime)
{
    const char *pszText = Quill_ReadContent(hostPath(kszDuskConfig), pszElemPath);
    if (pszText == NULL)
        return -1;
    textScanTime(pszText, (int)strlen(pszText), &ptTime->iHour, &ptTime->iMin);
    return 0;
}

int writeDayNightTask(const char *pszPath)
{
    TTimeOfDay tBegin = {0, 0, 0};
    TTimeOfDay tEnd = {0, 0, 0};
    // The library's text lasts until its next call: begin is scanned before end is asked for.
    if (readWindowTime(kszBeginPath, &tBegin) != 0 || readWindowTime(kszEndPath, &tEnd) != 0)
        return -1;
    normalizeTime24(&tBegin);
    normalizeTime24(&tEnd);

    TOutFile tOut;
    FILE *pf = outOpen(&tOut, pszPath, kOutTaskMode);
    if (pf == NULL)
        return -1;
    writeTaskEnvelope(pf, kDayNightMaxProcess);
    int iCounter = 0;
    writeSchedule(pf, kEveryDay, &tBegin, &tEnd, &iCounter);
    fputs("<event id=\"0\"><description>Day mode</description><scheduleno>0</scheduleno>"
          "<delay>-2</delay><priority>1</priority><trylater>0</trylater>"
          "<process>/usr/sbin/duskgate -d</process></event>\n",
          pf);
    fputs("<event id=\"1\"><description>Night mode</description><scheduleno>!0</scheduleno>"
          "<delay>-2</delay><priority>1</priority><trylater>0</trylater>"
          "<process>/usr/sbin/duskgate -e</process></event>\n",
          pf);
    fputs("</eventmgr>", pf);
    return outClose(&tOut);
}
