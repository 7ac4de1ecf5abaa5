#include "readers/media_reader.h"

#include <string.h>

#include "base/diag.h"
#include "base/textval.h"
#include "readers/reader.h"

enum { kSelNone = -1, kSelSource = 0, kSelPrefix, kSelDateSuffix, kSelPreEvent, kSelPostEvent, kSelMaxSize,
       kFieldCount };
enum { kMediaIdSpecial = 101 };

// Detail field names in selector order: a snapshot's are the first five,
// a video clip's the first four and the last two.
static const char kszDetailFields[] = "source\0prefix\0datesuffix\0preevent\0postevent\0maxduration\0maxsize\0";

static TMedia *currentSlot(TXmlTT *ptxmlTT)
{
    return (TMedia *)readerOf(ptxmlTT)->pvCurrent;
}

static int onMediaSlotStart(TXmlTT *ptxmlTT, const char *pszName, const char **)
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
        return 0;
    }
    TMedia *ptSlot = &ptStore->atMedia[iTaken];
    ptSlot->iId = iId;
    keepItemName(ptSlot->szItem, pszName);
    ptSlot->iLine = ptxmlTT->iLine;
    readerNameRecord(ptxmlTT, "media", ptSlot->szItem);
    readerOf(ptxmlTT)->pvCurrent = ptSlot;
    return 0;
}

static int onMediaNameText(TXmlTT *ptxmlTT, const char *, int)
{
    currentSlot(ptxmlTT)->bHasName = 1;
    return 0;
}

// A type text matches a name when it equals the name or its first characters.
static int onMediaTypeText(TXmlTT *ptxmlTT, const char *pchText, int iLen)
{
    TMedia *ptSlot = currentSlot(ptxmlTT);
    if (!ptSlot->bHasName)
        return 0;
    ptSlot->iType = kMediaTypeDefault;
    for (int i = 0; i < kMediaTypeCount; i++) {
        const char *pszType = mediaTypeName(i);
        if ((size_t)iLen <= strlen(pszType) && memcmp(pchText, pszType, (size_t)iLen) == 0) {
            ptSlot->iType = i;
            break;
        }
    }
    return 0;
}

static int onMediaPrefixText(TXmlTT *ptxmlTT, const char *pchText, int iLen)
{
    TMedia *ptSlot = currentSlot(ptxmlTT);
    readerCopy(ptxmlTT, ptSlot->szPrefix, pchText, iLen, "prefix");
    ptSlot->iPrefixLine = ptxmlTT->iLine;
    return 0;
}

static int onMediaDateSuffixText(TXmlTT *ptxmlTT, const char *pchText, int iLen)
{
    currentSlot(ptxmlTT)->bNoDateSuffix = textToInt(pchText, iLen) == 0;
    return 0;
}

static int onMediaDetailStart(TXmlTT *ptxmlTT, const char *pszName, const char **)
{
    TMedia *ptSlot = currentSlot(ptxmlTT);
    int bAccept = ptSlot->bHasName &&
                  ((ptSlot->iType == kMediaTypeSnapshot && strcmp(pszName, "snapshot") == 0) ||
                   (ptSlot->iType == kMediaTypeVideoClip && strcmp(pszName, "videoclip") == 0));
    if (!bAccept)
        xmltreeReject(ptxmlTT);
    return 0;
}

static int onMediaFieldStart(TXmlTT *ptxmlTT, const char *pszName, const char **)
{
    const TMedia *ptSlot = currentSlot(ptxmlTT);
    if (ptSlot->iType != kMediaTypeSnapshot && ptSlot->iType != kMediaTypeVideoClip) {
        xmltreeReject(ptxmlTT);
        return 0;
    }
    int iSel = findWord(kszDetailFields, pszName);
    if (ptSlot->iType == kMediaTypeSnapshot)
        iSel = iSel <= kSelPostEvent ? iSel : kSelNone;
    else if (iSel == kSelPostEvent)
        iSel = kSelNone;
    else if (iSel > kSelPostEvent)
        iSel--;  // maxduration is the clip's post-event time
    readerOf(ptxmlTT)->iSel = iSel;
    return 0;
}

static int onMediaFieldText(TXmlTT *ptxmlTT, const char *pchText, int iLen)
{
    TMedia *ptSlot = currentSlot(ptxmlTT);
    switch (readerOf(ptxmlTT)->iSel) {
    case kSelSource: ptSlot->iSource = textToInt(pchText, iLen); break;
    case kSelPrefix: onMediaPrefixText(ptxmlTT, pchText, iLen); break;
    case kSelDateSuffix: ptSlot->bNoDateSuffix = textToInt(pchText, iLen) == 0; break;
    case kSelPreEvent: ptSlot->iPreEvent = textToInt(pchText, iLen); break;
    case kSelPostEvent: ptSlot->iPostEvent = textToInt(pchText, iLen); break;
    case kSelMaxSize: ptSlot->iMaxSize = textToInt(pchText, iLen); break;
    default: break;
    }
    return 0;
}

enum { kRoot, kMedia, kSlot, kName, kType, kPrefix, kDateSuffix, kDetail, kField, kElems };

static constexpr char kszNames[] = "root\0media\0name\0type\0prefix\0datesuffix\0";
static constexpr TXmlStartFn kapfnStart[] = {onMediaSlotStart, onMediaDetailStart, onMediaFieldStart};
static constexpr TXmlTextFn kapfnText[] = {onMediaNameText, onMediaTypeText, onMediaPrefixText,
                                           onMediaDateSuffixText, onMediaFieldText};

// The named children of a slot come before the wildcard that takes the detail block.
static constexpr TXmlElem katElems[kElems] = {
    {.iName = findWord(kszNames, "root"), .iParent = kXmlDocument, .iFirstChild = kMedia},
    {.iName = findWord(kszNames, "media"), .iParent = kRoot, .iFirstChild = kSlot},
    {.iParent = kMedia, .iFirstChild = kName, .iStart = xmltreeHandler(kapfnStart, onMediaSlotStart)},
    {.iName = findWord(kszNames, "name"), .iParent = kSlot, .iNext = kType,
     .iText = xmltreeHandler(kapfnText, onMediaNameText)},
    {.iName = findWord(kszNames, "type"), .iParent = kSlot, .iNext = kPrefix,
     .iText = xmltreeHandler(kapfnText, onMediaTypeText)},
    {.iName = findWord(kszNames, "prefix"), .iParent = kSlot, .iNext = kDateSuffix,
     .iText = xmltreeHandler(kapfnText, onMediaPrefixText)},
    {.iName = findWord(kszNames, "datesuffix"), .iParent = kSlot, .iNext = kDetail,
     .iText = xmltreeHandler(kapfnText, onMediaDateSuffixText)},
    {.iParent = kSlot, .iFirstChild = kField, .iStart = xmltreeHandler(kapfnStart, onMediaDetailStart)},
    {.iParent = kDetail, .iStart = xmltreeHandler(kapfnStart, onMediaFieldStart),
     .iText = xmltreeHandler(kapfnText, onMediaFieldText)},
};

static const TXmlSchema ktSchema = {katElems, kszNames, xmltreeStartOf<kapfnStart>, xmltreeTextOf<kapfnText>};

const TXmlSchema *mediaSchemaRoot(void)
{
    return &ktSchema;
}
