#include "writers/event_task.h"

#include <string.h>

#include "base/diag.h"
#include "base/textval.h"
#include "writers/emit.h"
#include "writers/escape.h"
#include "writers/output.h"
#include "writers/schedule.h"
#include "writers/taskfile.h"

enum {
    kEventMaxProcess = 3,
    kStatusLists = 4,
};

// The window of an event without window elements.
static const TTriggerWindow ktImplicitWindow = {1, "", {1, 0, 0, 0, 0, 0, 0, 0}, 0};

// One status list; list 0 has one more entry for the default status.
struct TStatusList {
    int iCount;
    char aszEntry[kStatusPieces + 1][kStatusTextMax + 1];
};

static int isSeq(const TEvent *ptEvent)
{
    return strcmp(ptEvent->szTrigger, "seq") == 0;
}

// The windows of an event in index order, or null when it has no conditions at all.
static const TTriggerWindow *eventWindows(const TEvent *ptEvent, int *piCount)
{
    *piCount = 0;
    if (ptEvent->szTrigger[0] == '\0' || isSeq(ptEvent))
        return NULL;
    if (ptEvent->ptWindows == NULL) {
        *piCount = 1;
        return &ktImplicitWindow;
    }
    *piCount = 2;
    return ptEvent->ptWindows;
}

static int writesCondition(const TEvent *ptEvent, const TTriggerWindow *ptWindow)
{
    return ptWindow->bEnabled && isConditionName(ptEvent->szTrigger, ptWindow->szSuffix);
}

// Why an enabled event that is not "seq" has no condition to be written.
static const char *leftOutReason(const TEvent *ptEvent)
{
    int iWindows = 0;
    const TTriggerWindow *atWindows = eventWindows(ptEvent, &iWindows);
    for (int i = 0; i < iWindows; i++)
        if (atWindows[i].bEnabled)
            return "is not a condition name";
    return iWindows == 0 ? "is empty" : "has no enabled window";
}

int eventConditionCount(const TEvent *ptEvent)
{
    int iWindows = 0;
    const TTriggerWindow *atWindows = eventWindows(ptEvent, &iWindows);
    int iCount = 0;
    for (int i = 0; i < iWindows; i++)
        iCount += writesCondition(ptEvent, &atWindows[i]);
    return iCount;
}

// Splits a status text at commas: runs of commas are one separator, no
// piece is empty, the first six pieces are kept, each cut to 49 characters.
static void splitStatusText(const char *psz, TStatusList *ptList)
{
    ptList->iCount = 0;
    while (ptList->iCount < kStatusPieces) {
        while (*psz == ',')
            psz++;
        if (*psz == '\0')
            break;
        size_t uLen = strcspn(psz, ",");
        textCopy(ptList->aszEntry[ptList->iCount++], sizeof(ptList->aszEntry[0]), psz, (int)uLen);
        psz += uLen;
    }
}

int writeEventConditions(FILE *pf, const TEvent *ptEvent, int *piCounter, const char *pszPath,
                         const char *pszInput)
{
    int iWindows = 0;
    const TTriggerWindow *atWindows = eventWindows(ptEvent, &iWindows);
    if (atWindows == NULL)
        return 0;
    int bDi = strcmp(ptEvent->szTrigger, "di") == 0;
    int bVolAlarm = strcmp(ptEvent->szTrigger, "volalarm") == 0;
    const char *pszDefault = ptEvent->szTriggerStatus;
    if (pszDefault[0] == '\0')
        pszDefault = bDi || bVolAlarm ? NULL : "trigger";

    TStatusList atLists[kStatusLists];
    const char *apszTexts[kStatusLists] = {
        ptEvent->szExtTriggerStatus, ptEvent->szExtTriggerStatus1, ptEvent->szExtTriggerStatus2,
        ptEvent->szExtTriggerStatus3,
    };
    for (int l = 0; l < kStatusLists; l++)
        splitStatusText(apszTexts[l], &atLists[l]);
    // The default status is never crowded out: list 0 keeps a place for it.
    if (pszDefault != NULL)
        textCopy(atLists[0].aszEntry[atLists[0].iCount++], sizeof(atLists[0].aszEntry[0]), pszDefault,
                 (int)strlen(pszDefault));

    for (int i = 0; i < iWindows; i++) {
        const TTriggerWindow *ptWindow = &atWindows[i];
        if (!writesCondition(ptEvent, ptWindow)) {
            if (ptWindow->bEnabled && pszPath != NULL)
                diagReportAt(pszInput, ptWindow->iLine, "event %s: condition \"%s%s\" left out of %s: not a name",
                             ptEvent->szItem, ptEvent->szTrigger, ptWindow->szSuffix, pszPath);
            continue;
        }
        emitf(pf, "<%s%s condition=\"%d\">", ptEvent->szTrigger, ptWindow->szSuffix, (*piCounter)++);
        for (int j = 0; j < kStatusBits; j++) {
            if (!ptWindow->aiStatus[j])
                continue;
            // Under "di" each status number has its own list, and 4 to 7 have none.
            const TStatusList *ptList = &atLists[0];
            if (bDi)
                ptList = j < kStatusLists ? &atLists[j] : NULL;
            else if (bVolAlarm)
                ptList = &atLists[i];
            for (int e = 0; ptList != NULL && e < ptList->iCount; e++) {
                emitf(pf, "<status id=\"%d\">", j);
                writeEscaped(pf, kEscXml, ptList->aszEntry[e]);
                emitString(pf, "</status>");
            }
        }
        emitf(pf, "</%s%s>\n", ptEvent->szTrigger, ptWindow->szSuffix);
    }
    return 0;
}

int writeEventElement(FILE *pf, const TEvent *ptEvent, const TMedia atMedia[kMediaSlots], int iFirst, int iLast,
                      int iSchedule)
{
    int bSeq = isSeq(ptEvent);
    // Without a condition of its own the event would name the next event's one.
    if (!bSeq && iLast < iFirst)
        return -1;
    emitf(pf, "<event id=\"%d\"><description>", ptEvent->iId);
    writeEscaped(pf, kEscXml, ptEvent->szName);
    emitf(pf, "</description>\n<scheduleno>%d</scheduleno>", iSchedule);
    int iDelay = ptEvent->iDelay;
    if (bSeq) {
        iDelay = ptEvent->iInterval > 0 ? ptEvent->iInterval : 60;
    } else {
        emitf(pf, "<condition>c%d", iFirst);
        for (int n = iFirst + 1; n <= iLast; n++)
            emitf(pf, " or c%d", n);
        emitString(pf, "</condition>");
    }
    emitf(pf, "<delay>%d</delay><trylater>0</trylater><priority>", iDelay);
    writeEscaped(pf, kEscXml, ptEvent->szPriority);
    emitString(pf, "</priority>\n");
    writeMediaFunctions(pf, ptEvent, atMedia);
    emitf(pf, "<process>/tmp/trigger_event%d</process>\n</event>\n", ptEvent->iId);
    return 0;
}

int writeMediaFunctions(FILE *pf, const TEvent *ptEvent, const TMedia atMedia[kMediaSlots])
{
    int iEventId = ptEvent->iId;
    for (int iSlot = 0; iSlot < kMediaSlots; iSlot++) {
        const TMedia *ptMedia = &atMedia[iSlot];
        if (ptEvent->aiMediaDest[iSlot] == 0 || !isSafeMediaPrefix(ptMedia->szPrefix))
            continue;
        int iMediaId = ptMedia->iId;
        int bSnapshot = ptMedia->iType == kMediaTypeSnapshot;
        if (!bSnapshot && !(ptMedia->iType == kMediaTypeVideoClip && ptMedia->iSource >= 0 &&
                            ptMedia->iSource < kVideoSources))
            continue;
        // Both begin with the medium's folder and a pipecall.
        emitf(pf, "<function>mkdir /mnt/ramdisk/%s_m%d_evt%d</function>\n<function>pipecall -",
              bSnapshot ? "snapshot" : "videoclip", iMediaId, iEventId);
        if (bSnapshot) {
            emitf(pf,
                  "p /var/run/framepool/controlfifo.i%d -c \"&lt;control&gt;"
                  "&lt;snapshotto&gt;/mnt/ramdisk/snapshot_m%d_evt%d&lt;/snapshotto&gt;&lt;/control&gt;\""
                  "</function>\n",
                  iMediaId, iMediaId, iEventId);
        } else {
            // The prefix stands in a double-quoted shell word inside XML text.
            char szPrefix[2 * sizeof(ptMedia->szPrefix)];
            escapeText(kEscShellDq, ptMedia->szPrefix, szPrefix, sizeof(szPrefix));
            emitf(pf,
                  "f -p /tmp/capturepipe -r \"pre-record-write name=videoclip%d "
                  "pretime=%d length=%d maxsize=%d filename=\\\"",
                  ptMedia->iSource, ptMedia->iPreEvent, ptMedia->iPostEvent, ptMedia->iMaxSize);
            writeEscaped(pf, kEscXml, szPrefix);
            emitf(pf, "%s\\\" location=/mnt/ramdisk/videoclip_m%d_evt%d appname=media_i%d\\n\"</function>\n",
                  mediaNamePattern(ptMedia), iMediaId, iEventId, iMediaId);
        }
    }
    return 0;
}

void computeMediaDest(TEvent *ptEvent, const TMedia atMedia[kMediaSlots])
{
    for (int k = 0; k < kDestCount; k++)
        if (ptEvent->atDest[k].iEnable == 1)
            ptEvent->aiMediaDest[findMediaSlot(atMedia, ptEvent->atDest[k].iMedia)] |= 1 << k;
}

// An enabled event is in the task when a condition can fire it.
static int isInTask(const TEvent *ptEvent)
{
    return isSeq(ptEvent) || eventConditionCount(ptEvent) > 0;
}

void computeEventMasks(TConfigStore *ptStore)
{
    for (TEvent *ptEvent = ptStore->ptEventList; ptEvent != NULL; ptEvent = ptEvent->ptNext)
        if (ptEvent->bEnable && isInTask(ptEvent))
            computeMediaDest(ptEvent, ptStore->atMedia);
}

int writeEventTask(const char *pszPath, const TConfigStore *ptStore)
{
    TOutFile tOut;
    FILE *pf = openTask(&tOut, pszPath, kEventMaxProcess);
    if (pf == NULL)
        return -1;
    int iSchedules = 0;
    int iConditions = 0;
    const char *pszInput = ptStore->apszFile[kListEvents];
    for (const TEvent *ptEvent = ptStore->ptEventList; ptEvent != NULL; ptEvent = ptEvent->ptNext) {
        // An event that no condition can fire is left out of the task whole.
        if (!ptEvent->bEnable)
            continue;
        if (!isInTask(ptEvent)) {
            diagReportAt(pszInput, ptEvent->aiLine[kEventTriggerLine] != 0 ? ptEvent->aiLine[kEventTriggerLine] : ptEvent->aiLine[kEventItemLine],
                         "event %s left out of %s: its trigger \"%s\" %s", ptEvent->szItem, pszPath,
                         ptEvent->szTrigger, leftOutReason(ptEvent));
            continue;
        }
        for (int iSlot = 0; iSlot < kMediaSlots; iSlot++) {
            const TMedia *ptMedia = &ptStore->atMedia[iSlot];
            if (ptEvent->aiMediaDest[iSlot] != 0 && !isSafeMediaPrefix(ptMedia->szPrefix))
                diagReportAt(ptStore->apszFile[kFileMedia], ptMedia->aiLine[kMediaPrefixLine],
                             "media %s left out of %s for event %s: %s", ptMedia->szItem, pszPath, ptEvent->szItem,
                             kszUnsafePrefix);
        }
        writeSchedule(pf, ptEvent->iWeekdays, &ptEvent->tBegin, &ptEvent->tEnd, &iSchedules);
        int iFirst = iConditions;
        writeEventConditions(pf, ptEvent, &iConditions, pszPath, pszInput);
        writeEventElement(pf, ptEvent, ptStore->atMedia, iFirst, iConditions - 1, iSchedules - 1);
    }
    writeTaskEnd(pf);
    return outClose(&tOut);
}
