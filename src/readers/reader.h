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

/// "name", "enable", "priority", "weekday", "begintime", "endtime".
extern const char *const apszCommonLeafNames[kCommonLeafCount];

/// The selector of a shared leaf name, or -1.
int findCommonLeaf(const char *pszName);

/// 1 when pszName is exactly pszLeaf; the first characters are compared
/// inline, since most names of a table differ there already.
static inline int isLeafName(const char *pszName, const char *pszLeaf)
{
    return pszName[0] == pszLeaf[0] && strcmp(pszName, pszLeaf) == 0;
}
