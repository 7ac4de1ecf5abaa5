/*
 * Finds and inserts numbers through one probe loop, which ends only at the number itself or at a
 * free slot. Adding therefore enlarges the table before it could become more than half full. The
 * byte limit a caller passes bounds the new table alone, though the old one still exists while
 * entries move.
 */
#include "store/idset.h"

#include <stdlib.h>

#include "base/random.h"

enum { kFirstSlots = 16 };

size_t idSetBytes(const TIdSet *ptSet)
{
    return (size_t)ptSet->uSlots * sizeof(TIdSlot);
}

// The slot of iId in the table, or the free slot where it belongs: the top
// bits of the product, which every bit of the number reaches.
static TIdSlot *findSlot(TIdSlot *atSlot, unsigned uSlots, unsigned uFactor, int iId)
{
    unsigned uMask = uSlots - 1;
    // With 16 slots the shift is 28, which leaves the top 4 bits as an index from 0 to 15.
    unsigned u = ((unsigned)iId * uFactor) >> (32 - __builtin_ctz(uSlots));
    while (atSlot[u].bUsed && atSlot[u].iId != iId)
        u = (u + 1) & uMask;
    return &atSlot[u];
}

static int grow(TIdSet *ptSet, size_t uRoom)
{
    unsigned uSlots = ptSet->uSlots == 0 ? (unsigned)kFirstSlots : 2 * ptSet->uSlots;
    // Doubling 2^31 slots wraps to 0, which the first test catches.
    if (uSlots < ptSet->uSlots || uSlots > uRoom / sizeof(TIdSlot))
        return -1;
    if (ptSet->uFactor == 0) {
        // Without random bytes, a fixed factor: still correct, only predictable.
        unsigned uRandom = 0;
        if (randomBytes(&uRandom, sizeof(uRandom)) != 0)
            uRandom = 2654435761u;
        ptSet->uFactor = uRandom | 1;
    }
    TIdSlot *atSlot = (TIdSlot *)calloc(uSlots, sizeof(TIdSlot));
    if (atSlot == NULL)
        return -1;
    // A number's slot depends on the table size, so each entry is placed anew.
    for (unsigned u = 0; u < ptSet->uSlots; u++)
        if (ptSet->atSlot[u].bUsed)
            *findSlot(atSlot, uSlots, ptSet->uFactor, ptSet->atSlot[u].iId) = ptSet->atSlot[u];
    free(ptSet->atSlot);
    ptSet->atSlot = atSlot;
    ptSet->uSlots = uSlots;
    return 0;
}

int idSetAdd(TIdSet *ptSet, int iId, size_t uRoom)
{
    if (ptSet->uSlots != 0) {
        TIdSlot *ptSlot = findSlot(ptSet->atSlot, ptSet->uSlots, ptSet->uFactor, iId);
        if (ptSlot->bUsed)
            return 0;
    }
    // Of 16 slots, the eighth number still fits (16 > 16 is false); the ninth doubles the table.
    if (2 * (ptSet->uCount + 1) > ptSet->uSlots && grow(ptSet, uRoom) != 0)
        return -1;
    TIdSlot *ptSlot = findSlot(ptSet->atSlot, ptSet->uSlots, ptSet->uFactor, iId);
    ptSlot->bUsed = 1;
    ptSlot->iId = iId;
    ptSet->uCount++;
    return 1;
}

void idSetFree(TIdSet *ptSet)
{
    free(ptSet->atSlot);
    ptSet->atSlot = NULL;
    ptSet->uSlots = 0;
    ptSet->uCount = 0;
}
