// xmltree: walks one XML document with libexpat against a constant schema,
// a table of rows that each describe an element, calling each matching row's
// start and text handlers and skipping whatever the schema does not describe.
// Parse operations return 0 when the whole document was read, -1 otherwise.
#pragma once

#include <stddef.h>

#include <expat.h>

#include <array>
#include <utility>

struct TXmlTT;

// Handlers refuse an element with xmltreeReject.
/// Start handler: context, element name, attribute pairs ended by null.
typedef void (*TXmlStartFn)(TXmlTT *ptxmlTT, const char *pszName, const char **ppszAttrs);
/// Text handler: context, text (not zero-terminated), its length in bytes.
typedef void (*TXmlTextFn)(TXmlTT *ptxmlTT, const char *pchText, int iLen);
/// End handler: context; called when an element its row took ends (not one
/// it rejected), before the walker returns to the parent row.
typedef void (*TXmlEndFn)(TXmlTT *ptxmlTT);

/// Row numbers that name no row of a schema: none, and the document, whose
/// one child is the schema's first row (the top element's): the parent of
/// that first row.
enum { kXmlNone = 0xff, kXmlDocument = 0xfe };

/// One schema row. Rows link to each other by their place in the schema's
/// table, so a table holds no pointer and needs no relocation. Every column
/// left out of a designated initialiser is kXmlNone: no name (the row takes
/// any element), no child, no sibling, no handler.
struct TXmlElem {
    unsigned char iName = kXmlNone;        // byte of the schema's name list where its name begins (xmltreeName)
    unsigned char iParent = kXmlNone;      // the row the walker returns to when the element ends
    unsigned char iFirstChild = kXmlNone;  // first of the rows allowed inside the element
    unsigned char iNext = kXmlNone;        // next row of the parent's child list
    unsigned char iStart = kXmlNone;       // start handler of the schema's table
    unsigned char iText = kXmlNone;        // text handler of the schema's table
    unsigned char iKnown = kXmlNone;       // first word of the names known inside it (TXmlSchema::pszKnown)
    unsigned char iEnd = kXmlNone;         // end handler of the schema's table
};

/// A row as a reader's table states it: its own number in the reader's
/// enum of rows first, so that xmltreeRowsInOrder can check the table.
struct TXmlRow {
    int iRow;
    TXmlElem tElem;
};

/// Whether row i of atRows states the number i.
template <size_t N>
constexpr bool xmltreeRowsInOrder(const TXmlRow (&atRows)[N])
{
    for (size_t i = 0; i < N; i++)
        if (atRows[i].iRow != (int)i)
            return false;
    return true;
}

/// Whether every row of each row's child list (from iFirstChild along
/// iNext) is a row of the table that names that row its parent, and no list
/// runs in a circle. Two rows may name another parent: one that hangs
/// from no list (a redirect's target), and a wildcard that is its own
/// parent and first child, so that it takes every element below.
template <size_t N>
constexpr bool xmltreeChildrenLinked(const TXmlRow (&atRows)[N])
{
    for (size_t i = 0; i < N; i++) {
        int iParent = atRows[i].tElem.iParent;
        if (iParent != kXmlDocument && iParent >= (int)N)
            return false;
        size_t uSteps = 0;
        for (int c = atRows[i].tElem.iFirstChild; c != kXmlNone; c = atRows[c].tElem.iNext) {
            if (c >= (int)N || ++uSteps > N)
                return false;
            const TXmlElem &tChild = atRows[c].tElem;
            bool bOwnParent = tChild.iName == kXmlNone && tChild.iParent == c && tChild.iFirstChild == c;
            if (tChild.iParent != (int)i && !bOwnParent)
                return false;
        }
    }
    return true;
}

// Declared only: a table that fails a check calls one when compiling,
// which stops the build with its name.
void xmltreeRowOutOfOrder();
void xmltreeChildOfAnotherParent();

/// The rows of atRows as the walker reads them, kRows of them (the reader's
/// count of rows), when they pass xmltreeRowsInOrder and xmltreeChildrenLinked.
template <size_t kRows, size_t N>
consteval std::array<TXmlElem, N> xmltreeTable(const TXmlRow (&atRows)[N])
{
    static_assert(kRows == N, "one row for each number");
    if (!xmltreeRowsInOrder(atRows))
        xmltreeRowOutOfOrder();
    if (!xmltreeChildrenLinked(atRows))
        xmltreeChildOfAnotherParent();
    std::array<TXmlElem, N> atElems{};
    for (size_t i = 0; i < N; i++)
        atElems[i] = atRows[i].tElem;
    return atElems;
}

/// A schema: its rows (the first one describes the top element), the word
/// list of their names (findWord, base/textval.h) and the handlers the rows
/// pick by number: xmltreeStartOf and xmltreeTextOf of the reader's tables,
/// or null where no row has a handler of the kind.
///
/// pszKnown holds word lists, each ended by an empty word: the names the
/// reader reads inside an element, for a row whose iKnown is the word
/// where its list begins (xmltreeKnownList). A child element of another
/// name that is a near miss of one of them (textNearMiss) and whose
/// element has no child of that name is reported when the element ends:
/// "<password> is not read here; did you mean <passwd>?". Other names stay
/// silent: other programs keep their own elements in the same files.
struct TXmlSchema {
    const TXmlElem *patElems;
    const char *pszNames;
    void (*pfnStart)(TXmlTT *ptxmlTT, int iStart, const char *pszName, const char **ppszAttrs);
    void (*pfnText)(TXmlTT *ptxmlTT, int iText, const char *pchText, int iLen);
    const char *pszKnown = nullptr;
    void (*pfnEnd)(TXmlTT *ptxmlTT, int iEnd) = nullptr;
};

/// Most names in one list of TXmlSchema::pszKnown.
enum { kXmlKnownMax = 16 };

/// The word (counting the empty ones) at which list iList of pszKnown
/// begins: a row's iKnown.
constexpr int xmltreeKnownList(const char *pszKnown, int iList)
{
    int iWord = 0;
    for (const char *psz = pszKnown; iList > 0; iWord++) {
        if (*psz == '\0')
            iList--;
        while (*psz != '\0')
            psz++;
        psz++;
    }
    return iWord;
}

/// A row's iName: the byte of the name list pszNames where the word pszName
/// begins, worked out when compiling (a name the list lacks, or one too far
/// into it, does not compile: -1 does not fit the column).
constexpr int xmltreeName(const char *pszNames, const char *pszName)
{
    for (const char *psz = pszNames; *psz != '\0';) {
        int k = 0;
        while (psz[k] != '\0' && psz[k] == pszName[k])
            k++;
        if (psz[k] == pszName[k])
            return psz - pszNames < kXmlDocument ? (int)(psz - pszNames) : -1;
        while (*psz != '\0')
            psz++;
        psz++;
    }
    return -1;
}

/// The byte at which list iList of pszKnown begins: handlers look names up
/// in the same list with findWord.
constexpr int xmltreeKnownOffset(const char *pszKnown, int iList)
{
    const char *psz = pszKnown;
    for (; iList > 0; psz++)
        if (*psz == '\0' && psz[1] == '\0') {
            iList--;
            psz++;
        }
    return (int)(psz - pszKnown);
}

/// The word (counting the empty ones, as a row's iKnown) of pszKnown that is
/// pszName in list iList, or -1 when the list lacks it.
constexpr int xmltreeKnownWord(const char *pszKnown, int iList, const char *pszName)
{
    int iWord = xmltreeKnownList(pszKnown, iList);
    for (const char *psz = pszKnown + xmltreeKnownOffset(pszKnown, iList); *psz != '\0'; iWord++) {
        int k = 0;
        while (psz[k] != '\0' && psz[k] == pszName[k])
            k++;
        if (psz[k] == pszName[k])
            return iWord;
        while (*psz++ != '\0') {
        }
    }
    return -1;
}

/// Whether every list of pszKnown (iLists of them) has at most kXmlKnownMax names.
constexpr bool xmltreeKnownFits(const char *pszKnown, int iLists)
{
    for (int i = 0; i < iLists; i++) {
        int iWords = 0;
        for (const char *psz = pszKnown + xmltreeKnownOffset(pszKnown, i); *psz != '\0'; iWords++)
            while (*psz++ != '\0') {
            }
        if (iWords > kXmlKnownMax)
            return false;
    }
    return true;
}

/// The place of pfn in a handler table apfn, or -1: a row's iStart or iText,
/// worked out when compiling (a row whose handler the table lacks does not
/// compile: -1 does not fit the column).
template <typename F, size_t N>
constexpr int xmltreeHandler(const F (&apfn)[N], F pfn)
{
    for (size_t i = 0; i < N; i++)
        if (apfn[i] == pfn)
            return (int)i;
    return -1;
}

// A handler table is read only when compiling: these call its entries
// directly. Kept at run time, the tables would hold a pointer for every
// handler, each with a relocation (31 handlers: about 380 bytes on armhf).
template <const auto &apfn, size_t... I>
void xmltreeCallStart(TXmlTT *ptxmlTT, int iStart, const char *pszName, const char **ppszAttrs,
                      std::index_sequence<I...>)
{
    ((iStart == (int)I ? (void)apfn[I](ptxmlTT, pszName, ppszAttrs) : (void)0), ...);
}
template <const auto &apfn, size_t... I>
void xmltreeCallText(TXmlTT *ptxmlTT, int iText, const char *pchText, int iLen, std::index_sequence<I...>)
{
    ((iText == (int)I ? (void)apfn[I](ptxmlTT, pchText, iLen) : (void)0), ...);
}

template <const auto &apfn, size_t... I>
void xmltreeCallEnd(TXmlTT *ptxmlTT, int iEnd, std::index_sequence<I...>)
{
    ((iEnd == (int)I ? (void)apfn[I](ptxmlTT) : (void)0), ...);
}

/// TXmlSchema::pfnStart for the start handler table apfn: calls handler iStart.
template <const auto &apfn>
void xmltreeStartOf(TXmlTT *ptxmlTT, int iStart, const char *pszName, const char **ppszAttrs)
{
    xmltreeCallStart<apfn>(ptxmlTT, iStart, pszName, ppszAttrs,
                           std::make_index_sequence<sizeof(apfn) / sizeof(apfn[0])>());
}
/// TXmlSchema::pfnText for the text handler table apfn: calls handler iText.
template <const auto &apfn>
void xmltreeTextOf(TXmlTT *ptxmlTT, int iText, const char *pchText, int iLen)
{
    xmltreeCallText<apfn>(ptxmlTT, iText, pchText, iLen, std::make_index_sequence<sizeof(apfn) / sizeof(apfn[0])>());
}

/// TXmlSchema::pfnEnd for the end handler table apfn: calls handler iEnd.
template <const auto &apfn>
void xmltreeEndOf(TXmlTT *ptxmlTT, int iEnd)
{
    xmltreeCallEnd<apfn>(ptxmlTT, iEnd, std::make_index_sequence<sizeof(apfn) / sizeof(apfn[0])>());
}

/// Longest text handed to a text handler in one piece; longer text is cut
/// before the UTF-8 character that would cross the bound (TXmlTT::bTextCut).
enum { kXmlTextMax = 8192 };
/// Most memory all parsers made by xmltreeCreateParser hold at once, in bytes.
enum { kXmlMemoryMax = 8 << 20 };
/// Most memory a parser may keep from one file to the next, in bytes.
enum { kXmlKeptMax = 256 << 10 };

/// A child name of a known-names element that is a near miss of the
/// known name iWord, and the line of its start tag.
enum { kXmlNameMax = 32 };
struct TXmlNearMiss {
    int iLine;
    unsigned char iWord;
    char szName[kXmlNameMax + 1];
};

/// An open element whose row has known names: its depth, its list, the
/// names of the list among its children so far (bit i for word i), and
/// the near misses of the others, one for each word at most.
struct TXmlPlace {
    int iDepth;
    int iKnown;
    const char *pszWords;  // its list of known names: word iKnown of TXmlSchema::pszKnown on
    unsigned uSeen;
    int iMisses;
    TXmlNearMiss atMiss[kXmlKnownMax];
};
/// Known-names elements open at once (their schemas nest three deep at most).
enum { kXmlPlacesMax = 4 };

/// The walker context every handler receives.
struct TXmlTT {
    const TXmlElem *ptCurrentElem;
    int iSkipDepth;
    void *pvUserData;
    const TXmlSchema *ptSchema;  // the schema of the walk; null: every element is skipped
    // Character data gathered since the last element start or end, handed
    // to the current descriptor's text handler as one piece at the next one.
    int iTextLen;
    char achText[kXmlTextMax];
    // Set while the gathered text is cut to kXmlTextMax bytes: the text
    // after the cut is dropped, and the text handler sees the flag.
    int bTextCut;
    // The parser of the walk, and whether its character data handler is
    // installed: only while the current descriptor has a text handler, so
    // that the parser neither converts nor delivers text nobody reads.
    XML_Parser ptParser;
    int bTextInstalled;
    // Set when a handler ran out of memory: the parse is being stopped.
    int bOutOfMemory;
    const char *pszShown;  // the file as reports name it; null for a buffer
    // The line of the start tag of the element the walker last entered by
    // a row: in a handler, that of the element it runs for.
    int iLine;
    int iTopLine;  // of the top element
    // Elements open (the ignored ones too), and the known-names ones among them.
    int iDepth;
    int iPlaces;
    TXmlPlace atPlaces[kXmlPlacesMax];
    // The name of the element being entered as the walker looked it up in
    // its parent's known names (xmltreeFindWord): the list, null when it
    // did not, and the word found there (-1 for none).
    const char *pszLookedUp;
    int iLookedUp;
};

/// The place in the schema's table of the row the walker is in: in a
/// handler, the row it runs for.
inline int xmltreeCurrentRow(const TXmlTT *ptxmlTT)
{
    return (int)(ptxmlTT->ptCurrentElem - ptxmlTT->ptSchema->patElems);
}

/// Creates a parser for the readers, taking each document's own encoding.
/// Its memory is bounded: a document that would need more (one huge token, a
/// very deep nesting) fails with libexpat's "out of memory" parse error.
XML_Parser xmltreeCreateParser(void);
/// The parser for the next file after ptParser's parse: ptParser itself
/// while the parsers hold no more than kXmlKeptMax bytes (it is reset by the
/// next parse), else ptParser freed and a new one (null when none can be made).
XML_Parser xmltreeRenewParser(XML_Parser ptParser);
/// Bytes all parsers made by xmltreeCreateParser hold now (used by tests).
size_t xmltreeMemoryHeld(void);
/// Parses a file in 8192-byte blocks; reports open, read and parse failures.
/// Only a regular file is read: any other kind is a file that cannot be opened.
int xmltreeParseFile(XML_Parser ptParser, const char *pszFile, const TXmlSchema *ptSchema, void *pvUserData);
/// The same, naming the file pszShown in the run's reports (base/diag.h),
/// which also tell of a document whose top element the schema does not know.
int xmltreeParseNamed(XML_Parser ptParser, const char *pszFile, const char *pszShown, const TXmlSchema *ptSchema,
                      void *pvUserData);
/// Parses a document held in memory, passed to the parser as one final piece.
int xmltreeParseBuffer(XML_Parser ptParser, const char *pchDoc, int iLen, const TXmlSchema *ptSchema,
                       void *pvUserData);
/// For a table filled at run time: links row iChild of patElems as the last
/// child of row iParent (kXmlNone for iChild changes nothing); the child's
/// own iNext is left as it is. Returns the parent row.
TXmlElem *xmltreeAddChild(TXmlElem *patElems, int iParent, int iChild);

/// Handler protocol: skip the current element with its content; the parent
/// descriptor becomes current again.
void xmltreeReject(TXmlTT *ptxmlTT);
/// Handler protocol: continue the current element as if it had matched row
/// iElem of the walk's schema; when it ends, the walker goes to that row's parent.
void xmltreeRedirect(TXmlTT *ptxmlTT, int iElem);
/// Handler protocol: no memory for what the document holds. The parse ends
/// as at the parser's own bound, with its "out of memory" error at the
/// current line; no handler runs after this one, and what they stored stays.
void xmltreeStopOutOfMemory(TXmlTT *ptxmlTT);
/// For a start handler: findWord(pszWords, pszName) for the element it runs
/// for, without a second search when the walker already looked the name up
/// in that same list (the known names of the parent element).
int xmltreeFindWord(const TXmlTT *ptxmlTT, const char *pszWords, const char *pszName);
