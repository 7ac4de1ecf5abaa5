// leafnames: the leaf names that the event and recording readers share.
#pragma once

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
