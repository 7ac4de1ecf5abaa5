#include "writers/output.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "base/diag.h"
#include "base/fixedpaths.h"
#include "base/textval.h"

enum {
    // Bytes a file may take in memory before it is written as it comes:
    // the first file open at a time gets the large budget, one opened while
    // it is open (a trigger script inside pre_media) the small one.
    kOutRenderBudget = 8 << 20,
    kOutNestedBudget = 256 << 10,
    kOutRenderSlots = 2,
    kOutCompareChunk = 256 << 10,
    kOutPendingMax = 8,    // temporary files that may exist at one time
    kOutDirMax = 8,        // directories remembered for the run
    kOutStaleMax = 1024,   // leftover temporary files remembered per directory
    kOutRandomChars = 12,
    kOutRandomPool = 1020,
    kOutTempTries = 100,
};

static const char kszTempSuffix[] = ".tmp";
static const char kszRandomAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// ------------------------------------------------------------ signals

// The temporary files that exist now; the signal handler removes them.
static const char *volatile s_apszPending[kOutPendingMax];

static void onEndingSignal(int iSig)
{
    for (int i = 0; i < kOutPendingMax; i++) {
        const char *psz = s_apszPending[i];
        if (psz != NULL)
            unlinkat(AT_FDCWD, psz, 0);
    }
    // The handler was reset on entry and the signal is not blocked: this ends the run.
    raise(iSig);
}

void outPrepareRun(void)
{
    struct sigaction tAct;
    memset(&tAct, 0, sizeof(tAct));  // no flags, and an empty mask
    tAct.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &tAct, NULL);
    tAct.sa_handler = onEndingSignal;
    tAct.sa_flags = SA_RESETHAND | SA_NODEFER;
    static const int kaiEnding[] = {SIGTERM, SIGINT, SIGHUP};
    for (int iSig : kaiEnding) {
        struct sigaction tOld;
        // A signal ignored by whoever started the run stays ignored.
        if (sigaction(iSig, NULL, &tOld) == 0 && tOld.sa_handler == SIG_IGN)
            continue;
        sigaction(iSig, &tAct, NULL);
    }
}

static void armPending(TOutFile *ptOut)
{
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (ptOut->iPending >= 0) {
        s_apszPending[ptOut->iPending] = ptOut->szTemp;
    } else {
        for (int i = 0; i < kOutPendingMax; i++)
            if (s_apszPending[i] == NULL) {
                ptOut->iPending = i;
                s_apszPending[i] = ptOut->szTemp;
                break;
            }
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

static void disarmPending(TOutFile *ptOut)
{
    if (ptOut->iPending < 0)
        return;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    s_apszPending[ptOut->iPending] = NULL;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

// ------------------------------------------------------------ directories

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

// The length of the name's directory part; 0 for a name in the working directory.
static size_t dirLength(const char *pszPath)
{
    size_t uDir = (size_t)(baseName(pszPath) - pszPath);
    return uDir <= 1 ? uDir : uDir - 1;
}

static void copyDir(char *pszDest, const char *pszPath, size_t uLen)
{
    if (uLen == 0) {
        memcpy(pszDest, ".", 2);
        return;
    }
    memcpy(pszDest, pszPath, uLen);
    pszDest[uLen] = '\0';
}

// Names this program gives its temporary files, today's and earlier
// versions': "<name>." then kOutRandomChars of the alphabet, or "<pid>-<n>",
// then ".tmp". Returns the length of <name>, or 0.
static size_t tempBaseLength(const char *pszName)
{
    size_t uLen = strlen(pszName);
    size_t uSuffix = sizeof(kszTempSuffix) - 1;
    if (uLen <= uSuffix || memcmp(pszName + uLen - uSuffix, kszTempSuffix, uSuffix) != 0)
        return 0;
    size_t uEnd = uLen - uSuffix;
    if (uEnd >= kOutRandomChars + 2 && pszName[uEnd - kOutRandomChars - 1] == '.') {
        size_t u = uEnd - kOutRandomChars;
        while (u < uEnd && pszName[u] != '\0' && strchr(kszRandomAlphabet, pszName[u]) != NULL)
            u++;
        if (u == uEnd)
            return uEnd - kOutRandomChars - 1;
    }
    size_t u = uEnd;
    for (int iPart = 0; iPart < 2; iPart++) {
        size_t uDigitsEnd = u;
        while (u > 0 && pszName[u - 1] >= '0' && pszName[u - 1] <= '9')
            u--;
        if (u == uDigitsEnd || u < 2 || pszName[u - 1] != (iPart == 0 ? '-' : '.'))
            return 0;
        u--;
    }
    return u;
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

// The directory of pszPath in the run's table, opened, checked for writing
// and searched for leftover temporary files at its first use. Returns the
// entry, -1 when the table is full, or -2 with errno when the directory
// cannot be written.
static int findDir(const char *pszPath)
{
    size_t uLen = dirLength(pszPath);
    char szDir[kOutPathMax];
    copyDir(szDir, pszPath, uLen);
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

// Removes what an earlier run left beside the name pszBase.
static void removeStale(TOutDir *ptDir, const char *pszBase)
{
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

// ------------------------------------------------------------ memory

struct TOutSlot {
    char *pchBuf;
    int bTaken;
};

static TOutSlot s_atSlots[kOutRenderSlots];
static char *s_pchCompare;

// The user the run's scripts belong to: the one that runs it.
static uid_t runningUser(void)
{
    static uid_t uUid = (uid_t)-1;
    if (uUid == (uid_t)-1)
        uUid = geteuid();
    return uUid;
}

// A script is kept only with exactly its bits and owned by the running user.
static int hasScriptBits(const struct stat *ptStat, int iMode)
{
    return (ptStat->st_mode & 07777) == (mode_t)iMode && ptStat->st_uid == runningUser();
}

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

static void releaseSlot(TOutFile *ptOut)
{
    if (ptOut->iSlot >= 0)
        s_atSlots[ptOut->iSlot].bTaken = 0;
    ptOut->iSlot = -1;
}

// ------------------------------------------------------------ check only

// What a file of this run would have left at a name: a later file of the
// run at the same name is compared with it, not with the disk.
struct TOutShadow {
    char *pszTarget;
    char *pchData;   // null when the content went past the render budget
    size_t uLen;
    mode_t uMode;
    uid_t uUid;
    gid_t uGid;
};

static FILE *s_pfCheck;        // the report of a check-only run, null in a real run
static int s_iFailures;
static int s_iOpenNow;         // check only: outputs open at this moment
static char *s_pchQueued;      // lines of files completed inside another one
static size_t s_uQueued;
static TOutShadow *s_atShadows;
static int s_iShadows;

void outSetCheckOnly(FILE *pfReport)
{
    s_pfCheck = pfReport;
}

int outFailures(void)
{
    return s_iFailures;
}

// A file's line. A file completed while another is open (a trigger script
// inside /tmp/pre_media) waits for that one's line: lines follow the opens.
static void reportLine(const TOutFile *ptOut)
{
    const char *pszReason = ptOut->iResult == kOutFailed ? strerror(ptOut->iErrno) : "";
    // In the order of the results.
    const char *pszResult = wordAt("cannot be written: \0new\0changed\0unchanged\0", ptOut->iResult);
    if (s_iOpenNow > 0) {
        size_t uLen = strlen(ptOut->pszShown) + strlen(pszResult) + strlen(pszReason) + 4;
        char *pch = (char *)realloc(s_pchQueued, s_uQueued + uLen);
        if (pch == NULL)
            return;
        s_pchQueued = pch;
        s_uQueued += (size_t)snprintf(pch + s_uQueued, uLen, "%s: %s%s\n", ptOut->pszShown, pszResult, pszReason);
        return;
    }
    fprintf(s_pfCheck, "%s: %s%s\n", ptOut->pszShown, pszResult, pszReason);
    if (s_uQueued > 0)
        fwrite_unlocked(s_pchQueued, 1, s_uQueued, s_pfCheck);
    free(s_pchQueued);
    s_pchQueued = NULL;
    s_uQueued = 0;
}

static int findShadow(const char *pszTarget)
{
    for (int i = 0; i < s_iShadows; i++)
        if (strcmp(s_atShadows[i].pszTarget, pszTarget) == 0)
            return i;
    return -1;
}

// Remembers what the real run would have left at the name.
static void rememberShadow(const TOutFile *ptOut)
{
    int i = ptOut->iShadow;
    if (i < 0) {
        TOutShadow *pt = (TOutShadow *)realloc(s_atShadows, (size_t)(s_iShadows + 1) * sizeof(TOutShadow));
        if (pt == NULL)
            return;
        s_atShadows = pt;
        i = s_iShadows;
        size_t uSize = strlen(ptOut->szTarget) + 1;
        pt[i].pszTarget = (char *)malloc(uSize);
        if (pt[i].pszTarget != NULL)
            memcpy(pt[i].pszTarget, ptOut->szTarget, uSize);
        pt[i].pchData = NULL;
        if (pt[i].pszTarget == NULL)
            return;
        s_iShadows++;
    }
    TOutShadow *ptShadow = &s_atShadows[i];
    free(ptShadow->pchData);
    ptShadow->pchData = NULL;
    ptShadow->uLen = ptOut->bStreaming ? (size_t)ptOut->llCompared : ptOut->uRendered;
    if (!ptOut->bStreaming && (ptShadow->pchData = (char *)malloc(ptOut->uRendered + 1)) != NULL)
        memcpy(ptShadow->pchData, ptOut->pchRendered, ptOut->uRendered);
    // A new task file's bits come from the umask: they decide nothing later.
    ptShadow->uMode = ptOut->uMode;
    ptShadow->uUid = ptOut->bChown ? ptOut->uOldUid : runningUser();
    ptShadow->uGid = ptOut->bChown ? ptOut->uOldGid : getegid();
}

// ------------------------------------------------------------ temporary files

static unsigned char s_auRandom[kOutRandomPool];
static size_t s_uRandomLeft;

static int randomChars(char *pchDest)
{
    if (s_uRandomLeft < kOutRandomChars) {
        // Never waits for the kernel's pool at an early boot: /dev/urandom then.
        ssize_t iGot = getrandom(s_auRandom, sizeof(s_auRandom), GRND_NONBLOCK);
        if (iGot != (ssize_t)sizeof(s_auRandom)) {
            int iFd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
            iGot = iFd < 0 ? -1 : read(iFd, s_auRandom, sizeof(s_auRandom));
            if (iFd >= 0)
                close(iFd);
            if (iGot != (ssize_t)sizeof(s_auRandom))
                return -1;
        }
        s_uRandomLeft = sizeof(s_auRandom);
    }
    for (int i = 0; i < kOutRandomChars; i++)
        pchDest[i] = kszRandomAlphabet[s_auRandom[--s_uRandomLeft] & 63];
    return 0;
}

// Creates "<target>.<random>.tmp" exclusively: a name that exists already,
// a planted link included, is never opened; another random name is tried.
static int createTemp(TOutFile *ptOut)
{
    size_t uTarget = strlen(ptOut->szTarget);
    if (uTarget + kOutRandomChars + sizeof(kszTempSuffix) + 1 > sizeof(ptOut->szTemp)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    for (int iTry = 0; iTry < kOutTempTries; iTry++) {
        disarmPending(ptOut);
        char *p = (char *)memcpy(ptOut->szTemp, ptOut->szTarget, uTarget) + uTarget;
        *p++ = '.';
        if (randomChars(p) != 0)
            return -1;
        memcpy(p + kOutRandomChars, kszTempSuffix, sizeof(kszTempSuffix));
        // Marked before it exists: a signal right after the open finds it.
        armPending(ptOut);
        int iFd = open(ptOut->szTemp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, ptOut->uMode & 0777);
        if (iFd >= 0)
            return iFd;
        if (errno != EEXIST)
            break;
    }
    int iErr = errno;
    disarmPending(ptOut);
    ptOut->szTemp[0] = '\0';
    errno = iErr;
    return -1;
}

// Closes and removes the temporary file, if there is one; errno is kept.
static void discardTemp(TOutFile *ptOut)
{
    int iErr = errno;
    if (ptOut->iFd >= 0)
        close(ptOut->iFd);
    ptOut->iFd = -1;
    if (ptOut->szTemp[0] != '\0') {
        unlinkat(AT_FDCWD, ptOut->szTemp, 0);
        disarmPending(ptOut);
        ptOut->szTemp[0] = '\0';
    }
    errno = iErr;
}

// Creates the temporary file with its final owner, then its final bits
// (fchown clears set-id bits, so fchmod comes second), before any byte.
static int beginFile(TOutFile *ptOut)
{
    ptOut->iFd = createTemp(ptOut);
    if (ptOut->iFd < 0)
        goto failed;
    if ((ptOut->bChown && fchown(ptOut->iFd, ptOut->uOldUid, ptOut->uOldGid) != 0) ||
        (ptOut->bChmod && fchmod(ptOut->iFd, ptOut->uMode) != 0)) {
        discardTemp(ptOut);
        goto failed;
    }
    return 0;
failed:
    ptOut->iErrno = errno;
    ptOut->bOpenFailed = 1;
    return -1;
}

static int writeAll(int iFd, const char *pch, size_t uLen)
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

static void compareAsItComes(TOutFile *ptOut, const char *pch, size_t uLen);

// The stream's bytes: kept in memory until outClose, except what goes past
// the render budget, which is written as it comes.
static ssize_t streamWrite(void *pvOut, const char *pch, size_t uLen)
{
    TOutFile *ptOut = (TOutFile *)pvOut;
    if (ptOut->bOpenFailed)
        return 0;
    if (ptOut->iFd < 0) {
        if (ptOut->bClosing && !ptOut->bStreaming) {
            ptOut->pchRendered = pch;
            ptOut->uRendered = uLen;
            return (ssize_t)uLen;
        }
        if (s_pfCheck != NULL) {
            compareAsItComes(ptOut, pch, uLen);
            return (ssize_t)uLen;
        }
        if (beginFile(ptOut) != 0)
            return 0;
    }
    if (writeAll(ptOut->iFd, pch, uLen) != 0) {
        ptOut->iErrno = errno;
        return 0;
    }
    return (ssize_t)uLen;
}

static FILE *attachStream(TOutFile *ptOut, char *pchBuf, size_t uBuf)
{
    cookie_io_functions_t tIo = {NULL, streamWrite, NULL, NULL};
    ptOut->pf = fopencookie(ptOut, "w", tIo);
    if (ptOut->pf != NULL)
        setvbuf(ptOut->pf, pchBuf, _IOFBF, uBuf);
    return ptOut->pf;
}

// ------------------------------------------------------------ open and close

static FILE *openFailed(TOutFile *ptOut)
{
    ptOut->iErrno = errno;
    fprintf(stderr, "can't open %s\n", ptOut->pszShown);
    diagReport(ptOut->pszShown, "cannot be written: %s", strerror(ptOut->iErrno));
    s_iFailures++;
    if (s_pfCheck != NULL)
        reportLine(ptOut);
    if (ptOut->iFd >= 0)
        close(ptOut->iFd);
    ptOut->iFd = -1;
    releaseSlot(ptOut);
    ptOut->pf = NULL;
    return NULL;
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

// A FIFO or a device given as the task file is written directly. A FIFO
// without a reader fails at once; once open, writes wait as usual.
static FILE *openInPlace(TOutFile *ptOut)
{
    if (s_pfCheck != NULL) {
        // Whether a FIFO has a reader cannot be known without opening it.
        if (faccessat(AT_FDCWD, ptOut->szTarget, W_OK, AT_EACCESS) != 0)
            return openFailed(ptOut);
        ptOut->bInPlace = 1;
        ptOut->bExisted = 1;
        return attachStream(ptOut, ptOut->achBuf, sizeof(ptOut->achBuf));
    }
    ptOut->iFd = open(ptOut->szTarget, O_WRONLY | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (ptOut->iFd < 0 || fcntl(ptOut->iFd, F_SETFL, 0) != 0)
        return openFailed(ptOut);
    ptOut->bInPlace = 1;
    if (attachStream(ptOut, ptOut->achBuf, sizeof(ptOut->achBuf)) == NULL)
        return openFailed(ptOut);
    return ptOut->pf;
}

static FILE *openOutput(TOutFile *ptOut, const char *pszPath, int iMode)
{
    memset(ptOut, 0, offsetof(TOutFile, szTemp));
    ptOut->szTemp[0] = '\0';
    ptOut->pszShown = pszPath;
    ptOut->iFd = -1;
    ptOut->iSlot = -1;
    ptOut->iPending = -1;
    ptOut->iDir = -1;
    ptOut->iCompareFd = -1;
    ptOut->iShadow = -1;
    ptOut->iMode = iMode;
    ptOut->iResult = kOutFailed;
    if (setTarget(ptOut, hostPath(pszPath)) != 0)
        return openFailed(ptOut);

    struct stat tStat;
    int bExists = fstatat(AT_FDCWD, ptOut->szTarget, &tStat, AT_SYMLINK_NOFOLLOW) == 0;
    int bLink = bExists && S_ISLNK(tStat.st_mode);
    if (bLink && iMode == kOutTaskMode) {
        // A task file reached through a link: the link stays, its target is replaced.
        if (fstatat(AT_FDCWD, ptOut->szTarget, &tStat, 0) != 0) {
            bExists = 0;  // a dangling link is replaced by the new file
        } else if (S_ISREG(tStat.st_mode)) {
            char szReal[PATH_MAX];
            if (realpath(ptOut->szTarget, szReal) == NULL || setTarget(ptOut, szReal) != 0)
                return openFailed(ptOut);
            bLink = 0;
        }
    }
    if (s_pfCheck != NULL && (ptOut->iShadow = findShadow(ptOut->szTarget)) >= 0) {
        // An earlier file of the run would have put a regular file here.
        const TOutShadow *ptShadow = &s_atShadows[ptOut->iShadow];
        bExists = 1;
        bLink = 0;
        tStat.st_mode = S_IFREG | ptShadow->uMode;
        tStat.st_uid = ptShadow->uUid;
        tStat.st_gid = ptShadow->uGid;
        tStat.st_size = (off_t)ptShadow->uLen;
    }
    if (bExists && S_ISDIR(tStat.st_mode)) {
        errno = EISDIR;
        return openFailed(ptOut);
    }
    if (bExists && iMode == kOutTaskMode && !S_ISREG(tStat.st_mode) && !S_ISLNK(tStat.st_mode))
        return openInPlace(ptOut);

    int iDir = findDir(ptOut->szTarget);
    if (iDir == -2)
        return openFailed(ptOut);
    ptOut->iDir = iDir;
    if (s_pfCheck != NULL && strlen(ptOut->szTarget) + kOutRandomChars + sizeof(kszTempSuffix) + 1 > sizeof(ptOut->szTemp)) {
        errno = ENAMETOOLONG;  // the temporary file's name would be too long
        return openFailed(ptOut);
    }
    if (iDir >= 0 && s_pfCheck == NULL) {
        removeStale(&s_atDirs[iDir], baseName(ptOut->szTarget));
    }

    int bRegular = bExists && S_ISREG(tStat.st_mode);
    ptOut->bExisted = bExists;
    ptOut->bChmod = 1;
    if (iMode != kOutTaskMode) {
        ptOut->uMode = (mode_t)iMode;
        // A script is never kept through a link, nor with other bits or another owner.
        ptOut->bCompare = bRegular && !bLink && hasScriptBits(&tStat, iMode);
    } else if (bRegular) {
        ptOut->uMode = tStat.st_mode & 07777;
        ptOut->bCompare = 1;
        // Whoever may give files away keeps the old owner for the readers.
        if (runningUser() == 0) {
            ptOut->bChown = 1;
            ptOut->uOldUid = tStat.st_uid;
            ptOut->uOldGid = tStat.st_gid;
        }
    } else {
        ptOut->uMode = 0666;  // a new task file follows the umask, as any new file does
        ptOut->bChmod = 0;
    }
    ptOut->llOldSize = bRegular ? (long long)tStat.st_size : -1;

    ptOut->iSlot = takeSlot();
    if (ptOut->iSlot >= 0) {
        size_t uBudget = ptOut->iSlot == 0 ? kOutRenderBudget : kOutNestedBudget;
        if (attachStream(ptOut, s_atSlots[ptOut->iSlot].pchBuf, uBudget) == NULL)
            return openFailed(ptOut);
        return ptOut->pf;
    }
    // No room to render: written as it comes, as a file past the budget is.
    if (s_pfCheck != NULL)
        return attachStream(ptOut, ptOut->achBuf, sizeof(ptOut->achBuf));
    if (beginFile(ptOut) != 0 || attachStream(ptOut, ptOut->achBuf, sizeof(ptOut->achBuf)) == NULL) {
        discardTemp(ptOut);
        return openFailed(ptOut);
    }
    return ptOut->pf;
}

// The old file at the name opened for comparing, when it may hold the new
// content: a regular file of the size seen at the open (and, for a script,
// its mode and owner). -1 otherwise.
static int openOld(TOutFile *ptOut)
{
    if (!ptOut->bCompare)
        return -1;
    int iFd = open(ptOut->szTarget, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (iFd < 0)
        return -1;
    struct stat tStat;
    int bSame = fstat(iFd, &tStat) == 0 && S_ISREG(tStat.st_mode) && tStat.st_size == (off_t)ptOut->llOldSize &&
                (ptOut->iMode == kOutTaskMode || hasScriptBits(&tStat, ptOut->iMode));
    if (bSame && s_pchCompare == NULL)
        s_pchCompare = (char *)malloc(kOutCompareChunk);
    if (!bSame || s_pchCompare == NULL) {
        close(iFd);
        return -1;
    }
    return iFd;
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

FILE *outOpen(TOutFile *ptOut, const char *pszPath, int iMode)
{
    FILE *pf = openOutput(ptOut, pszPath, iMode);
    if (pf != NULL && s_pfCheck != NULL)
        s_iOpenNow++;
    return pf;
}

// True when the name holds a regular file with exactly the rendered bytes
// (and, for a script, its mode and owner).
static int sameAsOld(TOutFile *ptOut)
{
    if (!ptOut->bCompare || ptOut->llOldSize != (long long)ptOut->uRendered)
        return 0;
    if (ptOut->iShadow >= 0) {
        const TOutShadow *ptShadow = &s_atShadows[ptOut->iShadow];
        return ptShadow->pchData != NULL && memcmp(ptShadow->pchData, ptOut->pchRendered, ptOut->uRendered) == 0;
    }
    int iFd = openOld(ptOut);
    if (iFd < 0)
        return 0;
    int bSame = readSame(iFd, ptOut->pchRendered, ptOut->uRendered);
    close(iFd);
    return bSame;
}

// Check only: bytes past the render budget are compared as they come.
static void compareAsItComes(TOutFile *ptOut, const char *pch, size_t uLen)
{
    if (!ptOut->bStreaming) {
        ptOut->bStreaming = 1;
        ptOut->iCompareFd = ptOut->iShadow >= 0 ? -1 : openOld(ptOut);
        ptOut->bDiffers = ptOut->bInPlace || (ptOut->iShadow >= 0 ? !ptOut->bCompare : ptOut->iCompareFd < 0);
    }
    long long llEnd = ptOut->llCompared + (long long)uLen;
    if (!ptOut->bDiffers && llEnd > ptOut->llOldSize)
        ptOut->bDiffers = 1;
    if (!ptOut->bDiffers) {
        const TOutShadow *ptShadow = ptOut->iShadow >= 0 ? &s_atShadows[ptOut->iShadow] : NULL;
        if (ptShadow != NULL)
            ptOut->bDiffers = ptShadow->pchData == NULL ||
                              memcmp(ptShadow->pchData + ptOut->llCompared, pch, uLen) != 0;
        else
            ptOut->bDiffers = !readSame(ptOut->iCompareFd, pch, uLen);
    }
    ptOut->llCompared = llEnd;
}

// Check only: what the real run would do with the complete content.
static int checkClose(TOutFile *ptOut)
{
    s_iOpenNow--;
    int bSame = ptOut->bStreaming ? !ptOut->bDiffers && ptOut->llCompared == ptOut->llOldSize : sameAsOld(ptOut);
    if (ptOut->iCompareFd >= 0)
        close(ptOut->iCompareFd);
    ptOut->iCompareFd = -1;
    ptOut->iResult = bSame ? kOutUnchanged : ptOut->bExisted ? kOutChanged : kOutNew;
    if (!bSame && !ptOut->bInPlace)
        rememberShadow(ptOut);
    releaseSlot(ptOut);
    reportLine(ptOut);
    return 0;
}

static int closeFailed(TOutFile *ptOut, const char *pszWhat)
{
    discardTemp(ptOut);
    releaseSlot(ptOut);
    ptOut->iResult = kOutFailed;
    s_iFailures++;
    fprintf(stderr, "can't %s %s\n", pszWhat, ptOut->pszShown);
    diagReport(ptOut->pszShown, "cannot be written: %s", strerror(ptOut->iErrno));
    return -1;
}

int outClose(TOutFile *ptOut)
{
    FILE *pf = ptOut->pf;
    if (pf == NULL)
        return -1;
    ptOut->pf = NULL;
    ptOut->bClosing = 1;
    int bFailed = fflush(pf) != 0 || ferror_unlocked(pf);
    fclose(pf);
    if (ptOut->bOpenFailed)
        return closeFailed(ptOut, "open");
    if (s_pfCheck != NULL)
        return checkClose(ptOut);
    if (!bFailed && ptOut->iFd < 0) {
        // Everything stayed in memory: the disk is touched only for a difference.
        if (sameAsOld(ptOut)) {
            releaseSlot(ptOut);
            ptOut->iResult = kOutUnchanged;
            return 0;
        }
        if (beginFile(ptOut) != 0)
            return closeFailed(ptOut, "open");
        if (writeAll(ptOut->iFd, ptOut->pchRendered, ptOut->uRendered) != 0) {
            ptOut->iErrno = errno;
            bFailed = 1;
        }
    }
    releaseSlot(ptOut);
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
        return closeFailed(ptOut, "write");
    if (!ptOut->bInPlace) {
        disarmPending(ptOut);
        ptOut->szTemp[0] = '\0';
        if (ptOut->iDir >= 0) {
            s_atDirs[ptOut->iDir].bRenamed = 1;
        } else {
            // Not remembered for the end of the run: synced now.
            char szDir[kOutPathMax];
            copyDir(szDir, ptOut->szTarget, dirLength(ptOut->szTarget));
            syncDir(szDir);
        }
    }
    ptOut->iResult = ptOut->bExisted ? kOutChanged : kOutNew;
    return 0;
}

int outFinishRun(void)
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
    for (int i = 0; i < kOutRenderSlots; i++) {
        free(s_atSlots[i].pchBuf);
        s_atSlots[i].pchBuf = NULL;
        s_atSlots[i].bTaken = 0;
    }
    free(s_pchCompare);
    s_pchCompare = NULL;
    for (int i = 0; i < s_iShadows; i++) {
        free(s_atShadows[i].pszTarget);
        free(s_atShadows[i].pchData);
    }
    free(s_atShadows);
    s_atShadows = NULL;
    s_iShadows = 0;
    return iResult;
}
