// The content of a file: rendered into a buffer while it fits, compared with
// the old file before anything is written, and past the buffer written (or in
// a check-only run compared) as it comes.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "writers/output_internal.h"

enum {
    // Bytes a file may take in memory before it is written as it comes:
    // the first file open at a time gets the large budget, one opened while
    // it is open (a trigger script inside pre_media) the small one.
    kOutRenderBudget = 8 << 20,
    kOutNestedBudget = 256 << 10,
    kOutRenderSlots = 2,
    kOutCompareChunk = 256 << 10,
};

struct TOutSlot {
    char *pchBuf;
    int bTaken;
};

static TOutSlot s_atSlots[kOutRenderSlots];
static char *s_pchCompare;

uid_t runningUser(void)
{
    static uid_t uUid = (uid_t)-1;
    if (uUid == (uid_t)-1)
        uUid = geteuid();
    return uUid;
}

int hasScriptBits(const struct stat *ptStat, mode_t uMode)
{
    return (ptStat->st_mode & 07777) == uMode && ptStat->st_uid == runningUser();
}

// ------------------------------------------------------------ the old content

// The old file at the name opened for comparing: a regular file of the size
// seen at the open (and, for a script, its mode and owner). -1 otherwise.
static int openOld(TOutFile *ptOut)
{
    int iFd = open(ptOut->szTarget, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (iFd < 0)
        return -1;
    struct stat tStat;
    int bSame = fstat(iFd, &tStat) == 0 && S_ISREG(tStat.st_mode) && tStat.st_size == (off_t)ptOut->tOld.llSize &&
                (ptOut->iKind == kOutTask || hasScriptBits(&tStat, ptOut->tNew.uMode));
    if (bSame && s_pchCompare == NULL)
        s_pchCompare = (char *)malloc(kOutCompareChunk);
    if (!bSame || s_pchCompare == NULL) {
        close(iFd);
        return -1;
    }
    return iFd;
}

// The old content made ready for comparing: 1, with *piFd the old file or
// -1 when an earlier file of the run stands for it; 0 when the old content
// cannot be the new one.
static int openOldContent(TOutFile *ptOut, int *piFd)
{
    *piFd = -1;
    if (!ptOut->tOld.bCompare)
        return 0;
    if (ptOut->tOld.iShadow >= 0)
        return 1;
    *piFd = openOld(ptOut);
    return *piFd >= 0;
}

// True when the next uLen bytes of iFd are those of pch.
static int readSame(int iFd, const char *pch, size_t uLen)
{
    for (size_t uDone = 0; uDone < uLen;) {
        size_t uWant = uLen - uDone;
        if (uWant > kOutCompareChunk)
            uWant = kOutCompareChunk;
        ssize_t iGot = read(iFd, s_pchCompare, uWant);
        if (iGot < 0 && errno == EINTR)
            continue;
        if (iGot <= 0 || memcmp(s_pchCompare, pch + uDone, (size_t)iGot) != 0)
            return 0;
        uDone += (size_t)iGot;
    }
    return 1;
}

// True when the old content holds the uLen bytes of pch at llAt: read from
// iFd in order, or taken from what an earlier file of the run left.
static int oldHolds(const TOutFile *ptOut, int iFd, long long llAt, const char *pch, size_t uLen)
{
    if (ptOut->tOld.iShadow >= 0) {
        const char *pchOld = shadowData(ptOut->tOld.iShadow);
        return pchOld != NULL && memcmp(pchOld + llAt, pch, uLen) == 0;
    }
    return readSame(iFd, pch, uLen);
}

int sameAsOld(TOutFile *ptOut)
{
    const TOutRender *ptRender = &ptOut->tRender;
    int iFd;
    if (ptOut->tOld.llSize != (long long)ptRender->uLen || !openOldContent(ptOut, &iFd))
        return 0;
    int bSame = oldHolds(ptOut, iFd, 0, ptRender->pchData, ptRender->uLen);
    if (iFd >= 0)
        close(iFd);
    return bSame;
}

// Check only: bytes past the render budget are compared as they come.
static void compareAsItComes(TOutFile *ptOut, const char *pch, size_t uLen)
{
    TOutCompare *ptCompare = &ptOut->tCompare;
    if (!ptCompare->bStreaming) {
        ptCompare->bStreaming = 1;
        ptCompare->bDiffers = !openOldContent(ptOut, &ptCompare->iFd);
    }
    long long llEnd = ptCompare->llDone + (long long)uLen;
    if (!ptCompare->bDiffers)
        ptCompare->bDiffers =
            llEnd > ptOut->tOld.llSize || !oldHolds(ptOut, ptCompare->iFd, ptCompare->llDone, pch, uLen);
    ptCompare->llDone = llEnd;
}

int compareEnd(TOutFile *ptOut)
{
    TOutCompare *ptCompare = &ptOut->tCompare;
    if (ptCompare->iFd >= 0)
        close(ptCompare->iFd);
    ptCompare->iFd = -1;
    return !ptCompare->bDiffers && ptCompare->llDone == ptOut->tOld.llSize;
}

// ------------------------------------------------------------ the stream

int writeAll(int iFd, const char *pch, size_t uLen)
{
    while (uLen > 0) {
        ssize_t iDone = write(iFd, pch, uLen);
        if (iDone < 0 && errno == EINTR)
            continue;
        if (iDone <= 0)
            return -1;
        pch += iDone;
        uLen -= (size_t)iDone;
    }
    return 0;
}

// The stream's bytes: kept in memory until outClose, except what goes past
// the render budget, which is written as it comes.
static ssize_t streamWrite(void *pvOut, const char *pch, size_t uLen)
{
    TOutFile *ptOut = (TOutFile *)pvOut;
    if (ptOut->bOpenFailed)
        return 0;
    if (ptOut->iFd < 0) {
        if (ptOut->tRender.bClosing && !ptOut->tCompare.bStreaming) {
            ptOut->tRender.pchData = pch;
            ptOut->tRender.uLen = uLen;
            return (ssize_t)uLen;
        }
        if (checkOnly()) {
            compareAsItComes(ptOut, pch, uLen);
            return (ssize_t)uLen;
        }
        if (tempBegin(ptOut) != 0)
            return 0;
    }
    if (writeAll(ptOut->iFd, pch, uLen) != 0) {
        ptOut->iErrno = errno;
        return 0;
    }
    return (ssize_t)uLen;
}

static FILE *attachBuffer(TOutFile *ptOut, char *pchBuf, size_t uBuf)
{
    cookie_io_functions_t tIo = {NULL, streamWrite, NULL, NULL};
    ptOut->pf = fopencookie(ptOut, "w", tIo);
    if (ptOut->pf != NULL)
        setvbuf(ptOut->pf, pchBuf, _IOFBF, uBuf);
    return ptOut->pf;
}

FILE *attachStream(TOutFile *ptOut)
{
    return attachBuffer(ptOut, ptOut->achBuf, sizeof(ptOut->achBuf));
}

// ------------------------------------------------------------ render buffers

static int takeSlot(void)
{
    for (int i = 0; i < kOutRenderSlots; i++) {
        TOutSlot *ptSlot = &s_atSlots[i];
        if (ptSlot->bTaken)
            continue;
        if (ptSlot->pchBuf == NULL)
            ptSlot->pchBuf = (char *)malloc(i == 0 ? kOutRenderBudget : kOutNestedBudget);
        if (ptSlot->pchBuf == NULL)
            return -1;
        ptSlot->bTaken = 1;
        return i;
    }
    return -1;
}

int renderBegin(TOutFile *ptOut)
{
    int iSlot = takeSlot();
    ptOut->tRender.iSlot = iSlot;
    if (iSlot < 0)
        return 0;
    size_t uBudget = iSlot == 0 ? kOutRenderBudget : kOutNestedBudget;
    return attachBuffer(ptOut, s_atSlots[iSlot].pchBuf, uBudget) != NULL ? 1 : -1;
}

void releaseSlot(TOutFile *ptOut)
{
    if (ptOut->tRender.iSlot >= 0)
        s_atSlots[ptOut->tRender.iSlot].bTaken = 0;
    ptOut->tRender.iSlot = -1;
}

void renderFinishRun(void)
{
    for (int i = 0; i < kOutRenderSlots; i++) {
        free(s_atSlots[i].pchBuf);
        s_atSlots[i].pchBuf = NULL;
        s_atSlots[i].bTaken = 0;
    }
    free(s_pchCompare);
    s_pchCompare = NULL;
}
