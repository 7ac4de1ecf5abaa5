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

static const TParamNode *nodeAt(const TParamSegment *ptSeg, uint32_t uAddr)
{
    const char *pch = placeOf(ptSeg, uAddr, sizeof(TParamNode));
    if (pch == NULL || (pch - (const char *)ptSeg->pvStart) % alignof(TParamNode) != 0)
        return NULL;
    return (const TParamNode *)pch;
}

const char *paramTextAt(const TParamSegment *ptSeg, uint32_t uAddr)
{
    const char *pch = placeOf(ptSeg, uAddr, 1);
    if (pch == NULL)
        return NULL;
    size_t uRoom = ptSeg->uSize - (size_t)(pch - (const char *)ptSeg->pvStart);
    for (size_t u = 0; u < uRoom; u++)
        if (pch[u] == '\0')
            return pch;
    return NULL;
}

// No list can hold more nodes than the segment has room for: a walk that
// goes on longer is going round a loop.
static size_t walkLimit(const TParamSegment *ptSeg)
{
    return ptSeg->uSize / sizeof(TParamNode);
}

static int nameIs(const TParamSegment *ptSeg, const TParamNode *ptNode, const char *pch, size_t uLen)
{
    const char *pszName = paramTextAt(ptSeg, ptNode->uName);
    return pszName != NULL && strlen(pszName) == uLen && memcmp(pszName, pch, uLen) == 0;
}

// The first node of a child list whose name is exactly the uLen bytes at pch.
static const TParamNode *findSibling(const TParamSegment *ptSeg, const TParamNode *ptFirst,
                                     const char *pch, size_t uLen)
{
    size_t uLeft = walkLimit(ptSeg);
    for (const TParamNode *pt = ptFirst; pt != NULL && uLeft > 0; pt = nodeAt(ptSeg, pt->uNext), uLeft--)
        if (nameIs(ptSeg, pt, pch, uLen))
            return pt;
    return NULL;
}

const TParamNode *paramFindNode(const TParamSegment *ptSeg, const char *pszKey)
{
    if (ptSeg->uSize < sizeof(TParamHeader))
        return NULL;
    const TParamNode *ptNode = nodeAt(ptSeg, ((const TParamHeader *)ptSeg->pvStart)->uRoot);
    if (ptNode == NULL)
        return NULL;
    for (const char *pszPart = pszKey;;) {
        size_t uLen = strcspn(pszPart, "_");
        ptNode = findSibling(ptSeg, nodeAt(ptSeg, ptNode->uFirstChild), pszPart, uLen);
        if (ptNode == NULL || pszPart[uLen] == '\0')
            return ptNode;
        pszPart += uLen + 1;
    }
}

int paramHasGetOnce(const TParamSegment *ptSeg, const TParamNode *ptAttr)
{
    const TParamNode *ptFirst = ptAttr;
    if (ptAttr->uParent != 0) {
        const TParamNode *ptParent = nodeAt(ptSeg, ptAttr->uParent);
        ptFirst = ptParent != NULL ? nodeAt(ptSeg, ptParent->uFirstChild) : NULL;
    }
    return findSibling(ptSeg, ptFirst, "getonce", 7) != NULL;
}

const TParamNode *paramFindValueNode(const TParamSegment *ptSeg, const char *pszKey)
{
    const TParamNode *ptNode = paramFindNode(ptSeg, pszKey);
    for (int iHop = 0; ptNode != NULL && iHop <= kParamMaxAliasHops; iHop++) {
        size_t uLeft = walkLimit(ptSeg);
        const TParamNode *ptAttr = nodeAt(ptSeg, ptNode->uFirstChild);
        for (; ptAttr != NULL && uLeft > 0; ptAttr = nodeAt(ptSeg, ptAttr->uNext), uLeft--)
            if (nameIs(ptSeg, ptAttr, "value", 5) || nameIs(ptSeg, ptAttr, "aliasxpath", 10))
                break;
        if (ptAttr == NULL || uLeft == 0)
            return NULL;
        if (nameIs(ptSeg, ptAttr, "value", 5))
            return ptAttr;
        const char *pszAlias = paramTextAt(ptSeg, ptAttr->uValue);
        ptNode = pszAlias != NULL ? paramFindNode(ptSeg, pszAlias) : NULL;
    }
    return NULL;
}

// Set once a wait on the daemon has run out: the daemon is not answering,
// and the rest of the run does not wait for it again.
static int s_bDaemonSilent = 0;

static const char kszDaemon[] = "paramd";

static void waitRanOut(const char *pszWhat)
{
    fprintf(stderr, "%s: timed out after %d s\n", pszWhat, (int)kParamWaitSeconds);
    diagReport(kszDaemon, "%s: timed out after %d s", pszWhat, (int)kParamWaitSeconds);
    s_bDaemonSilent = 1;
}

// perror, and the same in the run's reports.
static void callFailed(const char *pszCall)
{
    int iErr = errno;
    fprintf(stderr, "%s: %s\n", pszCall, strerror(iErr));
    diagReport(kszDaemon, "%s: %s", pszCall, strerror(iErr));
}

static int semStep(int iSem, int iDelta, const struct timespec *ptLimit)
{
    struct sembuf tOp;
    tOp.sem_num = 0;
    tOp.sem_op = (short)iDelta;
    tOp.sem_flg = SEM_UNDO;
    return semtimedop(iSem, &tOp, 1, ptLimit);
}

// Takes the semaphore, waiting at most the limit; 0, or -1 after a message.
static int acquireSem(int iSem)
{
    const struct timespec tLimit = {kParamWaitSeconds, 0};
    if (semStep(iSem, -1, &tLimit) == 0)
        return 0;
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

// Attaches the segment of iKey into *ptSeg; its address, or null.
static void *attachSegment(key_t iKey, TParamSegment *ptSeg)
{
    int iShm = shmget(iKey, 0, 0);
    if (iShm == -1) {
        callFailed("shmget");
        return NULL;
    }
    void *pv = shmat(iShm, NULL, 0);
    if (pv == (void *)-1) {
        callFailed("shmat");
        return NULL;
    }
    struct shmid_ds tInfo;
    if (shmctl(iShm, IPC_STAT, &tInfo) != 0) {
        callFailed("shmctl");
        shmdt(pv);
        return NULL;
    }
    ptSeg->pvStart = pv;
    ptSeg->uSize = tInfo.shm_segsz;
    return pv;
}

int paramGetValue(const char *pszKey, char *pszBuf, int iSize)
{
    if (s_bDaemonSilent)
        return -1;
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
    if (acquireSem(iSem) != 0)
        return -1;
    TParamSegment tSeg;
    void *pvAttached = attachSegment(iKey, &tSeg);
    if (pvAttached == NULL) {
        releaseSem(iSem);
        return -1;
    }
    const TParamNode *ptValue = paramFindValueNode(&tSeg, pszKey);
    // A value attribute without a text link holds the empty text.
    const char *pszValue = NULL;
    if (ptValue != NULL)
        pszValue = ptValue->uValue == 0 ? "" : paramTextAt(&tSeg, ptValue->uValue);
    if (pszValue == NULL) {
        diagReport(kszDaemon, "%s: no value", pszKey);
        shmdt(pvAttached);
        releaseSem(iSem);
        return -1;
    }
    size_t uLen = strlen(pszValue);
    if (iSize > 0) {
        // As strncpy: the value, cut to the buffer, then zeros to its end.
        memset(pszBuf, 0, (size_t)iSize);
        memcpy(pszBuf, pszValue, uLen < (size_t)iSize ? uLen : (size_t)iSize);
    }
    if (uLen == 0 && paramHasGetOnce(&tSeg, ptValue)) {
        shmdt(pvAttached);
        if (releaseSem(iSem) != 0)
            return -1;
        TParamRequest tReq;
        memset(&tReq, 0, sizeof(tReq));
        tReq.iCmd = kParamGet;
        memcpy(tReq.szObject, "Value", sizeof("Value"));
        tReq.pszKey = pszKey;
        tReq.iArg1 = kParamProject;
        return paramRequest(&tReq, pszBuf, iSize);
    }
    int iResult = iSize > 0 && uLen < (size_t)iSize ? 0 : -1;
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

int paramRequest(const TParamRequest *ptReq, char *pszBuf, int iSize)
{
    if (ptReq->szObject[0] == '\0' || ptReq->pszKey == NULL || s_bDaemonSilent)
        return -1;
    char achText[kParamRequestMax];
    int iLen = formatRequest(ptReq, achText);
    if (iLen < 0)
        return -1;

    int iFd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (iFd < 0) {
        int iErr = errno;
        fprintf(stdout, "cannot create socket (%d).%s\n", iErr, strerror(iErr));
        diagReport(kszDaemon, "socket: %s", strerror(iErr));
        return -1;
    }
    // The send limit also bounds connect: a local socket whose queue of
    // connections is full makes connect wait.
    struct timeval tLimit = {kParamWaitSeconds, 0};
    setsockopt(iFd, SOL_SOCKET, SO_SNDTIMEO, &tLimit, sizeof(tLimit));
    setsockopt(iFd, SOL_SOCKET, SO_RCVTIMEO, &tLimit, sizeof(tLimit));
    struct sockaddr_un tAddr;
    memset(&tAddr, 0, sizeof(tAddr));
    tAddr.sun_family = AF_UNIX;
    const char *pszPath = hostPath(kszSocket);
    size_t uPathLen = strlen(pszPath);
    memcpy(tAddr.sun_path, pszPath, uPathLen);
    if (connect(iFd, (struct sockaddr *)&tAddr, (socklen_t)(uPathLen + sizeof(tAddr.sun_family))) != 0) {
        if (errno == EAGAIN || errno == EINPROGRESS || errno == ETIMEDOUT)
            waitRanOut("connect");
        else {
            diagReport(kszDaemon, "connect: %s", strerror(errno));
            fputs("connect failed!", stdout);
        }
        close(iFd);
        return -1;
    }
    // One write; a daemon that has gone away must not end this program.
    ssize_t nSent = sendto(iFd, achText, (size_t)iLen, MSG_NOSIGNAL, NULL, 0);
    if (timedOut(nSent)) {
        waitRanOut("send");
        close(iFd);
        return -1;
    }

    int iResult = 0;
    if (pszBuf != NULL) {
        ssize_t n = read(iFd, pszBuf, iSize > 0 ? (size_t)iSize : 0);
        if (timedOut(n)) {
            waitRanOut("recv");
            iResult = -1;
        } else if (n == iSize) {
            diagReport(kszDaemon, "%s: reply too long", ptReq->pszKey);
            iResult = -1;
        }
    } else {
        char achBlock[1024];
        for (;;) {
            memset(achBlock, 0, sizeof(achBlock));
            ssize_t n = read(iFd, achBlock, sizeof(achBlock) - 1);
            if (timedOut(n)) {
                waitRanOut("recv");
                iResult = -1;
            }
            if (n <= 0)
                break;
            fputs(achBlock, stdout);
        }
    }
    close(iFd);
    return iResult;
}
