#include "writers/daynight_task.h"

#include "store/store.h"
#include "writers/schedule.h"
#include "writers/taskfile.h"

enum { kDayNightMaxProcess = 2 };

int writeDayNightTask(TOutRun *ptRun, const char *pszPath, const TConfigStore *ptStore)
{
    TOutFile tOut;
    if (openTask(ptRun, &tOut, pszPath, kDayNightMaxProcess) != 0)
        return -1;
    int iCounter = 0;
    writeSchedule(&tOut, kEveryDay, &ptStore->tDayBegin, &ptStore->tDayEnd, &iCounter);
    outLit(&tOut, "<event id=\"0\"><description>Day mode</description><scheduleno>0</scheduleno>"
                  "<delay>-2</delay><priority>1</priority><trylater>0</trylater>"
                  "<process>/usr/sbin/duskgate -d</process></event>\n"
                  "<event id=\"1\"><description>Night mode</description><scheduleno>!0</scheduleno>"
                  "<delay>-2</delay><priority>1</priority><trylater>0</trylater>"
                  "<process>/usr/sbin/duskgate -e</process></event>\n"
                  "</eventmgr>");
    return outClose(&tOut);
}
