#include "writers/profile_task.h"

#include <string.h>

#include "output/output.h"
#include "writers/schedule.h"
#include "writers/taskfile.h"

static const char kszDayModeBlock[] =
    "<daymode condition=\"0\"><status id=\"0\">day</status></daymode>"
    "<daymode condition=\"1\"><status id=\"0\">night</status></daymode>"
    "<daymode condition=\"2\"><status id=\"0\">night~day</status></daymode>"
    "<daymode condition=\"3\"><status id=\"0\">day~night</status></daymode>\n";

// The end of every event: the profile program's call, which sets the
// profile to pszPolicy in iState.
static void writeProcess(TOutFile *ptOut, const TProfile *ptProfile, const char *pszPolicy, int iState)
{
    outLit(ptOut, "<process>/usr/bin/vexa_profile ");
    outStr(ptOut, ptProfile->szName);
    outLit(ptOut, " 0 ");
    outStr(ptOut, pszPolicy);
    outStrIntStr(ptOut, " ", iState, "</process></event>\n");
}

static void writeDisableEvent(TOutFile *ptOut, int iId, const TProfile *ptProfile)
{
    outStrIntStr(ptOut, "<event id=\"", iId,
                 "\"><description>disable</description><delay>-1</delay><priority>1</priority>");
    writeProcess(ptOut, ptProfile, "disable", 0);
}

// A level event: holds the profile's state while condition c<iCond> holds.
static void writeStateEvent(TOutFile *ptOut, int iId, int iCond, const TProfile *ptProfile, int iState)
{
    outStrIntStr(ptOut, "<event id=\"", iId, "\"><condition>c");
    outStrIntStr(ptOut, "", iCond, "</condition><delay>-1</delay><priority>1</priority>");
    writeProcess(ptOut, ptProfile, ptProfile->szPolicy, iState);
}

// What an edge event waits for: schedule iNumber (or the time outside it
// with bOutside), or condition c<iNumber>.
struct TGate {
    int bSchedule;
    int bOutside;
    int iNumber;
};

// An edge event: switches the profile on (state 1) or back to normal (0).
static void writeSwitchEvent(TOutFile *ptOut, int iId, TGate tGate, int iDelay, const TProfile *ptProfile,
                             int iState)
{
    outStrIntStr(ptOut, "<event id=\"", iId, iState ? "\"><description>profile</description>"
                                                    : "\"><description>normal</description>");
    if (tGate.bSchedule)
        outStrIntStr(ptOut, tGate.bOutside ? "<scheduleno>!" : "<scheduleno>", tGate.iNumber, "</scheduleno>");
    else
        outStrIntStr(ptOut, "<condition>c", tGate.iNumber, "</condition>");
    outStrIntStr(ptOut, "<delay>", iDelay, "</delay><priority>1</priority><trylater>0</trylater>");
    writeProcess(ptOut, ptProfile, ptProfile->szPolicy, iState);
}

static void writeScheduleCase(TOutFile *ptOut, int iId, const TProfile *ptProfile, int *piSchedules)
{
    writeSchedule(ptOut, kEveryDay, &ptProfile->tBegin, &ptProfile->tEnd, piSchedules);
    int iSchedule = *piSchedules - 1;
    writeSwitchEvent(ptOut, iId, TGate{1, 0, iSchedule}, -2, ptProfile, 1);
    writeSwitchEvent(ptOut, iId + 1, TGate{1, 1, iSchedule}, -2, ptProfile, 0);
}

// Conditions of the day mode block: c0 day, c1 night, c2 night~day, c3 day~night.
// A day profile is on by day and switched on when the night ends; a night
// profile is the mirror image.
static void writeDayNightCase(TOutFile *ptOut, int iId, const TProfile *ptProfile, int bDay)
{
    int iOnLevel = bDay ? 0 : 1;
    int iOffLevel = bDay ? 1 : 0;
    writeStateEvent(ptOut, iId, iOnLevel, ptProfile, 1);
    writeStateEvent(ptOut, iId + 1, iOffLevel, ptProfile, 0);
    writeSwitchEvent(ptOut, iId + 2, TGate{0, 0, bDay ? 2 : 3}, 0, ptProfile, 1);
    writeSwitchEvent(ptOut, iId + 3, TGate{0, 0, bDay ? 3 : 2}, 0, ptProfile, 0);
}

int writeProfileTask(TOutRun *ptRun, const char *pszPath, const TConfigStore *ptStore)
{
    TOutFile tOut;
    if (openTask(ptRun, &tOut, pszPath, 1) != 0)
        return -1;
    int iEvents = 0;
    int iSchedules = 0;
    int bDayModeWritten = 0;
    for (const TProfile *ptProfile = ptStore->ptProfileList; ptProfile != NULL;
         ptProfile = ptProfile->ptNext) {
        if (!ptProfile->bInTask)
            continue;
        if (!ptProfile->bEnable) {
            writeDisableEvent(&tOut, iEvents, ptProfile);
            iEvents += 1;
            continue;
        }
        if (!bDayModeWritten) {
            outLit(&tOut, kszDayModeBlock);
            bDayModeWritten = 1;
        }
        if (strcmp(ptProfile->szPolicy, "schedule") == 0) {
            writeScheduleCase(&tOut, iEvents, ptProfile, &iSchedules);
            iEvents += 2;
        } else {
            writeDayNightCase(&tOut, iEvents, ptProfile, strcmp(ptProfile->szPolicy, "day") == 0);
            iEvents += 4;
        }
    }
    writeTaskEnd(&tOut);
    return outClose(&tOut);
}
