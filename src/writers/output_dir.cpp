// The directories a run writes into: each opened once, checked for writing,
// swept of what earlier runs left beside the names written, and synced once
// at the end of the run when it got a new name.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "writers/output_internal.h"

enum {
    kOutDirMax = 8,        // directories remembered for the run
    kOutStaleMax = 1024,   // leftover temporary files remembered per directory
};

struct TOutDir {
    char szPath[kOutPathMax];
    DIR *ptDir;       // kept open for the sync at the end of the run
    int bRenamed;     // a new name was put in the directory
    char *pchStale;   // leftover temporary files: a live flag byte, the name, a zero
    size_t uStaleLen;
    int iStale;
};

static TOutDir s_atDirs[kOutDirMax];
static int s_iDirs;

// The name's last component: what follows its last slash.
static const char *baseName(const char *pszPath)
{
    const char *pszBase = pszPath;
    for (const char *p = pszPath; *p != '\0'; p++)
        if (*p == '/')
            pszBase = p + 1;
    return pszBase;
}

// The name's directory part; "." for a name in the working directory.
static void copyDir(char *pszDest, const char *pszPath)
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

static void rememberStale(TOutDir *ptDir, const char *pszName)
{
    size_t uName = strlen(pszName);
    if (ptDir->iStale >= kOutStaleMax)
        return;
    char *pch = (char *)realloc(ptDir->pchStale, ptDir->uStaleLen + uName + 2);
    if (pch == NULL)
        return;
    ptDir->pchStale = pch;
    pch[ptDir->uStaleLen] = 1;
    memcpy(pch + ptDir->uStaleLen + 1, pszName, uName + 1);
    ptDir->uStaleLen += uName + 2;
    ptDir->iStale++;
}

int dirEnter(const char *pszTarget)
{
    char szDir[kOutPathMax];
    copyDir(szDir, pszTarget);
    for (int i = 0; i < s_iDirs; i++)
        if (strcmp(s_atDirs[i].szPath, szDir) == 0)
            return i;
    DIR *ptOpen = opendir(szDir);
    if (ptOpen == NULL) {
        // Writable but not readable: written to, neither searched nor remembered.
        return errno == EACCES && faccessat(AT_FDCWD, szDir, W_OK | X_OK, AT_EACCESS) == 0 ? -1 : -2;
    }
    if (faccessat(dirfd(ptOpen), ".", W_OK | X_OK, AT_EACCESS) != 0) {
        int iErr = errno;
        closedir(ptOpen);
        errno = iErr;
        return -2;
    }
    if (s_iDirs == kOutDirMax) {
        closedir(ptOpen);
        return -1;
    }
    TOutDir *ptDir = &s_atDirs[s_iDirs];
    memset(ptDir, 0, sizeof(*ptDir));
    memcpy(ptDir->szPath, szDir, strlen(szDir) + 1);
    ptDir->ptDir = ptOpen;
    for (struct dirent *ptEnt = readdir(ptOpen); ptEnt != NULL; ptEnt = readdir(ptOpen))
        if (tempBaseLength(ptEnt->d_name) != 0)
            rememberStale(ptDir, ptEnt->d_name);
    return s_iDirs++;
}

void dirSweep(int iDir, const char *pszTarget)
{
    if (iDir < 0)
        return;
    TOutDir *ptDir = &s_atDirs[iDir];
    const char *pszBase = baseName(pszTarget);
    size_t uBase = strlen(pszBase);
    for (size_t u = 0; u < ptDir->uStaleLen;) {
        char *pszName = ptDir->pchStale + u + 1;
        size_t uName = strlen(pszName);
        if (ptDir->pchStale[u] && tempBaseLength(pszName) == uBase && memcmp(pszName, pszBase, uBase) == 0) {
            unlinkat(dirfd(ptDir->ptDir), pszName, 0);
            ptDir->pchStale[u] = 0;
        }
        u += uName + 2;
    }
}

static int syncDir(const char *pszDir)
{
    int iFd = open(pszDir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (iFd < 0)
        return -1;
    int iResult = fsync(iFd);
    close(iFd);
    return iResult;
}

void dirRenamed(int iDir, const char *pszTarget)
{
    if (iDir >= 0) {
        s_atDirs[iDir].bRenamed = 1;
        return;
    }
    // Not remembered for the end of the run: synced now.
    char szDir[kOutPathMax];
    copyDir(szDir, pszTarget);
    syncDir(szDir);
}

int dirFinishRun(void)
{
    int iResult = 0;
    for (int i = 0; i < s_iDirs; i++) {
        TOutDir *ptDir = &s_atDirs[i];
        if (ptDir->bRenamed && fsync(dirfd(ptDir->ptDir)) != 0)
            iResult = -1;
        closedir(ptDir->ptDir);
        free(ptDir->pchStale);
        memset(ptDir, 0, sizeof(*ptDir));
    }
    s_iDirs = 0;
    return iResult;
}
