#include "paramclient/paramclient.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include "base/diag.h"
#include "base/fixedpaths.h"

static const char kszKeyFile[] = "/usr/sbin/paramd";
static const char kszSocket[] = "/tmp/paramd";

// The place of address value uAddr when uNeed bytes from there lie inside
// the segment, else null. A link of 0 is none.
static const char *placeOf(const TParamSegment *ptSeg, uint32_t uAddr, size_t uNeed)
{
    if (uAddr == 0 || ptSeg->uSize < sizeof(TParamHeader))
        return NULL;
    const TParamHeader *ptHeader = (const TParamHeader *)ptSeg->pvStart;
    // Below the base the difference wraps to a huge offset and fails the test.
    uint32_t uOff = uAddr - ptHeader->uBase;
    if (uOff > ptSeg->uSize || ptSeg->uSize - uOff < uNeed)
        return NULL;
    return (const char *)ptSeg->pvStart + uOff;
}

// Bytes from pch to the end of the segment, at most what the finders may
// still look at.
static size_t roomAt(const TParamSegment *ptSeg, const char *pch)
{
    size_t uRoom = ptSeg->uSize - (size_t)(pch - (const char *)ptSeg->pvStart);
    return ptSeg->uLeft < uRoom ? ptSeg->uLeft : uRoom;
}

// The node at uAddr, counted as looked at; null when it is not a whole
// aligned node inside the segment or the finders have looked enough.
static const TParamNode *visit(TParamSegment *ptSeg, uint32_t uAddr)
{
    const char *pch = placeOf(ptSeg, uAddr, sizeof(TParamNode));
    if (pch == NULL || (pch - (const char *)ptSeg->pvStart) % alignof(TParamNode) != 0 ||
        ptSeg->uLeft < sizeof(TParamNode))
        return NULL;
    ptSeg->uLeft -= sizeof(TParamNode);
    return (const TParamNode *)pch;
}

// 1 when the node's name is exactly the uLen bytes at pch. The name is read
// up to its first difference or its end, never further, and counted.
static int nameIs(TParamSegment *ptSeg, const TParamNode *ptNode, const char *pch, size_t uLen)
{
    const char *pchName = placeOf(ptSeg, ptNode->uName, 1);
    if (pchName == NULL)
        return 0;
    size_t uRoom = roomAt(ptSeg, pchName);
    size_t u = 0;
    while (u < uRoom && u < uLen && pchName[u] == pch[u])
        u++;
    int bSame = u == uLen && u < uRoom && pchName[u] == '\0';
    ptSeg->uLeft -= u < uRoom ? u + 1 : u;
    return bSame;
}

// From ptFirst along the list, the first node whose name is exactly the
// uLen bytes at pch.
static const TParamNode *findSibling(TParamSegment *ptSeg, const TParamNode *ptFirst, const char *pch,
                                     size_t uLen)
{
    for (const TParamNode *pt = ptFirst; pt != NULL; pt = visit(ptSeg, pt->uNext))
        if (nameIs(ptSeg, pt, pch, uLen))
            return pt;
    return NULL;
}

// The node of the key of uKeyLen bytes at pchKey. The key need not end in
// a zero: an alias's text is measured once and never read past its end.
static const TParamNode *findPath(TParamSegment *ptSeg, const char *pchKey, size_t uKeyLen)
{
    if (ptSeg->uSize < sizeof(TParamHeader))
        return NULL;
    const TParamNode *ptNode = visit(ptSeg, ((const TParamHeader *)ptSeg->pvStart)->uRoot);
    while (ptNode != NULL) {
        const char *pchSep = (const char *)memchr(pchKey, '_', uKeyLen);
        size_t uLen = pchSep != NULL ? (size_t)(pchSep - pchKey) : uKeyLen;
        ptNode = findSibling(ptSeg, visit(ptSeg, ptNode->uFirstChild), pchKey, uLen);
        if (pchSep == NULL)
            return ptNode;
        pchKey = pchSep + 1;
        uKeyLen -= uLen + 1;
    }
    return NULL;
}

const TParamNode *paramFindNode(TParamSegment *ptSeg, const char *pszKey)
{
    return findPath(ptSeg, pszKey, strlen(pszKey));
}

int paramHasGetOnce(TParamSegment *ptSeg, const TParamNode *ptAttr)
{
    const TParamNode *ptFirst = ptAttr;
    if (ptAttr->uParent != 0) {
        const TParamNode *ptParent = visit(ptSeg, ptAttr->uParent);
        ptFirst = ptParent != NULL ? visit(ptSeg, ptParent->uFirstChild) : NULL;
    }
    return findSibling(ptSeg, ptFirst, "getonce", 7) != NULL;
}

const TParamNode *paramFindValueNode(TParamSegment *ptSeg, const char *pszKey)
{
    const TParamNode *ptNode = paramFindNode(ptSeg, pszKey);
    for (int iHop = 0; ptNode != NULL && iHop <= kParamMaxAliasHops; iHop++) {
        const TParamNode *ptAttr = visit(ptSeg, ptNode->uFirstChild);
        int bValue = 0;
        for (; ptAttr != NULL; ptAttr = visit(ptSeg, ptAttr->uNext)) {
            bValue = nameIs(ptSeg, ptAttr, "value", 5);
            if (bValue || nameIs(ptSeg, ptAttr, "aliasxpath", 10))
                break;
        }
        if (ptAttr == NULL || bValue)
            return ptAttr;
        // The alias's text, measured once, is the key looked up from the root.
        const char *pchAlias = placeOf(ptSeg, ptAttr->uValue, 1);
        if (pchAlias == NULL)
            return NULL;
        size_t uRoom = roomAt(ptSeg, pchAlias);
        const char *pchEnd = (const char *)memchr(pchAlias, '\0', uRoom);
        ptSeg->uLeft -= pchEnd != NULL ? (size_t)(pchEnd - pchAlias) + 1 : uRoom;
        ptNode = pchEnd != NULL ? findPath(ptSeg, pchAlias, (size_t)(pchEnd - pchAlias)) : NULL;
    }
    return NULL;
}

int paramCopyValue(const TParamSegment *ptSeg, const TParamNode *ptNode, char *pszBuf, int iSize)
{
    size_t uSize = iSize > 0 ? (size_t)iSize : 0;
    memset(pszBuf, 0, uSize);
    // A value attribute without a text link holds the empty text.
    if (ptNode->uValue == 0)
        return 0;
    const char *pch = placeOf(ptSeg, ptNode->uValue, 1);
    if (pch == NULL)
        return -1;
    size_t uRoom = ptSeg->uSize - (size_t)(pch - (const char *)ptSeg->pvStart);
    size_t uTake = uRoom < uSize ? uRoom : uSize;
    memcpy(pszBuf, pch, uTake);
    // Only the copy is looked at from here on: a writer that ignores the
    // semaphore cannot move the end between its test and its use.
    const char *pchEnd = (const char *)memchr(pszBuf, '\0', uTake);
    if (pchEnd != NULL) {
        size_t uLen = (size_t)(pchEnd - pszBuf);
        memset(pszBuf + uLen, 0, uTake - uLen);  // as strncpy: zeros after the text
        return (int)uLen;
    }
    if (uTake == uSize)
        return (int)uSize;
    // The text runs to the end of the segment.
    memset(pszBuf, 0, uTake);
    return -1;
}

static const char kszDaemon[] = "paramd";

static void waitRanOut(const char *pszWhat)
{
    fprintf(stderr, "%s: timed out after %d s\n", pszWhat, (int)kParamWaitSeconds);
    diagReport(kszDaemon, "%s: timed out after %d s", pszWhat, (int)kParamWaitSeconds);
}

// perror, and the same in the run's reports.
static void callFailed(const char *pszCall)
{
    int iErr = errno;
    fprintf(stderr, "%s: %s\n", pszCall, strerror(iErr));
    diagReport(kszDaemon, "%s: %s", pszCall, strerror(iErr));
}

// The end of a wait that starts now.
static void startWait(struct timespec *ptEnd)
{
    clock_gettime(CLOCK_MONOTONIC, ptEnd);
    ptEnd->tv_sec += kParamWaitSeconds;
}

// The time from now to ptEnd into *ptLeft; 0 when none is left.
static int timeLeft(const struct timespec *ptEnd, struct timespec *ptLeft)
{
    struct timespec tNow;
    clock_gettime(CLOCK_MONOTONIC, &tNow);
    ptLeft->tv_sec = ptEnd->tv_sec - tNow.tv_sec;
    ptLeft->tv_nsec = ptEnd->tv_nsec - tNow.tv_nsec;
    if (ptLeft->tv_nsec < 0) {
        ptLeft->tv_nsec += 1000000000L;
        ptLeft->tv_sec--;
    }
    return ptLeft->tv_sec > 0 || (ptLeft->tv_sec == 0 && ptLeft->tv_nsec > 0);
}

static int semStep(int iSem, int iDelta, const struct timespec *ptLimit)
{
    struct sembuf tOp;
    tOp.sem_num = 0;
    tOp.sem_op = (short)iDelta;
    tOp.sem_flg = SEM_UNDO;
    return semtimedop(iSem, &tOp, 1, ptLimit);
}

// Takes the semaphore, waiting at most the limit in all: a stop and
// continue ends the wait with EINTR, and it goes on with the time left.
// 0, or -1 after a message.
static int acquireSem(int iSem)
{
    struct timespec tEnd, tLeft;
    startWait(&tEnd);
    for (;;) {
        if (!timeLeft(&tEnd, &tLeft)) {
            errno = EAGAIN;
            break;
        }
        if (semStep(iSem, -1, &tLeft) == 0)
            return 0;
        if (errno != EINTR)
            break;
    }
    if (errno == EAGAIN)
        waitRanOut("semop");
    else
        callFailed("semop");
    return -1;
}

static int releaseSem(int iSem)
{
    if (semStep(iSem, 1, NULL) == 0)
        return 0;
    callFailed("semop");
    return -1;
}

// Anyone may create the objects under the daemon's key before the daemon
// starts: they are taken only from root or the running user.
static int trusted(const char *pszWhat, const struct ipc_perm *ptPerm)
{
    uid_t uMe = geteuid();
    uid_t uOther = ptPerm->cuid != 0 && ptPerm->cuid != uMe ? ptPerm->cuid : ptPerm->uid;
    if (uOther == 0 || uOther == uMe)
        return 1;
    diagReport(kszDaemon, "%s not trusted: it belongs to uid %u", pszWhat, (unsigned)uOther);
    return 0;
}

// Attaches the segment of iKey into *ptSeg; its address, or null.
static void *attachSegment(key_t iKey, TParamSegment *ptSeg)
{
    int iShm = shmget(iKey, 0, 0);
    if (iShm == -1) {
        callFailed("shmget");
        return NULL;
    }
    struct shmid_ds tInfo;
    if (shmctl(iShm, IPC_STAT, &tInfo) != 0) {
        callFailed("shmctl");
        return NULL;
    }
    if (!trusted("segment", &tInfo.shm_perm))
        return NULL;
    void *pv = shmat(iShm, NULL, 0);
    if (pv == (void *)-1) {
        callFailed("shmat");
        return NULL;
    }
    ptSeg->pvStart = pv;
    ptSeg->uSize = tInfo.shm_segsz;
    ptSeg->uLeft = ptSeg->uSize <= SIZE_MAX / kParamLookTimes ? ptSeg->uSize * kParamLookTimes : SIZE_MAX;
    return pv;
}

static int requestValue(const TParamRequest *ptReq, char *pszBuf, int iSize);

int paramGetValue(const char *pszKey, char *pszBuf, int iSize)
{
    key_t iKey = ftok(hostPath(kszKeyFile), kParamProject);
    if (iKey == -1) {
        callFailed("ftok");
        return -1;
    }
    int iSem = semget(iKey, 1, 0);
    if (iSem == -1) {
        callFailed("semget");
        return -1;
    }
    struct semid_ds tSemInfo;
    if (semctl(iSem, 0, IPC_STAT, &tSemInfo) != 0) {
        callFailed("semctl");
        return -1;
    }
    if (!trusted("semaphore", &tSemInfo.sem_perm) || acquireSem(iSem) != 0)
        return -1;
    TParamSegment tSeg;
    void *pvAttached = attachSegment(iKey, &tSeg);
    if (pvAttached == NULL) {
        releaseSem(iSem);
        return -1;
    }
    const TParamNode *ptValue = paramFindValueNode(&tSeg, pszKey);
    int iLen = ptValue != NULL ? paramCopyValue(&tSeg, ptValue, pszBuf, iSize) : -1;
    if (iLen < 0) {
        diagReport(kszDaemon, "%s: no value", pszKey);
        shmdt(pvAttached);
        releaseSem(iSem);
        return -1;
    }
    if (iLen == 0 && paramHasGetOnce(&tSeg, ptValue)) {
        shmdt(pvAttached);
        if (releaseSem(iSem) != 0)
            return -1;
        TParamRequest tReq;
        memset(&tReq, 0, sizeof(tReq));
        tReq.iCmd = kParamGet;
        memcpy(tReq.szObject, "Value", sizeof("Value"));
        tReq.pszKey = pszKey;
        tReq.iArg1 = kParamProject;
        return requestValue(&tReq, pszBuf, iSize);
    }
    int iResult = iLen < iSize ? 0 : -1;
    if (iResult != 0)
        diagReport(kszDaemon, "%s: value too long", pszKey);
    int iReleased = releaseSem(iSem);
    shmdt(pvAttached);
    return iReleased == 0 ? iResult : -1;
}

// Formats the request text; its length without the zero, or -1.
static int formatRequest(const TParamRequest *ptReq, char *pchText)
{
    // The bound includes the terminating zero, one byte short of the buffer.
    const size_t uBound = kParamRequestMax - 1;
    int n;
    switch (ptReq->iCmd) {
    case kParamGet:
        n = snprintf(pchText, uBound, "get %.15s %d %d\n%s", ptReq->szObject, ptReq->iArg1,
                     ptReq->iArg3, ptReq->pszKey);
        break;
    case kParamSet:
        n = snprintf(pchText, uBound, "set %.15s %d %d %d\n%s", ptReq->szObject, ptReq->iArg1,
                     ptReq->iArg2, ptReq->iArg3, ptReq->pszKey);
        break;
    case kParamApply:
        if (ptReq->szApplyText[0] == '\0')
            return -1;
        n = snprintf(pchText, uBound, "apply %.15s %d %d %.127s\n%s", ptReq->szObject,
                     ptReq->iArg1, ptReq->iArg2, ptReq->szApplyText, ptReq->pszKey);
        break;
    default:
        return -1;
    }
    if (n < 0)
        return -1;
    return n < (int)uBound ? n : (int)uBound - 1;
}

// A send or receive on the socket that gave up after its time limit.
static int timedOut(ssize_t n)
{
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

enum { kCallConnect, kCallSend, kCallRead };

// One call on the socket, waiting at most the limit in all. A stop and
// continue ends a wait with EINTR; the call is made again with the time left.
static ssize_t socketCall(int iFd, int iCall, void *pv, size_t uLen)
{
    struct timespec tEnd, tLeft;
    startWait(&tEnd);
    for (;;) {
        if (!timeLeft(&tEnd, &tLeft)) {
            errno = EAGAIN;
            return -1;
        }
        // The low bit set: never 0, which would mean no limit at all.
        struct timeval tLimit = {tLeft.tv_sec, (suseconds_t)(tLeft.tv_nsec / 1000) | 1};
        setsockopt(iFd, SOL_SOCKET, iCall == kCallRead ? SO_RCVTIMEO : SO_SNDTIMEO, &tLimit, sizeof(tLimit));
        ssize_t n;
        if (iCall == kCallConnect)
            n = connect(iFd, (const struct sockaddr *)pv, (socklen_t)uLen);
        else if (iCall == kCallSend)
            n = sendto(iFd, pv, uLen, MSG_NOSIGNAL, NULL, 0);
        else
            n = read(iFd, pv, uLen);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

// 1 after a message when a read of the reply failed: its time ran out, or
// an error that is not the end of the stream.
static int replyFailed(ssize_t n)
{
    if (timedOut(n))
        waitRanOut("recv");
    else if (n < 0)
        callFailed("recv");
    return n < 0;
}

// A stream socket connected to the daemon's request socket, or -1 after
// its message.
static int connectDaemon(void)
{
    int iFd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (iFd < 0) {
        int iErr = errno;
        fprintf(stdout, "cannot create socket (%d).%s\n", iErr, strerror(iErr));
        diagReport(kszDaemon, "socket: %s", strerror(iErr));
        return -1;
    }
    struct sockaddr_un tAddr;
    memset(&tAddr, 0, sizeof(tAddr));
    tAddr.sun_family = AF_UNIX;
    const char *pszPath = hostPath(kszSocket);
    size_t uPathLen = strlen(pszPath);
    memcpy(tAddr.sun_path, pszPath, uPathLen);
    // The send limit also bounds connect: a local socket whose queue of
    // connections is full makes connect wait.
    if (socketCall(iFd, kCallConnect, &tAddr, uPathLen + sizeof(tAddr.sun_family)) != 0) {
        if (errno == EAGAIN || errno == EINPROGRESS || errno == ETIMEDOUT)
            waitRanOut("connect");
        else {
            diagReport(kszDaemon, "connect: %s", strerror(errno));
            fputs("connect failed!", stdout);
        }
        close(iFd);
        return -1;
    }
    return iFd;
}

// The reply: into pszBuf, or without one onto standard output; 0 or -1.
static int readReply(int iFd, const char *pszKey, char *pszBuf, int iSize)
{
    if (pszBuf != NULL) {
        ssize_t n = socketCall(iFd, kCallRead, pszBuf, iSize > 0 ? (size_t)iSize : 0);
        if (replyFailed(n))
            return -1;
        if (n == iSize) {
            diagReport(kszDaemon, "%s: reply too long", pszKey);
            return -1;
        }
        return 0;
    }
    int iResult = 0;
    char achBlock[1024];
    for (;;) {
        memset(achBlock, 0, sizeof(achBlock));
        ssize_t n = socketCall(iFd, kCallRead, achBlock, sizeof(achBlock) - 1);
        if (replyFailed(n))
            iResult = -1;
        if (n <= 0)
            break;
        fputs(achBlock, stdout);
    }
    return iResult;
}

// The request itself, inlined into paramGetValue, the program's one caller:
// out of line, as the link-time optimiser leaves it, it costs 188 bytes more
// on armhf.
[[gnu::always_inline]] static inline int requestValue(const TParamRequest *ptReq, char *pszBuf, int iSize)
{
    if (ptReq->szObject[0] == '\0' || ptReq->pszKey == NULL)
        return -1;
    char achText[kParamRequestMax];
    int iLen = formatRequest(ptReq, achText);
    if (iLen < 0)
        return -1;
    int iFd = connectDaemon();
    if (iFd < 0)
        return -1;
    // One write; a daemon that has gone away must not end this program.
    ssize_t nSent = socketCall(iFd, kCallSend, achText, (size_t)iLen);
    if (timedOut(nSent)) {
        waitRanOut("send");
        close(iFd);
        return -1;
    }
    int iResult = readReply(iFd, ptReq->pszKey, pszBuf, iSize);
    close(iFd);
    return iResult;
}

int paramRequest(const TParamRequest *ptReq, char *pszBuf, int iSize)
{
    return requestValue(ptReq, pszBuf, iSize);
}
