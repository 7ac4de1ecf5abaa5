// Open and close: what stands at the name decides how the new file is made;
// the content decides whether it is made at all.
#include "output/output.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/diag.h"
#include "base/fixedpaths.h"
#include "output/output_internal.h"

int outFailures(const TOutRun *ptRun)
{
    return ptRun->iFailures;
}

void reportFailure(const TOutFile *ptOut, const char *pszWhat)
{
    ptOut->ptRun->iFailures++;
    fprintf(stderr, "can't %s %s\n", pszWhat, ptOut->pszShown);
    diagReport(ptOut->pszShown, "cannot be written: %s", strerror(ptOut->iErrno));
}

// ------------------------------------------------------------ open

static int openFailed(TOutFile *ptOut)
{
    ptOut->iErrno = errno;
    tempDiscard(ptOut);
    sinkRelease(ptOut);
    reportFailure(ptOut, "open");
    if (checkOnly(ptOut->ptRun))
        checkReport(ptOut);
    return -1;
}

static void resetOut(TOutRun *ptRun, TOutFile *ptOut, const char *pszPath, int iKind, mode_t uMode)
{
    memset(ptOut, 0, offsetof(TOutFile, szTemp));
    ptOut->szTemp[0] = '\0';
    ptOut->ptRun = ptRun;
    ptOut->pszShown = pszPath;
    ptOut->iKind = iKind;
    ptOut->iFd = -1;
    ptOut->iPending = -1;
    ptOut->iDir = -1;
    ptOut->iResult = kOutFailed;
    ptOut->tOld.iFd = -1;
    ptOut->tOld.iShadow = -1;
    ptOut->tNew.uMode = uMode;
    ptOut->iSlot = -1;
}

static int setTarget(TOutFile *ptOut, const char *pszHost)
{
    size_t uLen = strlen(pszHost);
    if (uLen >= sizeof(ptOut->szTarget)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    memcpy(ptOut->szTarget, pszHost, uLen + 1);
    return 0;
}

// What stands at the name: 1 with its status, 0 for nothing, -1 with errno.
// The name is opened, never through a link, and a regular file found there
// stays open for comparing: an unchanged file costs an open, an fstat, a
// read of each 16 KiB and a close. A link, or a name that cannot be opened, is looked at
// instead: a script's name is never followed; a task file reached through a
// link (bFollow) keeps the link, and the link's target becomes the name
// replaced. Should that target be a link again (bFollow 0), the new file
// replaces it.
static int lookAtName(TOutFile *ptOut, struct stat *ptStat, int bFollow)
{
    int iFd = open(ptOut->szTarget, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (iFd >= 0 && fstat(iFd, ptStat) == 0) {
        if (S_ISREG(ptStat->st_mode))
            ptOut->tOld.iFd = iFd;
        else
            close(iFd);  // a FIFO or a device is opened again to be written, a directory never
        return 1;
    }
    if (iFd >= 0)
        close(iFd);
    else if (errno == ENOENT)
        return 0;
    if (fstatat(AT_FDCWD, ptOut->szTarget, ptStat, AT_SYMLINK_NOFOLLOW) != 0)
        return 0;
    if (!S_ISLNK(ptStat->st_mode) || ptOut->iKind != kOutTask)
        return 1;
    if (!bFollow || fstatat(AT_FDCWD, ptOut->szTarget, ptStat, 0) != 0)
        return 0;  // a dangling link is replaced by the new file
    if (!S_ISREG(ptStat->st_mode))
        return 1;
    char szReal[PATH_MAX];
    if (realpath(ptOut->szTarget, szReal) == NULL || setTarget(ptOut, szReal) != 0)
        return -1;
    return lookAtName(ptOut, ptStat, 0);
}

// A FIFO or a device given as the task file is written directly. A FIFO
// without a reader fails at once; once open, writes wait as usual.
static int openInPlace(TOutFile *ptOut, mode_t uMode)
{
    if (checkOnly(ptOut->ptRun)) {
        if (checkInPlace(ptOut, uMode) != 0)
            return openFailed(ptOut);
    } else {
        ptOut->iFd = open(ptOut->szTarget, O_WRONLY | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (ptOut->iFd < 0 || fcntl(ptOut->iFd, F_SETFL, 0) != 0)
            return openFailed(ptOut);
    }
    ptOut->bInPlace = 1;
    ptOut->tOld.bExisted = 1;
    ptOut->tCount.bDiffers = 1;
    return 0;
}

// The directory is entered; a real run's leftovers beside the name go at
// the end of the run. 0, or -1 with errno.
static int enterDir(TOutFile *ptOut)
{
    int iDir = dirEnter(ptOut);
    if (iDir < 0)
        return -1;
    ptOut->iDir = iDir;
    if (!checkOnly(ptOut->ptRun))
        dirNoteName(iDir, ptOut);
    return 0;
}

// What the old file is and how the new one is made; ptStat is null when
// nothing stands at the name.
static void planFile(TOutFile *ptOut, const struct stat *ptStat)
{
    TOutOld *ptOld = &ptOut->tOld;
    TOutNew *ptNew = &ptOut->tNew;
    int bRegular = ptStat != NULL && S_ISREG(ptStat->st_mode);
    ptOld->bExisted = ptStat != NULL;
    ptOld->uSize = bRegular && (unsigned long long)ptStat->st_size < SIZE_MAX ? (size_t)ptStat->st_size : SIZE_MAX;
    if (ptStat != NULL) {
        ptOld->uUid = ptStat->st_uid;
        ptOld->uGid = ptStat->st_gid;
    }
    ptNew->bChmod = 1;
    if (ptOut->iKind == kOutScript) {
        // A script is never kept through a link (a link is no regular file),
        // nor with other bits or another owner.
        ptOld->bCompare = bRegular && hasScriptBits(ptOut->ptRun, ptStat, ptNew->uMode);
    } else if (bRegular) {
        ptNew->uMode = ptStat->st_mode & 07777;
        ptOld->bCompare = 1;
        // Whoever may give files away keeps the old owner for the readers.
        ptNew->bChown = ptOut->ptRun->uUser == 0;
    } else {
        ptNew->bChmod = 0;  // a new task file follows the umask, as any new file does
    }
    // A regular file that could not be opened cannot be compared; in a
    // check-only run a shadow stands for the file on disk. The old file
    // stays open until the close either way.
    if (ptOld->iShadow < 0 && ptOld->iFd < 0)
        ptOld->bCompare = 0;
    ptOut->tCount.bDiffers = !ptOld->bCompare;
}

static int openOutput(TOutRun *ptRun, TOutFile *ptOut, const char *pszPath, int iKind, mode_t uMode)
{
    resetOut(ptRun, ptOut, pszPath, iKind, uMode);
    struct stat tStat;
    int iFound = setTarget(ptOut, hostPath(pszPath)) != 0 ? -1 : lookAtName(ptOut, &tStat, 1);
    if (iFound < 0)
        return openFailed(ptOut);
    if (checkShadow(ptOut, &tStat))
        iFound = 1;
    if (iFound && S_ISDIR(tStat.st_mode)) {
        errno = EISDIR;
        return openFailed(ptOut);
    }
    if (iFound && iKind == kOutTask && !S_ISREG(tStat.st_mode)) {
        if (openInPlace(ptOut, tStat.st_mode) != 0)
            return -1;
    } else {
        if (enterDir(ptOut) != 0)
            return openFailed(ptOut);
        planFile(ptOut, iFound ? &tStat : NULL);
    }
    return sinkBegin(ptOut) != 0 ? openFailed(ptOut) : 0;
}

int outOpen(TOutRun *ptRun, TOutFile *ptOut, const char *pszPath, int iKind, mode_t uMode)
{
    if (openOutput(ptRun, ptOut, pszPath, iKind, uMode) != 0)
        return -1;
    // Check only: the file's line waits for the files opened inside it.
    ptRun->iOpenNow++;
    return 0;
}

// ------------------------------------------------------------ close

static int closeFailed(TOutFile *ptOut, const char *pszWhat)
{
    tempDiscard(ptOut);
    sinkRelease(ptOut);
    ptOut->iResult = kOutFailed;
    reportFailure(ptOut, pszWhat);
    return -1;
}

// The bytes on disk made durable under the name: the temporary file synced,
// closed and renamed (a file written in place only closed). 0, or -1 with
// iErrno; the first failure is the one kept.
// 1 when the file holds every byte the writer gave: the writes took them
// all, and a temporary file, once synced, is that long. A system that
// reports a write it did not do whole is caught here.
static int holdsAll(const TOutFile *ptOut)
{
    const TOutCount *ptCount = &ptOut->tCount;
    struct stat tStat;
    return ptCount->uWritten == ptCount->uGiven &&
           (ptOut->bInPlace ||
            (fstat(ptOut->iFd, &tStat) == 0 && (unsigned long long)tStat.st_size == ptCount->uGiven));
}

static int completeFile(TOutFile *ptOut, int bFailed)
{
    if (!bFailed && !ptOut->bInPlace && fsync(ptOut->iFd) != 0) {
        ptOut->iErrno = errno;
        bFailed = 1;
    }
    if (!bFailed && !holdsAll(ptOut)) {
        ptOut->iErrno = EIO;
        bFailed = 1;
    }
    int iFd = ptOut->iFd;
    ptOut->iFd = -1;
    if (close(iFd) != 0 && !bFailed) {
        ptOut->iErrno = errno;
        bFailed = 1;
    }
    if (!bFailed && !ptOut->bInPlace && rename(ptOut->szTemp, ptOut->szTarget) != 0) {
        ptOut->iErrno = errno;
        bFailed = 1;
    }
    if (bFailed)
        return -1;
    if (!ptOut->bInPlace) {
        tempRenamed(ptOut);
        dirRenamed(ptOut);
    }
    return 0;
}

int outClose(TOutFile *ptOut)
{
    if (ptOut->pchBuf == NULL)
        return -1;
    sinkFlush(ptOut);
    ptOut->pchBuf = ptOut->pchPut = ptOut->pchEnd = NULL;
    ptOut->ptRun->iOpenNow--;
    if (ptOut->bOpenFailed)
        return closeFailed(ptOut, "open");
    if (checkOnly(ptOut->ptRun))
        return checkClose(ptOut);
    int bFailed = ptOut->tCount.bFailed;
    if (!bFailed && ptOut->iFd < 0) {
        // Nothing written yet: the disk is touched only for a difference.
        if (sameAsOld(ptOut)) {
            sinkRelease(ptOut);
            ptOut->iResult = kOutUnchanged;
            return 0;
        }
        if (writeDifference(ptOut) != 0) {
            if (ptOut->bOpenFailed)
                return closeFailed(ptOut, "open");
            bFailed = 1;
        }
    }
    sinkRelease(ptOut);
    if (completeFile(ptOut, bFailed) != 0)
        return closeFailed(ptOut, "write");
    ptOut->iResult = ptOut->tOld.bExisted ? kOutChanged : kOutNew;
    return 0;
}

// ------------------------------------------------------------ the run

void outBeginRun(TOutRun *ptRun)
{
    memset(ptRun, 0, sizeof(*ptRun));
    ptRun->uUser = geteuid();
    ptRun->uGroup = getegid();
    clock_gettime(CLOCK_REALTIME, &ptRun->tStart);
}

void outKeepLeftovers(TOutRun *ptRun)
{
    ptRun->bKeepLeftovers = 1;
}

int outFinishRun(TOutRun *ptRun)
{
    int iResult = dirFinishRun(ptRun);
    sinkFinishRun(ptRun);
    checkFinishRun(ptRun);
    return iResult;
}
