// leafnames: the leaf names that the event and recording readers share.
#pragma once

#include <string.h>

/// Selectors of the shared leaves, in table order.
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
