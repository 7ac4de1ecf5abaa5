// The check-only run: every decision of a real run made, nothing written,
// one line per file on the report stream. A later file of the run at the
// same name is compared with the shadow of what an earlier one would have
// left there, not with the disk.
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "base/textval.h"
#include "writers/output_internal.h"

// What a file of this run would have left at a name.
struct TOutShadow {
    char *pszTarget;
    char *pchData;   // null when the content went past the render budget
    size_t uLen;
    mode_t uMode;
    uid_t uUid;
    gid_t uGid;
};

static FILE *s_pfCheck;        // the report of a check-only run, null in a real run
static int s_iOpenNow;         // outputs open at this moment
static char *s_pchQueued;      // lines of files completed inside another one
static size_t s_uQueued;
static TOutShadow *s_atShadows;
static int s_iShadows;

void outSetCheckOnly(FILE *pfReport)
{
    s_pfCheck = pfReport;
}

int checkOnly(void)
{
    return s_pfCheck != NULL;
}

void checkOpened(void)
{
    s_iOpenNow++;
}

// A file completed while another is open (a trigger script inside
// /tmp/pre_media) waits for that one's line: lines follow the opens.
void checkReport(const TOutFile *ptOut)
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

// ------------------------------------------------------------ what the real run would meet

int checkInPlace(const TOutFile *ptOut)
{
    // Whether a FIFO has a reader cannot be known without opening it.
    return faccessat(AT_FDCWD, ptOut->szTarget, W_OK, AT_EACCESS);
}

int checkReplace(const TOutFile *ptOut)
{
    return tempNameFits(ptOut);
}

// ------------------------------------------------------------ shadows

int checkShadow(TOutFile *ptOut, struct stat *ptStat)
{
    if (s_pfCheck == NULL)
        return 0;
    for (int i = 0; i < s_iShadows; i++) {
        const TOutShadow *ptShadow = &s_atShadows[i];
        if (strcmp(ptShadow->pszTarget, ptOut->szTarget) != 0)
            continue;
        // An earlier file of the run would have put a regular file here.
        ptOut->tOld.iShadow = i;
        ptStat->st_mode = S_IFREG | ptShadow->uMode;
        ptStat->st_uid = ptShadow->uUid;
        ptStat->st_gid = ptShadow->uGid;
        ptStat->st_size = (off_t)ptShadow->uLen;
        return 1;
    }
    return 0;
}

const char *shadowData(int iShadow)
{
    return s_atShadows[iShadow].pchData;
}

// A new shadow for the file's name, or null.
static TOutShadow *addShadow(const TOutFile *ptOut)
{
    TOutShadow *pt = (TOutShadow *)realloc(s_atShadows, (size_t)(s_iShadows + 1) * sizeof(TOutShadow));
    if (pt == NULL)
        return NULL;
    s_atShadows = pt;
    pt += s_iShadows;
    size_t uSize = strlen(ptOut->szTarget) + 1;
    pt->pszTarget = (char *)malloc(uSize);
    pt->pchData = NULL;
    if (pt->pszTarget == NULL)
        return NULL;
    memcpy(pt->pszTarget, ptOut->szTarget, uSize);
    s_iShadows++;
    return pt;
}

// Remembers what the real run would have left at the name.
static void rememberShadow(const TOutFile *ptOut)
{
    TOutShadow *ptShadow = ptOut->tOld.iShadow >= 0 ? &s_atShadows[ptOut->tOld.iShadow] : addShadow(ptOut);
    if (ptShadow == NULL)
        return;
    free(ptShadow->pchData);
    ptShadow->pchData = NULL;
    const TOutRender *ptRender = &ptOut->tRender;
    int bStreaming = ptOut->tCompare.bStreaming;
    ptShadow->uLen = bStreaming ? (size_t)ptOut->tCompare.llDone : ptRender->uLen;
    if (!bStreaming && (ptShadow->pchData = (char *)malloc(ptRender->uLen + 1)) != NULL)
        memcpy(ptShadow->pchData, ptRender->pchData, ptRender->uLen);
    // A new task file's bits come from the umask: they decide nothing later.
    ptShadow->uMode = ptOut->tNew.uMode;
    ptShadow->uUid = ptOut->tNew.bChown ? ptOut->tOld.uUid : runningUser();
    ptShadow->uGid = ptOut->tNew.bChown ? ptOut->tOld.uGid : getegid();
}

// ------------------------------------------------------------ close

// What the real run would do with the complete content.
int checkClose(TOutFile *ptOut)
{
    s_iOpenNow--;
    int bSame = ptOut->tCompare.bStreaming ? compareEnd(ptOut) : sameAsOld(ptOut);
    ptOut->iResult = bSame ? kOutUnchanged : ptOut->tOld.bExisted ? kOutChanged : kOutNew;
    if (!bSame && !ptOut->bInPlace)
        rememberShadow(ptOut);
    releaseSlot(ptOut);
    checkReport(ptOut);
    return 0;
}

void checkFinishRun(void)
{
    for (int i = 0; i < s_iShadows; i++) {
        free(s_atShadows[i].pszTarget);
        free(s_atShadows[i].pchData);
    }
    free(s_atShadows);
    s_atShadows = NULL;
    s_iShadows = 0;
}
