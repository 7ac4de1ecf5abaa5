// The derive step: what the writers need that no file holds as it is.
#include <string.h>

#include "findings/findings.h"
#include "paramclient/paramclient.h"
#include "base/textval.h"
#include "store/store.h"

static const char kszVersionKey[] = "capability_localstorage_shelverversion";
// Storage service versions above 1.0.9.11 know the autostop command.
static const int64_t kllLastWithoutAutostop = 1000009011;

static int64_t saturatingStep(int64_t llValue, int iPiece)
{
    if (llValue > INT64_MAX / 1000)
        return INT64_MAX;
    if (llValue < INT64_MIN / 1000)
        return INT64_MIN;
    llValue *= 1000;
    if (iPiece > 0 && llValue > INT64_MAX - iPiece)
        return INT64_MAX;
    if (iPiece < 0 && llValue < INT64_MIN - iPiece)
        return INT64_MIN;
    return llValue + iPiece;
}

int64_t storageVersionNumber(const char *pszVersion, int *pbAny)
{
    int64_t llValue = 0;
    *pbAny = 0;
    const char *psz = pszVersion;
    for (;;) {
        while (*psz == '.')
            psz++;
        size_t uLen = strcspn(psz, ".");
        if (uLen == 0)
            return llValue;
        *pbAny = 1;
        llValue = saturatingStep(llValue, textToInt(psz, (int)uLen));
        psz += uLen;
    }
}

int versionHasAutostop(const char *pszVersion)
{
    int bAny = 0;
    int64_t llValue = storageVersionNumber(pszVersion, &bAny);
    return bAny && llValue > kllLastWithoutAutostop;
}

// Adds the bit of every enabled destination to the mask of its media slot.
static void computeMediaDest(TEvent *ptEvent, const TMedia atMedia[kMediaSlots])
{
    for (int k = 0; k < kDestCount; k++)
        if (ptEvent->atDest[k].iEnable == 1)
            ptEvent->aiMediaDest[findMediaSlot(atMedia, ptEvent->atDest[k].iMedia)] |= 1 << k;
}

void deriveEventMasks(TConfigStore *ptStore)
{
    for (TEvent *ptEvent = ptStore->ptEventList; ptEvent != NULL; ptEvent = ptEvent->ptNext) {
        if (!ptEvent->bEnable)
            continue;
        ptEvent->uConditions = (unsigned char)eventConditions(ptEvent);
        ptEvent->bInTask = eventIsSeq(ptEvent) || ptEvent->uConditions != 0;
        if (ptEvent->bInTask)
            computeMediaDest(ptEvent, ptStore->atMedia);
    }
}

// The daemon is asked once, before any file is opened (so that no
// half-made file waits on it), and only when a recording is enabled:
// every recording of the file takes the same answer.
void deriveAutostop(TConfigStore *ptStore)
{
    ptStore->bAutostop = 0;
    for (const TRecording *ptRec = ptStore->ptRecordingList; ptRec != NULL; ptRec = ptRec->ptNext)
        if (ptRec->bEnable) {
            char szVersion[64];
            memset(szVersion, 0, sizeof(szVersion));
            if (paramGetValue(kszVersionKey, szVersion, sizeof(szVersion)) == 0)
                ptStore->bAutostop = versionHasAutostop(szVersion);
            return;
        }
}
