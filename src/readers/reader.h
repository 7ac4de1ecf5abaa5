// reader: what every reader shares. Each reader walks its file with the
// store as the walker's user data, through static handlers installed by one
// schema table; handlers return 0 and refuse an element with xmltreeReject.
#pragma once

#include <string.h>

#include "store/store.h"
#include "xmltree/xmltree.h"

/// The store a walk fills: the user data every reader hands to the walker.
static inline TConfigStore *storeOf(TXmlTT *ptxmlTT)
{
    return (TConfigStore *)ptxmlTT->pvUserData;
}

/// A zeroed record of uSize bytes for list iList of the store; null when the
/// list's share is spent, the read of the file then stopped.
void *newRecord(TXmlTT *ptxmlTT, int iList, size_t uSize);
/// The record of configuration item pszName for list iList, with the item's
/// number in *piId. Null when the item is left out with all it holds: it has
/// no number, or bOnePerNumber is set and an earlier item of the list gave
/// the same number; or when the share is spent, as for newRecord.
void *newItemRecord(TXmlTT *ptxmlTT, int iList, const char *pszName, size_t uSize, int bOnePerNumber,
                    int *piId);
/// A copy of the text for list iList; null past its share, as for newRecord.
char *newText(TXmlTT *ptxmlTT, int iList, const char *pchText, int iLen);

/// Selectors of the leaves the event and recording readers share, in table order.
enum {
    kLeafName = 0,
    kLeafEnable = 1,
    kLeafPriority = 2,
    kLeafWeekday = 3,
    kLeafBeginTime = 4,
    kLeafEndTime = 5,
    kCommonLeafCount = 6,
};

/// The selector of a shared leaf name ("name", "enable", "priority",
/// "weekday", "begintime", "endtime"), or -1.
int findCommonLeaf(const char *pszName);
