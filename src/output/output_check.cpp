// The check-only run: every decision of a real run made, nothing written,
// one line per file on the report stream. A later file of the run at the
// same name is compared with the shadow of what an earlier one would have
// left there, not with the disk: its size, owner and bits, and for a task
// file a digest of its content.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "base/textval.h"
#include "output/output_internal.h"

// What a file of this run would have left at a name.
struct TOutShadow {
    char *pszTarget;
    size_t uSize;
    uint64_t uDigest;
    int iKind;       // of the file that left it; a task file's content has this digest
    mode_t uMode;
    uid_t uUid;
    gid_t uGid;
};

// A polynomial in a random point modulo the prime 2^61 - 1: two different
// contents of n bytes get the same digest with a chance of at most
// n / 2^61, whatever they hold, as long as the point is not known.
static const uint64_t kuPrime = (1ULL << 61) - 1;

void outSetCheckOnly(TOutRun *ptRun, FILE *pfReport)
{
    ptRun->pfCheck = pfReport;
}

// A file completed while another is open (a trigger script inside
// /tmp/pre_media) waits for that one's line: lines follow the opens.
void checkReport(const TOutFile *ptOut)
{
    TOutRun *ptRun = ptOut->ptRun;
    const char *pszReason = ptOut->iResult == kOutFailed ? strerror(ptOut->iErrno) : "";
    // In the order of the results.
    const char *pszResult = wordAt("cannot be written: \0new\0changed\0unchanged\0", ptOut->iResult);
    if (ptRun->iOpenNow > 0) {
        size_t uLen = strlen(ptOut->pszShown) + strlen(pszResult) + strlen(pszReason) + 4;
        char *pch = (char *)realloc(ptRun->pchQueued, ptRun->uQueued + uLen);
        if (pch == NULL)
            return;
        ptRun->pchQueued = pch;
        ptRun->uQueued += (size_t)snprintf(pch + ptRun->uQueued, uLen, "%s: %s%s\n", ptOut->pszShown, pszResult,
                                           pszReason);
        return;
    }
    fprintf(ptRun->pfCheck, "%s: %s%s\n", ptOut->pszShown, pszResult, pszReason);
    if (ptRun->uQueued > 0)
        fputs(ptRun->pchQueued, ptRun->pfCheck);
    free(ptRun->pchQueued);
    ptRun->pchQueued = NULL;
    ptRun->uQueued = 0;
}

// ------------------------------------------------------------ what the real run would meet

int checkInPlace(const TOutFile *ptOut, mode_t uMode)
{
    // A socket cannot be opened; whether a FIFO has a reader cannot be
    // known without opening it.
    if (S_ISSOCK(uMode)) {
        errno = ENXIO;
        return -1;
    }
    return faccessat(AT_FDCWD, ptOut->szTarget, W_OK, AT_EACCESS);
}

// 1 when the name is a mount point, which no rename can replace: a file
// of another file system than its directory's (a read-only firmware image
// binds its files in place so).
static int isMountPoint(const char *pszTarget, const char *pszDir)
{
    struct stat tFile, tDir;
    return fstatat(AT_FDCWD, pszTarget, &tFile, 0) == 0 && fstatat(AT_FDCWD, pszDir, &tDir, 0) == 0 &&
           tFile.st_dev != tDir.st_dev;
}

// Where the real run would fail to replace the file: making the temporary
// file ("open") or renaming it over another user's file in a directory with
// the sticky bit ("write"); null when it would not.
static const char *replaceFailure(const TOutFile *ptOut)
{
    if (tempNameFits(ptOut) != 0)
        return "open";
    uid_t uUser = ptOut->ptRun->uUser;
    char szDir[kOutPathMax];
    dirPart(szDir, ptOut->szTarget);
    struct stat tDir;
    // Whoever may change any file (root) is not held by the sticky bit.
    if (ptOut->tOld.bExisted && uUser != 0 && ptOut->tOld.uUid != uUser && fstatat(AT_FDCWD, szDir, &tDir, 0) == 0 &&
        (tDir.st_mode & S_ISVTX) && tDir.st_uid != uUser) {
        errno = EPERM;
        return "write";
    }
    if (ptOut->tOld.bExisted && isMountPoint(ptOut->szTarget, szDir)) {
        errno = EBUSY;
        return "write";
    }
    return NULL;
}

// ------------------------------------------------------------ digests


// a * b mod 2^61 - 1, for a and b below it, in 32-bit products.
static uint64_t mulMod(uint64_t a, uint64_t b)
{
    uint64_t aLo = (uint32_t)a, aHi = a >> 32, bLo = (uint32_t)b, bHi = b >> 32;
    uint64_t uLo = aLo * bLo, uMid = aLo * bHi + aHi * bLo, uHi = aHi * bHi;
    // 2^64 is 8 and 2^61 is 1 modulo the prime.
    uint64_t u = (uHi << 3) + (uMid >> 29) + ((uMid & ((1u << 29) - 1)) << 32) + (uLo & kuPrime) + (uLo >> 61);
    u = (u & kuPrime) + (u >> 61);
    return u >= kuPrime ? u - kuPrime : u;
}

// The digests' point, drawn once a run: from the kernel's random bytes, or
// /dev/urandom early in a boot or on a kernel without getrandom. Without
// either, a fixed point still gives digests, only guessable ones.
static uint64_t digestKey(TOutRun *ptRun)
{
    if (ptRun->uDigestKey == 0) {
        uint64_t uKey = 0;
        // Within 2 .. 2^60: below the prime, and neither 0 nor 1.
        ptRun->uDigestKey = tempRandomWord(ptRun, &uKey) == 0 ? (uKey & ((1ULL << 60) - 1)) | 2 : 3;
    }
    return ptRun->uDigestKey;
}

uint64_t digestAdd(TOutRun *ptRun, uint64_t uDigest, const char *pch, size_t uLen)
{
    uint64_t uKey = digestKey(ptRun);
    for (size_t u = 0; u < uLen; u++) {
        uDigest = mulMod(uDigest, uKey) + (unsigned char)pch[u] + 1;
        if (uDigest >= kuPrime)
            uDigest -= kuPrime;
    }
    return uDigest;
}

// ------------------------------------------------------------ shadows

int checkShadow(TOutFile *ptOut, struct stat *ptStat)
{
    const TOutRun *ptRun = ptOut->ptRun;
    if (!checkOnly(ptRun))
        return 0;
    for (int i = 0; i < ptRun->iShadows; i++) {
        const TOutShadow *ptShadow = &ptRun->atShadows[i];
        // No two scripts of a run share a name: a script looks at task files' shadows only.
        if ((ptShadow->iKind == kOutScript && ptOut->iKind == kOutScript) ||
            strcmp(ptShadow->pszTarget, ptOut->szTarget) != 0)
            continue;
        // An earlier file of the run would have put a regular file here.
        ptOut->tOld.iShadow = i;
        ptStat->st_mode = S_IFREG | ptShadow->uMode;
        ptStat->st_uid = ptShadow->uUid;
        ptStat->st_gid = ptShadow->uGid;
        ptStat->st_size = (off_t)ptShadow->uSize;
        return 1;
    }
    return 0;
}

// A script's content begins with its preamble, a task file's with its
// envelope: the two are never the same, and a script's shadow needs no digest.
int shadowHolds(const TOutFile *ptOut, size_t uSize, uint64_t uDigest)
{
    const TOutShadow *ptShadow = &ptOut->ptRun->atShadows[ptOut->tOld.iShadow];
    return ptShadow->iKind == kOutTask && ptOut->iKind == kOutTask && ptShadow->uSize == uSize &&
           ptShadow->uDigest == uDigest;
}

// A new shadow for the file's name, or null.
static TOutShadow *addShadow(const TOutFile *ptOut)
{
    TOutRun *ptRun = ptOut->ptRun;
    TOutShadow *pt = (TOutShadow *)realloc(ptRun->atShadows, (size_t)(ptRun->iShadows + 1) * sizeof(TOutShadow));
    if (pt == NULL)
        return NULL;
    ptRun->atShadows = pt;
    pt += ptRun->iShadows;
    size_t uSize = strlen(ptOut->szTarget) + 1;
    pt->pszTarget = (char *)malloc(uSize);
    if (pt->pszTarget == NULL)
        return NULL;
    memcpy(pt->pszTarget, ptOut->szTarget, uSize);
    ptRun->iShadows++;
    return pt;
}

// Remembers what the real run would have left at the name.
static void rememberShadow(const TOutFile *ptOut)
{
    const TOutRun *ptRun = ptOut->ptRun;
    TOutShadow *ptShadow = ptOut->tOld.iShadow >= 0 ? &ptRun->atShadows[ptOut->tOld.iShadow] : addShadow(ptOut);
    if (ptShadow == NULL)
        return;
    ptShadow->uSize = ptOut->tCount.uGiven;
    ptShadow->uDigest = ptOut->tCount.uDigest;
    ptShadow->iKind = ptOut->iKind;
    // A new task file's bits come from the umask: they decide nothing later.
    ptShadow->uMode = ptOut->tNew.uMode;
    ptShadow->uUid = ptOut->tNew.bChown ? ptOut->tOld.uUid : ptRun->uUser;
    ptShadow->uGid = ptOut->tNew.bChown ? ptOut->tOld.uGid : ptRun->uGroup;
}

// ------------------------------------------------------------ close

// What the real run would do with the complete content.
int checkClose(TOutFile *ptOut)
{
    int bSame = sameAsOld(ptOut);
    ptOut->iResult = bSame ? kOutUnchanged : ptOut->tOld.bExisted ? kOutChanged : kOutNew;
    sinkRelease(ptOut);
    if (!bSame && !ptOut->bInPlace) {
        const char *pszWhat = replaceFailure(ptOut);
        if (pszWhat != NULL) {
            ptOut->iErrno = errno;
            ptOut->iResult = kOutFailed;
            reportFailure(ptOut, pszWhat);
        } else {
            rememberShadow(ptOut);
            dirRenamed(ptOut);
        }
    }
    checkReport(ptOut);
    return ptOut->iResult == kOutFailed ? -1 : 0;
}

void checkFinishRun(TOutRun *ptRun)
{
    for (int i = 0; i < ptRun->iShadows; i++)
        free(ptRun->atShadows[i].pszTarget);
    free(ptRun->atShadows);
    ptRun->atShadows = NULL;
    ptRun->iShadows = 0;
    free(ptRun->pchQueued);
    ptRun->pchQueued = NULL;
    ptRun->uQueued = 0;
}
