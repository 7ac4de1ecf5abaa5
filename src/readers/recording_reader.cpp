#include "readers/recording_reader.h"

#include <stdlib.h>
#include <string.h>

#include "readers/leafnames.h"
#include "readers/textval.h"
#include "store/store.h"

// Selectors after the shared leaves, in table order.
enum {
    kLeafSource = kCommonLeafCount,
    kLeafDest,
    kLeafCfFolder,
    kLeafTrigger,
    kRecordingLeafEnd,
};

static const char *const apszRecordingLeafNames[kRecordingLeafEnd - kLeafSource] = {
    "source", "dest", "cffolder", "trigger",
};

// root > recording > iN > leaf
static TXmlElem atSchema[4] = {
    {"root", NULL, &atSchema[1], NULL, NULL, NULL},
    {"recording", &atSchema[0], &atSchema[2], NULL, NULL, NULL},
    {NULL, &atSchema[1], &atSchema[3], NULL, recordingItemStart, NULL},
    {NULL, &atSchema[2], NULL, NULL, recordingLeafStart, recordingLeafText},
};

TXmlElem *recordingSchemaRoot(void)
{
    return &atSchema[0];
}

int recordingItemStart(TXmlTT *ptxmlTT, const char *pszName, const char **ppszAttrs)
{
    (void)ppszAttrs;
    TConfigStore *ptStore = (TConfigStore *)ptxmlTT->pvUserData;
    int iId = 0;
    TRecording *ptRec = NULL;
    // An item without a number, or one there is no memory for, is skipped whole.
    if (!scanItemName(pszName, &iId) || (ptRec = (TRecording *)calloc(1, sizeof(*ptRec))) == NULL) {
        xmltreeReject(ptxmlTT);
        return -1;
    }
    ptRec->iId = iId;
    storeAppendRecording(ptStore, ptRec);
    ptStore->pvCurrent = ptRec;
    return 0;
}

int recordingLeafStart(TXmlTT *ptxmlTT, const char *pszName, const char **ppszAttrs)
{
    (void)ppszAttrs;
    TConfigStore *ptStore = (TConfigStore *)ptxmlTT->pvUserData;
    ptStore->iSel = findCommonLeaf(pszName);
    for (int i = kLeafSource; ptStore->iSel < 0 && i < kRecordingLeafEnd; i++)
        if (strcmp(pszName, apszRecordingLeafNames[i - kLeafSource]) == 0)
            ptStore->iSel = i;
    return 0;
}

int recordingLeafText(TXmlTT *ptxmlTT, const char *pchText, int iLen)
{
    TConfigStore *ptStore = (TConfigStore *)ptxmlTT->pvUserData;
    TRecording *ptRec = (TRecording *)ptStore->pvCurrent;
    if (ptRec == NULL)
        return -1;
    switch (ptStore->iSel) {
    case kLeafName: textCopy(ptRec->szName, sizeof(ptRec->szName) - 1, pchText, iLen); break;
    case kLeafEnable: ptRec->bEnable = textToEnable(pchText, iLen); break;
    case kLeafPriority: textCopy(ptRec->szPriority, sizeof(ptRec->szPriority) - 1, pchText, iLen); break;
    case kLeafWeekday: ptRec->iWeekdays = textToInt(pchText, iLen); break;
    case kLeafBeginTime: textToTime(pchText, iLen, &ptRec->tBegin); break;
    case kLeafEndTime: textToTime(pchText, iLen, &ptRec->tEnd); break;
    case kLeafSource: ptRec->iSource = textToInt(pchText, iLen); break;
    case kLeafDest: textCopy(ptRec->szDest, sizeof(ptRec->szDest) - 1, pchText, iLen); break;
    case kLeafCfFolder: textCopy(ptRec->szCfFolder, sizeof(ptRec->szCfFolder) - 1, pchText, iLen); break;
    case kLeafTrigger: textCopy(ptRec->szTrigger, sizeof(ptRec->szTrigger) - 1, pchText, iLen); break;
    default: break;
    }
    return 0;
}
