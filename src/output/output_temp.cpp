// Temporary files: their random names, their creation, and the ending
// signals that remove the ones that exist when a run is stopped.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <string.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

#include "output/output_internal.h"

enum {
    kOutPendingMax = 8,   // temporary files that may exist at one time
    kOutRandomChars = 12,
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
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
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
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
}

static void disarmPending(TOutFile *ptOut)
{
    if (ptOut->iPending < 0)
        return;
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    s_apszPending[ptOut->iPending] = NULL;
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
}

// ------------------------------------------------------------ names

// Names this program gives its temporary files, today's and earlier
// versions': "<name>." then kOutRandomChars of the alphabet, or "<pid>-<n>",
// then ".tmp". Returns the length of <name>, or 0.
size_t tempBaseLength(const char *pszName)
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

// The name's last component and the whole path, each with the temporary
// file's additions, within the system's limits.
int tempNameFits(const TOutFile *ptOut)
{
    const size_t uAdded = 1 + kOutRandomChars + sizeof(kszTempSuffix) - 1;
    if (strlen(baseName(ptOut->szTarget)) + uAdded > NAME_MAX || strlen(ptOut->szTarget) + uAdded + 1 > sizeof(ptOut->szTemp)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    return 0;
}

// Takes uLen random bytes from the run's pool, refilled when it runs low.
static int randomBytes(TOutRun *ptRun, unsigned char *puDest, size_t uLen)
{
    unsigned char *auRandom = ptRun->auRandom;
    if (ptRun->uRandomLeft < uLen) {
        // Never waits for the kernel's pool at an early boot: /dev/urandom then.
        ssize_t iGot = getrandom(auRandom, kOutRandomPool, GRND_NONBLOCK);
        if (iGot != (ssize_t)kOutRandomPool) {
            int iFd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
            iGot = iFd < 0 ? -1 : read(iFd, auRandom, kOutRandomPool);
            if (iFd >= 0)
                close(iFd);
            if (iGot != (ssize_t)kOutRandomPool)
                return -1;
        }
        ptRun->uRandomLeft = kOutRandomPool;
    }
    for (size_t u = 0; u < uLen; u++)
        puDest[u] = auRandom[--ptRun->uRandomLeft];
    return 0;
}

static int randomChars(TOutRun *ptRun, char *pchDest)
{
    unsigned char auBytes[kOutRandomChars];
    if (randomBytes(ptRun, auBytes, sizeof(auBytes)) != 0)
        return -1;
    for (int i = 0; i < kOutRandomChars; i++)
        pchDest[i] = kszRandomAlphabet[auBytes[i] & 63];
    return 0;
}

int tempRandomWord(TOutRun *ptRun, uint64_t *puWord)
{
    return randomBytes(ptRun, (unsigned char *)puWord, sizeof(*puWord));
}

// ------------------------------------------------------------ files

// Creates "<target>.<random>.tmp" exclusively: a name that exists already,
// a planted link included, is never opened; another random name is tried.
static int createTemp(TOutFile *ptOut)
{
    if (tempNameFits(ptOut) != 0)
        return -1;
    size_t uTarget = strlen(ptOut->szTarget);
    for (int iTry = 0; iTry < kOutTempTries; iTry++) {
        disarmPending(ptOut);
        char *p = (char *)memcpy(ptOut->szTemp, ptOut->szTarget, uTarget) + uTarget;
        *p++ = '.';
        if (randomChars(ptOut->ptRun, p) != 0)
            return -1;
        memcpy(p + kOutRandomChars, kszTempSuffix, sizeof(kszTempSuffix));
        // Marked before it exists: a signal right after the open finds it.
        armPending(ptOut);
        int iFd = open(ptOut->szTemp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, ptOut->tNew.uMode & 0777);
        // Locked while it is written: another run's sweep leaves it alone.
        if (iFd >= 0) {
            flock(iFd, LOCK_EX | LOCK_NB);
            return iFd;
        }
        if (errno != EEXIST)
            break;
    }
    int iErr = errno;
    disarmPending(ptOut);
    ptOut->szTemp[0] = '\0';
    errno = iErr;
    return -1;
}

void tempDiscard(TOutFile *ptOut)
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

// The final owner first, then the final bits (fchown clears set-id bits,
// so fchmod comes second), before any byte.
int tempBegin(TOutFile *ptOut)
{
    const TOutNew *ptNew = &ptOut->tNew;
    ptOut->iFd = createTemp(ptOut);
    if (ptOut->iFd < 0)
        goto failed;
    if ((ptNew->bChown && fchown(ptOut->iFd, ptOut->tOld.uUid, ptOut->tOld.uGid) != 0) ||
        (ptNew->bChmod && fchmod(ptOut->iFd, ptNew->uMode) != 0)) {
        tempDiscard(ptOut);
        goto failed;
    }
    return 0;
failed:
    ptOut->iErrno = errno;
    ptOut->bOpenFailed = 1;
    return -1;
}

void tempRenamed(TOutFile *ptOut)
{
    disarmPending(ptOut);
    ptOut->szTemp[0] = '\0';
}
