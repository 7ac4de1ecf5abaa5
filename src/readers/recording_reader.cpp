#include "readers/recording_reader.h"

#include <string.h>

#include "base/textval.h"
#include "base/timeofday.h"
#include "readers/reader.h"

// Selectors after the shared leaves, in table order.
enum {
    kLeafSource = kCommonLeafCount,
    kLeafDest,
    kLeafCfFolder,
    kLeafTrigger,
};

// The names read inside root and an item (TXmlSchema::pszKnown); the leaves
// are looked up in the second list, in selector order.
static constexpr char kszKnown[] = "recording\0\0name\0enable\0priority\0weekday\0begintime\0endtime\0source\0dest\0"
                                   "cffolder\0trigger\0";
static_assert(xmltreeKnownFits(kszKnown, 2));
static constexpr const char *kszLeaves = kszKnown + xmltreeKnownOffset(kszKnown, 1);

static void recordingItemStart(TXmlTT *ptxmlTT, const char *pszName, const char **)
{
    int iId = 0;
    // Not an item, or a number an earlier item gave: skipped whole.
    TRecording *ptRec = (TRecording *)newItemRecord(ptxmlTT, kListRecordings, pszName, sizeof(*ptRec), 1, &iId);
    if (ptRec == NULL)
        return;
    ptRec->iId = iId;
    keepItemName(ptRec->szItem, pszName);
    ptRec->iLine = ptxmlTT->iLine;
    readerNameRecord(ptxmlTT, "recording", ptRec->szItem);
    storeAppendRecording(storeOf(ptxmlTT), ptRec);
    readerOf(ptxmlTT)->pvCurrent = ptRec;
}

static void recordingLeafStart(TXmlTT *ptxmlTT, const char *pszName, const char **)
{
    TReader *ptReader = readerOf(ptxmlTT);
    ptReader->iSel = xmltreeFindWord(ptxmlTT, kszLeaves, pszName);
    if (ptReader->iSel == kLeafCfFolder && ptReader->pvCurrent != NULL)
        ((TRecording *)ptReader->pvCurrent)->iFolderLine = ptxmlTT->iLine;
}

static void recordingLeafText(TXmlTT *ptxmlTT, const char *pchText, int iLen)
{
    TReader *ptReader = readerOf(ptxmlTT);
    TRecording *ptRec = (TRecording *)ptReader->pvCurrent;
    if (ptRec == NULL)
        return;
    const char *pszWhat = ptReader->iSel >= 0 ? wordAt(kszLeaves, ptReader->iSel) : NULL;
    switch (ptReader->iSel) {
    case kLeafName: readerCopy(ptxmlTT, ptRec->szName, pchText, iLen, pszWhat); break;
    case kLeafEnable: ptRec->bEnable = readerFlag(ptxmlTT, pchText, iLen, pszWhat); break;
    case kLeafPriority: readerCopy(ptxmlTT, ptRec->szPriority, pchText, iLen, pszWhat); break;
    case kLeafWeekday:
    case kLeafBeginTime:
    case kLeafEndTime:
        readerScheduleLeaf(ptxmlTT, ptReader->iSel, pchText, iLen, &ptRec->iWeekdays, &ptRec->tBegin, &ptRec->tEnd);
        break;
    case kLeafSource: ptRec->iSource = readerInt(ptxmlTT, pchText, iLen, pszWhat); break;
    case kLeafDest: readerCopy(ptxmlTT, ptRec->szDest, pchText, iLen, pszWhat); break;
    case kLeafCfFolder: readerCopy(ptxmlTT, ptRec->szCfFolder, pchText, iLen, pszWhat); break;
    case kLeafTrigger:
        readerCopy(ptxmlTT, ptRec->szTrigger, pchText, iLen, pszWhat);
        readerNearWord(ptxmlTT, ptRec->szTrigger, "networkfail\0", pszWhat, "is read as a schedule");
        break;
    default: break;
    }
}

// At an enabled rule's end: what keeps it from ever recording.
static void recordingItemEnd(TXmlTT *ptxmlTT)
{
    const TRecording *ptRec = (const TRecording *)readerOf(ptxmlTT)->pvCurrent;
    if (!ptRec->bEnable)
        return;
    if (strcmp(ptRec->szTrigger, "networkfail") != 0)
        readerCheckSchedule(ptxmlTT, ptRec->iWeekdays, &ptRec->tBegin, &ptRec->tEnd);
    if (ptRec->szDest[0] == '\0')
        readerReport(ptxmlTT, readerOf(ptxmlTT)->iItemLine, "records nowhere: it has no dest");
}

enum { kRoot, kRecording, kItem, kLeaf, kElems };

static constexpr char kszNames[] = "root\0recording\0";
static constexpr TXmlStartFn kapfnStart[] = {recordingItemStart, recordingLeafStart};
static constexpr TXmlTextFn kapfnText[] = {recordingLeafText};
static constexpr TXmlEndFn kapfnEnd[] = {recordingItemEnd};

static constexpr TXmlRow katRows[] = {
    {kRoot, {.iName = xmltreeName(kszNames, "root"), .iParent = kXmlDocument, .iFirstChild = kRecording,
         .iKnown = xmltreeKnownList(kszKnown, 0)}},
    {kRecording, {.iName = xmltreeName(kszNames, "recording"), .iParent = kRoot, .iFirstChild = kItem}},
    {kItem, {.iParent = kRecording, .iFirstChild = kLeaf, .iStart = xmltreeHandler(kapfnStart, recordingItemStart),
         .iKnown = xmltreeKnownList(kszKnown, 1), .iEnd = xmltreeHandler(kapfnEnd, recordingItemEnd)}},
    {kLeaf, {.iParent = kItem, .iStart = xmltreeHandler(kapfnStart, recordingLeafStart),
         .iText = xmltreeHandler(kapfnText, recordingLeafText)}},
};
static constexpr auto katElems = xmltreeTable<kElems>(katRows);

static const TXmlSchema ktSchema = {katElems.data(), kszNames, xmltreeStartOf<kapfnStart>, xmltreeTextOf<kapfnText>,
                                    kszKnown, xmltreeEndOf<kapfnEnd>};

const TXmlSchema *recordingSchemaRoot(void)
{
    return &ktSchema;
}
