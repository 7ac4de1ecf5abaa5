/*
 * Drops the leading slashes in the sandbox build: "//etc/x" gives "etc/x".
 */
#include "base/fixedpaths.h"

const char *hostPath(const char *pszPath)
{
    if (!kbSandboxPaths || pszPath[0] != '/')
        return pszPath;
    while (*pszPath == '/')
        pszPath++;
    // For "/" alone, the empty rest would not open.
    return *pszPath == '\0' ? "." : pszPath;
}
