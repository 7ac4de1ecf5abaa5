#include "base/diag.h"

#include <stdarg.h>
#include <stdio.h>

enum { kDiagLineMax = 512 };

static int s_bVerbose = 0;
static int s_iCount = 0;

void diagSetVerbose(int b)
{
    s_bVerbose = b;
}

int diagCount(void)
{
    return s_iCount;
}

void diagReport(const char *pszFile, const char *pszFmt, ...)
{
    char szLine[kDiagLineMax];
    int iLen = snprintf(szLine, sizeof(szLine), "planforge: %s: ", pszFile);
    if (iLen < 0)
        return;
    if (iLen < (int)sizeof(szLine)) {
        va_list tArgs;
        va_start(tArgs, pszFmt);
        vsnprintf(szLine + iLen, sizeof(szLine) - (size_t)iLen, pszFmt, tArgs);
        va_end(tArgs);
    }
    s_iCount++;
    if (s_bVerbose)
        fprintf(stderr, "%s\n", szLine);
}
