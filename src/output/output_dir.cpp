// The directories a run writes into: each opened once and checked for
// writing at its first use, synced once at the end of the run when it got a
// new name, then swept of what ended runs left beside the names written.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

#include "base/diag.h"
#include "base/fixedpaths.h"
#include "output/output_internal.h"

// The run's table holds kOutDirMax directories: it writes into five at most
// (the task directory, /tmp, and the directory of each of the three default
// task files reached through a link; with -o, that file's and its target's).
enum { kOutNameBuckets = 4096 };  // chains of the names written in a directory

struct TOutDir {
    char szPath[kOutPathMax];   // as the system is given it
    char szShown[kOutPathMax];  // as messages show it
    DIR *ptDir;        // kept open for the sync and the sweep; null when it may not be read
    int bRenamed;      // a new name was put in the directory
    // The names written in it, for the sweep: each the offset of the next
    // one of its chain + 1 (0 ends it), the name and a zero; the chains by
    // hash start at auHead (0 for an empty one).
    char *pchNames;
    size_t uNamesLen;
    size_t uNamesCap;  // grown by halves: a run may write thousands of names
    uint32_t auHead[kOutNameBuckets];
};

// By hand: strrchr would be the run's only call of it, a symbol lookup more.
const char *baseName(const char *pszPath)
{
    const char *pszSlash = strrchr(pszPath, '/');
    return pszSlash != NULL ? pszSlash + 1 : pszPath;
}

void dirPart(char *pszDest, const char *pszPath)
{
    size_t uLen = (size_t)(baseName(pszPath) - pszPath);
    if (uLen > 1)
        uLen--;
    if (uLen == 0) {
        memcpy(pszDest, ".", 2);
        return;
    }
    memcpy(pszDest, pszPath, uLen);
    pszDest[uLen] = '\0';
}

// The directory of the file as messages show it: the device's name for it,
// or for a task file reached through a link the directory of the file
// replaced, as the link's target names it.
static void shownDir(char *pszDest, const TOutFile *ptOut)
{
    const char *psz = ptOut->pszShown;
    dirPart(pszDest, strcmp(hostPath(psz), ptOut->szTarget) == 0 ? psz : ptOut->szTarget);
}

static void syncFailed(const char *pszShown, int iErr)
{
    const char *pszReason = strerror(iErr);
    fprintf(stderr, "can't sync %s: %s\n", pszShown, pszReason);
    diagReport(pszShown, "cannot be synced: %s", pszReason);
}

// ------------------------------------------------------------ the table

int dirEnter(const TOutFile *ptOut)
{
    char szDir[kOutPathMax];
    dirPart(szDir, ptOut->szTarget);
    TOutRun *ptRun = ptOut->ptRun;
    for (int i = 0; i < ptRun->iDirs; i++)
        if (strcmp(ptRun->aptDirs[i]->szPath, szDir) == 0)
            return i;
    // Writable but not readable: written to, neither synced nor searched.
    DIR *ptOpen = opendir(szDir);
    if (ptOpen == NULL && errno != EACCES)
        return -1;
    TOutDir *ptDir = NULL;
    int iErr = faccessat(AT_FDCWD, szDir, W_OK | X_OK, AT_EACCESS) != 0 ? errno
               : ptRun->iDirs == kOutDirMax                              ? EMFILE
               : (ptDir = (TOutDir *)calloc(1, sizeof(TOutDir))) == NULL ? ENOMEM
                                                                         : 0;
    if (iErr != 0) {
        if (ptOpen != NULL)
            closedir(ptOpen);
        errno = iErr;
        return -1;
    }
    memcpy(ptDir->szPath, szDir, strlen(szDir) + 1);
    shownDir(ptDir->szShown, ptOut);
    ptDir->ptDir = ptOpen;
    ptRun->aptDirs[ptRun->iDirs] = ptDir;
    return ptRun->iDirs++;
}

void dirRenamed(const TOutFile *ptOut)
{
    ptOut->ptRun->aptDirs[ptOut->iDir]->bRenamed = 1;
}

// ------------------------------------------------------------ names written

// Names are chosen by the configuration (an event's number) and by any user
// (a file in /tmp): the chains come from the run's random point, so that
// no one can make the names fall into one.
static uint32_t hashName(TOutRun *ptRun, const char *pch, size_t uLen)
{
    return (uint32_t)(digestAdd(ptRun, 0, pch, uLen) % kOutNameBuckets);
}

// The name written at offset uAt - 1 and the offset + 1 of the next one of its chain.
static const char *nameAt(const TOutDir *ptDir, uint32_t uAt, uint32_t *puNext)
{
    const char *pch = ptDir->pchNames + uAt - 1;
    memcpy(puNext, pch, sizeof(*puNext));
    return pch + sizeof(*puNext);
}

// 1 when the uLen bytes at pch are a name written in the directory.
static int nameWritten(TOutRun *ptRun, const TOutDir *ptDir, const char *pch, size_t uLen)
{
    uint32_t uNext;
    for (uint32_t uAt = ptDir->auHead[hashName(ptRun, pch, uLen)]; uAt != 0; uAt = uNext) {
        const char *psz = nameAt(ptDir, uAt, &uNext);
        if (strlen(psz) == uLen && memcmp(psz, pch, uLen) == 0)
            return 1;
    }
    return 0;
}

// Without memory a name is not remembered: what is left beside it stays. A
// name written twice (the -o file) stands twice in its chain.
void dirNoteName(int iDir, const TOutFile *ptOut)
{
    TOutDir *ptDir = ptOut->ptRun->aptDirs[iDir];
    const char *pszName = baseName(ptOut->szTarget);
    size_t uLen = strlen(pszName);
    size_t uNode = sizeof(uint32_t) + uLen + 1;
    char *pch = ptDir->pchNames;
    if (ptDir->uNamesLen + uNode > ptDir->uNamesCap) {
        size_t uCap = ptDir->uNamesCap + ptDir->uNamesCap / 2 + uNode + 1024;
        if ((pch = (char *)realloc(pch, uCap)) == NULL)
            return;
        ptDir->pchNames = pch;
        ptDir->uNamesCap = uCap;
    }
    uint32_t *puHead = &ptDir->auHead[hashName(ptOut->ptRun, pszName, uLen)];
    memcpy(pch + ptDir->uNamesLen, puHead, sizeof(*puHead));
    memcpy(pch + ptDir->uNamesLen + sizeof(*puHead), pszName, uLen + 1);
    *puHead = (uint32_t)ptDir->uNamesLen + 1;
    ptDir->uNamesLen += uNode;
}

// ------------------------------------------------------------ the end of the run

// Removes the temporary files that ended runs left beside the names written:
// of this program's naming, regular files or links, the running user's.
// Each name is matched as it is listed.
static void sweep(TOutRun *ptRun, TOutDir *ptDir)
{
    DIR *ptList = ptDir->ptDir;
    for (struct dirent *ptEnt = readdir(ptList); ptEnt != NULL; ptEnt = readdir(ptList)) {
        const char *pszName = ptEnt->d_name;
        size_t uBase = tempBaseLength(pszName);
        if (uBase == 0 || !nameWritten(ptRun, ptDir, pszName, uBase))
            continue;
        struct stat tStat;
        if (fstatat(dirfd(ptList), pszName, &tStat, AT_SYMLINK_NOFOLLOW) != 0 ||
            !(S_ISREG(tStat.st_mode) || S_ISLNK(tStat.st_mode)) || tStat.st_uid != ptRun->uUser)
            continue;
        if (ptRun->bKeepLeftovers) {
            diagReport(ptDir->szShown, "%s not removed: the run goes on without the lock", pszName);
            continue;
        }
        // A run that went on without the lock may be writing it still: a
        // file written since this run began, or one its run holds locked (as
        // long as it is open), stays.
        const struct timespec *ptStart = &ptRun->tStart;
        if (tStat.st_mtim.tv_sec > ptStart->tv_sec ||
            (tStat.st_mtim.tv_sec == ptStart->tv_sec && tStat.st_mtim.tv_nsec >= ptStart->tv_nsec))
            continue;
        int iFd = S_ISREG(tStat.st_mode)
                      ? openat(dirfd(ptList), pszName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)
                      : -1;
        if (iFd < 0 ? !S_ISLNK(tStat.st_mode) : flock(iFd, LOCK_EX | LOCK_NB) != 0) {
            if (iFd >= 0)
                close(iFd);
            continue;
        }
        unlinkat(dirfd(ptList), pszName, 0);
        if (iFd >= 0)
            close(iFd);
    }
}

int dirFinishRun(TOutRun *ptRun)
{
    int iResult = 0;
    for (int i = 0; i < ptRun->iDirs; i++) {
        TOutDir *ptDir = ptRun->aptDirs[i];
        DIR *ptOpen = ptDir->ptDir;
        if (ptDir->bRenamed && (ptOpen == NULL || (!checkOnly(ptRun) && fsync(dirfd(ptOpen)) != 0))) {
            syncFailed(ptDir->szShown, ptOpen == NULL ? EACCES : errno);
            iResult = -1;
        }
        if (ptOpen != NULL) {
            // A check-only run names nothing to sweep.
            if (ptDir->uNamesLen != 0)
                sweep(ptRun, ptDir);
            closedir(ptOpen);
        }
        free(ptDir->pchNames);
        free(ptDir);
        ptRun->aptDirs[i] = NULL;
    }
    ptRun->iDirs = 0;
    ptRun->bKeepLeftovers = 0;
    return iResult;
}
