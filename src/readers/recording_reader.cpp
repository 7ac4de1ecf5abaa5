#include "readers/recording_reader.h"

#include <stddef.h>
#include <string.h>

#include "base/textval.h"
#include "base/timeofday.h"
#include "readers/reader.h"

// The names read inside root and an item (TXmlSchema::pszKnown); the leaves
// are looked up in the second list, in the order of their fields.
static constexpr char kszKnown[] = "recording\0\0name\0enable\0priority\0weekday\0begintime\0endtime\0source\0dest\0"
                                   "cffolder\0trigger\0";
static_assert(xmltreeKnownFits(kszKnown, 2));
static constexpr const char *kszLeaves = kszKnown + xmltreeKnownOffset(kszKnown, 1);

// Selectors after the shared leaves, in table order.
enum {
    // These values must follow the word order of the second list in kszKnown, because the result
    // of the word lookup is switched on directly.
    kLeafSource = kCommonLeafCount,
    kLeafDest,
    kLeafCfFolder,
    kLeafTrigger,
};

// A leaf's field is found by the place of its name in the second list.
#define FIELD(m, pszWord, iKind, iLine, iRule) READER_FIELD(TRecording, m, 1, pszWord, iKind, iLine, iRule)
static constexpr TField katFields[] = {
    READER_COMMON_FIELDS(TRecording),
    FIELD(iSource, "source", kFieldInt, kNoLine, kRuleNone),
    FIELD(szDest, "dest", kFieldText, kNoLine, kRuleNone),
    FIELD(szCfFolder, "cffolder", kFieldText, kRecordingFolderLine, kRuleNoDotDot),
    FIELD(szTrigger, "trigger", kFieldText, kNoLine, kRuleNone),
};
#undef FIELD
static_assert(readerFieldsFollow(katFields, 0, kszKnown, 1) && readerFieldsFit(katFields, sizeof(TRecording),
                                                                               kRecordingLines));

static void recordingItemStart(TXmlTT *ptxmlTT, const char *pszName, const char **)
{
    int iId = 0;
    // Not an item, or a number an earlier item gave: skipped whole.
    TRecording *ptRec = (TRecording *)newItemRecord(ptxmlTT, kListRecordings, pszName, sizeof(*ptRec), 1, &iId);
    if (ptRec == NULL)
        return;
    ptRec->iId = iId;
    keepItemName(ptRec->szItem, pszName);
    readerNameRecord(ptxmlTT, "recording", ptRec->szItem, ptRec->aiLine, kRecordingItemLine);
    storeAppendRecording(storeOf(ptxmlTT), ptRec);
    readerOf(ptxmlTT)->pvCurrent = ptRec;
}

static void recordingLeafStart(TXmlTT *ptxmlTT, const char *pszName, const char **)
{
    TReader *ptReader = readerOf(ptxmlTT);
    ptReader->iSel = xmltreeFindWord(ptxmlTT, kszLeaves, pszName);
    if (ptReader->iSel >= 0 && ptReader->pvCurrent != NULL)
        readerKeepLine(ptxmlTT, katFields[ptReader->iSel]);
}

static void recordingLeafText(TXmlTT *ptxmlTT, const char *pchText, int iLen)
{
    TReader *ptReader = readerOf(ptxmlTT);
    TRecording *ptRec = (TRecording *)ptReader->pvCurrent;
    if (ptRec == NULL)
        return;
    if (ptReader->iSel < 0)
        return;
    readerLeaf(ptxmlTT, katFields[ptReader->iSel], pchText, iLen);
    if (ptReader->iSel == kLeafTrigger)
        readerNearWord(ptxmlTT, ptRec->szTrigger, "networkfail\0", wordAt(kszLeaves, kLeafTrigger),
                       "is read as a schedule");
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

// Row numbers of katElems: the parent and child links use them, so both orders must change
// together.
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
