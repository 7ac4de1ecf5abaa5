// The findings of each job, in the order its writers come: each record or
// line an output would carry is checked once here and marked usable; what
// is left out is told at its input line with the output it is left out of.
#include "findings/findings.h"

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "base/diag.h"
#include "base/textrules.h"
#include "base/textval.h"
#include "store/idset.h"
#include "store/store.h"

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

// An event of the task: the media it delivers whose prefix cannot stand
// in its lines, then its enabled windows whose condition it cannot write.
static void findTaskEvent(const TConfigStore *ptStore, const TEvent *ptEvent, const char *pszTask)
{
    const char *pszInput = ptStore->apszFile[kListEvents];
    for (int iSlot = 0; iSlot < kMediaSlots; iSlot++) {
        const TMedia *ptMedia = &ptStore->atMedia[iSlot];
        if (ptEvent->aiMediaDest[iSlot] != 0 && !ptMedia->bPrefixUsable)
            diagReportAt(ptStore->apszFile[kFileMedia], ptMedia->aiLine[kMediaPrefixLine],
                         "media %s left out of %s for event %s: %s", ptMedia->szItem, pszTask, ptEvent->szItem,
                         kszUnsafePrefix);
    }
    int iWindows = 0;
    const TTriggerWindow *atWindows = eventWindows(ptEvent, &iWindows);
    for (int i = 0; i < iWindows; i++) {
        const TTriggerWindow *ptWindow = &atWindows[i];
        if (ptWindow->bEnabled && !(ptEvent->uConditions & (1u << i)))
            diagReportAt(pszInput, ptWindow->iLine, "event %s: condition \"%s%s\" left out of %s: not a name",
                         ptEvent->szItem, ptEvent->szTrigger, ptWindow->szSuffix, pszTask);
    }
}

// A trigger script runs the actions whose name stands as a bare word.
static void findTriggerScript(const TConfigStore *ptStore, TEvent *ptEvent)
{
    char szPath[48];
    snprintf(szPath, sizeof(szPath), "/tmp/trigger_event%d", ptEvent->iId);
    for (int a = 0; a < kActionSlots; a++) {
        const TEventAction *ptAction = &ptEvent->atAction[a];
        if (ptAction->szName[0] == '\0')
            continue;
        if (isBareWord(ptAction->szName))
            ptEvent->uActions |= (unsigned char)(1u << a);
        else
            diagReportAt(ptStore->apszFile[kListEvents], ptAction->iLine,
                         "event %s: action \"%s\" left out of %s: its name %s", ptEvent->szItem, ptAction->szName,
                         szPath, kszNotBareWord);
    }
}

void findEventJob(TConfigStore *ptStore, const char *pszTask)
{
    deriveEventMasks(ptStore);
    for (TMedia &tMedia : ptStore->atMedia)
        tMedia.bPrefixUsable = (unsigned char)isSafeMediaPrefix(tMedia.szPrefix);
    // The event task: an event that no condition can fire is left out whole.
    for (TEvent *ptEvent = ptStore->ptEventList; ptEvent != NULL; ptEvent = ptEvent->ptNext) {
        if (!ptEvent->bEnable)
            continue;
        if (ptEvent->bInTask)
            findTaskEvent(ptStore, ptEvent, pszTask);
        else
            diagReportAt(ptStore->apszFile[kListEvents], ptEvent->aiLine[kEventTriggerLine] != 0 ? ptEvent->aiLine[kEventTriggerLine] : ptEvent->aiLine[kEventItemLine],
                         "event %s left out of %s: its trigger \"%s\" %s", ptEvent->szItem, pszTask,
                         ptEvent->szTrigger, leftOutReason(ptEvent));
    }
    // The trigger scripts, then /tmp/pre_media: a snapshot medium that an
    // event delivers is prepared only with a prefix that can stand there.
    int aiUnion[kMediaSlots] = {0};
    for (TEvent *ptEvent = ptStore->ptEventList; ptEvent != NULL; ptEvent = ptEvent->ptNext) {
        if (!ptEvent->bEnable)
            continue;
        findTriggerScript(ptStore, ptEvent);
        for (int iSlot = 0; iSlot < kMediaSlots; iSlot++)
            aiUnion[iSlot] |= ptEvent->aiMediaDest[iSlot];
    }
    for (int iSlot = 0; iSlot < kMediaSlots; iSlot++) {
        const TMedia *ptMedia = &ptStore->atMedia[iSlot];
        if (aiUnion[iSlot] != 0 && ptMedia->iSource >= 0 && ptMedia->iSource < kVideoSources &&
            ptMedia->iType == kMediaTypeSnapshot && !ptMedia->bPrefixUsable)
            diagReportAt(ptStore->apszFile[kFileMedia], ptMedia->aiLine[kMediaPrefixLine], "media %s left out of %s: %s",
                         ptMedia->szItem, "/tmp/pre_media", kszUnsafePrefix);
    }
}

void findRecordingJob(TConfigStore *ptStore, const char *)
{
    deriveAutostop(ptStore);
    const char *pszScript = "/tmp/pre_recording";
    const char *pszInput = ptStore->apszFile[kListRecordings];
    for (TRecording *ptRec = ptStore->ptRecordingList; ptRec != NULL; ptRec = ptRec->ptNext) {
        if (strcmp(ptRec->szDest, "cf") != 0)
            continue;
        // The folder must stay below the card's top folder.
        if (ptRec->szName[0] == '\0')
            diagReportAt(pszInput, ptRec->aiLine[kRecordingItemLine], "recording %s left out of %s: it has no name", ptRec->szItem,
                         pszScript);
        else if (hasDotDotComponent(ptRec->szCfFolder))
            diagReportAt(pszInput, ptRec->aiLine[kRecordingFolderLine], "recording %s left out of %s: its folder holds \"..\"",
                         ptRec->szItem, pszScript);
        else
            ptRec->bCardEntry = 1;
    }
}

static int isNetworkShare(const TServer *ptServer)
{
    return ptServer->szName[0] != '\0' && strcmp(ptServer->szType, "ns") == 0;
}

// Whether the values keep the map entry and the link as configured. In the
// options a comma would start another option; quotes and backslashes are
// read specially by the map, and dash's echo turns backslash sequences into
// line breaks. The host gets no map escaping, so $ and & would be expanded.
// A slash would move the border between host, share and folder.
// A value the reader had to cut is a wrong one: mounting with a cut
// password is never right.
// A server left out is reported as left out of pszFile, at the line of the
// value in pszInput.
// The values of a share that stand in its map entry, in the order they are
// checked: a credential only when there is a user name, the host and the
// share always, and not empty. Columns: the value's field, its name in
// kszValueNames, its forbidden characters in kszForbidden, whether it is a
// credential, its line slot, its cut mark, the most bytes its field holds.
static const char kszValueNames[] = "user name\0password\0workgroup\0host\0share\0";
static const char kszForbidden[] = ",\"\\\0$&\"\\/\0\"\\/\0";
static const struct {
    unsigned short uOffset;
    unsigned char iName;
    unsigned char iForbidden;
    unsigned char bCredential;
    unsigned char iLine;
    unsigned char uCutBit;
    unsigned char iMax;
} katShareValues[] = {
    {offsetof(TServer, szUsername), 0, 0, 1, kServerUserLine, kCutUser, sizeof(TServer::szUsername) - 1},
    {offsetof(TServer, szPasswd), 1, 0, 1, kServerPasswdLine, kCutPasswd, sizeof(TServer::szPasswd) - 1},
    {offsetof(TServer, szWorkgroup), 2, 0, 1, kServerWorkgroupLine, kCutWorkgroup, sizeof(TServer::szWorkgroup) - 1},
    {offsetof(TServer, szHost), 3, 1, 0, kServerLocationLine, kCutHost, sizeof(TServer::szHost) - 1},
    {offsetof(TServer, szShare), 4, 2, 0, kServerLocationLine, kCutShare, sizeof(TServer::szShare) - 1},
};

static int keepsStructure(const TServer *ptServer, const char *pszFile, const char *pszInput)
{
    const char *pszWhat = NULL;
    const char *pszWhy = NULL;
    int iCutTo = 0;
    int iLine = ptServer->aiLine[kServerLocationLine];
    for (const auto &tValue : katShareValues) {
        if (tValue.bCredential && ptServer->szUsername[0] == '\0')
            continue;
        const char *pszValue = (const char *)ptServer + tValue.uOffset;
        pszWhat = wordAt(kszValueNames, tValue.iName);
        iLine = ptServer->aiLine[tValue.iLine];
        if (ptServer->uCut & tValue.uCutBit) {
            iCutTo = tValue.iMax;
            break;
        }
        pszWhy = !tValue.bCredential && pszValue[0] == '\0' ? ""
                                                            : plainValueFault(pszValue, wordAt(kszForbidden, tValue.iForbidden));
        if (pszWhy != NULL)
            break;
    }
    if (iCutTo != 0) {
        diagReportAt(pszInput, iLine != 0 ? iLine : ptServer->aiLine[kServerItemLine],
                     "server %s left out of %s: its %s is longer than %d bytes", ptServer->szItem, pszFile, pszWhat,
                     iCutTo);
        return 0;
    }
    if (pszWhy == NULL && hasDotDotComponent(ptServer->szPath)) {
        pszWhat = "folder";
        pszWhy = "\"..\"";
        iLine = ptServer->aiLine[kServerLocationLine];
    }
    if (pszWhy != NULL)
        diagReportAt(pszInput, iLine != 0 ? iLine : ptServer->aiLine[kServerItemLine], "server %s left out of %s: its %s %s%s",
                     ptServer->szItem, pszFile, pszWhat, pszWhy[0] != '\0' ? "holds " : "is empty", pszWhy);
    return pszWhy == NULL;
}

void findServerJob(TConfigStore *ptStore, const char *)
{
    const char *pszScript = "/tmp/pre_server";
    const char *pszInput = ptStore->apszFile[kListServers];
    // The numbers of the shares mounted so far: a second entry under the
    // same key is never the one mounted, and its link would be made inside
    // the first share's folder, so the first one wins. Without room for the
    // table, a server is checked against the list.
    TIdSet tMounted = {};
    for (TServer *ptServer = ptStore->ptServerList; ptServer != NULL; ptServer = ptServer->ptNext) {
        if (strcmp(ptServer->szType, "ns") == 0 && ptServer->szName[0] == '\0')
            diagReportAt(pszInput, ptServer->aiLine[kServerItemLine], "server %s left out of %s: it has no name", ptServer->szItem,
                         pszScript);
        if (!isNetworkShare(ptServer) || !keepsStructure(ptServer, pszScript, pszInput))
            continue;
        int iAdded = idSetAdd(&tMounted, ptServer->iId, SIZE_MAX);
        if (iAdded < 0) {
            iAdded = 1;
            for (const TServer *ptEarlier = ptStore->ptServerList; ptEarlier != ptServer; ptEarlier = ptEarlier->ptNext)
                if (ptEarlier->bMounted && ptEarlier->iId == ptServer->iId)
                    iAdded = 0;
        }
        if (iAdded)
            ptServer->bMounted = 1;
        else
            diagReportAt(pszInput, ptServer->aiLine[kServerItemLine], "server %s left out of %s: an earlier server has the same number",
                         ptServer->szItem, pszScript);
    }
    idSetFree(&tMounted);
}

// The name and the policy reach the profile program as bare words of its
// command line. An empty policy is let through: it is a profile's state
// when the file gives no policy, and it takes the night case.
void findProfileJob(TConfigStore *ptStore, const char *pszTask)
{
    // Without an output path no profile task is written.
    if (pszTask == NULL)
        return;
    for (TProfile *ptProfile = ptStore->ptProfileList; ptProfile != NULL; ptProfile = ptProfile->ptNext) {
        int bName = !isBareWord(ptProfile->szName);
        if (!bName && (!ptProfile->bEnable || ptProfile->szPolicy[0] == '\0' || isBareWord(ptProfile->szPolicy))) {
            ptProfile->bInTask = 1;
            continue;
        }
        int iLine = bName ? ptProfile->aiLine[kProfileNameLine] : ptProfile->aiLine[kProfilePolicyLine];
        diagReportAt(ptStore->apszFile[kListProfiles], iLine != 0 ? iLine : ptProfile->aiLine[kProfileItemLine],
                     "profile \"%s\" left out of %s: its %s \"%s\" %s", ptProfile->szName, pszTask,
                     bName ? "name" : "policy", bName ? ptProfile->szName : ptProfile->szPolicy, kszNotBareWord);
    }
}
