#include "readers/media_reader.h"

#include <stddef.h>
#include <string.h>

#include "base/diag.h"
#include "base/textval.h"
#include "readers/reader.h"

enum { kMediaIdSpecial = 101 };

// The names read inside root, a slot, a snapshot block and a video clip
// block (TXmlSchema::pszKnown); the fields of a block are looked up in its
// list, in the order of their fields.
static constexpr char kszKnown[] = "media\0\0"
                                   "name\0type\0prefix\0datesuffix\0snapshot\0videoclip\0\0"
                                   "source\0prefix\0datesuffix\0preevent\0postevent\0\0"
                                   "source\0prefix\0datesuffix\0preevent\0maxduration\0maxsize\0";
static_assert(xmltreeKnownFits(kszKnown, 4));
// Lists count from 0, so the blocks are lists 2 and 3. The iKnown entries of the table use the
// same numbers and must move with these.
static constexpr const char *kszSnapshotFields = kszKnown + xmltreeKnownOffset(kszKnown, 2);
static constexpr const char *kszClipFields = kszKnown + xmltreeKnownOffset(kszKnown, 3);

// The fields of a detail block, in the order of its list.
enum { kFieldSource, kFieldPrefix, kFieldDateSuffix };

// A clip's maxduration is its post-event time. The prefix and datesuffix of
// the slot itself are read as those of a snapshot block.
#define FIELD(m, iList, pszWord, iKind, iLine, iRule) READER_FIELD(TMedia, m, iList, pszWord, iKind, iLine, iRule)
static constexpr TField katSnapshotFields[] = {
    FIELD(iSource, 2, "source", kFieldInt, kNoLine, kRuleNone),
    FIELD(szPrefix, 2, "prefix", kFieldText, kMediaPrefixLine, kRuleMediaPrefix),
    FIELD(bNoDateSuffix, 2, "datesuffix", kFieldNoDate, kNoLine, kRuleNone),
    FIELD(iPreEvent, 2, "preevent", kFieldInt, kNoLine, kRuleNone),
    FIELD(iPostEvent, 2, "postevent", kFieldInt, kNoLine, kRuleNone),
};
static constexpr TField katClipFields[] = {
    FIELD(iSource, 3, "source", kFieldInt, kNoLine, kRuleNone),
    FIELD(szPrefix, 3, "prefix", kFieldText, kMediaPrefixLine, kRuleMediaPrefix),
    FIELD(bNoDateSuffix, 3, "datesuffix", kFieldNoDate, kNoLine, kRuleNone),
    FIELD(iPreEvent, 3, "preevent", kFieldInt, kNoLine, kRuleNone),
    FIELD(iPostEvent, 3, "maxduration", kFieldInt, kNoLine, kRuleNone),
    FIELD(iMaxSize, 3, "maxsize", kFieldInt, kNoLine, kRuleNone),
};
#undef FIELD
static_assert(readerFieldsFollow(katSnapshotFields, 0, kszKnown, 2) &&
              readerFieldsFollow(katClipFields, 0, kszKnown, 3) &&
              readerFieldsFit(katSnapshotFields, sizeof(TMedia), kMediaLines) &&
              readerFieldsFit(katClipFields, sizeof(TMedia), kMediaLines));

// A detail block is taken by the wildcard and redirected to the row of its kind.
enum { kRoot, kMedia, kSlot, kName, kType, kPrefix, kDateSuffix, kDetail, kSnapshot, kClip, kSnapshotField,
       kClipField, kElems };

// Good only below an item that onMediaSlotStart accepted; a refused item leaves pvCurrent as it
// was.
static TMedia *currentSlot(TXmlTT *ptxmlTT)
{
    return (TMedia *)readerOf(ptxmlTT)->pvCurrent;
}

static void onMediaSlotStart(TXmlTT *ptxmlTT, const char *pszName, const char **)
{
    TConfigStore *ptStore = storeOf(ptxmlTT);
    int iId = 0;
    int iTaken = storeMediaCount(ptStore);
    if (iTaken >= kMediaSlots || !scanItemName(pszName, &iId) ||
        !((iId >= 0 && iId <= 4) || iId == kMediaIdSpecial)) {
        if (ptxmlTT->pszShown != NULL && scanItemName(pszName, &iId))
            diagReportAt(ptxmlTT->pszShown, ptxmlTT->iLine, "media %s left out: %s", pszName,
                         iTaken >= kMediaSlots ? "six media are read already" : "its number is not 0 to 4 or 101");
        xmltreeReject(ptxmlTT);
        return;
    }
    TMedia *ptSlot = &ptStore->atMedia[iTaken];
    ptSlot->iId = iId;
    keepItemName(ptSlot->szItem, pszName);
    readerNameRecord(ptxmlTT, "media", ptSlot->szItem, ptSlot->aiLine, kMediaItemLine);
    readerOf(ptxmlTT)->pvCurrent = ptSlot;
}

static void onMediaNameText(TXmlTT *ptxmlTT, const char *, int)
{
    currentSlot(ptxmlTT)->bHasName = 1;
}

// A type text matches a name when it equals the name or its first characters.
static void onMediaTypeText(TXmlTT *ptxmlTT, const char *pchText, int iLen)
{
    TMedia *ptSlot = currentSlot(ptxmlTT);
    if (!ptSlot->bHasName)
        return;
    ptSlot->iType = kMediaTypeDefault;
    for (int i = 0; i < kMediaTypeCount; i++) {
        const char *pszType = mediaTypeName(i);
        if ((size_t)iLen <= strlen(pszType) && memcmp(pchText, pszType, (size_t)iLen) == 0) {
            ptSlot->iType = i;
            return;
        }
    }
    // A type text matching no name reads as the first one.
    readerWhole(ptxmlTT, pchText, iLen, 0, "type", "\"default\"");
}

// A slot's lines are kept with its values.
static void readMediaLeaf(TXmlTT *ptxmlTT, const TField &tField, const char *pchText, int iLen)
{
    readerLeaf(ptxmlTT, tField, pchText, iLen);
    readerKeepLine(ptxmlTT, tField);
}

// The rows of the slot's prefix and datesuffix stand in the order of their fields.
static_assert(kDateSuffix - kPrefix == kFieldDateSuffix - kFieldPrefix);
static void onMediaSlotLeafText(TXmlTT *ptxmlTT, const char *pchText, int iLen)
{
    readMediaLeaf(ptxmlTT, katSnapshotFields[xmltreeCurrentRow(ptxmlTT) - kPrefix + kFieldPrefix], pchText, iLen);
}

static void onMediaDetailStart(TXmlTT *ptxmlTT, const char *pszName, const char **)
{
    TMedia *ptSlot = currentSlot(ptxmlTT);
    int bAccept = ptSlot->bHasName &&
                  ((ptSlot->iType == kMediaTypeSnapshot && strcmp(pszName, "snapshot") == 0) ||
                   (ptSlot->iType == kMediaTypeVideoClip && strcmp(pszName, "videoclip") == 0));
    if (!bAccept)
        xmltreeReject(ptxmlTT);
    else
        xmltreeRedirect(ptxmlTT, ptSlot->iType == kMediaTypeSnapshot ? kSnapshot : kClip);
}

// Only a block of the slot's own kind is entered, so the type holds inside it.
static void onMediaFieldStart(TXmlTT *ptxmlTT, const char *pszName, const char **)
{
    const TMedia *ptSlot = currentSlot(ptxmlTT);
    readerOf(ptxmlTT)->iSel =
        xmltreeFindWord(ptxmlTT, ptSlot->iType == kMediaTypeSnapshot ? kszSnapshotFields : kszClipFields, pszName);
}

static void onMediaFieldText(TXmlTT *ptxmlTT, const char *pchText, int iLen)
{
    TReader *ptReader = readerOf(ptxmlTT);
    int iSel = ptReader->iSel;
    if (iSel < 0)
        return;
    const TField *patFields = currentSlot(ptxmlTT)->iType == kMediaTypeSnapshot ? katSnapshotFields : katClipFields;
    readMediaLeaf(ptxmlTT, patFields[iSel], pchText, iLen);
    if (iSel == kFieldSource)
        ptReader->iSourceLine = ptxmlTT->iLine;
}

// At a snapshot or video clip slot's end: a source the scripts cannot serve.
static void onMediaSlotEnd(TXmlTT *ptxmlTT)
{
    const TMedia *ptSlot = currentSlot(ptxmlTT);
    const TReader *ptReader = readerOf(ptxmlTT);
    if ((ptSlot->iType == kMediaTypeSnapshot || ptSlot->iType == kMediaTypeVideoClip) &&
        (ptSlot->iSource < 0 || ptSlot->iSource >= kVideoSources))
        readerReport(ptxmlTT, ptReader->iSourceLine != 0 ? ptReader->iSourceLine : ptReader->iItemLine,
                     "its source %d is no video source (0 to %d): nothing prepares it", ptSlot->iSource,
                     kVideoSources - 1);
}

static constexpr char kszNames[] = "root\0media\0name\0type\0prefix\0datesuffix\0";
static constexpr TXmlStartFn kapfnStart[] = {onMediaSlotStart, onMediaDetailStart, onMediaFieldStart};
static constexpr TXmlTextFn kapfnText[] = {onMediaNameText, onMediaTypeText, onMediaSlotLeafText,
                                           onMediaFieldText};

// The named children of a slot come before the wildcard that takes the detail block.
static constexpr TXmlEndFn kapfnEnd[] = {onMediaSlotEnd};

static constexpr TXmlRow katRows[] = {
    {kRoot, {.iName = xmltreeName(kszNames, "root"), .iParent = kXmlDocument, .iFirstChild = kMedia,
         .iKnown = xmltreeKnownList(kszKnown, 0)}},
    {kMedia, {.iName = xmltreeName(kszNames, "media"), .iParent = kRoot, .iFirstChild = kSlot}},
    {kSlot, {.iParent = kMedia, .iFirstChild = kName, .iStart = xmltreeHandler(kapfnStart, onMediaSlotStart),
         .iKnown = xmltreeKnownList(kszKnown, 1), .iEnd = xmltreeHandler(kapfnEnd, onMediaSlotEnd)}},
    {kName, {.iName = xmltreeName(kszNames, "name"), .iParent = kSlot, .iNext = kType,
         .iText = xmltreeHandler(kapfnText, onMediaNameText)}},
    {kType, {.iName = xmltreeName(kszNames, "type"), .iParent = kSlot, .iNext = kPrefix,
         .iText = xmltreeHandler(kapfnText, onMediaTypeText)}},
    {kPrefix, {.iName = xmltreeName(kszNames, "prefix"), .iParent = kSlot, .iNext = kDateSuffix,
         .iText = xmltreeHandler(kapfnText, onMediaSlotLeafText)}},
    {kDateSuffix, {.iName = xmltreeName(kszNames, "datesuffix"), .iParent = kSlot, .iNext = kDetail,
         .iText = xmltreeHandler(kapfnText, onMediaSlotLeafText)}},
    {kDetail, {.iParent = kSlot, .iStart = xmltreeHandler(kapfnStart, onMediaDetailStart)}},
    {kSnapshot, {.iParent = kSlot, .iFirstChild = kSnapshotField, .iKnown = xmltreeKnownList(kszKnown, 2)}},
    {kClip, {.iParent = kSlot, .iFirstChild = kClipField, .iKnown = xmltreeKnownList(kszKnown, 3)}},
    {kSnapshotField, {.iParent = kSnapshot, .iStart = xmltreeHandler(kapfnStart, onMediaFieldStart),
         .iText = xmltreeHandler(kapfnText, onMediaFieldText)}},
    {kClipField, {.iParent = kClip, .iStart = xmltreeHandler(kapfnStart, onMediaFieldStart),
         .iText = xmltreeHandler(kapfnText, onMediaFieldText)}},
};
static constexpr auto katElems = xmltreeTable<kElems>(katRows);

static const TXmlSchema ktSchema = {katElems.data(), kszNames, xmltreeStartOf<kapfnStart>, xmltreeTextOf<kapfnText>,
                                    kszKnown, xmltreeEndOf<kapfnEnd>};

const TXmlSchema *mediaSchemaRoot(void)
{
    return &ktSchema;
}
