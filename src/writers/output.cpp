#include "writers/output.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/fixedpaths.h"
#include "writers/emit.h"

static int openFailed(TOutFile *ptOut)
{
    fprintf(stderr, "can't open %s\n", ptOut->pszShown);
    ptOut->pf = NULL;
    return -1;
}

// Creates a temporary file next to szTarget, exclusively: a name that
// exists already, a planted link included, is never opened.
static int createTemp(TOutFile *ptOut, mode_t uMode)
{
    static int iPid = 0;
    static unsigned uSerial = 0;
    if (iPid == 0)
        iPid = (int)getpid();
    for (int iTry = 0; iTry < 100; iTry++) {
        // "<target>.<pid>-<serial>.tmp"
        char szPid[24];
        char szSerial[24];
        size_t uPid = (size_t)formatDecimal(szPid, iPid);
        size_t uSerialLen = (size_t)formatDecimal(szSerial, uSerial++);
        size_t uTarget = strlen(ptOut->szTarget);
        if (uTarget + uPid + uSerialLen + 6 >= sizeof(ptOut->szTemp)) {
            errno = ENAMETOOLONG;
            return -1;
        }
        char *p = (char *)memcpy(ptOut->szTemp, ptOut->szTarget, uTarget) + uTarget;
        *p++ = '.';
        p = (char *)memcpy(p, szPid, uPid) + uPid;
        *p++ = '-';
        p = (char *)memcpy(p, szSerial, uSerialLen) + uSerialLen;
        memcpy(p, ".tmp", 5);
        int iFd = open(ptOut->szTemp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, uMode);
        if (iFd >= 0 || errno != EEXIST)
            return iFd;
    }
    return -1;
}

static FILE *attachStream(TOutFile *ptOut, int iFd)
{
    ptOut->pf = fdopen(iFd, "w");
    if (ptOut->pf == NULL) {
        close(iFd);
        if (!ptOut->bInPlace)
            unlink(ptOut->szTemp);
        openFailed(ptOut);
        return NULL;
    }
    setvbuf(ptOut->pf, ptOut->achBuf, _IOFBF, sizeof(ptOut->achBuf));
    return ptOut->pf;
}

static int setTarget(TOutFile *ptOut, const char *pszHost)
{
    size_t uLen = strlen(pszHost);
    if (uLen >= sizeof(ptOut->szTarget))
        return -1;
    memcpy(ptOut->szTarget, pszHost, uLen + 1);
    return 0;
}

FILE *outOpen(TOutFile *ptOut, const char *pszPath, int iMode)
{
    ptOut->pf = NULL;
    ptOut->pszShown = pszPath;
    ptOut->bInPlace = 0;
    ptOut->szTemp[0] = '\0';
    if (setTarget(ptOut, hostPath(pszPath)) != 0) {
        openFailed(ptOut);
        return NULL;
    }

    struct stat tStat;
    int bExists = lstat(ptOut->szTarget, &tStat) == 0;
    if (bExists && S_ISLNK(tStat.st_mode) && iMode == kOutTaskMode) {
        // A task file reached through a link: the link stays, its target is replaced.
        if (stat(ptOut->szTarget, &tStat) != 0) {
            bExists = 0;  // a dangling link is replaced by the new file
        } else if (S_ISREG(tStat.st_mode)) {
            char szReal[PATH_MAX];
            if (realpath(ptOut->szTarget, szReal) == NULL || setTarget(ptOut, szReal) != 0) {
                openFailed(ptOut);
                return NULL;
            }
        }
    }
    if (bExists && S_ISDIR(tStat.st_mode)) {
        errno = EISDIR;
        openFailed(ptOut);
        return NULL;
    }
    if (bExists && iMode == kOutTaskMode && !S_ISREG(tStat.st_mode) && !S_ISLNK(tStat.st_mode)) {
        // A FIFO or a device given as the task file is written directly.
        int iFd = open(ptOut->szTarget, O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
        if (iFd < 0) {
            openFailed(ptOut);
            return NULL;
        }
        ptOut->bInPlace = 1;
        return attachStream(ptOut, iFd);
    }

    mode_t uMode;
    int bChmod = 1;
    if (iMode != kOutTaskMode) {
        uMode = (mode_t)iMode;
    } else if (bExists && S_ISREG(tStat.st_mode)) {
        uMode = tStat.st_mode & 07777;
    } else {
        uMode = 0666;  // a new task file follows the umask, as any new file does
        bChmod = 0;
    }
    // Created no wider than its final bits; fchmod then sets them exactly,
    // before the first byte is written.
    int iFd = createTemp(ptOut, uMode & 0777);
    if (iFd < 0) {
        openFailed(ptOut);
        return NULL;
    }
    if (bChmod && fchmod(iFd, uMode) != 0) {
        close(iFd);
        unlink(ptOut->szTemp);
        openFailed(ptOut);
        return NULL;
    }
    return attachStream(ptOut, iFd);
}

int outClose(TOutFile *ptOut)
{
    FILE *pf = ptOut->pf;
    if (pf == NULL)
        return -1;
    ptOut->pf = NULL;
    int bFailed = fflush(pf) != 0 || ferror(pf);
    if (!bFailed && !ptOut->bInPlace && fsync(fileno(pf)) != 0)
        bFailed = 1;
    if (fclose(pf) != 0)
        bFailed = 1;
    if (!bFailed && !ptOut->bInPlace && rename(ptOut->szTemp, ptOut->szTarget) != 0)
        bFailed = 1;
    if (bFailed) {
        if (!ptOut->bInPlace)
            unlink(ptOut->szTemp);
        fprintf(stderr, "can't write %s\n", ptOut->pszShown);
        return -1;
    }
    return 0;
}
