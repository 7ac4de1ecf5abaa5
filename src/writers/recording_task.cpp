#include "writers/recording_task.h"

#include <string.h>

#include "output/escape.h"
#include "output/output.h"
#include "writers/schedule.h"
#include "writers/script.h"
#include "writers/taskfile.h"

// writeRecordingEvents names these numbers as c0 to c4, so a renumbering must change both: c1 and
// c2 are the link's state, c3 and c4 its changes.
static const char kszLinkStateBlock[] =
    "<boot condition=\"0\"><status id=\"0\">trigger</status></boot>"
    "<linkstatus condition=\"1\"><status id=\"0\">up</status></linkstatus>"
    "<linkstatus condition=\"2\"><status id=\"0\">down</status></linkstatus>"
    "<linkstatus condition=\"3\"><status id=\"0\">up~down</status></linkstatus>"
    "<linkstatus condition=\"4\"><status id=\"0\">down~up</status></linkstatus>";

// One event element. Its timing is pszTiming, followed for a schedule by
// the schedule's number and the closing tag (iSchedule is -1 without one);
// pszDelay is a complete element.
static void writeEvent(TOutFile *ptOut, int iEventId, const char *pszWhat, const TRecording *ptRec,
                       const char *pszTiming, int iSchedule, const char *pszDelay, const char *pszCommand)
{
    outStrIntStr(ptOut, "<event id=\"", iEventId, "\"><description>");
    outStr(ptOut, pszWhat);
    outChar(ptOut, ' ');
    outEscaped(ptOut, kEscXml, ptRec->szName);
    outLit(ptOut, "</description>");
    outStr(ptOut, pszTiming);
    if (iSchedule >= 0)
        outStrIntStr(ptOut, "", iSchedule, "</scheduleno>");
    outStr(ptOut, pszDelay);
    outLit(ptOut, "<priority>");
    outEscaped(ptOut, kEscXml, ptRec->szPriority);
    outStrIntStr(ptOut, "</priority><trylater>0</trylater><process>/usr/bin/reelctl recording_i", ptRec->iId, " ");
    outStr(ptOut, pszCommand);
    outLit(ptOut, "</process></event>\n");
}

// One enabled recording's schedule or link-state block and its two events.
static void writeRecordingEvents(TOutFile *ptOut, const TRecording *ptRec, int *piCounter, int bAutostop)
{
    int iN = *piCounter;
    if (strcmp(ptRec->szTrigger, "networkfail") == 0) {
        outLit(ptOut, kszLinkStateBlock);
        *piCounter = iN + 1;
        writeEvent(ptOut, 2 * iN, "start", ptRec, "<condition>(c0 and c2) or c3</condition>", -1,
                   "<delay>0</delay>", "start 1");
        writeEvent(ptOut, 2 * iN + 1, "stop", ptRec, "<condition>(c0 and c1) or c4</condition>", -1,
                   "<delay>0</delay>", bAutostop ? "autostop" : "stop");
        return;
    }
    writeSchedule(ptOut, ptRec->iWeekdays, &ptRec->tBegin, &ptRec->tEnd, piCounter);
    writeEvent(ptOut, 2 * iN, "start", ptRec, "<scheduleno>", iN, "<delay>-2</delay>", "start 0");
    writeEvent(ptOut, 2 * iN + 1, "stop", ptRec, "<scheduleno>!", iN, "<delay>-2</delay>", "stop");
}

int writeRecordingTask(TOutRun *ptRun, const char *pszPath, const TConfigStore *ptStore)
{
    TOutFile tOut;
    if (openTask(ptRun, &tOut, pszPath, 2) != 0)
        return -1;
    int iCounter = 0;
    for (const TRecording *ptRec = ptStore->ptRecordingList; ptRec != NULL; ptRec = ptRec->ptNext)
        if (ptRec->bEnable)
            writeRecordingEvents(&tOut, ptRec, &iCounter, ptStore->bAutostop);
    writeTaskEnd(&tOut);
    return outClose(&tOut);
}

int writeCardDestScript(TOutRun *ptRun, const char *pszPath, const TConfigStore *ptStore)
{
    TOutFile tOut;
    if (openScript(ptRun, &tOut, pszPath, 0, kScriptMode) != 0)
        return -1;
    for (const TRecording *ptRec = ptStore->ptRecordingList; ptRec != NULL; ptRec = ptRec->ptNext) {
        if (!ptRec->bCardEntry)
            continue;
        outLit(&tOut, "cf_destpath='KVRA/");
        outEscaped(&tOut, kEscShellSq, ptRec->szCfFolder);
        outStrIntStr(&tOut, "'\ncf_olddestpath=\"`ls /mnt/CF/link", ptRec->iId,
                     " -l | sed 's/^.*-> //g'`\"\n"
                     "cd /mnt/auto/CF/ 2>/dev/null && mkdir -p \"$cf_destpath\"\n"
                     "[ ! \"$cf_olddestpath\" = \"/mnt/auto/CF/$cf_destpath\" ] && rm -f /mnt/CF/link");
        outStrIntStr(&tOut, "", ptRec->iId, " && ln -s \"/mnt/auto/CF/$cf_destpath\" /mnt/CF/link");
        outStrIntStr(&tOut, "", ptRec->iId, "\n");
    }
    return outClose(&tOut);
}
