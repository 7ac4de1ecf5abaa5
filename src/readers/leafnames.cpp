/*
 * Turns a shared leaf's name into its selector by exact search, the table index being the
 * selector.
 */
#include "readers/leafnames.h"

#include <string.h>

const char *const apszCommonLeafNames[kCommonLeafCount] = {
    "name", "enable", "priority", "weekday", "begintime", "endtime",
};

int findCommonLeaf(const char *pszName)
{
    for (int i = 0; i < kCommonLeafCount; i++)
        if (strcmp(pszName, apszCommonLeafNames[i]) == 0)
            return i;
    return -1;
}
