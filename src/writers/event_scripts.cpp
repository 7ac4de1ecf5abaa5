#include "writers/event_scripts.h"

#include <string.h>

#include "writers/emit.h"
#include "writers/escape.h"
#include "writers/event_task.h"
#include "writers/script.h"

enum { kSources = 4, kActionSlots = 5, kActionSources = 5, kMaskEntries = 7, kDestCount = 6 };

// A value inside the quotes of cQuote; a missing value is empty.
static void writeQuoted(FILE *pf, char cQuote, const char *pszValue)
{
    emitChar(pf, cQuote);
    if (pszValue != NULL)
        writeEscaped(pf, cQuote == '"' ? kEscShellDq : kEscShellSq, pszValue);
    emitChar(pf, cQuote);
}

static void writeAction(FILE *pf, const TEvent *ptEvent, const TEventAction *ptAction, const char *p,
                        const char *x, char q)
{
    const char *n = ptAction->szName;
    if (ptAction->bEnable == 0) {
        for (int s = 0; s < kActionSources; s++) {
            if (ptAction->atSource[s].bEnable == 0)
                continue;
            emitf(pf, "%s/usr/bin/vexa_%s %d %d ", p, n, ptEvent->iId, s);
            writeQuoted(pf, q, ptAction->atSource[s].pszValue);
            emitf(pf, "%s\n", x);
        }
    } else if (strcmp(n, "goto") == 0) {
        emitf(pf, "%s/usr/bin/vexa_%s ", p, n);
        writeQuoted(pf, q, ptAction->pszValue);
        emitf(pf, "%s ", x);
        writeQuoted(pf, q, ptAction->pszSync);
        emitChar(pf, '\n');
    } else if (strcmp(n, "objtrack") == 0) {
        emitf(pf, "%s/usr/bin/vexa_%s%s\n", p, n, x);
    } else if (strcmp(n, "autofocus") == 0) {
        emitf(pf, "%s/usr/bin/pipecall -p /tmp/LensDriveFIFO -e %c<message><autofocus>trigger</autofocus></message>%c%s\n",
              p, q, q, x);
    } else {
        emitf(pf, "%s/usr/bin/vexa_%s %d ", p, n, ptEvent->iId);
        writeQuoted(pf, q, ptAction->pszValue);
        emitf(pf, "%s\n", x);
    }
}

int writeActionLines(FILE *pf, const TEvent *ptEvent, const char *pszPrefix, const char *pszSuffix,
                     char cQuote)
{
    // Action names and the trigger text stand as bare words: other texts get no line.
    for (int a = 0; a < kActionSlots; a++) {
        const TEventAction *ptAction = &ptEvent->atAction[a];
        if (ptAction->szName[0] != '\0' && isBareWord(ptAction->szName))
            writeAction(pf, ptEvent, ptAction, pszPrefix, pszSuffix, cQuote);
    }
    if (!isBareWord(ptEvent->szTrigger) || ptEvent->ptStore == NULL)
        return 0;
    for (int s = 0; s < kMaskEntries; s++) {
        int iMask = ptEvent->aiMediaDest[s];
        if (iMask == 0)
            continue;
        emitf(pf, "%s/usr/bin/vexa_dispatch event_i%d", pszPrefix, ptEvent->iId);
        if (s == kNoMediaSlot)
            emitf(pf, " default default %s", ptEvent->szTrigger);
        else
            emitf(pf, " media_i%d %s %s", aiMediaIndex[s],
                  mediaTypeName(ptEvent->ptStore->atMedia[s].iType), ptEvent->szTrigger);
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
static int writeTriggerScript(const TEvent *ptEvent)
{
    static const char kszScriptPrefix[] = "/tmp/trigger_event";
    char szPath[sizeof(kszScriptPrefix) + 24];
    memcpy(szPath, kszScriptPrefix, sizeof(kszScriptPrefix) - 1);
    formatDecimal(szPath + sizeof(kszScriptPrefix) - 1, ptEvent->iId);
    TOutFile tOut;
    FILE *pf = openScript(&tOut, szPath, 0, kScriptMode);
    if (pf == NULL)
        return -1;
    emitf(pf, "trap \"rm -rf /mnt/ramdisk/*_evt%d;exit 1\" INT TERM\n", ptEvent->iId);
    writeActionLines(pf, ptEvent, "", "", '\'');
    return outClose(&tOut);
}

static void writeRecorderLines(FILE *pf, const int abVideoclip[kSources])
{
    for (int a = 0; a < kSources; a++) {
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

int writeEventScripts(const char *pszPath, TConfigStore *ptStore)
{
    TOutFile tOut;
    FILE *pf = openScript(&tOut, pszPath, 1, kScriptMode);
    if (pf == NULL)
        return -1;
    int aiUnion[kMediaSlots] = {0};
    int abSnapshot[kSources] = {0};
    int abVideoclip[kSources] = {0};
    for (const TEvent *ptEvent = ptStore->ptEventList; ptEvent != NULL; ptEvent = ptEvent->ptNext) {
        // An event whose script is not on disk counts for nothing here.
        if (!ptEvent->bEnable || writeTriggerScript(ptEvent) != 0)
            continue;
        for (int s = 0; s < kMediaSlots; s++)
            aiUnion[s] |= ptEvent->aiMediaDest[s];
    }
    for (int s = 0; s < kMediaSlots; s++) {
        const TMedia *ptMedia = &ptStore->atMedia[s];
        int iSource = ptMedia->iSource;
        if (aiUnion[s] == 0 || iSource < 0 || iSource >= kSources)
            continue;
        if (ptMedia->iType == kMediaTypeSnapshot && isSafeMediaPrefix(ptMedia->szPrefix)) {
            emitf(pf, "$FRAMEPOOL_PROG -i i%d -s %d -n '", aiMediaIndex[s], iSource + 1);
            writeEscaped(pf, kEscShellSq, ptMedia->szPrefix);
            emitf(pf, "%s' -b %d -e 1 -a %d -d 1\n", mediaNamePattern(ptMedia), ptMedia->iPreEvent,
                  ptMedia->iPostEvent);
            abSnapshot[iSource] = 1;
        } else if (ptMedia->iType == kMediaTypeVideoClip) {
            abVideoclip[iSource] = 1;
        }
    }
    emitString(pf, "$PARAMSET_PROG -p 99 -s \"");
    for (int i = 0; i < kSources; i++)
        emitf(pf, "videoin_c0_s%d_snapshot=%d&", i, abSnapshot[i]);
    emitString(pf, "\" > /dev/null\n");
    writeRecorderLines(pf, abVideoclip);
    return outClose(&tOut);
}
