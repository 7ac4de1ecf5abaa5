#include "quill.h"

#include <errno.h>
#include <expat.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define QUILL_EXPORT __attribute__((visibility("default")))

enum { kBlockSize = 4096, kMemoryMax = 8 << 20 };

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
};

// The result of the latest call: valid until the next one.
static char s_szText[kQuillTextMax + 1];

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

static void XMLCALL onStart(void *pv, const XML_Char *pszName, const XML_Char **)
{
    TQuillRead *ptRead = (TQuillRead *)pv;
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

// Feeds the whole file to the parser; 0 when it is well-formed.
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
    static const XML_Memory_Handling_Suite ktSuite = {boundedMalloc, boundedRealloc, boundedFree};
    XML_Parser ptParser = XML_ParserCreate_MM(NULL, &ktSuite, NULL);
    if (ptParser == NULL) {
        close(iFd);
        return NULL;
    }
    TQuillRead tRead;
    memset(&tRead, 0, sizeof(tRead));
    tRead.ptPath = &tPath;
    tRead.pszText = s_szText;
    XML_SetUserData(ptParser, &tRead);
    XML_SetElementHandler(ptParser, onStart, onEnd);
    XML_SetCharacterDataHandler(ptParser, onText);
    int iResult = parseFile(ptParser, iFd);
    XML_ParserFree(ptParser);
    close(iFd);
    if (iResult != 0 || tRead.iFoundDepth == 0)
        return NULL;
    s_szText[tRead.iLen] = '\0';
    return s_szText;
}
