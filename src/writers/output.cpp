// Open and close: what stands at the name decides how the new file is made;
// the content decides whether it is made at all.
#include "writers/output.h"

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
#include "writers/output_internal.h"

static int s_iFailures;

int outFailures(void)
{
    return s_iFailures;
}

void reportFailure(const TOutFile *ptOut, const char *pszWhat)
{
    s_iFailures++;
    fprintf(stderr, "can't %s %s\n", pszWhat, ptOut->pszShown);
    diagReport(ptOut->pszShown, "cannot be written: %s", strerror(ptOut->iErrno));
}

// ------------------------------------------------------------ open

static FILE *openFailed(TOutFile *ptOut)
{
    ptOut->iErrno = errno;
    tempDiscard(ptOut);
    releaseSlot(ptOut);
    reportFailure(ptOut, "open");
    if (checkOnly())
        checkReport(ptOut);
    ptOut->pf = NULL;
    return NULL;
}

static void resetOut(TOutFile *ptOut, const char *pszPath, int iKind, mode_t uMode)
{
    memset(ptOut, 0, offsetof(TOutFile, szTemp));
    ptOut->szTemp[0] = '\0';
    ptOut->pszShown = pszPath;
    ptOut->iKind = iKind;
    ptOut->iFd = -1;
    ptOut->iPending = -1;
    ptOut->iDir = -1;
    ptOut->iResult = kOutFailed;
    ptOut->tOld.iFd = -1;
    ptOut->tOld.iShadow = -1;
    ptOut->tNew.uMode = uMode;
    ptOut->tRender.iSlot = -1;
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
// stays open for comparing: an unchanged file costs an open, an fstat, one
// read and a close. A link, or a name that cannot be opened, is looked at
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
static FILE *openInPlace(TOutFile *ptOut, mode_t uMode)
{
    if (checkOnly()) {
        if (checkInPlace(ptOut, uMode) != 0)
            return openFailed(ptOut);
    } else {
        ptOut->iFd = open(ptOut->szTarget, O_WRONLY | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (ptOut->iFd < 0 || fcntl(ptOut->iFd, F_SETFL, 0) != 0)
            return openFailed(ptOut);
    }
    ptOut->bInPlace = 1;
    ptOut->tOld.bExisted = 1;
    return attachStream(ptOut) != NULL ? ptOut->pf : openFailed(ptOut);
}

// The directory is entered; a real run's leftovers beside the name go at
// the end of the run. 0, or -1 with errno.
static int enterDir(TOutFile *ptOut)
{
    int iDir = dirEnter(ptOut);
    if (iDir < 0)
        return -1;
    ptOut->iDir = iDir;
    if (!checkOnly())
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
        ptOld->bCompare = bRegular && hasScriptBits(ptStat, ptNew->uMode);
    } else if (bRegular) {
        ptNew->uMode = ptStat->st_mode & 07777;
        ptOld->bCompare = 1;
        // Whoever may give files away keeps the old owner for the readers.
        ptNew->bChown = runningUser() == 0;
    } else {
        ptNew->bChmod = 0;  // a new task file follows the umask, as any new file does
    }
    // A regular file that could not be opened cannot be compared; in a
    // check-only run a shadow stands for the file on disk. The old file
    // stays open until the close either way.
    if (ptOld->iShadow < 0 && ptOld->iFd < 0)
        ptOld->bCompare = 0;
    ptOut->tCompare.bDiffers = !ptOld->bCompare;
}

// The stream: into a render buffer, or with none free compared as it
// comes, as a file past the budget is.
static FILE *openStream(TOutFile *ptOut)
{
    int iRender = renderBegin(ptOut);
    if (iRender > 0 || (iRender == 0 && attachStream(ptOut) != NULL))
        return ptOut->pf;
    return openFailed(ptOut);
}

static FILE *openOutput(TOutFile *ptOut, const char *pszPath, int iKind, mode_t uMode)
{
    resetOut(ptOut, pszPath, iKind, uMode);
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
    if (iFound && iKind == kOutTask && !S_ISREG(tStat.st_mode))
        return openInPlace(ptOut, tStat.st_mode);
    if (enterDir(ptOut) != 0)
        return openFailed(ptOut);
    planFile(ptOut, iFound ? &tStat : NULL);
    return openStream(ptOut);
}

FILE *outOpen(TOutFile *ptOut, const char *pszPath, int iKind, mode_t uMode)
{
    FILE *pf = openOutput(ptOut, pszPath, iKind, uMode);
    if (pf != NULL && checkOnly())
        checkOpened();
    return pf;
}

// ------------------------------------------------------------ close

static int closeFailed(TOutFile *ptOut, const char *pszWhat)
{
    tempDiscard(ptOut);
    releaseSlot(ptOut);
    ptOut->iResult = kOutFailed;
    reportFailure(ptOut, pszWhat);
    return -1;
}

// The bytes on disk made durable under the name: the temporary file synced,
// closed and renamed (a file written in place only closed). 0, or -1 with
// iErrno; the first failure is the one kept.
static int completeFile(TOutFile *ptOut, int bFailed)
{
    if (!bFailed && !ptOut->bInPlace && fsync(ptOut->iFd) != 0) {
        ptOut->iErrno = errno;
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
        dirRenamed(ptOut->iDir);
    }
    return 0;
}

int outClose(TOutFile *ptOut)
{
    FILE *pf = ptOut->pf;
    if (pf == NULL)
        return -1;
    ptOut->pf = NULL;
    ptOut->tRender.bClosing = 1;
    int bFailed = fflush(pf) != 0 || ferror_unlocked(pf);
    fclose(pf);
    if (ptOut->bOpenFailed)
        return closeFailed(ptOut, "open");
    if (checkOnly())
        return checkClose(ptOut);
    if (!bFailed && ptOut->iFd < 0) {
        // Nothing written yet: the disk is touched only for a difference.
        if (sameAsOld(ptOut)) {
            releaseSlot(ptOut);
            ptOut->iResult = kOutUnchanged;
            return 0;
        }
        if (writeDifference(ptOut) != 0) {
            if (ptOut->bOpenFailed)
                return closeFailed(ptOut, "open");
            bFailed = 1;
        }
    }
    releaseSlot(ptOut);
    if (completeFile(ptOut, bFailed) != 0)
        return closeFailed(ptOut, "write");
    ptOut->iResult = ptOut->tOld.bExisted ? kOutChanged : kOutNew;
    return 0;
}

int outFinishRun(void)
{
    int iResult = dirFinishRun();
    renderFinishRun();
    checkFinishRun();
    return iResult;
}
