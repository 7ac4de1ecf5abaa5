#include "writers/event_scripts.h"

#include <string.h>

#include "store/store.h"
#include "output/escape.h"
#include "writers/script.h"

// A value inside the quotes of cQuote; a missing value is empty.
static void writeQuoted(TOutFile *ptOut, char cQuote, const char *pszValue)
{
    outChar(ptOut, cQuote);
    if (pszValue != NULL)
        outEscaped(ptOut, cQuote == '"' ? kEscShellDq : kEscShellSq, pszValue);
    outChar(ptOut, cQuote);
}

// The line's end: the suffix and a newline.
static void writeLineEnd(TOutFile *ptOut, const char *pszSuffix)
{
    outStr(ptOut, pszSuffix);
    outChar(ptOut, '\n');
}

// "<prefix>/usr/bin/vexa_<name>": how every action line but autofocus begins.
static void writeActionProgram(TOutFile *ptOut, const char *pszPrefix, const char *pszName)
{
    outStr(ptOut, pszPrefix);
    outLit(ptOut, "/usr/bin/vexa_");
    outStr(ptOut, pszName);
}

static void writeAction(TOutFile *ptOut, const TEvent *ptEvent, const TEventAction *ptAction, const char *pszPrefix,
                        const char *pszSuffix, char cQuote)
{
    const char *pszName = ptAction->szName;
    if (ptAction->bEnable == 0) {
        for (int iSource = 0; iSource < kActionSources; iSource++) {
            if (ptAction->atSource[iSource].bEnable == 0)
                continue;
            writeActionProgram(ptOut, pszPrefix, pszName);
            outStrIntStr(ptOut, " ", ptEvent->iId, " ");
            outInt(ptOut, iSource);
            outChar(ptOut, ' ');
            writeQuoted(ptOut, cQuote, ptAction->atSource[iSource].pszValue);
            writeLineEnd(ptOut, pszSuffix);
        }
    } else if (strcmp(pszName, "goto") == 0) {
        writeActionProgram(ptOut, pszPrefix, pszName);
        outChar(ptOut, ' ');
        writeQuoted(ptOut, cQuote, ptAction->pszValue);
        outStr(ptOut, pszSuffix);
        outChar(ptOut, ' ');
        writeQuoted(ptOut, cQuote, ptAction->pszSync);
        outChar(ptOut, '\n');
    } else if (strcmp(pszName, "objtrack") == 0) {
        writeActionProgram(ptOut, pszPrefix, pszName);
        writeLineEnd(ptOut, pszSuffix);
    } else if (strcmp(pszName, "autofocus") == 0) {
        outStr(ptOut, pszPrefix);
        outLit(ptOut, "/usr/bin/pipecall -p /tmp/LensDriveFIFO -e ");
        outChar(ptOut, cQuote);
        outLit(ptOut, "<message><autofocus>trigger</autofocus></message>");
        outChar(ptOut, cQuote);
        writeLineEnd(ptOut, pszSuffix);
    } else {
        writeActionProgram(ptOut, pszPrefix, pszName);
        outStrIntStr(ptOut, " ", ptEvent->iId, " ");
        writeQuoted(ptOut, cQuote, ptAction->pszValue);
        writeLineEnd(ptOut, pszSuffix);
    }
}

int writeActionLines(TOutFile *ptOut, const TEvent *ptEvent, const TMedia atMedia[kMediaSlots], const char *pszPrefix,
                     const char *pszSuffix, char cQuote)
{
    // The actions whose name the findings let stand as a bare word; the
    // dispatch lines of an event in the task, whose trigger is one too.
    for (int a = 0; a < kActionSlots; a++)
        if (ptEvent->uActions & (1u << a))
            writeAction(ptOut, ptEvent, &ptEvent->atAction[a], pszPrefix, pszSuffix, cQuote);
    for (int iEntry = 0; iEntry < kMaskEntries; iEntry++) {
        int iMask = ptEvent->aiMediaDest[iEntry];
        if (iMask == 0)
            continue;
        writeActionProgram(ptOut, pszPrefix, "dispatch");
        outStrIntStr(ptOut, " event_i", ptEvent->iId, "");
        if (iEntry == kNoMediaSlot) {
            outLit(ptOut, " default default ");
        } else {
            outStrIntStr(ptOut, " media_i", atMedia[iEntry].iId, " ");
            outStr(ptOut, mediaTypeName(atMedia[iEntry].iType));
            outChar(ptOut, ' ');
        }
        outStr(ptOut, ptEvent->szTrigger);
        for (int k = 0; k < kDestCount; k++) {
            if (!(iMask & (1 << k)))
                continue;
            if (k == 0)
                outLit(ptOut, " cf");
            else
                outStrIntStr(ptOut, " server_i", k - 1, "");
        }
        writeLineEnd(ptOut, pszSuffix);
    }
    return 0;
}

// Writes one event's trigger script; 0 when it is complete on disk.
static int writeTriggerScript(TOutRun *ptRun, const TEvent *ptEvent, const TMedia atMedia[kMediaSlots])
{
    char szPath[48];
    snprintf(szPath, sizeof(szPath), "/tmp/trigger_event%d", ptEvent->iId);
    TOutFile tOut;
    if (openScript(ptRun, &tOut, szPath, 0, kScriptMode) != 0)
        return -1;
    outStrIntStr(&tOut, "trap \"rm -rf /mnt/ramdisk/*_evt", ptEvent->iId, ";exit 1\" INT TERM\n");
    writeActionLines(&tOut, ptEvent, atMedia, "", "", '\'');
    return outClose(&tOut);
}

// A recorder line up to the control element's id: "...<a>_FIFO -c '<control id=".
static void writeRecorderControl(TOutFile *ptOut, const char *pszBefore, int a)
{
    outStrIntStr(ptOut, pszBefore, a, "_FIFO -c '<control id=");
}

static void writeRecorderLines(TOutFile *ptOut, const int abVideoclip[kVideoSources])
{
    for (int a = 0; a < kVideoSources; a++) {
        int iMaxDgop = -1;
        if (abVideoclip[a]) {
            outStrIntStr(ptOut, "echo \"pre-record-start name=videoclip", a, " videosocket=$VIDEO_");
            outStrIntStr(ptOut, "", a, "_SOCKET audiosocket=$AUDIO_");
            outStrIntStr(ptOut, "", a, "_SOCKET\" > $RECORDER_FIFO\n");
            // The audio line, then the video line (with two blanks before its stream).
            static const char *const kapszRuncmd[] = {"echo \"runcmd $FIFO_PROG -n -p $AUDIO_",
                                                      "echo \"runcmd $FIFO_PROG -n -p $VIDEO_"};
            static const char *const kapszStream[] = {"\\\"$RECORDER_ID\\\" stream=\\\"",
                                                      "\\\"$RECORDER_ID\\\"  stream=\\\""};
            for (int iLine = 0; iLine < 2; iLine++) {
                writeRecorderControl(ptOut, kapszRuncmd[iLine], a);
                outStrIntStr(ptOut, kapszStream[iLine], a + 1,
                             "\\\"><forceCI/><output>start</output></control>'\" > $RECORDER_FIFO\n");
            }
            iMaxDgop = 0;
        } else {
            outStrIntStr(ptOut, "echo \"pre-record-stop name=videoclip", a, "\" > $RECORDER_FIFO\n");
        }
        writeRecorderControl(ptOut, "$FIFO_PROG -n -p $VIDEO_", a);
        outStrIntStr(ptOut, "\"'$RECORDER_ID'\" stream=\"", a + 1, "\"><maxdgop>");
        outStrIntStr(ptOut, "", iMaxDgop, "</maxdgop></control>'\n");
    }
}

int writeEventScripts(TOutRun *ptRun, const char *pszPath, const TConfigStore *ptStore)
{
    TOutFile tOut;
    if (openScript(ptRun, &tOut, pszPath, 1, kScriptMode) != 0)
        return -1;
    int aiUnion[kMediaSlots] = {0};
    int abSnapshot[kVideoSources] = {0};
    int abVideoclip[kVideoSources] = {0};
    for (const TEvent *ptEvent = ptStore->ptEventList; ptEvent != NULL; ptEvent = ptEvent->ptNext) {
        // An event whose script is not on disk counts for nothing here.
        if (!ptEvent->bEnable || writeTriggerScript(ptRun, ptEvent, ptStore->atMedia) != 0)
            continue;
        for (int iSlot = 0; iSlot < kMediaSlots; iSlot++)
            aiUnion[iSlot] |= ptEvent->aiMediaDest[iSlot];
    }
    for (int iSlot = 0; iSlot < kMediaSlots; iSlot++) {
        const TMedia *ptMedia = &ptStore->atMedia[iSlot];
        int iSource = ptMedia->iSource;
        if (aiUnion[iSlot] == 0 || iSource < 0 || iSource >= kVideoSources)
            continue;
        if (ptMedia->iType == kMediaTypeSnapshot && ptMedia->bPrefixUsable) {
            outStrIntStr(&tOut, "$FRAMEPOOL_PROG -i i", ptMedia->iId, " -s ");
            outStrIntStr(&tOut, "", iSource + 1, " -n '");
            outEscaped(&tOut, kEscShellSq, ptMedia->szPrefix);
            outStr(&tOut, mediaNamePattern(ptMedia));
            outStrIntStr(&tOut, "' -b ", ptMedia->iPreEvent, " -e 1 -a ");
            outStrIntStr(&tOut, "", ptMedia->iPostEvent, " -d 1\n");
            abSnapshot[iSource] = 1;
        } else if (ptMedia->iType == kMediaTypeVideoClip) {
            abVideoclip[iSource] = 1;
        }
    }
    outLit(&tOut, "$PARAMSET_PROG -p 99 -s \"");
    for (int i = 0; i < kVideoSources; i++) {
        outStrIntStr(&tOut, "videoin_c0_s", i, "_snapshot=");
        outStrIntStr(&tOut, "", abSnapshot[i], "&");
    }
    outLit(&tOut, "\" > /dev/null\n");
    writeRecorderLines(&tOut, abVideoclip);
    return outClose(&tOut);
}
