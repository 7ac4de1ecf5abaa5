#include "writers/event_task.h"

#include <string.h>

#include "base/textval.h"
#include "output/escape.h"
#include "output/output.h"
#include "writers/schedule.h"
#include "writers/taskfile.h"

enum {
    kEventMaxProcess = 3,
    // One list for each of the four external status texts of an event.
    kStatusLists = 4,
};


// One status list; list 0 has one more entry for the default status.
struct TStatusList {
    // At most kStatusPieces from the split plus one default, which is what aszEntry has room for.
    int iCount;
    char aszEntry[kStatusPieces + 1][kStatusTextMax + 1];
};

// Splits a status text at commas: runs of commas are one separator, no
// piece is empty, the first six pieces are kept, each cut to 49 characters.
static void splitStatusText(const char *psz, TStatusList *ptList)
{
    ptList->iCount = 0;
    while (ptList->iCount < kStatusPieces) {
        // For "on,,off," the passes give "on" and "off"; the third skips the last comma, meets the
        // end and leaves iCount at 2.
        while (*psz == ',')
            psz++;
        if (*psz == '\0')
            break;
        size_t uLen = strcspn(psz, ",");
        textCopy(ptList->aszEntry[ptList->iCount++], sizeof(ptList->aszEntry[0]), psz, (int)uLen);
        // Moves on by the full length, even when the copy was cut, so the tail of a long piece is
        // not taken for the next one.
        psz += uLen;
    }
}

// The condition element's name: the trigger text and the window's suffix.
static void writeConditionName(TOutFile *ptOut, const TEvent *ptEvent, const TTriggerWindow *ptWindow)
{
    outStr(ptOut, ptEvent->szTrigger);
    outStr(ptOut, ptWindow->szSuffix);
}

int writeEventConditions(TOutFile *ptOut, const TEvent *ptEvent, int *piCounter)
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
        if (!(ptEvent->uConditions & (1u << i)))
            continue;
        outChar(ptOut, '<');
        writeConditionName(ptOut, ptEvent, ptWindow);
        outStrIntStr(ptOut, " condition=\"", (*piCounter)++, "\">");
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
                outStrIntStr(ptOut, "<status id=\"", j, "\">");
                outEscaped(ptOut, kEscXml, ptList->aszEntry[e]);
                outLit(ptOut, "</status>");
            }
        }
        outLit(ptOut, "</");
        writeConditionName(ptOut, ptEvent, ptWindow);
        outLit(ptOut, ">\n");
    }
    return 0;
}

int writeEventElement(TOutFile *ptOut, const TEvent *ptEvent, const TMedia atMedia[kMediaSlots], int iFirst, int iLast,
                      int iSchedule)
{
    int bSeq = eventIsSeq(ptEvent);
    // Without a condition of its own the event would name the next event's one.
    if (!bSeq && iLast < iFirst)
        return -1;
    outStrIntStr(ptOut, "<event id=\"", ptEvent->iId, "\"><description>");
    outEscaped(ptOut, kEscXml, ptEvent->szName);
    outStrIntStr(ptOut, "</description>\n<scheduleno>", iSchedule, "</scheduleno>");
    int iDelay = ptEvent->iDelay;
    if (bSeq) {
        iDelay = ptEvent->iInterval > 0 ? ptEvent->iInterval : 60;
    } else {
        outStrIntStr(ptOut, "<condition>c", iFirst, "");
        for (int n = iFirst + 1; n <= iLast; n++)
            outStrIntStr(ptOut, " or c", n, "");
        outLit(ptOut, "</condition>");
    }
    outStrIntStr(ptOut, "<delay>", iDelay, "</delay><trylater>0</trylater><priority>");
    outEscaped(ptOut, kEscXml, ptEvent->szPriority);
    outLit(ptOut, "</priority>\n");
    writeMediaFunctions(ptOut, ptEvent, atMedia);
    outStrIntStr(ptOut, "<process>/tmp/trigger_event", ptEvent->iId, "</process>\n</event>\n");
    return 0;
}

// "<kind>_m<media>_evt<event>", a medium's folder for one event.
static void writeMediaFolder(TOutFile *ptOut, const char *pszKind, int iMediaId, int iEventId)
{
    outStr(ptOut, pszKind);
    outStrIntStr(ptOut, "_m", iMediaId, "_evt");
    outInt(ptOut, iEventId);
}

int writeMediaFunctions(TOutFile *ptOut, const TEvent *ptEvent, const TMedia atMedia[kMediaSlots])
{
    int iEventId = ptEvent->iId;
    for (int iSlot = 0; iSlot < kMediaSlots; iSlot++) {
        const TMedia *ptMedia = &atMedia[iSlot];
        if (ptEvent->aiMediaDest[iSlot] == 0 || !ptMedia->bPrefixUsable)
            continue;
        int iMediaId = ptMedia->iId;
        int bSnapshot = ptMedia->iType == kMediaTypeSnapshot;
        if (!bSnapshot && !(ptMedia->iType == kMediaTypeVideoClip && ptMedia->iSource >= 0 &&
                            ptMedia->iSource < kVideoSources))
            continue;
        // Both begin with the medium's folder and a pipecall.
        outLit(ptOut, "<function>mkdir /mnt/ramdisk/");
        writeMediaFolder(ptOut, bSnapshot ? "snapshot" : "videoclip", iMediaId, iEventId);
        outLit(ptOut, "</function>\n<function>pipecall -");
        if (bSnapshot) {
            outStrIntStr(ptOut, "p /var/run/framepool/controlfifo.i", iMediaId,
                         " -c \"&lt;control&gt;&lt;snapshotto&gt;/mnt/ramdisk/");
            writeMediaFolder(ptOut, "snapshot", iMediaId, iEventId);
            outLit(ptOut, "&lt;/snapshotto&gt;&lt;/control&gt;\"</function>\n");
        } else {
            // The prefix stands in a double-quoted shell word inside XML text.
            char szPrefix[2 * sizeof(ptMedia->szPrefix)];
            escapeText(kEscShellDq, ptMedia->szPrefix, szPrefix, sizeof(szPrefix));
            outStrIntStr(ptOut, "f -p /tmp/capturepipe -r \"pre-record-write name=videoclip", ptMedia->iSource,
                         " pretime=");
            outStrIntStr(ptOut, "", ptMedia->iPreEvent, " length=");
            outStrIntStr(ptOut, "", ptMedia->iPostEvent, " maxsize=");
            outStrIntStr(ptOut, "", ptMedia->iMaxSize, " filename=\\\"");
            outEscaped(ptOut, kEscXml, szPrefix);
            outStr(ptOut, mediaNamePattern(ptMedia));
            outLit(ptOut, "\\\" location=/mnt/ramdisk/");
            writeMediaFolder(ptOut, "videoclip", iMediaId, iEventId);
            outStrIntStr(ptOut, " appname=media_i", iMediaId, "\\n\"</function>\n");
        }
    }
    return 0;
}

int writeEventTask(TOutRun *ptRun, const char *pszPath, const TConfigStore *ptStore)
{
    TOutFile tOut;
    if (openTask(ptRun, &tOut, pszPath, kEventMaxProcess) != 0)
        return -1;
    int iSchedules = 0;
    int iConditions = 0;
    for (const TEvent *ptEvent = ptStore->ptEventList; ptEvent != NULL; ptEvent = ptEvent->ptNext) {
        if (!ptEvent->bEnable || !ptEvent->bInTask)
            continue;
        writeSchedule(&tOut, ptEvent->iWeekdays, &ptEvent->tBegin, &ptEvent->tEnd, &iSchedules);
        int iFirst = iConditions;
        writeEventConditions(&tOut, ptEvent, &iConditions);
        writeEventElement(&tOut, ptEvent, ptStore->atMedia, iFirst, iConditions - 1, iSchedules - 1);
    }
    writeTaskEnd(&tOut);
    return outClose(&tOut);
}
