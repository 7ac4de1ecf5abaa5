#include "readers/reader.h"

#include <string.h>

const char *const apszCommonLeafNames[kCommonLeafCount] = {
    "name", "enable", "priority", "weekday", "begintime", "endtime",
};

int findCommonLeaf(const char *pszName)
{
    for (int i = 0; i < kCommonLeafCount; i++)
        if (isLeafName(pszName, apszCommonLeafNames[i]))
            return i;
    return -1;
}
