/*
 * Opens an input first and tests its type on the descriptor, so the file tested is the one that
 * will be read.
 */
#include "base/inputfile.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/diag.h"

int inputOpen(const char *pszFile, const char *pszShown)
{
    int iFd = open(pszFile, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat tStat;
    if (iFd >= 0 && (fstat(iFd, &tStat) != 0 || !S_ISREG(tStat.st_mode))) {
        close(iFd);
        iFd = -1;
        // Set after close, which may change errno; the report picks its reason by it.
        errno = EINVAL;
    }
    if (iFd < 0)
        diagReport(pszShown, "not read: %s", errno == EINVAL ? "not a regular file" : strerror(errno));
    return iFd;
}
