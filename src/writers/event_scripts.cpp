#include "writers/event_scripts.h"

#include <string.h>

#include "base/diag.h"
#include "writers/emit.h"
#include "store/store.h"
#include "writers/escape.h"
#include "writers/script.h"

// A value inside the quotes of cQuote; a missing value is empty.
static void writeQuoted(FILE *pf, char cQuote, const char *pszValue)
{
    emitChar(pf, cQuote);
    if (pszValue != NULL)
        writeEscaped(pf, cQuote == '"' ? kEscShellDq : kEscShellSq, pszValue);
    emitChar(pf, cQuote);
}

static void writeAction(FILE *pf, const TEvent *ptEvent, const TEventAction *ptAction, const char *pszPrefix,
                        const char *pszSuffix, char cQuote)
{
    const char *pszName = ptAction->szName;
    if (ptAction->iEnable == 0) {
        for (int iSource = 0; iSource < kActionSources; iSource++) {
            if (ptAction->atSource[iSource].iEnable == 0)
                continue;
            emitf(pf, "%s/usr/bin/vexa_%s %d %d ", pszPrefix, pszName, ptEvent->iId, iSource);
            writeQuoted(pf, cQuote, ptAction->atSource[iSource].pszValue);
            emitf(pf, "%s\n", pszSuffix);
        }
    } else if (strcmp(pszName, "goto") == 0) {
        emitf(pf, "%s/usr/bin/vexa_%s ", pszPrefix, pszName);
        writeQuoted(pf, cQuote, ptAction->pszValue);
        emitf(pf, "%s ", pszSuffix);
        writeQuoted(pf, cQuote, ptAction->pszSync);
        emitChar(pf, '\n');
    } else if (strcmp(pszName, "objtrack") == 0) {
        emitf(pf, "%s/usr/bin/vexa_%s%s\n", pszPrefix, pszName, pszSuffix);
    } else if (strcmp(pszName, "autofocus") == 0) {
        emitf(pf, "%s/usr/bin/pipecall -p /tmp/LensDriveFIFO -e %c<message><autofocus>trigger</autofocus></message>%c%s\n",
              pszPrefix, cQuote, cQuote, pszSuffix);
    } else {
        emitf(pf, "%s/usr/bin/vexa_%s %d ", pszPrefix, pszName, ptEvent->iId);
        writeQuoted(pf, cQuote, ptAction->pszValue);
        emitf(pf, "%s\n", pszSuffix);
    }
}

int writeActionLines(FILE *pf, const TEvent *ptEvent, const TMedia atMedia[kMediaSlots], const char *pszPrefix,
                     const char *pszSuffix, char cQuote)
{
    // Action names and the trigger text stand as bare words: other texts get no line.
    for (int a = 0; a < kActionSlots; a++) {
        const TEventAction *ptAction = &ptEvent->atAction[a];
        if (ptAction->szName[0] != '\0' && isBareWord(ptAction->szName))
            writeAction(pf, ptEvent, ptAction, pszPrefix, pszSuffix, cQuote);
    }
    if (!isBareWord(ptEvent->szTrigger))
        return 0;
    for (int iEntry = 0; iEntry < kMaskEntries; iEntry++) {
        int iMask = ptEvent->aiMediaDest[iEntry];
        if (iMask == 0)
            continue;
        emitf(pf, "%s/usr/bin/vexa_dispatch event_i%d", pszPrefix, ptEvent->iId);
        if (iEntry == kNoMediaSlot)
            emitf(pf, " default default %s", ptEvent->szTrigger);
        else
            emitf(pf, " media_i%d %s %s", atMedia[iEntry].iId, mediaTypeName(atMedia[iEntry].iType),
                  ptEvent->szTrigger);
        for (int k = 0; k < kDestCount; k++) {
            if (!(iMask & (1 << k)))
                continue;
            if (k == 0)
                emitString(pf, " cf");
            else
                emitf(pf, " server_i%d", k - 1);
        }
        emitf(pf, "%s\n", pszSuffix);
    }
    return 0;
}

// Writes one event's trigger script; 0 when it is complete on disk.
static int writeTriggerScript(const TEvent *ptEvent, const TMedia atMedia[kMediaSlots], const char *pszInput)
{
    char szPath[48];
    snprintf(szPath, sizeof(szPath), "/tmp/trigger_event%d", ptEvent->iId);
    TOutFile tOut;
    FILE *pf = openScript(&tOut, szPath, 0, kScriptMode);
    if (pf == NULL)
        return -1;
    emitf(pf, "trap \"rm -rf /mnt/ramdisk/*_evt%d;exit 1\" INT TERM\n", ptEvent->iId);
    // The actions writeActionLines leaves out. (Its dispatch lines need a
    // bare-word trigger, which every event in the task has.)
    for (const TEventAction &tAction : ptEvent->atAction)
        if (tAction.szName[0] != '\0' && !isBareWord(tAction.szName))
            diagReportAt(pszInput, tAction.iLine, "event %s: action \"%s\" left out of %s: its name %s",
                         ptEvent->szItem, tAction.szName, szPath, kszNotBareWord);
    writeActionLines(pf, ptEvent, atMedia, "", "", '\'');
    return outClose(&tOut);
}

static void writeRecorderLines(FILE *pf, const int abVideoclip[kVideoSources])
{
    for (int a = 0; a < kVideoSources; a++) {
        int iMaxDgop = -1;
        if (abVideoclip[a]) {
            emitf(pf,
                  "echo \"pre-record-start name=videoclip%d videosocket=$VIDEO_%d_SOCKET audiosocket=$AUDIO_%d_SOCKET\" > $RECORDER_FIFO\n"
                  "echo \"runcmd $FIFO_PROG -n -p $AUDIO_%d_FIFO -c '<control id=\\\"$RECORDER_ID\\\" stream=\\\"%d\\\"><forceCI/><output>start</output></control>'\" > $RECORDER_FIFO\n"
                  "echo \"runcmd $FIFO_PROG -n -p $VIDEO_%d_FIFO -c '<control id=\\\"$RECORDER_ID\\\"  stream=\\\"%d\\\"><forceCI/><output>start</output></control>'\" > $RECORDER_FIFO\n",
                  a, a, a, a, a + 1, a, a + 1);
            iMaxDgop = 0;
        } else {
            emitf(pf, "echo \"pre-record-stop name=videoclip%d\" > $RECORDER_FIFO\n", a);
        }
        emitf(pf,
              "$FIFO_PROG -n -p $VIDEO_%d_FIFO -c '<control id=\"'$RECORDER_ID'\" stream=\"%d\"><maxdgop>%d</maxdgop></control>'\n",
              a, a + 1, iMaxDgop);
    }
}

int writeEventScripts(const char *pszPath, const TConfigStore *ptStore)
{
    TOutFile tOut;
    FILE *pf = openScript(&tOut, pszPath, 1, kScriptMode);
    if (pf == NULL)
        return -1;
    int aiUnion[kMediaSlots] = {0};
    int abSnapshot[kVideoSources] = {0};
    int abVideoclip[kVideoSources] = {0};
    for (const TEvent *ptEvent = ptStore->ptEventList; ptEvent != NULL; ptEvent = ptEvent->ptNext) {
        // An event whose script is not on disk counts for nothing here.
        if (!ptEvent->bEnable || writeTriggerScript(ptEvent, ptStore->atMedia, ptStore->apszFile[kListEvents]) != 0)
            continue;
        for (int iSlot = 0; iSlot < kMediaSlots; iSlot++)
            aiUnion[iSlot] |= ptEvent->aiMediaDest[iSlot];
    }
    for (int iSlot = 0; iSlot < kMediaSlots; iSlot++) {
        const TMedia *ptMedia = &ptStore->atMedia[iSlot];
        int iSource = ptMedia->iSource;
        if (aiUnion[iSlot] == 0 || iSource < 0 || iSource >= kVideoSources)
            continue;
        if (ptMedia->iType == kMediaTypeSnapshot && !isSafeMediaPrefix(ptMedia->szPrefix))
            diagReportAt(ptStore->apszFile[kFileMedia], ptMedia->aiLine[kMediaPrefixLine], "media %s left out of %s: %s",
                         ptMedia->szItem, pszPath, kszUnsafePrefix);
        if (ptMedia->iType == kMediaTypeSnapshot && isSafeMediaPrefix(ptMedia->szPrefix)) {
            emitf(pf, "$FRAMEPOOL_PROG -i i%d -s %d -n '", ptMedia->iId, iSource + 1);
            writeEscaped(pf, kEscShellSq, ptMedia->szPrefix);
            emitf(pf, "%s' -b %d -e 1 -a %d -d 1\n", mediaNamePattern(ptMedia), ptMedia->iPreEvent,
                  ptMedia->iPostEvent);
            abSnapshot[iSource] = 1;
        } else if (ptMedia->iType == kMediaTypeVideoClip) {
            abVideoclip[iSource] = 1;
        }
    }
    emitString(pf, "$PARAMSET_PROG -p 99 -s \"");
    for (int i = 0; i < kVideoSources; i++)
        emitf(pf, "videoin_c0_s%d_snapshot=%d&", i, abSnapshot[i]);
    emitString(pf, "\" > /dev/null\n");
    writeRecorderLines(pf, abVideoclip);
    return outClose(&tOut);
}
