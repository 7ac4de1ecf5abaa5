#include "writers/event_scripts.h"

#include <string.h>

#include "writers/escape.h"
#include "writers/event_task.h"
#include "writers/script.h"

enum { kSources = 4, kActionSlots = 5, kActionSources = 5, kMaskEntries = 7, kDestCount = 6 };

// A value inside the quotes of cQuote; a missing value is empty.
static void writeQuoted(FILE *pf, char cQuote, const char *pszValue)
{
    fputc(cQuote, pf);
    if (pszValue != NULL)
        writeEscaped(pf, cQuote == '"' ? kEscShellDq : kEscShellSq, pszValue);
    fputc(cQuote, pf);
}

static void writeAction(FILE *pf, const TEvent *ptEvent, const TEventAction *ptAction, const char *p,
                        const char *x, char q)
{
    const char *n = ptAction->szName;
    if (ptAction->bEnable == 0) {
        for (int s = 0; s < kActionSources; s++) {
            if (ptAction->atSource[s].bEnable == 0)
                continue;
            fprintf(pf, "%s/usr/bin/vexa_%s %d %d ", p, n, ptEvent->iId, s);
            writeQuoted(pf, q, ptAction->atSource[s].pszValue);
            fprintf(pf, "%s\n", x);
        }
    } else if (strcmp(n, "goto") == 0) {
        fprintf(pf, "%s/usr/bin/vexa_%s ", p, n);
        writeQuoted(pf, q, ptAction->pszValue);
        fprintf(pf, "%s ", x);
        writeQuoted(pf, q, ptAction->pszSync);
        fputc('\n', pf);
    } else if (strcmp(n, "objtrack") == 0) {
        fprintf(pf, "%s/usr/bin/vexa_%s%s\n", p, n, x);
    } else if (strcmp(n, "autofocus") == 0) {
        fprintf(pf, "%s/usr/bin/pipecall -p /tmp/LensDriveFIFO -e %c<message><autofocus>trigger</autofocus></message>%c%s\n",
                p, q, q, x);
    } else {
        fprintf(pf, "%s/usr/bin/vexa_%s %d ", p, n, ptEvent->iId);
        writeQuoted(pf, q, ptAction->pszValue);
        fprintf(pf, "%s\n", x);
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
        fprintf(pf, "%s/usr/bin/vexa_dispatch event_i%d", pszPrefix, ptEvent->iId);
        if (s == kNoMediaSlot)
            fprintf(pf, " default default %s", ptEvent->szTrigger);
        else
            fprintf(pf, " media_i%d %s %s", aiMediaIndex[s],
                    mediaTypeName(ptEvent->ptStore->atMedia[s].iType), ptEvent->szTrigger);
        for (int k = 0; k < kDestCount; k++) {
            if (!(iMask & (1 << k)))
                continue;
            if (k == 0)
                fputs(" cf", pf);
            else
                fprintf(pf, " server_i%d", k - 1);
        }
        fprintf(pf, "%s\n", pszSuffix);
    }
    return 0;
}

// Writes one event's trigger script; 0 when it is complete on disk.
static int writeTriggerScript(const TEvent *ptEvent)
{
    char szPath[32];
    snprintf(szPath, sizeof(szPath), "/tmp/trigger_event%d", ptEvent->iId);
    TOutFile tOut;
    FILE *pf = openScript(&tOut, szPath, 0, kScriptMode);
    if (pf == NULL)
        return -1;
    fprintf(pf, "trap \"rm -rf /mnt/ramdisk/*_evt%d;exit 1\" INT TERM\n", ptEvent->iId);
    writeActionLines(pf, ptEvent, "", "", '\'');
    return outClose(&tOut);
}

static void writeRecorderLines(FILE *pf, const int abVideoclip[kSources])
{
    for (int a = 0; a < kSources; a++) {
        int iMaxDgop = -1;
        if (abVideoclip[a]) {
            fprintf(pf,
                    "echo \"pre-record-start name=videoclip%d videosocket=$VIDEO_%d_SOCKET audiosocket=$AUDIO_%d_SOCKET\" > $RECORDER_FIFO\n"
                    "echo \"runcmd $FIFO_PROG -n -p $AUDIO_%d_FIFO -c '<control id=\\\"$RECORDER_ID\\\" stream=\\\"%d\\\"><forceCI/><output>start</output></control>'\" > $RECORDER_FIFO\n"
                    "echo \"runcmd $FIFO_PROG -n -p $VIDEO_%d_FIFO -c '<control id=\\\"$RECORDER_ID\\\"  stream=\\\"%d\\\"><forceCI/><output>start</output></control>'\" > $RECORDER_FIFO\n",
                    a, a, a, a, a + 1, a, a + 1);
            iMaxDgop = 0;
        } else {
            fprintf(pf, "echo \"pre-record-stop name=videoclip%d\" > $RECORDER_FIFO\n", a);
        }
        fprintf(pf,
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
            fprintf(pf, "$FRAMEPOOL_PROG -i i%d -s %d -n '", aiMediaIndex[s], iSource + 1);
            writeEscaped(pf, kEscShellSq, ptMedia->szPrefix);
            fprintf(pf, "%s' -b %d -e 1 -a %d -d 1\n", mediaNamePattern(ptMedia), ptMedia->iPreEvent,
                    ptMedia->iPostEvent);
            abSnapshot[iSource] = 1;
        } else if (ptMedia->iType == kMediaTypeVideoClip) {
            abVideoclip[iSource] = 1;
        }
    }
    fputs("$PARAMSET_PROG -p 99 -s \"", pf);
    for (int i = 0; i < kSources; i++)
        fprintf(pf, "videoin_c0_s%d_snapshot=%d&", i, abSnapshot[i]);
    fputs("\" > /dev/null\n", pf);
    writeRecorderLines(pf, abVideoclip);
    return outClose(&tOut);
}
