#include "store/store.h"

#include <stdlib.h>

const char *const apszMediaTypeNames[kMediaTypeCount] = {
    "default", "systemlog", "snapshot", "videoclip", "recordmsg", "temperaturemsg",
};

int iMediaCount = 0;
int aiMediaIndex[kMediaSlots] = {-1, -1, -1, -1, -1, -1};

int createConfigStore(TConfigStore **pptStore)
{
    if (pptStore == NULL)
        return -1;
    TConfigStore *ptStore = (TConfigStore *)calloc(1, sizeof(TConfigStore));
    if (ptStore == NULL)
        return -1;
    for (int i = 0; i < kMediaSlots; i++) {
        ptStore->atMedia[i].iId = -1;
        aiMediaIndex[i] = -1;
    }
    *pptStore = ptStore;
    return 0;
}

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
    freeList(ptStore->ptRecordingList);
    freeList(ptStore->ptServerList);
    freeList(ptStore->ptProfileList);
    free(ptStore);
    *pptStore = NULL;
    return 0;
}

int findMediaSlot(int iMediaId)
{
    if (iMediaId < 0)
        return kNoMediaSlot;
    for (int i = 0; i < kMediaSlots; i++)
        if (aiMediaIndex[i] == iMediaId)
            return i;
    return kNoMediaSlot;
}

void publishMediaIndex(const TConfigStore *ptStore)
{
    for (int i = 0; i < kMediaSlots; i++)
        aiMediaIndex[i] = ptStore->atMedia[i].iId;
}

const char *mediaTypeName(int iType)
{
    return iType >= 0 && iType < kMediaTypeCount ? apszMediaTypeNames[iType] : apszMediaTypeNames[0];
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

void resetMediaGlobals(void)
{
    iMediaCount = 0;
    for (int i = 0; i < kMediaSlots; i++)
        aiMediaIndex[i] = -1;
}
