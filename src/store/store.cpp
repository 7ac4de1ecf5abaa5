/*
 * Keeps the records of a run in linked lists and counts each list's memory against a fixed share.
 * Blocks and texts are charged before they are allocated, and the charge is taken back when the
 * allocation fails. A list's table of numbers draws on the same share but is counted after it has
 * grown. Appending only links a record: allocating it and claiming its number are separate calls.
 * The last functions work out from an event's trigger and windows which conditions it has.
 */
#include "store/store.h"

#include <stdlib.h>
#include <string.h>

#include "base/textrules.h"
#include "base/textval.h"

int createConfigStore(TConfigStore **pptStore)
{
    if (pptStore == NULL)
        return -1;
    TConfigStore *ptStore = (TConfigStore *)calloc(1, sizeof(TConfigStore));
    if (ptStore == NULL)
        return -1;
    // Zero is a valid media id, so the zeroed slots must be marked empty explicitly.
    for (int i = 0; i < kMediaSlots; i++)
        ptStore->atMedia[i].iId = -1;
    *pptStore = ptStore;
    return 0;
}

// Unlinks nothing: a caller walking the list must read ptNext first.
void freeEvent(TEvent *ptEvent)
{
    free(ptEvent->ptWindows);
    for (int k = 0; k < kDestCount; k++)
        free(ptEvent->atDest[k].pszFolder);
    for (int a = 0; a < kActionSlots; a++) {
        TEventAction *ptAction = &ptEvent->atAction[a];
        free(ptAction->pszValue);
        free(ptAction->pszSync);
        for (int s = 0; s < kActionSources; s++)
            free(ptAction->atSource[s].pszValue);
    }
    free(ptEvent);
}

// Every record type links through its first field, ptNext; these two
// helpers serve all four lists.
template <typename T>
static void freeList(T *ptNode)
{
    while (ptNode != NULL) {
        T *ptNext = ptNode->ptNext;
        free(ptNode);
        ptNode = ptNext;
    }
}

template <typename T>
static void appendNode(T **pptHead, T **pptTail, T *ptNode)
{
    ptNode->ptNext = NULL;
    // The head decides whether the list is empty; the tail is read only when there is a head.
    if (*pptHead == NULL)
        *pptHead = ptNode;
    else
        (*pptTail)->ptNext = ptNode;
    *pptTail = ptNode;
}

int destroyConfigStore(TConfigStore **pptStore)
{
    if (pptStore == NULL || *pptStore == NULL)
        return -1;
    TConfigStore *ptStore = *pptStore;
    TEvent *ptEvent = ptStore->ptEventList;
    while (ptEvent != NULL) {
        TEvent *ptNext = ptEvent->ptNext;
        freeEvent(ptEvent);
        ptEvent = ptNext;
    }
    // These records hold their texts in arrays of their own, so freeing the node is enough; events
    // own further blocks and go through freeEvent.
    freeList(ptStore->ptRecordingList);
    freeList(ptStore->ptServerList);
    freeList(ptStore->ptProfileList);
    for (int i = 0; i < kListCount; i++)
        idSetFree(&ptStore->atListIds[i]);
    free(ptStore);
    *pptStore = NULL;
    return 0;
}

int findMediaSlot(const TMedia atMedia[kMediaSlots], int iMediaId)
{
    // Empty slots hold -1, so without this test an id of -1 would match the first of them.
    if (iMediaId < 0)
        return kNoMediaSlot;
    for (int i = 0; i < kMediaSlots; i++)
        if (atMedia[i].iId == iMediaId)
            return i;
    return kNoMediaSlot;
}

int storeMediaCount(const TConfigStore *ptStore)
{
    int i = 0;
    while (i < kMediaSlots && ptStore->atMedia[i].iId >= 0)
        i++;
    return i;
}

const char *mediaTypeName(int iType)
{
    static const char kszNames[] = "default\0systemlog\0snapshot\0videoclip\0recordmsg\0temperaturemsg\0";
    return wordAt(kszNames, iType >= 0 && iType < kMediaTypeCount ? iType : 0);
}

const char *mediaNamePattern(const TMedia *ptMedia)
{
    return ptMedia->bNoDateSuffix ? "%03S" : "%Y%M%D_%h%m%s";
}

void storeAppendEvent(TConfigStore *ptStore, TEvent *ptEvent)
{
    appendNode(&ptStore->ptEventList, &ptStore->ptEventTail, ptEvent);
}

void storeAppendRecording(TConfigStore *ptStore, TRecording *ptRec)
{
    appendNode(&ptStore->ptRecordingList, &ptStore->ptRecordingTail, ptRec);
}

void storeAppendServer(TConfigStore *ptStore, TServer *ptServer)
{
    appendNode(&ptStore->ptServerList, &ptStore->ptServerTail, ptServer);
}

void storeAppendProfile(TConfigStore *ptStore, TProfile *ptProfile)
{
    appendNode(&ptStore->ptProfileList, &ptStore->ptProfileTail, ptProfile);
}

size_t storeListShare(int iList)
{
    static const size_t kauShare[kListCount] = {kEventShareMax, kRecordingShareMax, kServerShareMax,
                                                kProfileShareMax};
    return kauShare[iList];
}

// What a block costs the heap: its size rounded up to the allocator's
// 16-byte steps, and the allocator's header.
static size_t blockCost(size_t uSize)
{
    // A block of 20 bytes counts as 32 + 16 = 48.
    return ((uSize + 15) & ~(size_t)15) + 16;
}

// Counts uSize bytes more for the list; 0, or -1 when they do not fit its share.
static int charge(TConfigStore *ptStore, int iList, size_t uSize)
{
    size_t uCost = blockCost(uSize);
    // The first test refuses sizes so large that rounding them up would wrap to a small cost. The
    // subtraction cannot wrap as long as the held count stays within the share.
    if (uSize > storeListShare(iList) || uCost > storeListShare(iList) - ptStore->auListHeld[iList])
        return -1;
    ptStore->auListHeld[iList] += uCost;
    return 0;
}

static void refund(TConfigStore *ptStore, int iList, size_t uSize)
{
    size_t uCost = blockCost(uSize);
    // Stops at 0, because an unsigned count that wrapped would make the list look full.
    ptStore->auListHeld[iList] -= uCost < ptStore->auListHeld[iList] ? uCost : ptStore->auListHeld[iList];
}

void *storeAlloc(TConfigStore *ptStore, int iList, size_t uSize)
{
    if (charge(ptStore, iList, uSize) != 0)
        return NULL;
    void *pv = calloc(1, uSize);
    if (pv == NULL)
        refund(ptStore, iList, uSize);
    return pv;
}

char *storeDupText(TConfigStore *ptStore, int iList, const char *pchText, int iLen)
{
    size_t uSize = (size_t)iLen + 1;
    if (charge(ptStore, iList, uSize) != 0)
        return NULL;
    char *psz = strndup(pchText, (size_t)iLen);
    if (psz == NULL)
        refund(ptStore, iList, uSize);
    return psz;
}

void storeFreeText(TConfigStore *ptStore, int iList, char *psz)
{
    if (psz == NULL)
        return;
    // The size is taken from the text's present length, so a text shortened in place would give
    // back less than it was charged.
    refund(ptStore, iList, strlen(psz) + 1);
    free(psz);
}

int storeClaimId(TConfigStore *ptStore, int iList, int iId)
{
    TIdSet *ptSet = &ptStore->atListIds[iList];
    size_t uBefore = idSetBytes(ptSet);
    // A new table is made before the old one is freed: it must fit beside it.
    size_t uLeft = storeListShare(iList) - ptStore->auListHeld[iList];
    // The 16 bytes of blockCost(0) are set aside for the new table's header. With no more than
    // that left the room is 0: the table cannot grow, but a number can still enter a free place in
    // it.
    int iResult = idSetAdd(ptSet, iId, uLeft > blockCost(0) ? uLeft - blockCost(0) : 0);
    size_t uAfter = idSetBytes(ptSet);
    if (uAfter != uBefore) {
        // An empty set was never charged, yet blockCost(0) is 16, so refunding it would lower the
        // count wrongly. With 8-byte slots, the first table of 128 bytes adds 144; growing to 256
        // bytes takes back 144 and adds 272.
        if (uBefore != 0)
            refund(ptStore, iList, uBefore);
        ptStore->auListHeld[iList] += blockCost(uAfter);
    }
    return iResult;
}

int eventIsSeq(const TEvent *ptEvent)
{
    return strcmp(ptEvent->szTrigger, "seq") == 0;
}

// The window of an event without window elements.
static const TTriggerWindow ktImplicitWindow = {1, "", {1, 0, 0, 0, 0, 0, 0, 0}, 0};

const TTriggerWindow *eventWindows(const TEvent *ptEvent, int *piCount)
{
    *piCount = 0;
    // An empty trigger and "seq" both give no windows, even if the event has a window table.
    if (ptEvent->szTrigger[0] == '\0' || eventIsSeq(ptEvent))
        return NULL;
    if (ptEvent->ptWindows == NULL) {
        *piCount = 1;
        // This window is static and shared by all such events, so it must not be freed or kept as
        // an event's own table.
        return &ktImplicitWindow;
    }
    *piCount = kWindowCount;
    return ptEvent->ptWindows;
}

unsigned eventConditions(const TEvent *ptEvent)
{
    int iWindows = 0;
    const TTriggerWindow *atWindows = eventWindows(ptEvent, &iWindows);
    unsigned uConditions = 0;
    // With a count of 0 the null table is never indexed. If only window 1 qualifies the result is
    // 2; if both do, it is 3.
    for (int i = 0; i < iWindows; i++)
        if (atWindows[i].bEnabled && isConditionName(ptEvent->szTrigger, atWindows[i].szSuffix))
            uConditions |= 1u << i;
    return uConditions;
}
