// The sink: a writer's bytes gather in a buffer of the run; each full buffer
// is a piece, compared with the old file's bytes at its offset until the
// first difference, and written to the new file from there on. No content
// is held whole in memory, the unchanged one included.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "output/output_internal.h"

int hasScriptBits(const TOutRun *ptRun, const struct stat *ptStat, mode_t uMode)
{
    return (ptStat->st_mode & 07777) == uMode && ptStat->st_uid == ptRun->uUser;
}

// ------------------------------------------------------------ the old content

// 0 when all uLen bytes reached the file receiving them, -1 with iErrno.
static int writeAll(TOutFile *ptOut, const char *pch, size_t uLen)
{
    while (uLen > 0) {
        ssize_t iDone = write(ptOut->iFd, pch, uLen);
        if (iDone < 0 && errno == EINTR)
            continue;
        if (iDone <= 0) {
            ptOut->iErrno = iDone < 0 ? errno : EIO;
            return -1;
        }
        ptOut->tCount.uWritten += (size_t)iDone;
        pch += iDone;
        uLen -= (size_t)iDone;
    }
    return 0;
}

// The uLen bytes of the old file at uAt, through the compare buffer:
// compared with pchSame, or without it copied to the new file. 0 when all
// were read and found the same (or written), else -1.
static int throughOld(TOutFile *ptOut, size_t uAt, size_t uLen, const char *pchSame)
{
    char *pch = ptOut->ptRun->pchCompare;
    while (uLen > 0) {
        size_t uWant = uLen < (size_t)kOutCompareSize ? uLen : (size_t)kOutCompareSize;
        // No signal is caught to go on after it: a read is never interrupted.
        ssize_t iGot = pread(ptOut->tOld.iFd, pch, uWant, (off_t)uAt);
        if (iGot <= 0) {
            // EIO: the old file was cut while it was read.
            ptOut->iErrno = iGot == 0 ? (int)EIO : errno;
            return -1;
        }
        if (pchSame != NULL ? memcmp(pch, pchSame, (size_t)iGot) != 0 : writeAll(ptOut, pch, (size_t)iGot) != 0)
            return -1;
        if (pchSame != NULL)
            pchSame += iGot;
        uAt += (size_t)iGot;
        uLen -= (size_t)iGot;
    }
    return 0;
}

// The next piece compared with the old content; no more once one differs.
static void compareNext(TOutFile *ptOut, const char *pch, size_t uLen)
{
    TOutCount *ptCount = &ptOut->tCount;
    size_t uAt = ptCount->uGiven;
    ptCount->uGiven += uLen;
    // A task file's digest, for a later file of the run at the same name.
    if (checkOnly(ptOut->ptRun) && ptOut->iKind == kOutTask)
        ptCount->uDigest = digestAdd(ptOut->ptRun, ptCount->uDigest, pch, uLen);
    if (ptCount->bDiffers || ptOut->tOld.iShadow >= 0)
        return;  // against a shadow the digest decides
    ptCount->bDiffers = ptCount->uGiven > ptOut->tOld.uSize || throughOld(ptOut, uAt, uLen, pch) != 0;
}

int sameAsOld(TOutFile *ptOut)
{
    const TOutCount *ptCount = &ptOut->tCount;
    if (ptCount->bDiffers || ptCount->uGiven != ptOut->tOld.uSize)
        return 0;
    return ptOut->tOld.iShadow < 0 || shadowHolds(ptOut, ptCount->uGiven, ptCount->uDigest);
}

// The temporary file, begun with the uEqual bytes of the old file that the
// content was found to share.
static int beginWriting(TOutFile *ptOut, size_t uEqual)
{
    if (tempBegin(ptOut) != 0)
        return -1;
    return throughOld(ptOut, 0, uEqual, NULL);
}

int writeDifference(TOutFile *ptOut)
{
    return beginWriting(ptOut, ptOut->tCount.uGiven);
}

// A piece of the content: compared while no difference is found, written
// from the first one on (in a check-only run never written).
static void takePiece(TOutFile *ptOut, const char *pch, size_t uLen)
{
    TOutCount *ptCount = &ptOut->tCount;
    if (ptOut->bOpenFailed || ptCount->bFailed)
        return;
    if (ptOut->iFd < 0) {
        size_t uEqual = ptCount->uGiven;
        compareNext(ptOut, pch, uLen);
        if (checkOnly(ptOut->ptRun) || !ptCount->bDiffers)
            return;
        if (beginWriting(ptOut, uEqual) != 0) {
            ptCount->bFailed = !ptOut->bOpenFailed;
            return;
        }
    } else {
        ptCount->uGiven += uLen;
    }
    if (writeAll(ptOut, pch, uLen) != 0)
        ptCount->bFailed = 1;
}

// ------------------------------------------------------------ the sink

void sinkFlush(TOutFile *ptOut)
{
    size_t uLen = (size_t)(ptOut->pchPut - ptOut->pchBuf);
    ptOut->pchPut = ptOut->pchBuf;
    if (uLen > 0)
        takePiece(ptOut, ptOut->pchBuf, uLen);
}

void outTextSlow(TOutFile *ptOut, const char *pch, size_t uLen)
{
    for (;;) {
        size_t uRoom = (size_t)(ptOut->pchEnd - ptOut->pchPut);
        size_t n = uLen < uRoom ? uLen : uRoom;
        memcpy(ptOut->pchPut, pch, n);
        ptOut->pchPut += n;
        if (n == uLen)
            return;
        pch += n;
        uLen -= n;
        sinkFlush(ptOut);
    }
}

void outStr(TOutFile *ptOut, const char *psz)
{
    outText(ptOut, psz, strlen(psz));
}

void outChar(TOutFile *ptOut, char c)
{
    if (ptOut->pchPut == ptOut->pchEnd)
        sinkFlush(ptOut);
    *ptOut->pchPut++ = c;
}

// u / 10 as a multiply by 2^35 / 10, exact for every 32-bit u. Saves 630
// bytes on armhf, which has no divide instruction: at -Os GCC calls libgcc's
// __udivsi3 for u / 10.
static unsigned tenth(unsigned u)
{
    return (unsigned)(((unsigned long long)u * 0xcccccccdull) >> 35);
}

void outInt(TOutFile *ptOut, int i)
{
    enum { kIntChars = 11 };  // "-2147483648"
    if (ptOut->pchEnd - ptOut->pchPut < kIntChars)
        sinkFlush(ptOut);
    char *p = ptOut->pchPut;
    unsigned u = (unsigned)i;
    if (i < 0) {
        *p++ = '-';
        u = 0u - u;
    }
    for (unsigned v = u; v >= 10; v = tenth(v))
        p++;
    ptOut->pchPut = p + 1;
    do {
        unsigned q = tenth(u);
        *p-- = (char)('0' + (u - q * 10));
        u = q;
    } while (u != 0);
}

void outInt2(TOutFile *ptOut, int i)
{
    // Only 0 to 9 are shorter than two characters.
    if (i >= 0 && i < 10)
        outChar(ptOut, '0');
    outInt(ptOut, i);
}

void outStrIntStr(TOutFile *ptOut, const char *pszBefore, int i, const char *pszAfter)
{
    outStr(ptOut, pszBefore);
    outInt(ptOut, i);
    outStr(ptOut, pszAfter);
}

void outEscaped(TOutFile *ptOut, int iKind, const char *psz)
{
    const char *pszSpecial = escapeSpecials(iKind);
    for (;;) {
        size_t uRun = strcspn(psz, pszSpecial);
        outText(ptOut, psz, uRun);
        if (psz[uRun] == '\0')
            return;
        outStr(ptOut, escapeReplacement(iKind, psz[uRun]));
        psz += uRun + 1;
    }
}

// ------------------------------------------------------------ the buffers

// The compare buffer and a free sink buffer, each made at its first use.
int sinkBegin(TOutFile *ptOut)
{
    TOutRun *ptRun = ptOut->ptRun;
    if (ptRun->pchCompare == NULL && (ptRun->pchCompare = (char *)malloc(kOutCompareSize)) == NULL)
        return -1;
    for (int i = 0; i < kOutSinkSlots; i++) {
        if (ptRun->abSinkTaken[i])
            continue;
        if (ptRun->apchSink[i] == NULL && (ptRun->apchSink[i] = (char *)malloc(kOutSinkSize)) == NULL)
            return -1;
        ptRun->abSinkTaken[i] = 1;
        ptOut->iSlot = i;
        ptOut->pchBuf = ptOut->pchPut = ptRun->apchSink[i];
        ptOut->pchEnd = ptOut->pchBuf + kOutSinkSize;
        return 0;
    }
    errno = EMFILE;
    return -1;
}

void sinkRelease(TOutFile *ptOut)
{
    if (ptOut->iSlot >= 0)
        ptOut->ptRun->abSinkTaken[ptOut->iSlot] = 0;
    ptOut->iSlot = -1;
    ptOut->pchBuf = ptOut->pchPut = ptOut->pchEnd = NULL;
    if (ptOut->tOld.iFd >= 0)
        close(ptOut->tOld.iFd);
    ptOut->tOld.iFd = -1;
}

void sinkFinishRun(TOutRun *ptRun)
{
    for (int i = 0; i < kOutSinkSlots; i++) {
        free(ptRun->apchSink[i]);
        ptRun->apchSink[i] = NULL;
        ptRun->abSinkTaken[i] = 0;
    }
    free(ptRun->pchCompare);
    ptRun->pchCompare = NULL;
}
