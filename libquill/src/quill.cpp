#include "quill.h"

#include <errno.h>
#include <expat.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define QUILL_EXPORT __attribute__((visibility("default")))

enum { kBlockSize = 4096, kMemoryMax = 8 << 20, kRecordMax = 4 * kBlockSize };

// An element path split into its names (pointers into szPath).
struct TQuillPath {
    char szPath[kQuillPathMax + 1];
    const char *apszName[kQuillDepthMax];
    int iNames;
};

struct TQuillRead {
    const TQuillPath *ptPath;
    int iDepth;        // elements open at this point of the document
    int iMatched;      // leading open elements whose names match the path
    int iFoundDepth;   // depth of the first match, 0 until it opens
    int bFoundClosed;  // the first match has ended: nothing more is taken
    int bCut;
    int iLen;
    char *pszText;
    int bRecording;  // the parser's reports are kept in s_achRecord
};

// The result of the latest call: valid until the next one.
static char s_szText[kQuillTextMax + 1];

// The latest well-formed document that fitted in one block: its bytes, and
// the parser's reports on it in order (element starts with their names,
// character data, element ends), so that another call on the same bytes,
// such as a second value of one file, is answered without a parse. Each
// report is its kind, its length (4 bytes) and its bytes.
static char s_achRead[kBlockSize + 1];
static char s_achKnown[kBlockSize];
static size_t s_uKnownLen;
static int s_bKnown;
static char s_achRecord[kRecordMax];
static size_t s_uRecordLen;

// The parser's memory is bounded, or one huge token or a very deep nesting
// would take memory in proportion to the file: past kMemoryMax the parse
// fails and the call gives null. Each block carries its size in front.
union TQuillBlock {
    size_t uSize;
    max_align_t tAlign;
};

static size_t s_uMemory = 0;

static void *boundedRealloc(void *pv, size_t uSize)
{
    TQuillBlock *ptOld = pv == NULL ? NULL : (TQuillBlock *)pv - 1;
    size_t uOld = ptOld == NULL ? 0 : ptOld->uSize;
    if (uSize > uOld && uSize - uOld > kMemoryMax - s_uMemory)
        return NULL;
    TQuillBlock *ptNew = (TQuillBlock *)realloc(ptOld, sizeof(TQuillBlock) + uSize);
    if (ptNew == NULL)
        return NULL;
    s_uMemory = s_uMemory - uOld + uSize;
    ptNew->uSize = uSize;
    return ptNew + 1;
}

static void *boundedMalloc(size_t uSize)
{
    return boundedRealloc(NULL, uSize);
}

static void boundedFree(void *pv)
{
    if (pv == NULL)
        return;
    TQuillBlock *ptBlock = (TQuillBlock *)pv - 1;
    s_uMemory -= ptBlock->uSize;
    free(ptBlock);
}

static int splitPath(const char *pszPath, TQuillPath *ptPath)
{
    size_t uLen = strnlen(pszPath, kQuillPathMax + 1);
    if (uLen == 0 || uLen > kQuillPathMax || pszPath[0] != '/')
        return -1;
    memcpy(ptPath->szPath, pszPath, uLen + 1);
    ptPath->iNames = 0;
    for (char *p = ptPath->szPath; *p != '\0';) {
        // p is at a slash; a name follows it up to the next slash or the end.
        *p++ = '\0';
        if (*p == '\0' || *p == '/' || ptPath->iNames == kQuillDepthMax)
            return -1;
        ptPath->apszName[ptPath->iNames++] = p;
        while (*p != '\0' && *p != '/')
            p++;
    }
    return 0;
}

// Adds one report to the record; one that would pass its bound ends the
// recording, and the document is not kept.
static void record(TQuillRead *ptRead, char cKind, const char *pch, size_t uLen)
{
    if (!ptRead->bRecording)
        return;
    uint32_t uLen32 = (uint32_t)uLen;
    size_t uNeed = 1 + sizeof(uLen32) + uLen;
    if (uLen > kRecordMax || kRecordMax - s_uRecordLen < uNeed) {
        ptRead->bRecording = 0;
        return;
    }
    char *p = s_achRecord + s_uRecordLen;
    *p = cKind;
    memcpy(p + 1, &uLen32, sizeof(uLen32));
    memcpy(p + 1 + sizeof(uLen32), pch, uLen);
    s_uRecordLen += uNeed;
}

static void XMLCALL onStart(void *pv, const XML_Char *pszName, const XML_Char **)
{
    TQuillRead *ptRead = (TQuillRead *)pv;
    record(ptRead, 'S', pszName, strlen(pszName) + 1);
    ptRead->iDepth++;
    if (ptRead->iFoundDepth != 0 || ptRead->iMatched != ptRead->iDepth - 1 ||
        ptRead->iDepth > ptRead->ptPath->iNames)
        return;
    if (strcmp(pszName, ptRead->ptPath->apszName[ptRead->iDepth - 1]) != 0)
        return;
    ptRead->iMatched = ptRead->iDepth;
    if (ptRead->iMatched == ptRead->ptPath->iNames)
        ptRead->iFoundDepth = ptRead->iDepth;
}

static void XMLCALL onEnd(void *pv, const XML_Char *)
{
    TQuillRead *ptRead = (TQuillRead *)pv;
    record(ptRead, 'E', "", 0);
    if (ptRead->iDepth == ptRead->iFoundDepth)
        ptRead->bFoundClosed = 1;
    if (ptRead->iMatched == ptRead->iDepth)
        ptRead->iMatched--;
    ptRead->iDepth--;
}

// Takes the match's own character data; what does not fit is cut, and a
// character split by the cut is dropped whole.
static void XMLCALL onText(void *pv, const XML_Char *pch, int iLen)
{
    TQuillRead *ptRead = (TQuillRead *)pv;
    record(ptRead, 'T', pch, (size_t)iLen);
    if (ptRead->iFoundDepth == 0 || ptRead->bFoundClosed || ptRead->bCut ||
        ptRead->iDepth != ptRead->iFoundDepth)
        return;
    int iRoom = kQuillTextMax - ptRead->iLen;
    if (iLen <= iRoom) {
        memcpy(ptRead->pszText + ptRead->iLen, pch, (size_t)iLen);
        ptRead->iLen += iLen;
        return;
    }
    memcpy(ptRead->pszText + ptRead->iLen, pch, (size_t)iRoom);
    ptRead->iLen += iRoom;
    ptRead->bCut = 1;
    if (((unsigned char)pch[iRoom] & 0xc0) == 0x80) {
        while (ptRead->iLen > 0 && ((unsigned char)ptRead->pszText[ptRead->iLen - 1] & 0xc0) == 0x80)
            ptRead->iLen--;
        if (ptRead->iLen > 0)
            ptRead->iLen--;
    }
}

// Hands the recorded reports of the known document to the handlers, up to
// the end of the first match.
static void replay(TQuillRead *ptRead)
{
    for (size_t u = 0; u < s_uRecordLen && !ptRead->bFoundClosed;) {
        const char *p = s_achRecord + u;
        uint32_t uLen;
        memcpy(&uLen, p + 1, sizeof(uLen));
        const char *pch = p + 1 + sizeof(uLen);
        if (*p == 'S')
            onStart(ptRead, pch, NULL);
        else if (*p == 'E')
            onEnd(ptRead, NULL);
        else
            onText(ptRead, pch, (int)uLen);
        u += 1 + sizeof(uLen) + uLen;
    }
}

// Reads the file from where it is into pch, at most uSize bytes; the
// count, or -1.
static ssize_t readAll(int iFd, char *pch, size_t uSize)
{
    size_t uGot = 0;
    while (uGot < uSize) {
        ssize_t n = read(iFd, pch + uGot, uSize - uGot);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        uGot += (size_t)n;
    }
    return (ssize_t)uGot;
}

// Feeds the file from where it is to the parser block by block; 0 when it is well-formed.
static int parseFile(XML_Parser ptParser, int iFd)
{
    for (;;) {
        void *pvBlock = XML_GetBuffer(ptParser, kBlockSize);
        if (pvBlock == NULL)
            return -1;
        ssize_t iRead = read(iFd, pvBlock, kBlockSize);
        if (iRead < 0 && errno == EINTR)
            continue;
        if (iRead < 0)
            return -1;
        if (XML_ParseBuffer(ptParser, (int)iRead, iRead == 0) != XML_STATUS_OK)
            return -1;
        if (iRead == 0)
            return 0;
    }
}

// Parses the document: the iLen bytes at pchWhole, or with a null pchWhole
// the file from its start. 0 when it is well-formed.
static int parseDocument(TQuillRead *ptRead, const char *pchWhole, int iLen, int iFd)
{
    static const XML_Memory_Handling_Suite ktSuite = {boundedMalloc, boundedRealloc, boundedFree};
    XML_Parser ptParser = XML_ParserCreate_MM(NULL, &ktSuite, NULL);
    if (ptParser == NULL)
        return -1;
    XML_SetUserData(ptParser, ptRead);
    XML_SetElementHandler(ptParser, onStart, onEnd);
    XML_SetCharacterDataHandler(ptParser, onText);
    int iResult;
    if (pchWhole != NULL)
        iResult = XML_Parse(ptParser, pchWhole, iLen, 1) == XML_STATUS_OK ? 0 : -1;
    else
        iResult = lseek(iFd, 0, SEEK_SET) == 0 ? parseFile(ptParser, iFd) : -1;
    XML_ParserFree(ptParser);
    return iResult;
}

// Reads the document of the open file into *ptRead: from the record when
// the file holds the known bytes; otherwise parsed, and kept when it fits
// in one block. 0 when it is well-formed.
static int readDocument(TQuillRead *ptRead, int iFd)
{
    ssize_t iLen = readAll(iFd, s_achRead, sizeof(s_achRead));
    if (iLen < 0)
        return -1;
    size_t uLen = (size_t)iLen;
    if (uLen > kBlockSize)
        return parseDocument(ptRead, NULL, 0, iFd);
    if (s_bKnown && uLen == s_uKnownLen && memcmp(s_achRead, s_achKnown, uLen) == 0) {
        replay(ptRead);
        return 0;
    }
    s_bKnown = 0;
    s_uRecordLen = 0;
    ptRead->bRecording = 1;
    if (parseDocument(ptRead, s_achRead, (int)uLen, iFd) != 0)
        return -1;
    if (ptRead->bRecording) {
        memcpy(s_achKnown, s_achRead, uLen);
        s_uKnownLen = uLen;
        s_bKnown = 1;
    }
    return 0;
}

extern "C" QUILL_EXPORT const char *Quill_ReadContent(const char *pszFile, const char *pszPath)
{
    TQuillPath tPath;
    if (pszFile == NULL || pszPath == NULL || splitPath(pszPath, &tPath) != 0)
        return NULL;
    // Only a regular file is read: opening a FIFO or a device must not
    // wait, and a terminal must not become the caller's.
    int iFd = open(pszFile, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (iFd < 0)
        return NULL;
    struct stat tStat;
    if (fstat(iFd, &tStat) != 0 || !S_ISREG(tStat.st_mode)) {
        close(iFd);
        return NULL;
    }
    TQuillRead tRead;
    memset(&tRead, 0, sizeof(tRead));
    tRead.ptPath = &tPath;
    tRead.pszText = s_szText;
    int iResult = readDocument(&tRead, iFd);
    close(iFd);
    if (iResult != 0 || tRead.iFoundDepth == 0)
        return NULL;
    s_szText[tRead.iLen] = '\0';
    return s_szText;
}
