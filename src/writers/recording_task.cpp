#include "writers/recording_task.h"

#include <string.h>

#include "base/diag.h"
#include "paramclient/paramclient.h"
#include "base/textval.h"
#include "writers/emit.h"
#include "writers/escape.h"
#include "writers/output.h"
#include "writers/schedule.h"
#include "writers/script.h"
#include "writers/taskfile.h"

static const char kszVersionKey[] = "capability_localstorage_shelverversion";
// Storage service versions above 1.0.9.11 know the autostop command.
static const int64_t kllLastWithoutAutostop = 1000009011;

static const char kszLinkStateBlock[] =
    "<boot condition=\"0\"><status id=\"0\">trigger</status></boot>"
    "<linkstatus condition=\"1\"><status id=\"0\">up</status></linkstatus>"
    "<linkstatus condition=\"2\"><status id=\"0\">down</status></linkstatus>"
    "<linkstatus condition=\"3\"><status id=\"0\">up~down</status></linkstatus>"
    "<linkstatus condition=\"4\"><status id=\"0\">down~up</status></linkstatus>";

static int64_t saturatingStep(int64_t llValue, int iPiece)
{
    if (llValue > INT64_MAX / 1000)
        return INT64_MAX;
    if (llValue < INT64_MIN / 1000)
        return INT64_MIN;
    llValue *= 1000;
    if (iPiece > 0 && llValue > INT64_MAX - iPiece)
        return INT64_MAX;
    if (iPiece < 0 && llValue < INT64_MIN - iPiece)
        return INT64_MIN;
    return llValue + iPiece;
}

int64_t storageVersionNumber(const char *pszVersion, int *pbAny)
{
    int64_t llValue = 0;
    *pbAny = 0;
    const char *psz = pszVersion;
    for (;;) {
        while (*psz == '.')
            psz++;
        size_t uLen = strcspn(psz, ".");
        if (uLen == 0)
            return llValue;
        *pbAny = 1;
        llValue = saturatingStep(llValue, textToInt(psz, (int)uLen));
        psz += uLen;
    }
}

int versionHasAutostop(const char *pszVersion)
{
    int bAny = 0;
    int64_t llValue = storageVersionNumber(pszVersion, &bAny);
    return bAny && llValue > kllLastWithoutAutostop;
}

static int askAutostop(void)
{
    char szVersion[64];
    memset(szVersion, 0, sizeof(szVersion));
    if (paramGetValue(kszVersionKey, szVersion, sizeof(szVersion)) != 0)
        return 0;
    return versionHasAutostop(szVersion);
}

// One event element. Its timing is pszTiming, followed for a schedule by
// the schedule's number and the closing tag (iSchedule is -1 without one);
// pszDelay is a complete element.
static void writeEvent(FILE *pf, int iEventId, const char *pszWhat, const TRecording *ptRec,
                       const char *pszTiming, int iSchedule, const char *pszDelay, const char *pszCommand)
{
    emitf(pf, "<event id=\"%d\"><description>%s ", iEventId, pszWhat);
    writeEscaped(pf, kEscXml, ptRec->szName);
    emitf(pf, "</description>%s", pszTiming);
    if (iSchedule >= 0)
        emitf(pf, "%d</scheduleno>", iSchedule);
    emitf(pf, "%s<priority>", pszDelay);
    writeEscaped(pf, kEscXml, ptRec->szPriority);
    emitf(pf, "</priority><trylater>0</trylater><process>/usr/bin/reelctl recording_i%d %s</process></event>\n",
          ptRec->iId, pszCommand);
}

// One enabled recording's schedule or link-state block and its two events.
static void writeRecordingEvents(FILE *pf, const TRecording *ptRec, int *piCounter, int bAutostop)
{
    int iN = *piCounter;
    if (strcmp(ptRec->szTrigger, "networkfail") == 0) {
        emitString(pf, kszLinkStateBlock);
        *piCounter = iN + 1;
        writeEvent(pf, 2 * iN, "start", ptRec, "<condition>(c0 and c2) or c3</condition>", -1,
                   "<delay>0</delay>", "start 1");
        writeEvent(pf, 2 * iN + 1, "stop", ptRec, "<condition>(c0 and c1) or c4</condition>", -1,
                   "<delay>0</delay>", bAutostop ? "autostop" : "stop");
        return;
    }
    writeSchedule(pf, ptRec->iWeekdays, &ptRec->tBegin, &ptRec->tEnd, piCounter);
    writeEvent(pf, 2 * iN, "start", ptRec, "<scheduleno>", iN, "<delay>-2</delay>", "start 0");
    writeEvent(pf, 2 * iN + 1, "stop", ptRec, "<scheduleno>!", iN, "<delay>-2</delay>", "stop");
}

int writeRecordingTask(const char *pszPath, const TConfigStore *ptStore)
{
    // The daemon is asked once, before the file is opened (so that no
    // half-made file waits on it), and only when a recording is enabled:
    // every recording of the file takes the same answer.
    int bAutostop = 0;
    for (const TRecording *ptRec = ptStore->ptRecordingList; ptRec != NULL; ptRec = ptRec->ptNext)
        if (ptRec->bEnable) {
            bAutostop = askAutostop();
            break;
        }
    TOutFile tOut;
    FILE *pf = openTask(&tOut, pszPath, 2);
    if (pf == NULL)
        return -1;
    int iCounter = 0;
    for (const TRecording *ptRec = ptStore->ptRecordingList; ptRec != NULL; ptRec = ptRec->ptNext)
        if (ptRec->bEnable)
            writeRecordingEvents(pf, ptRec, &iCounter, bAutostop);
    writeTaskEnd(pf);
    return outClose(&tOut);
}

int writeCardDestScript(const char *pszPath, const TConfigStore *ptStore)
{
    TOutFile tOut;
    FILE *pf = openScript(&tOut, pszPath, 0, kScriptMode);
    if (pf == NULL)
        return -1;
    for (const TRecording *ptRec = ptStore->ptRecordingList; ptRec != NULL; ptRec = ptRec->ptNext) {
        if (strcmp(ptRec->szDest, "cf") != 0)
            continue;
        const char *pszInput = ptStore->apszFile[kListRecordings];
        if (ptRec->szName[0] == '\0') {
            diagReportAt(pszInput, ptRec->aiLine[kRecordingItemLine], "recording %s left out of %s: it has no name", ptRec->szItem,
                         pszPath);
            continue;
        }
        // The folder must stay below the card's top folder.
        if (hasDotDotComponent(ptRec->szCfFolder)) {
            diagReportAt(pszInput, ptRec->aiLine[kRecordingFolderLine], "recording %s left out of %s: its folder holds \"..\"",
                         ptRec->szItem, pszPath);
            continue;
        }
        emitString(pf, "cf_destpath='KVRA/");
        writeEscaped(pf, kEscShellSq, ptRec->szCfFolder);
        emitf(pf,
              "'\ncf_olddestpath=\"`ls /mnt/CF/link%d -l | sed 's/^.*-> //g'`\"\n"
              "cd /mnt/auto/CF/ 2>/dev/null && mkdir -p \"$cf_destpath\"\n"
              "[ ! \"$cf_olddestpath\" = \"/mnt/auto/CF/$cf_destpath\" ] && rm -f /mnt/CF/link%d && "
              "ln -s \"/mnt/auto/CF/$cf_destpath\" /mnt/CF/link%d\n",
              ptRec->iId, ptRec->iId, ptRec->iId);
    }
    return outClose(&tOut);
}
