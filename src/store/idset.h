// idset: a set of item numbers, so that "was this number seen before" costs
// the same for the thousandth item as for the first. Open addressing over a
// table that doubles, kept at most half full; every int is a valid number.
// The slot comes from the number times a random odd factor, so that no
// file can choose numbers that all fall on one run of slots.
#pragma once

#include <stddef.h>

struct TIdSlot {
    int bUsed;
    int iId;
};

/// All zero is the empty set.
struct TIdSet {
    TIdSlot *atSlot;
    unsigned uSlots;  // a power of two, or 0
    unsigned uCount;
    unsigned uFactor;
};

/// Bytes the set's table takes now.
size_t idSetBytes(const TIdSet *ptSet);
/// Adds iId: 1 when it was new, 0 when it was there already, -1 when making
/// room for it would take the table past uRoom bytes or memory ran out (the
/// set is then unchanged).
int idSetAdd(TIdSet *ptSet, int iId, size_t uRoom);
/// Frees the table; the set is empty again.
void idSetFree(TIdSet *ptSet);
