// reader: what every reader shares. Each reader is a constant schema whose
// handlers fill the store; readerParseFile walks a file against it with a
// TReader as the walker's user data. Handlers refuse an element with
// xmltreeReject.
#pragma once

#include <string.h>

#include "store/fields.h"
#include "store/store.h"
#include "xmltree/xmltree.h"

/// How character data is stored at TReader::pvTarget.
enum { kTargetNone = 0, kTargetInt = 1, kTargetString = 2 };

/// One walk of a reader: the store it fills and where its handlers are in
/// it, the selectors and scope being each reader's own. Every walk starts
/// with the fields at 0; nothing of it outlives the walk.
struct TReader {
    TConfigStore *ptStore;
    void *pvCurrent;  // the record being filled
    int iSel;
    int iSubSel;
    int iScope;
    void *pvTarget;  // the field the next text is stored into, as iTargetType says
    int iTargetType;
    // What reports call the record being read: its kind ("event") and its
    // item name, or for a profile its name, in quotes.
    const char *pszKind;
    const char *pszItem;
    int bQuoted;
    // The record's lines (TEvent::aiLine and the like), the line of its item
    // element and of the elements its checks at the record's end are about
    // (0 when it has none).
    int *paiLine;
    int iItemLine;
    int iDaysLine;
    int iTimesLine;
    int iSourceLine;
};

/// Reads pszFile against ptSchema into the store, naming the file pszShown
/// in the run's reports; 0 or -1 as xmltreeParseNamed.
int readerParseFile(XML_Parser ptParser, const char *pszFile, const char *pszShown, const TXmlSchema *ptSchema,
                    TConfigStore *ptStore);
/// The same for a document held in memory, which reports nothing.
int readerParseBuffer(XML_Parser ptParser, const char *pchDoc, int iLen, const TXmlSchema *ptSchema,
                      TConfigStore *ptStore);

/// The walk a handler runs in, and the store it fills.
static inline TReader *readerOf(TXmlTT *ptxmlTT)
{
    return (TReader *)ptxmlTT->pvUserData;
}
static inline TConfigStore *storeOf(TXmlTT *ptxmlTT)
{
    return readerOf(ptxmlTT)->ptStore;
}

/// A zeroed record of uSize bytes for list iList of the store; null when the
/// list's share is spent, the read of the file then stopped.
void *newRecord(TXmlTT *ptxmlTT, int iList, size_t uSize);
/// The record of configuration item pszName for list iList, with the item's
/// number in *piId. Null when the item is left out with all it holds: it has
/// no number, or bOnePerNumber is set and an earlier item of the list gave
/// the same number; or when the share is spent, as for newRecord.
void *newItemRecord(TXmlTT *ptxmlTT, int iList, const char *pszName, size_t uSize, int bOnePerNumber,
                    int *piId);
/// Names the record being read in the reports about it (TReader::pszKind),
/// from its item element, which the walker has just entered, and keeps that
/// element's line at slot iItemSlot of the record's lines paiLine.
void readerNameRecord(TXmlTT *ptxmlTT, const char *pszKind, const char *pszItem, int *paiLine, int iItemSlot,
                      int bQuoted = 0);
/// Reports about the record being read, at line iLine of the file:
/// "<kind> <item>: <text>". A document held in memory reports nothing.
void readerReport(TXmlTT *ptxmlTT, int iLine, const char *pszFmt, ...) __attribute__((format(printf, 3, 4)));
/// textCopy into a field of the record; a cut (by the field or by the
/// walker) is reported at the element's line: "its <what> is cut to N bytes".
int readerCopy(TXmlTT *ptxmlTT, char *pszDest, size_t uSize, const char *pchText, int iLen, const char *pszWhat);
template <size_t N>
int readerCopy(TXmlTT *ptxmlTT, char (&szDest)[N], const char *pchText, int iLen, const char *pszWhat)
{
    return readerCopy(ptxmlTT, szDest, N, pchText, iLen, pszWhat);
}

/// The value of a number, flag or time element, told when the text is not
/// that value whole (a blank text says nothing): "its weekday "Mon-Fri" is
/// read as 0". A flag is 1 when the text begins with '1'; a time keeps what
/// the text does not give (timeofday.h), and one past 24:00 is told too.
int readerInt(TXmlTT *ptxmlTT, const char *pchText, int iLen, const char *pszWhat);
int readerFlag(TXmlTT *ptxmlTT, const char *pchText, int iLen, const char *pszWhat);
void readerTime(TXmlTT *ptxmlTT, const char *pchText, int iLen, TTimeOfDay *ptTime, const char *pszWhat);
/// 1 when all but the first iUsed bytes of the text are white space; else
/// tells that the text "is read as <pszAs>" and returns 0.
int readerWhole(TXmlTT *ptxmlTT, const char *pchText, int iLen, int iUsed, const char *pszWhat, const char *pszAs);
/// Tells a word that is a near miss of one of pszWords but none of them:
/// "its <what> "Motion" <pszReadAs>; did you mean "motion"?".
void readerNearWord(TXmlTT *ptxmlTT, const char *pszWord, const char *pszWords, const char *pszWhat,
                    const char *pszReadAs);
/// At an enabled record's end: a weekday mask naming no day (bits 0 to 6),
/// or a window that begins where it ends, can never arm it.
void readerCheckSchedule(TXmlTT *ptxmlTT, int iWeekdays, const TTimeOfDay *ptBegin, const TTimeOfDay *ptEnd);

/// Keeps an item's element name for reports (TEvent::szItem and the like).
void keepItemName(char (&szItem)[kItemNameSize], const char *pszName);
/// A copy of the text for list iList; null past its share, as for newRecord.
char *newText(TXmlTT *ptxmlTT, int iList, const char *pchText, int iLen);

/// Selectors of the leaves the event and recording readers share, first in
/// the lists of both.
enum {
    kLeafName = 0,
    kLeafEnable = 1,
    kLeafPriority = 2,
    kLeafWeekday = 3,
    kLeafBeginTime = 4,
    kLeafEndTime = 5,
    kCommonLeafCount = 6,
};

/// A TField for member m of record type T, named word pszWord of list iList
/// of kszKnown (a word the list lacks does not compile).
#define READER_FIELD(T, m, iList, pszWord, iKind, iLine, iRule) \
    TField{xmltreeKnownWord(kszKnown, iList, pszWord), iKind, iLine, iRule, offsetof(T, m), sizeof(T::m)}

/// The fields of the shared leaves of record type T (an event or a
/// recording), first in its table; its leaves are list 1 of kszKnown.
#define READER_COMMON_FIELDS(T) \
    READER_FIELD(T, szName, 1, "name", kFieldText, kNoLine, kRuleEscaped), \
    READER_FIELD(T, bEnable, 1, "enable", kFieldFlag, kNoLine, kRuleNone), \
    READER_FIELD(T, szPriority, 1, "priority", kFieldText, kNoLine, kRuleEscaped), \
    READER_FIELD(T, iWeekdays, 1, "weekday", kFieldDays, kNoLine, kRuleNone), \
    READER_FIELD(T, tBegin, 1, "begintime", kFieldTime, kNoLine, kRuleNone), \
    READER_FIELD(T, tEnd, 1, "endtime", kFieldTime, kNoLine, kRuleNone)

/// Whether the fields of atFields from uFrom on are named by the words of
/// list iList of pszKnown in their order, one for each word but the last
/// uRowWords (which have rows of their own): the reader takes a leaf's
/// field by the place of its name in the list.
template <size_t N>
constexpr bool readerFieldsFollow(const TField (&atFields)[N], size_t uFrom, const char *pszKnown, int iList,
                                  size_t uRowWords = 0)
{
    const char *psz = pszKnown + xmltreeKnownOffset(pszKnown, iList);
    size_t k = uFrom;
    for (; *psz != '\0'; k++) {
        if (k < N && atFields[k].iName != xmltreeKnownList(pszKnown, iList) + (int)(k - uFrom))
            return false;
        while (*psz++ != '\0') {
        }
    }
    return k == N + uRowWords;
}

/// Whether every field of atFields lies inside a record of uRecord bytes,
/// is of the size its kind stores (a flag an int or a byte, a number an
/// int, a time a TTimeOfDay) and keeps its line in one of its iLines slots or none.
template <size_t N>
constexpr bool readerFieldsFit(const TField (&atFields)[N], size_t uRecord, int iLines)
{
    for (const TField &tField : atFields) {
        if (tField.uOffset + tField.uSize > uRecord || (tField.iLine >= iLines && tField.iLine != kNoLine))
            return false;
        size_t u = tField.uSize;
        if ((tField.iKind == kFieldFlag && u != 1 && u != sizeof(int)) ||
            ((tField.iKind == kFieldInt || tField.iKind == kFieldNoDate || tField.iKind == kFieldDays) &&
             u != sizeof(int)) ||
            (tField.iKind == kFieldTime && u != sizeof(TTimeOfDay)))
            return false;
    }
    return true;
}

/// Keeps the line of the element the walker has just entered at the field's
/// slot of the lines of the record being read, if it has one.
void readerKeepLine(TXmlTT *ptxmlTT, const TField &tField);
/// Stores the text of a leaf in its field of the record being read
/// (TReader::pvCurrent) as its kind says, telling what readerCopy,
/// readerFlag, readerInt and readerTime tell under the leaf's name. Returns
/// 1 when a text was cut.
int readerLeaf(TXmlTT *ptxmlTT, const TField &tField, const char *pchText, int iLen);
