// The content of a file: rendered into a buffer while it fits, compared with
// the old file before anything is written; past the buffer compared as it
// comes, and written from its first difference on.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "writers/output_internal.h"

enum {
    // Bytes a file may take in memory before it is compared as it comes:
    // the first file open at a time gets the large budget, one opened while
    // it is open (a trigger script inside pre_media) the small one.
    kOutRenderBudget = 8 << 20,
    kOutNestedBudget = 256 << 10,
    kOutRenderSlots = 2,
};

// The render buffers, and the old content as it is read for comparing:
// only the pages written or read into are ever touched.
static char s_achRender[kOutRenderBudget];
static char s_achNested[kOutNestedBudget];
static int s_abTaken[kOutRenderSlots];
static char s_achOld[kOutRenderBudget];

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

// The uLen bytes of the old file at uAt, in pieces of at most the render
// budget: compared with pchSame, or without it copied to the temporary
// file. 0 when all were read and found the same (or written), else -1.
static int throughOld(const TOutFile *ptOut, size_t uAt, size_t uLen, const char *pchSame)
{
    while (uLen > 0) {
        size_t uWant = uLen < sizeof(s_achOld) ? uLen : sizeof(s_achOld);
        char *pch = s_achOld;
        // No signal is caught to go on after it: a read is never interrupted.
        ssize_t iGot = pread(ptOut->tOld.iFd, pch, uWant, (off_t)uAt);
        if (iGot <= 0) {
            if (iGot == 0)
                errno = EIO;  // the old file was cut while it was read
            return -1;
        }
        if (pchSame != NULL ? memcmp(pch, pchSame, (size_t)iGot) != 0 : writeAll(ptOut->iFd, pch, (size_t)iGot) != 0)
            return -1;
        if (pchSame != NULL)
            pchSame += iGot;
        uAt += (size_t)iGot;
        uLen -= (size_t)iGot;
    }
    return 0;
}

// The next uLen bytes of the content compared with the old content.
static void compareNext(TOutFile *ptOut, const char *pch, size_t uLen)
{
    TOutCompare *ptCompare = &ptOut->tCompare;
    size_t uAt = ptCompare->uDone;
    ptCompare->uDone += uLen;
    // A task file's digest, for a later file of the run at the same name.
    if (checkOnly() && ptOut->iKind == kOutTask)
        ptCompare->uDigest = digestAdd(ptCompare->uDigest, pch, uLen);
    if (ptCompare->bDiffers || ptOut->tOld.iShadow >= 0)
        return;  // against a shadow the digest decides
    ptCompare->bDiffers =
        ptCompare->uDone > ptOut->tOld.uSize || throughOld(ptOut, uAt, uLen, pch) != 0;
}

int sameAsOld(TOutFile *ptOut)
{
    TOutCompare *ptCompare = &ptOut->tCompare;
    if (!ptCompare->bStreaming) {
        const TOutRender *ptRender = &ptOut->tRender;
        if (ptRender->uLen != ptOut->tOld.uSize)
            ptCompare->bDiffers = 1;
        compareNext(ptOut, ptRender->pchData, ptRender->uLen);
    }
    if (ptCompare->bDiffers || ptCompare->uDone != ptOut->tOld.uSize)
        return 0;
    return ptOut->tOld.iShadow < 0 || shadowHolds(ptOut, ptCompare->uDone, ptCompare->uDigest);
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

// The temporary file, begun with the uEqual bytes of the old file that the
// content was found to share.
static int beginWriting(TOutFile *ptOut, size_t uEqual)
{
    if (tempBegin(ptOut) != 0)
        return -1;
    if (throughOld(ptOut, 0, uEqual, NULL) != 0) {
        ptOut->iErrno = errno;
        return -1;
    }
    return 0;
}

int writeDifference(TOutFile *ptOut)
{
    const TOutCompare *ptCompare = &ptOut->tCompare;
    // Bytes that came as they were compared were all the old file's so far.
    if (beginWriting(ptOut, ptCompare->bStreaming ? ptCompare->uDone : 0) != 0)
        return -1;
    if (writeAll(ptOut->iFd, ptOut->tRender.pchData, ptOut->tRender.uLen) != 0) {
        ptOut->iErrno = errno;
        return -1;
    }
    return 0;
}

// The stream's bytes: kept in memory until outClose; past the render budget
// compared with the old file as they come, and written from the first
// difference on (in a check-only run never written).
static ssize_t streamWrite(void *pvOut, const char *pch, size_t uLen)
{
    TOutFile *ptOut = (TOutFile *)pvOut;
    if (ptOut->bOpenFailed)
        return 0;
    if (ptOut->iFd < 0) {
        TOutCompare *ptCompare = &ptOut->tCompare;
        if (ptOut->tRender.bClosing && !ptCompare->bStreaming) {
            ptOut->tRender.pchData = pch;
            ptOut->tRender.uLen = uLen;
            return (ssize_t)uLen;
        }
        ptCompare->bStreaming = 1;
        size_t uEqual = ptCompare->uDone;
        compareNext(ptOut, pch, uLen);
        if (checkOnly() || !ptCompare->bDiffers)
            return (ssize_t)uLen;
        if (beginWriting(ptOut, uEqual) != 0)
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

int renderBegin(TOutFile *ptOut)
{
    for (int i = 0; i < kOutRenderSlots; i++) {
        if (s_abTaken[i])
            continue;
        s_abTaken[i] = 1;
        ptOut->tRender.iSlot = i;
        FILE *pf = i == 0 ? attachBuffer(ptOut, s_achRender, sizeof(s_achRender))
                          : attachBuffer(ptOut, s_achNested, sizeof(s_achNested));
        return pf != NULL ? 1 : -1;
    }
    return 0;
}

void releaseSlot(TOutFile *ptOut)
{
    if (ptOut->tRender.iSlot >= 0)
        s_abTaken[ptOut->tRender.iSlot] = 0;
    ptOut->tRender.iSlot = -1;
    if (ptOut->tOld.iFd >= 0)
        close(ptOut->tOld.iFd);
    ptOut->tOld.iFd = -1;
}

void renderFinishRun(void)
{
    memset(s_abTaken, 0, sizeof(s_abTaken));
}
