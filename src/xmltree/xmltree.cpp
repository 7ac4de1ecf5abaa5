#include "xmltree/xmltree.h"

// The walker's assertion stops the program in every build, release ones too.
#undef NDEBUG
#include <assert.h>
#include <errno.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "base/diag.h"
#include "base/inputfile.h"
#include "base/textval.h"

enum { kBlockSize = 8192 };

// libexpat buffers a token whole and keeps a record per open element, so
// without a bound a hostile file takes memory in proportion to its size.
// Every block carries its size in front of it; s_uXmlMemory counts the
// bytes the parsers hold.
union TXmlBlockHead {
    size_t uSize;
    max_align_t tAlign;
};

static size_t s_uXmlMemory = 0;

static void *budgetRealloc(void *pv, size_t uSize)
{
    TXmlBlockHead *ptOld = pv == NULL ? NULL : (TXmlBlockHead *)pv - 1;
    size_t uOld = ptOld == NULL ? 0 : ptOld->uSize;
    if (uSize > uOld && uSize - uOld > kXmlMemoryMax - s_uXmlMemory)
        return NULL;
    TXmlBlockHead *ptNew = (TXmlBlockHead *)realloc(ptOld, sizeof(TXmlBlockHead) + uSize);
    if (ptNew == NULL)
        return NULL;
    s_uXmlMemory = s_uXmlMemory - uOld + uSize;
    ptNew->uSize = uSize;
    return ptNew + 1;
}

static void *budgetMalloc(size_t uSize)
{
    return budgetRealloc(NULL, uSize);
}

static void budgetFree(void *pv)
{
    if (pv == NULL)
        return;
    TXmlBlockHead *ptHead = (TXmlBlockHead *)pv - 1;
    s_uXmlMemory -= ptHead->uSize;
    free(ptHead);
}

XML_Parser xmltreeCreateParser(void)
{
    // libexpat copies the suite.
    const XML_Memory_Handling_Suite tSuite = {budgetMalloc, budgetRealloc, budgetFree};
    return XML_ParserCreate_MM(NULL, &tSuite, NULL);
}

// A reset keeps what the parser took for the last file: little for an
// ordinary one, so the parser is kept; a file that made it take more
// gives the memory back, so it cannot leave the later files short.
XML_Parser xmltreeRenewParser(XML_Parser ptParser)
{
    if (ptParser != NULL && s_uXmlMemory <= kXmlKeptMax)
        return ptParser;
    if (ptParser != NULL)
        XML_ParserFree(ptParser);
    return xmltreeCreateParser();
}

size_t xmltreeMemoryHeld(void)
{
    return s_uXmlMemory;
}

// The row that stands for the document: its one child is the schema's first
// row. Without a schema the document has no child, and is skipped whole.
static const TXmlElem ktDocument = {.iFirstChild = 0};
static const TXmlElem ktEmptyDocument = {};

// Row iElem of the walk's schema: the document row for kXmlDocument, null for kXmlNone.
static const TXmlElem *rowAt(const TXmlTT *ptxmlTT, int iElem)
{
    if (iElem == kXmlNone)
        return NULL;
    if (iElem == kXmlDocument)
        return &ktDocument;
    return &ptxmlTT->ptSchema->patElems[iElem];
}

// Hands the gathered text to the current row's handler as one piece.
static void flushText(TXmlTT *ptxmlTT)
{
    if (ptxmlTT->iTextLen == 0)
        return;
    int iLen = ptxmlTT->iTextLen;
    ptxmlTT->iTextLen = 0;
    int iText = ptxmlTT->ptCurrentElem->iText;
    if (iText != kXmlNone)
        ptxmlTT->ptSchema->pfnText(ptxmlTT, iText, ptxmlTT->achText, iLen);
    ptxmlTT->bTextCut = 0;
}

static void XMLCALL characterData(void *pvCtx, const XML_Char *pchText, int iLen);

// Installs the character data handler while the current row takes text and
// removes it otherwise; called whenever the current one may change.
static void followTextHandler(TXmlTT *ptxmlTT)
{
    int bWanted = ptxmlTT->ptCurrentElem->iText != kXmlNone;
    if (bWanted == ptxmlTT->bTextInstalled)
        return;
    ptxmlTT->bTextInstalled = bWanted;
    XML_SetCharacterDataHandler(ptxmlTT->ptParser, bWanted ? characterData : NULL);
}

// The first child of the current row that takes an element named pszName, or null.
static const TXmlElem *matchChild(const TXmlTT *ptxmlTT, const char *pszName)
{
    const TXmlSchema *ptSchema = ptxmlTT->ptSchema;
    for (int i = ptxmlTT->ptCurrentElem->iFirstChild; i != kXmlNone; i = ptSchema->patElems[i].iNext) {
        const TXmlElem *ptChild = &ptSchema->patElems[i];
        if (ptChild->iName == kXmlNone || strcmp(ptSchema->pszNames + ptChild->iName, pszName) == 0)
            return ptChild;
    }
    return NULL;
}

static void enterElement(TXmlTT *ptxmlTT, const XML_Char *pszName, const XML_Char **ppszAttrs)
{
    flushText(ptxmlTT);
    if (ptxmlTT->bOutOfMemory)
        return;
    if (ptxmlTT->iSkipDepth != 0) {
        ptxmlTT->iSkipDepth++;
        return;
    }
    const TXmlElem *ptChild = matchChild(ptxmlTT, pszName);
    if (ptChild == NULL) {
        ptxmlTT->iSkipDepth = 1;
        if (ptxmlTT->ptCurrentElem == &ktDocument && ptxmlTT->pszShown != NULL)
            diagReportAt(ptxmlTT->pszShown, (int)XML_GetCurrentLineNumber(ptxmlTT->ptParser),
                         "nothing read: its top element is <%s>, not <%s>", pszName,
                         ptxmlTT->ptSchema->pszNames + ptxmlTT->ptSchema->patElems[0].iName);
        return;
    }
    if (ptxmlTT->ptCurrentElem == &ktDocument)
        ptxmlTT->iTopLine = (int)XML_GetCurrentLineNumber(ptxmlTT->ptParser);
    ptxmlTT->ptCurrentElem = ptChild;
    ptxmlTT->iLine = (int)XML_GetCurrentLineNumber(ptxmlTT->ptParser);
    if (ptChild->iStart != kXmlNone)
        ptxmlTT->ptSchema->pfnStart(ptxmlTT, ptChild->iStart, pszName, ppszAttrs);
}

// The known-names element whose child an element at the current depth is, or null.
static TXmlPlace *parentPlace(TXmlTT *ptxmlTT)
{
    if (ptxmlTT->iPlaces == 0)
        return NULL;
    TXmlPlace *ptPlace = &ptxmlTT->atPlaces[ptxmlTT->iPlaces - 1];
    return ptPlace->iDepth == ptxmlTT->iDepth - 1 ? ptPlace : NULL;
}

// A child of a known-names element: a known name is seen; a near miss of
// one not seen so far is kept, once for each word. Only a name of
// kXmlNameMax bytes at most can be one, so the cost per element is bounded.
// An item (iN) directly in the top element stands beside its list.
static void noteChild(TXmlTT *ptxmlTT, TXmlPlace *ptPlace, const char *pszName)
{
    const char *pszWords = ptPlace->pszWords;
    int iWord = findWord(pszWords, pszName);
    ptxmlTT->pszLookedUp = pszWords;
    ptxmlTT->iLookedUp = iWord;
    if (iWord >= 0) {
        ptPlace->uSeen |= 1u << iWord;
        return;
    }
    size_t uLen = strlen(pszName);
    iWord = 0;
    for (const char *psz = pszWords; *psz != '\0'; psz += strlen(psz) + 1, iWord++) {
        if (!textNearMiss(pszName, uLen, psz))
            continue;
        for (int i = 0; i < ptPlace->iMisses; i++)
            if (ptPlace->atMiss[i].iWord == iWord)
                return;
        if (ptPlace->uSeen & (1u << iWord))
            return;
        TXmlNearMiss *ptMiss = &ptPlace->atMiss[ptPlace->iMisses++];
        ptMiss->iLine = (int)XML_GetCurrentLineNumber(ptxmlTT->ptParser);
        ptMiss->iWord = (unsigned char)iWord;
        textCopy(ptMiss->szName, sizeof(ptMiss->szName), pszName, (int)uLen);
        return;
    }
    int iId = 0;
    if (ptPlace->iDepth == 1 && ptxmlTT->pszShown != NULL && scanItemName(pszName, &iId))
        diagReportAt(ptxmlTT->pszShown, (int)XML_GetCurrentLineNumber(ptxmlTT->ptParser),
                     "<%s> is not read here: items belong in <%s>", pszName, pszWords);
}

// The end of a known-names element: its near misses of names it never had.
// A top element without any of its names (its list element) holds nothing
// the reader reads, which is told unless a near miss says why.
static void leavePlace(TXmlTT *ptxmlTT)
{
    const TXmlPlace *ptPlace = &ptxmlTT->atPlaces[--ptxmlTT->iPlaces];
    if (ptxmlTT->pszShown == NULL)
        return;
    int iTold = 0;
    for (int i = 0; i < ptPlace->iMisses; i++) {
        const TXmlNearMiss *ptMiss = &ptPlace->atMiss[i];
        if (ptPlace->uSeen & (1u << ptMiss->iWord))
            continue;
        iTold++;
        diagReportAt(ptxmlTT->pszShown, ptMiss->iLine, "<%s> is not read here; did you mean <%s>?", ptMiss->szName,
                     wordAt(ptPlace->pszWords, ptMiss->iWord));
    }
    if (ptPlace->iDepth == 1 && ptPlace->uSeen == 0 && iTold == 0)
        diagReportAt(ptxmlTT->pszShown, ptxmlTT->iTopLine, "nothing read: <%s> holds no <%s>",
                     ptxmlTT->ptSchema->pszNames + ptxmlTT->ptSchema->patElems[0].iName,
                     ptPlace->pszWords);
}

// Handlers (text handlers included, at the flush) may reject or redirect,
// so the text handler is followed after every markup event.
static void XMLCALL startElement(void *pvCtx, const XML_Char *pszName, const XML_Char **ppszAttrs)
{
    TXmlTT *ptxmlTT = (TXmlTT *)pvCtx;
    if (ptxmlTT->bOutOfMemory)
        return;
    ptxmlTT->iDepth++;
    ptxmlTT->pszLookedUp = NULL;
    TXmlPlace *ptParent = ptxmlTT->iSkipDepth == 0 ? parentPlace(ptxmlTT) : NULL;
    if (ptParent != NULL)
        noteChild(ptxmlTT, ptParent, pszName);
    enterElement(ptxmlTT, pszName, ppszAttrs);
    int iKnown = ptxmlTT->ptCurrentElem->iKnown;
    if (ptxmlTT->iSkipDepth == 0 && iKnown != kXmlNone && ptxmlTT->iPlaces < kXmlPlacesMax) {
        TXmlPlace *ptPlace = &ptxmlTT->atPlaces[ptxmlTT->iPlaces++];
        ptPlace->iDepth = ptxmlTT->iDepth;
        ptPlace->iKnown = iKnown;
        ptPlace->pszWords = wordAt(ptxmlTT->ptSchema->pszKnown, iKnown);
        ptPlace->uSeen = 0;
        ptPlace->iMisses = 0;
    }
    followTextHandler(ptxmlTT);
}

static void XMLCALL endElement(void *pvCtx, const XML_Char *pszName)
{
    (void)pszName;
    TXmlTT *ptxmlTT = (TXmlTT *)pvCtx;
    // libexpat still reports the end of an empty element whose start stopped it.
    if (ptxmlTT->bOutOfMemory)
        return;
    flushText(ptxmlTT);
    if (ptxmlTT->iPlaces > 0 && ptxmlTT->atPlaces[ptxmlTT->iPlaces - 1].iDepth == ptxmlTT->iDepth)
        leavePlace(ptxmlTT);
    if (ptxmlTT->iSkipDepth != 0) {
        ptxmlTT->iSkipDepth--;
    } else {
        int iEnd = ptxmlTT->ptCurrentElem->iEnd;
        if (iEnd != kXmlNone)
            ptxmlTT->ptSchema->pfnEnd(ptxmlTT, iEnd);
        ptxmlTT->ptCurrentElem = rowAt(ptxmlTT, ptxmlTT->ptCurrentElem->iParent);
        // A row without a parent: the walker has lost its place.
        assert(ptxmlTT->ptCurrentElem != ((void *)0));
    }
    ptxmlTT->iDepth--;
    followTextHandler(ptxmlTT);
}

static void XMLCALL characterData(void *pvCtx, const XML_Char *pchText, int iLen)
{
    TXmlTT *ptxmlTT = (TXmlTT *)pvCtx;
    if (ptxmlTT->bOutOfMemory || ptxmlTT->bTextCut)
        return;
    int iRoom = kXmlTextMax - ptxmlTT->iTextLen;
    if (iLen > iRoom) {
        iLen = textCutLength(pchText, iRoom);
        ptxmlTT->bTextCut = 1;
    }
    memcpy(ptxmlTT->achText + ptxmlTT->iTextLen, pchText, (size_t)iLen);
    ptxmlTT->iTextLen += iLen;
}

static void beginWalk(XML_Parser ptParser, TXmlTT *ptxmlTT, const TXmlSchema *ptSchema, void *pvUserData)
{
    ptxmlTT->pszLookedUp = NULL;
    ptxmlTT->ptCurrentElem = ptSchema != NULL ? &ktDocument : &ktEmptyDocument;
    ptxmlTT->iSkipDepth = 0;
    ptxmlTT->pvUserData = pvUserData;
    ptxmlTT->ptSchema = ptSchema;
    ptxmlTT->iTextLen = 0;
    ptxmlTT->bTextCut = 0;
    ptxmlTT->ptParser = ptParser;
    ptxmlTT->bTextInstalled = 0;
    ptxmlTT->bOutOfMemory = 0;
    ptxmlTT->pszShown = NULL;
    ptxmlTT->iLine = 0;
    ptxmlTT->iDepth = 0;
    ptxmlTT->iPlaces = 0;
    XML_ParserReset(ptParser, NULL);
    XML_SetUserData(ptParser, ptxmlTT);
    XML_SetElementHandler(ptParser, startElement, endElement);
    followTextHandler(ptxmlTT);
}

static int parseError(XML_Parser ptParser, TXmlTT *ptxmlTT)
{
    // What was read before the error stays read, the last text included.
    flushText(ptxmlTT);
    int iCode = ptxmlTT->bOutOfMemory ? XML_ERROR_NO_MEMORY : XML_GetErrorCode(ptParser);
    const char *pszError = XML_ErrorString((XML_Error)iCode);
    int iLine = (int)XML_GetCurrentLineNumber(ptParser);
    fprintf(stderr, "%s at line %d\n", pszError, iLine);
    if (ptxmlTT->pszShown != NULL)
        diagReportAt(ptxmlTT->pszShown, iLine, "%s: the rest is not read", pszError);
    return -1;
}

// Reads up to iSize bytes, retrying short reads, as a block read does;
// -1 on a read error.
static int readBlock(int iFd, char *pchBuf, int iSize)
{
    int iGot = 0;
    while (iGot < iSize) {
        ssize_t n = read(iFd, pchBuf + iGot, (size_t)(iSize - iGot));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        iGot += (int)n;
    }
    return iGot;
}

int xmltreeParseFile(XML_Parser ptParser, const char *pszFile, const TXmlSchema *ptSchema, void *pvUserData)
{
    return xmltreeParseNamed(ptParser, pszFile, pszFile, ptSchema, pvUserData);
}

int xmltreeParseNamed(XML_Parser ptParser, const char *pszFile, const char *pszShown, const TXmlSchema *ptSchema,
                      void *pvUserData)
{
    TXmlTT txmlTT;
    beginWalk(ptParser, &txmlTT, ptSchema, pvUserData);
    txmlTT.pszShown = pszShown;

    int iFd = inputOpen(pszFile, pszShown, "open conf file fail\n");
    if (iFd < 0)
        return -1;
    char achBlock[kBlockSize];
    for (;;) {
        int iGot = readBlock(iFd, achBlock, kBlockSize);
        if (iGot < 0) {
            int iErr = errno;
            close(iFd);
            // What was parsed before the error stays read.
            flushText(&txmlTT);
            fputs("read conf file fail\n", stdout);
            diagReport(pszShown, "read error, the rest is not read: %s", strerror(iErr));
            return -1;
        }
        int bFinal = iGot < kBlockSize;
        if (XML_Parse(ptParser, achBlock, iGot, bFinal) == XML_STATUS_ERROR) {
            close(iFd);
            return parseError(ptParser, &txmlTT);
        }
        if (bFinal)
            break;
    }
    close(iFd);
    return 0;
}

int xmltreeParseBuffer(XML_Parser ptParser, const char *pchDoc, int iLen, const TXmlSchema *ptSchema,
                       void *pvUserData)
{
    TXmlTT txmlTT;
    beginWalk(ptParser, &txmlTT, ptSchema, pvUserData);
    if (XML_Parse(ptParser, pchDoc, iLen, 1) == XML_STATUS_ERROR)
        return parseError(ptParser, &txmlTT);
    return 0;
}

TXmlElem *xmltreeAddChild(TXmlElem *patElems, int iParent, int iChild)
{
    if (iChild == kXmlNone)
        return &patElems[iParent];
    patElems[iChild].iParent = (unsigned char)iParent;
    unsigned char *piLink = &patElems[iParent].iFirstChild;
    while (*piLink != kXmlNone)
        piLink = &patElems[*piLink].iNext;
    *piLink = (unsigned char)iChild;
    return &patElems[iParent];
}

void xmltreeReject(TXmlTT *ptxmlTT)
{
    ptxmlTT->ptCurrentElem = rowAt(ptxmlTT, ptxmlTT->ptCurrentElem->iParent);
    ptxmlTT->iSkipDepth++;
}

void xmltreeRedirect(TXmlTT *ptxmlTT, int iElem)
{
    ptxmlTT->ptCurrentElem = rowAt(ptxmlTT, iElem);
}

void xmltreeStopOutOfMemory(TXmlTT *ptxmlTT)
{
    if (ptxmlTT->bOutOfMemory)
        return;
    ptxmlTT->bOutOfMemory = 1;
    XML_StopParser(ptxmlTT->ptParser, XML_FALSE);
}

int xmltreeFindWord(const TXmlTT *ptxmlTT, const char *pszWords, const char *pszName)
{
    return ptxmlTT->pszLookedUp == pszWords ? ptxmlTT->iLookedUp : findWord(pszWords, pszName);
}
