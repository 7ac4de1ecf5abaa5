#include "writers/profile_task.h"

#include <stdio.h>
#include <string.h>

#include "base/diag.h"
#include "writers/emit.h"
#include "writers/escape.h"
#include "writers/output.h"
#include "writers/schedule.h"
#include "writers/taskfile.h"

static const char kszDayModeBlock[] =
    "<daymode condition=\"0\"><status id=\"0\">day</status></daymode>"
    "<daymode condition=\"1\"><status id=\"0\">night</status></daymode>"
    "<daymode condition=\"2\"><status id=\"0\">night~day</status></daymode>"
    "<daymode condition=\"3\"><status id=\"0\">day~night</status></daymode>\n";

// The name and the policy reach the profile program as bare words of its
// command line. An empty policy is let through: it is a profile's state
// when the file gives no policy, and it takes the night case.
static int isWritable(const TProfile *ptProfile)
{
    if (!isBareWord(ptProfile->szName))
        return 0;
    if (!ptProfile->bEnable)
        return 1;
    return ptProfile->szPolicy[0] == '\0' || isBareWord(ptProfile->szPolicy);
}

// The end of every event: the profile program's call, which sets the
// profile to pszPolicy in iState.
static void writeProcess(FILE *pf, const TProfile *ptProfile, const char *pszPolicy, int iState)
{
    emitf(pf, "<process>/usr/bin/vexa_profile %s %d %s %d</process></event>\n", ptProfile->szName, 0, pszPolicy,
          iState);
}

static void writeDisableEvent(FILE *pf, int iId, const TProfile *ptProfile)
{
    emitf(pf, "<event id=\"%d\"><description>disable</description><delay>-1</delay><priority>1</priority>", iId);
    writeProcess(pf, ptProfile, "disable", 0);
}

// A level event: holds the profile's state while condition c<iCond> holds.
static void writeStateEvent(FILE *pf, int iId, int iCond, const TProfile *ptProfile, int iState)
{
    emitf(pf, "<event id=\"%d\"><condition>c%d</condition><delay>-1</delay><priority>1</priority>", iId, iCond);
    writeProcess(pf, ptProfile, ptProfile->szPolicy, iState);
}

// What an edge event waits for: schedule iNumber (or the time outside it
// with bOutside), or condition c<iNumber>.
struct TGate {
    int bSchedule;
    int bOutside;
    int iNumber;
};

// An edge event: switches the profile on (state 1) or back to normal (0).
static void writeSwitchEvent(FILE *pf, int iId, TGate tGate, int iDelay, const TProfile *ptProfile,
                             int iState)
{
    emitf(pf, "<event id=\"%d\"><description>%s</description>", iId, iState ? "profile" : "normal");
    if (tGate.bSchedule)
        emitf(pf, "<scheduleno>%s%d</scheduleno>", tGate.bOutside ? "!" : "", tGate.iNumber);
    else
        emitf(pf, "<condition>c%d</condition>", tGate.iNumber);
    emitf(pf, "<delay>%d</delay><priority>1</priority><trylater>0</trylater>", iDelay);
    writeProcess(pf, ptProfile, ptProfile->szPolicy, iState);
}

static void writeScheduleCase(FILE *pf, int iId, const TProfile *ptProfile, int *piSchedules)
{
    writeSchedule(pf, kEveryDay, &ptProfile->tBegin, &ptProfile->tEnd, piSchedules);
    int iSchedule = *piSchedules - 1;
    writeSwitchEvent(pf, iId, TGate{1, 0, iSchedule}, -2, ptProfile, 1);
    writeSwitchEvent(pf, iId + 1, TGate{1, 1, iSchedule}, -2, ptProfile, 0);
}

// Conditions of the day mode block: c0 day, c1 night, c2 night~day, c3 day~night.
// A day profile is on by day and switched on when the night ends; a night
// profile is the mirror image.
static void writeDayNightCase(FILE *pf, int iId, const TProfile *ptProfile, int bDay)
{
    int iOnLevel = bDay ? 0 : 1;
    int iOffLevel = bDay ? 1 : 0;
    writeStateEvent(pf, iId, iOnLevel, ptProfile, 1);
    writeStateEvent(pf, iId + 1, iOffLevel, ptProfile, 0);
    writeSwitchEvent(pf, iId + 2, TGate{0, 0, bDay ? 2 : 3}, 0, ptProfile, 1);
    writeSwitchEvent(pf, iId + 3, TGate{0, 0, bDay ? 3 : 2}, 0, ptProfile, 0);
}

int writeProfileTask(const char *pszPath, const TConfigStore *ptStore)
{
    TOutFile tOut;
    FILE *pf = openTask(&tOut, pszPath, 1);
    if (pf == NULL)
        return -1;
    int iEvents = 0;
    int iSchedules = 0;
    int bDayModeWritten = 0;
    for (const TProfile *ptProfile = ptStore->ptProfileList; ptProfile != NULL;
         ptProfile = ptProfile->ptNext) {
        if (!isWritable(ptProfile)) {
            int bName = !isBareWord(ptProfile->szName);
            int iLine = bName ? ptProfile->aiLine[kProfileNameLine] : ptProfile->aiLine[kProfilePolicyLine];
            diagReportAt(ptStore->apszFile[kListProfiles], iLine != 0 ? iLine : ptProfile->aiLine[kProfileItemLine],
                         "profile \"%s\" left out of %s: its %s \"%s\" %s", ptProfile->szName, pszPath,
                         bName ? "name" : "policy", bName ? ptProfile->szName : ptProfile->szPolicy, kszNotBareWord);
            continue;
        }
        if (!ptProfile->bEnable) {
            writeDisableEvent(pf, iEvents, ptProfile);
            iEvents += 1;
            continue;
        }
        if (!bDayModeWritten) {
            emitString(pf, kszDayModeBlock);
            bDayModeWritten = 1;
        }
        if (strcmp(ptProfile->szPolicy, "schedule") == 0) {
            writeScheduleCase(pf, iEvents, ptProfile, &iSchedules);
            iEvents += 2;
        } else {
            writeDayNightCase(pf, iEvents, ptProfile, strcmp(ptProfile->szPolicy, "day") == 0);
            iEvents += 4;
        }
    }
    writeTaskEnd(pf);
    return outClose(&tOut);
}
