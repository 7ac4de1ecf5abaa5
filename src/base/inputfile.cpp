/*
 * Checks the type on the opened descriptor, not the path, so the file judged is the one read.
 */
#include "base/inputfile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/diag.h"

int inputOpen(const char *pszFile, const char *pszShown, const char *pszFirst)
{
    int iFd = open(pszFile, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat tStat;
    if (iFd >= 0 && (fstat(iFd, &tStat) != 0 || !S_ISREG(tStat.st_mode))) {
        close(iFd);
        iFd = -1;
        errno = EINVAL;
    }
    if (iFd < 0) {
        // Kept because fputs and the report's own calls may change errno, which the caller reads
        // after -1.
        int iErr = errno;
        if (pszFirst != NULL)
            fputs(pszFirst, stdout);
        diagReport(pszShown, "not read: %s", iErr == EINVAL ? "not a regular file" : strerror(iErr));
        errno = iErr;
    }
    return iFd;
}
