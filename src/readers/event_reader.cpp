#include "readers/event_reader.h"

#include <limits.h>
#include <stddef.h>
#include <string.h>

#include "base/diag.h"
#include "base/textval.h"
#include "base/timeofday.h"
#include "readers/reader.h"

// Selectors of an event leaf: its field (the shared leaves first), none,
// or a trigger window.
enum {
    kSelNone = -1,
    // From here the selectors continue the positions in the event leaf list: the shared leaves
    // take 0 to 5, so "delay" is 6 and "exttriggerstatus3" is 14. A leaf added to one must be
    // added at the same place in the other.
    kSelDelay = kCommonLeafCount,
    kSelTrigger,
    kSelTriggerStatus,
    kSelInter,
    kSelInterSecond,
    kSelExt0,
    kSelExt1,
    kSelExt2,
    kSelExt3,
    // The window selectors stand far above the list positions, so a looked-up leaf cannot be
    // mistaken for one. They must stay consecutive, because the window index is added to and
    // subtracted from the first.
    kSelWindow0 = 990,
    kSelWindow1 = 991,
};

// The scope tells how iSel is to be read below an action: under kScopeServer and kScopeSource it
// is the item number, under kScopeAction it is kSelNone.
enum { kScopeCard = 0, kScopeServer = 1, kScopeAction = 2, kScopeSource = 3 };
// Server items i0..i4 are destinations 1..5 after the card.
enum { kServerItems = kDestCount - 1 };

// The names read inside root, an item, "cf" and a server item
// (TXmlSchema::pszKnown). An item's leaves are looked up in the second
// list, in the order of their fields; the last name of that list has a row
// of its own.
static constexpr char kszKnown[] = "event\0\0"
                                   "name\0enable\0priority\0weekday\0begintime\0endtime\0delay\0trigger\0triggerstatus\0"
                                   "inter\0intersecond\0exttriggerstatus\0exttriggerstatus1\0exttriggerstatus2\0"
                                   "exttriggerstatus3\0action\0\0"
                                   "enable\0media\0folder\0\0"
                                   "enable\0media\0";
static_assert(xmltreeKnownFits(kszKnown, 4));
static constexpr const char *kszEventLeaves = kszKnown + xmltreeKnownOffset(kszKnown, 1);

#define FIELD(m, pszWord, iKind, iLine, iRule) READER_FIELD(TEvent, m, 1, pszWord, iKind, iLine, iRule)
static constexpr TField katFields[] = {
    READER_COMMON_FIELDS(TEvent),
    FIELD(iDelay, "delay", kFieldInt, kNoLine, kRuleNone),
    FIELD(szTrigger, "trigger", kFieldText, kEventTriggerLine, kRuleCondition),
    FIELD(szTriggerStatus, "triggerstatus", kFieldText, kNoLine, kRuleEscaped),
    // The two add up into the interval.
    FIELD(iInterval, "inter", kFieldOwn, kNoLine, kRuleNone),
    FIELD(iInterval, "intersecond", kFieldOwn, kNoLine, kRuleNone),
    FIELD(szExtTriggerStatus, "exttriggerstatus", kFieldText, kNoLine, kRuleEscaped),
    FIELD(szExtTriggerStatus1, "exttriggerstatus1", kFieldText, kNoLine, kRuleEscaped),
    FIELD(szExtTriggerStatus2, "exttriggerstatus2", kFieldText, kNoLine, kRuleEscaped),
    FIELD(szExtTriggerStatus3, "exttriggerstatus3", kFieldText, kNoLine, kRuleEscaped),
};
#undef FIELD
enum { kEventLeafCount = sizeof(katFields) / sizeof(katFields[0]) };
static_assert(readerFieldsFollow(katFields, 0, kszKnown, 1, 1) &&
              readerFieldsFit(katFields, sizeof(TEvent), kEventLines));

// Valid for the handlers below an event item, since eventItemStart puts a TEvent in pvCurrent
// before their elements are reached.
static TEvent *currentEvent(TXmlTT *ptxmlTT)
{
    return (TEvent *)readerOf(ptxmlTT)->pvCurrent;
}

// Remembers where the next text goes. A null pointer also clears the type, so the two can't
// disagree; storeAtTarget then drops the text. The type must match the field, because the pointer
// is cast back by it.
static void setTarget(TReader *ptReader, void *pvTarget, int iType)
{
    ptReader->pvTarget = pvTarget;
    ptReader->iTargetType = pvTarget != NULL ? iType : kTargetNone;
}

static void eventItemStart(TXmlTT *ptxmlTT, const char *pszName, const char **)
{
    TConfigStore *ptStore = storeOf(ptxmlTT);
    int iId = 0;
    // A later item of a number already read would give a second event of
    // that number, whose trigger script would replace the first one's.
    TEvent *ptEvent = (TEvent *)newItemRecord(ptxmlTT, kListEvents, pszName, sizeof(TEvent), 1, &iId);
    if (ptEvent == NULL)
        return;
    ptEvent->iId = iId;
    keepItemName(ptEvent->szItem, pszName);
    readerNameRecord(ptxmlTT, "event", ptEvent->szItem, ptEvent->aiLine, kEventItemLine);
    for (int k = 0; k < kDestCount; k++)
        ptEvent->atDest[k].iMedia = -1;
    storeAppendEvent(ptStore, ptEvent);
    readerOf(ptxmlTT)->pvCurrent = ptEvent;
}

// A leaf name outside the leaf table may select a trigger window: it must
// begin with the window prefix of the trigger read so far.
static void selectWindow(TXmlTT *ptxmlTT, TEvent *ptEvent, const char *pszName)
{
    TReader *ptReader = readerOf(ptxmlTT);
    const char *pszPrefix = ptEvent->szTrigger;
    // Two triggers have windows named differently from themselves: with "motion" the elements
    // looked for begin with "mdwin", with "volalarm" with "valevel". Any other trigger, such as
    // "di", is its own prefix.
    if (strcmp(pszPrefix, "motion") == 0)
        pszPrefix = "mdwin";
    else if (strcmp(pszPrefix, "volalarm") == 0)
        pszPrefix = "valevel";
    // Cleared before the tests, so each early return leaves no selector of an earlier leaf behind
    // and the text of an unknown element is ignored.
    ptReader->iSel = kSelNone;
    size_t uPrefix = strlen(pszPrefix);
    if (!hasPrefix(pszName, pszPrefix))
        return;
    // The windows are allocated as one array at the first matching element, so an event without
    // any keeps a null pointer, which users of ptWindows have to test for.
    if (ptEvent->ptWindows == NULL) {
        ptEvent->ptWindows =
            (TTriggerWindow *)newRecord(ptxmlTT, kListEvents, kWindowCount * sizeof(TTriggerWindow));
        if (ptEvent->ptWindows == NULL)
            return;
    }
    const char *pszSuffix = pszName + uPrefix;
    // The bare prefix is the first window: with trigger "motion", <mdwin> enables index 0. Being
    // present is enough to enable a window, whatever its text.
    if (*pszSuffix == '\0') {
        ptEvent->ptWindows[0].bEnabled = 1;
        ptEvent->ptWindows[0].iLine = ptxmlTT->iLine;
        ptReader->iSel = kSelWindow0;
        return;
    }
    int iSuffixLen = (int)strlen(pszSuffix);
    int n = textToInt(pszSuffix, iSuffixLen);
    // A number n selects index n + 1, so only -1 and 0 pass: <mdwin0> gives n = 0 and index 1,
    // while <mdwin1> gives n = 1 and is ignored. Widening this range needs more window selectors
    // and cases in eventLeafText.
    if (n > 0 || n < -1)
        return;
    TTriggerWindow *ptWindow = &ptEvent->ptWindows[n + 1];
    readerCopy(ptxmlTT, ptWindow->szSuffix, pszSuffix, iSuffixLen, "window suffix");
    ptWindow->bEnabled = 1;
    ptWindow->iLine = ptxmlTT->iLine;
    ptReader->iSel = kSelWindow0 + n + 1;
}

static void eventLeafStart(TXmlTT *ptxmlTT, const char *pszName, const char **)
{
    int iSel = xmltreeFindWord(ptxmlTT, kszEventLeaves, pszName);
    if (iSel >= kEventLeafCount)
        iSel = -1;
    if (iSel >= 0) {
        readerOf(ptxmlTT)->iSel = iSel;
        readerKeepLine(ptxmlTT, katFields[iSel]);
    } else
        selectWindow(ptxmlTT, currentEvent(ptxmlTT), pszName);
}

// Adds a positive value times iUnit; the sum stops at the int range.
static void addInterval(TEvent *ptEvent, int iValue, int iUnit)
{
    if (iValue <= 0)
        return;
    long long llSum = (long long)ptEvent->iInterval + (long long)iValue * iUnit;
    ptEvent->iInterval = llSum > INT_MAX ? INT_MAX : (int)llSum;
}

// The event task takes the first kStatusPieces comma-separated pieces of
// a status text, each cut to kStatusTextMax bytes: what it would cut or
// leave out is told here, where the element's line is known.
static void checkStatusPieces(TXmlTT *ptxmlTT, const char *psz, const char *pszWhat)
{
    int iPieces = 0;
    for (;;) {
        // Runs of commas are skipped, so empty pieces don't count: "a,,b" has two pieces.
        while (*psz == ',')
            psz++;
        if (*psz == '\0')
            return;
        size_t uLen = strcspn(psz, ",");
        // The first piece past the limit ends the check, so a long list gives one report of this
        // kind and not one for each piece.
        if (++iPieces > kStatusPieces) {
            readerReport(ptxmlTT, ptxmlTT->iLine, "its %s piece \"%.*s\" is left out: the task takes %d", pszWhat,
                         (int)uLen, psz, kStatusPieces);
            return;
        }
        if (uLen > kStatusTextMax)
            readerReport(ptxmlTT, ptxmlTT->iLine, "its %s piece \"%.*s\" is cut to %d bytes", pszWhat,
                         textCutLength(psz, kStatusTextMax), psz, textCutLength(psz, kStatusTextMax));
        // Moves to the comma after the piece or to the terminating zero, which the next round
        // skips or stops at.
        psz += uLen;
    }
}

static void eventLeafText(TXmlTT *ptxmlTT, const char *pchText, int iLen)
{
    TEvent *ptEvent = currentEvent(ptxmlTT);
    int iSel = readerOf(ptxmlTT)->iSel;
    if (iSel == kSelWindow0 || iSel == kSelWindow1) {
        if (ptEvent->ptWindows == NULL)
            return;
        // Before the trigger every element is taken for a window: only the
        // value of a window of the trigger is told.
        unsigned uBits = (unsigned)(ptEvent->szTrigger[0] != '\0' ? readerInt(ptxmlTT, pchText, iLen, "window")
                                                                    : textToInt(pchText, iLen));
        TTriggerWindow *ptWindow = &ptEvent->ptWindows[iSel - kSelWindow0];
        for (int b = 0; b < kStatusBits; b++)
            if (uBits & (1u << b))
                ptWindow->aiStatus[b] = 1;
        return;
    }
    if (iSel < 0)
        return;
    const TField &tField = katFields[iSel];
    readerLeaf(ptxmlTT, tField, pchText, iLen);
    const char *pszWhat = wordAt(kszEventLeaves, iSel);
    if (iSel == kSelTrigger)
        readerNearWord(ptxmlTT, ptEvent->szTrigger, "seq\0di\0motion\0volalarm\0", pszWhat,
                       "is taken for a trigger of its own");
    else if (iSel == kSelInter || iSel == kSelInterSecond)
        addInterval(ptEvent, readerInt(ptxmlTT, pchText, iLen, pszWhat), iSel == kSelInter ? 60 : 1);
    else if (iSel >= kSelExt0)
        checkStatusPieces(ptxmlTT, (const char *)ptEvent + tField.uOffset, pszWhat);
}

static void cardStart(TXmlTT *ptxmlTT, const char *, const char **)
{
    TReader *ptReader = readerOf(ptxmlTT);
    ptReader->iScope = kScopeCard;
    ptReader->iSel = 0;
    currentEvent(ptxmlTT)->atDest[0].aiLine[kDestElemLine] = ptxmlTT->iLine;
}

// An item numbered past the table is left out with its leaves.
static int isItemInRange(TXmlTT *ptxmlTT, const char *pszName, int iItem, int iCount, const char *pszWhat)
{
    if (iItem >= 0 && iItem < iCount)
        return 1;
    readerReport(ptxmlTT, ptxmlTT->iLine, "%s <%s> left out: they are i0 to i%d", pszWhat, pszName, iCount - 1);
    xmltreeReject(ptxmlTT);
    return 0;
}

static void serverItemStart(TXmlTT *ptxmlTT, const char *pszName, const char **)
{
    TReader *ptReader = readerOf(ptxmlTT);
    int iItem = 0;
    if (!scanItemName(pszName, &iItem)) {
        xmltreeReject(ptxmlTT);
        return;
    }
    if (!isItemInRange(ptxmlTT, pszName, iItem, kServerItems, "destination"))
        return;
    ptReader->iSel = iItem;
    ptReader->iScope = kScopeServer;
    currentEvent(ptxmlTT)->atDest[iItem + 1].aiLine[kDestElemLine] = ptxmlTT->iLine;
}

static void actionStart(TXmlTT *ptxmlTT, const char *pszName, const char **)
{
    TReader *ptReader = readerOf(ptxmlTT);
    TEvent *ptEvent = currentEvent(ptxmlTT);
    ptReader->iSel = kSelNone;
    ptReader->iSubSel = -1;
    for (int a = 0; a < kActionSlots; a++) {
        TEventAction *ptAction = &ptEvent->atAction[a];
        if (ptAction->szName[0] == '\0') {
            readerCopy(ptxmlTT, ptAction->szName, pszName, (int)strlen(pszName), "action name");
            ptAction->iLine = ptxmlTT->iLine;
            ptReader->iSubSel = a;
            return;
        }
    }
    if (ptxmlTT->pszShown != NULL)
        diagReportAt(ptxmlTT->pszShown, ptxmlTT->iLine, "event %s: action \"%s\" left out: five actions are read already",
                     ptEvent->szItem, pszName);
    xmltreeReject(ptxmlTT);
}

static void actionLeafStart(TXmlTT *ptxmlTT, const char *pszName, const char **)
{
    TReader *ptReader = readerOf(ptxmlTT);
    ptReader->iSel = kSelNone;
    setTarget(ptReader, NULL, kTargetNone);
    if (ptReader->iSubSel < 0 || ptReader->iSubSel >= kActionSlots) {
        xmltreeReject(ptxmlTT);
        return;
    }
    TEventAction *ptAction = &currentEvent(ptxmlTT)->atAction[ptReader->iSubSel];
    int iItem = 0;
    if (scanItemName(pszName, &iItem)) {
        if (!isItemInRange(ptxmlTT, pszName, iItem, kActionSources, "source"))
            return;
        ptReader->iSel = iItem;
        ptReader->iScope = kScopeSource;
        return;
    }
    ptReader->iScope = kScopeAction;
    if (strcmp(pszName, "enable") == 0)
        setTarget(ptReader, &ptAction->iEnable, kTargetInt);
    else if (strcmp(pszName, "sync") == 0)
        setTarget(ptReader, &ptAction->pszSync, kTargetString);
    else
        setTarget(ptReader, &ptAction->pszValue, kTargetString);
}

static void scopedLeafStart(TXmlTT *ptxmlTT, const char *pszName, const char **)
{
    TReader *ptReader = readerOf(ptxmlTT);
    TEvent *ptEvent = currentEvent(ptxmlTT);
    int bEnable = strcmp(pszName, "enable") == 0;
    int bMedia = strcmp(pszName, "media") == 0;
    int iItem = ptReader->iSel;
    setTarget(ptReader, NULL, kTargetNone);
    TEventDest *ptDest = NULL;
    if (ptReader->iScope == kScopeCard) {
        ptDest = &ptEvent->atDest[0];
        if (strcmp(pszName, "folder") == 0)
            setTarget(ptReader, &ptDest->pszFolder, kTargetString);
    } else if (ptReader->iScope == kScopeServer && iItem >= 0 && iItem < kServerItems) {
        ptDest = &ptEvent->atDest[iItem + 1];
    }
    if (ptDest != NULL) {
        if (bEnable)
            setTarget(ptReader, &ptDest->iEnable, kTargetInt);
        if (bMedia) {
            setTarget(ptReader, &ptDest->iMedia, kTargetInt);
            ptDest->aiLine[kDestMediaLine] = ptxmlTT->iLine;
        }
    } else if (ptReader->iScope == kScopeSource && iItem >= 0 && iItem < kActionSources &&
               ptReader->iSubSel >= 0 && ptReader->iSubSel < kActionSlots) {
        TEventSource *ptSource = &ptEvent->atAction[ptReader->iSubSel].atSource[iItem];
        if (bEnable)
            setTarget(ptReader, &ptSource->iEnable, kTargetInt);
        else
            setTarget(ptReader, &ptSource->pszValue, kTargetString);
    }
}

// Stores the text at the text target. A string that cannot be copied leaves
// the field as it was, and the read stops.
static void storeAtTarget(TXmlTT *ptxmlTT, const char *pchText, int iLen)
{
    TReader *ptReader = readerOf(ptxmlTT);
    if (ptReader->pvTarget == NULL)
        return;
    if (ptReader->iTargetType == kTargetInt) {
        *(int *)ptReader->pvTarget = readerInt(ptxmlTT, pchText, iLen, "value");
    } else if (ptReader->iTargetType == kTargetString) {
        char *pszCopy = newText(ptxmlTT, kListEvents, pchText, iLen);
        if (pszCopy == NULL)
            return;
        if (ptxmlTT->bTextCut)
            readerReport(ptxmlTT, ptxmlTT->iLine, "its value is cut to %d bytes", iLen);
        char **ppsz = (char **)ptReader->pvTarget;
        // A repeated element replaces the earlier text, which is freed here once the new copy
        // exists.
        storeFreeText(ptReader->ptStore, kListEvents, *ppsz);
        *ppsz = pszCopy;
    }
}

static void scopedLeafText(TXmlTT *ptxmlTT, const char *pchText, int iLen)
{
    storeAtTarget(ptxmlTT, pchText, iLen);
}

// Only the text of an action's own leaf is stored; text directly inside a
// per-source item is not.
static void actionLeafText(TXmlTT *ptxmlTT, const char *pchText, int iLen)
{
    if (readerOf(ptxmlTT)->iSel == kSelNone)
        storeAtTarget(ptxmlTT, pchText, iLen);
}

// At an enabled event's end: what keeps it from ever acting. (A trigger
// without an enabled window leaves it out of the task, which says so.)
static void eventItemEnd(TXmlTT *ptxmlTT)
{
    const TEvent *ptEvent = currentEvent(ptxmlTT);
    if (!ptEvent->bEnable)
        return;
    readerCheckSchedule(ptxmlTT, ptEvent->iWeekdays, &ptEvent->tBegin, &ptEvent->tEnd);
    for (const TEventDest &tDest : ptEvent->atDest)
        if (tDest.iEnable == 1)
            return;
    for (const TEventAction &tAction : ptEvent->atAction) {
        int bActs = tAction.iEnable != 0;
        for (const TEventSource &tSource : tAction.atSource)
            bActs |= tSource.iEnable != 0;
        if (tAction.szName[0] != '\0' && bActs)
            return;
    }
    readerReport(ptxmlTT, readerOf(ptxmlTT)->iItemLine, "does nothing: it has no enabled destination or action");
}

enum {
    kRoot, kEvent, kItem, kAction, kLeaf, kCard, kCardLeaf, kDestServers, kDestServer, kDestServerLeaf,
    kActionElem, kActionLeaf, kSourceLeaf, kElems,
};

static constexpr char kszNames[] = "root\0event\0action\0cf\0server\0";
// The rows name their handlers through these arrays, so a new handler has to be entered in the
// array of its kind before a row can use it.
static constexpr TXmlStartFn kapfnStart[] = {eventItemStart, eventLeafStart, cardStart, serverItemStart,
                                             actionStart, actionLeafStart, scopedLeafStart};
static constexpr TXmlTextFn kapfnText[] = {eventLeafText, scopedLeafText, actionLeafText};
static constexpr TXmlEndFn kapfnEnd[] = {eventItemEnd};

// A named row stands before the wildcard sibling that would take it otherwise.
static constexpr TXmlRow katRows[] = {
    {kRoot, {.iName = xmltreeName(kszNames, "root"), .iParent = kXmlDocument, .iFirstChild = kEvent,
         .iKnown = xmltreeKnownList(kszKnown, 0)}},
    {kEvent, {.iName = xmltreeName(kszNames, "event"), .iParent = kRoot, .iFirstChild = kItem}},
    {kItem, {.iParent = kEvent, .iFirstChild = kAction, .iStart = xmltreeHandler(kapfnStart, eventItemStart),
         .iKnown = xmltreeKnownList(kszKnown, 1), .iEnd = xmltreeHandler(kapfnEnd, eventItemEnd)}},
    {kAction, {.iName = xmltreeName(kszNames, "action"), .iParent = kItem, .iFirstChild = kCard, .iNext = kLeaf}},
    {kLeaf, {.iParent = kItem, .iStart = xmltreeHandler(kapfnStart, eventLeafStart),
         .iText = xmltreeHandler(kapfnText, eventLeafText)}},
    {kCard, {.iName = xmltreeName(kszNames, "cf"), .iParent = kAction, .iFirstChild = kCardLeaf, .iNext = kDestServers,
         .iStart = xmltreeHandler(kapfnStart, cardStart), .iKnown = xmltreeKnownList(kszKnown, 2)}},
    {kCardLeaf, {.iParent = kCard, .iStart = xmltreeHandler(kapfnStart, scopedLeafStart),
         .iText = xmltreeHandler(kapfnText, scopedLeafText)}},
    {kDestServers, {.iName = xmltreeName(kszNames, "server"), .iParent = kAction, .iFirstChild = kDestServer,
         .iNext = kActionElem}},
    {kDestServer, {.iParent = kDestServers, .iFirstChild = kDestServerLeaf,
         .iStart = xmltreeHandler(kapfnStart, serverItemStart), .iKnown = xmltreeKnownList(kszKnown, 3)}},
    {kDestServerLeaf, {.iParent = kDestServer, .iStart = xmltreeHandler(kapfnStart, scopedLeafStart),
         .iText = xmltreeHandler(kapfnText, scopedLeafText)}},
    {kActionElem, {.iParent = kAction, .iFirstChild = kActionLeaf, .iStart = xmltreeHandler(kapfnStart, actionStart)}},
    {kActionLeaf, {.iParent = kActionElem, .iFirstChild = kSourceLeaf,
         .iStart = xmltreeHandler(kapfnStart, actionLeafStart), .iText = xmltreeHandler(kapfnText, actionLeafText)}},
    {kSourceLeaf, {.iParent = kActionLeaf, .iStart = xmltreeHandler(kapfnStart, scopedLeafStart),
         .iText = xmltreeHandler(kapfnText, scopedLeafText)}},
};
static constexpr auto katElems = xmltreeTable<kElems>(katRows);

static const TXmlSchema ktSchema = {katElems.data(), kszNames, xmltreeStartOf<kapfnStart>, xmltreeTextOf<kapfnText>,
                                    kszKnown, xmltreeEndOf<kapfnEnd>};

// The pointer refers to a static object and stays valid for the whole run; the caller doesn't free
// it.
const TXmlSchema *eventSchemaRoot(void)
{
    return &ktSchema;
}
