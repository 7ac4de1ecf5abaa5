/*
 * Writes a task file that runs duskgate with -d inside the store's day window and with -e outside
 * it. Both events share one schedule, the second naming it as "!0".
 */
#include "writers/daynight_task.h"

#include <stdio.h>

#include "store/store.h"
#include "writers/emit.h"
#include "writers/output.h"
#include "writers/schedule.h"
#include "writers/taskfile.h"

enum { kDayNightMaxProcess = 2 };

int writeDayNightTask(const char *pszPath, const TConfigStore *ptStore)
{
    TOutFile tOut;
    FILE *pf = openTask(&tOut, pszPath, kDayNightMaxProcess);
    if (pf == NULL)
        return -1;
    // The events below name schedule 0 literally, so the numbering has to start here at 0 and the
    // window has to be written first.
    int iCounter = 0;
    writeSchedule(pf, kEveryDay, &ptStore->tDayBegin, &ptStore->tDayEnd, &iCounter);
    emitString(pf, "<event id=\"0\"><description>Day mode</description><scheduleno>0</scheduleno>"
                   "<delay>-2</delay><priority>1</priority><trylater>0</trylater>"
                   "<process>/usr/sbin/duskgate -d</process></event>\n");
    emitString(pf, "<event id=\"1\"><description>Night mode</description><scheduleno>!0</scheduleno>"
                   "<delay>-2</delay><priority>1</priority><trylater>0</trylater>"
                   "<process>/usr/sbin/duskgate -e</process></event>\n");
    emitString(pf, "</eventmgr>");
    // Closing decides the result, so the root element has to be ended before it.
    return outClose(&tOut);
}
