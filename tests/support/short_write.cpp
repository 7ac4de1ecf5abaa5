// A write() for LD_PRELOAD that lies: to a file whose name ends in ".tmp"
// it writes all but the last byte of each call and reports the call whole,
// as a broken filesystem or driver might. Every other write is left alone.
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

bool isTemporaryFile(int iFd)
{
    char szLink[64];
    char szName[PATH_MAX];
    snprintf(szLink, sizeof(szLink), "/proc/self/fd/%d", iFd);
    ssize_t iLen = readlink(szLink, szName, sizeof(szName) - 1);
    return iLen > 4 && memcmp(szName + iLen - 4, ".tmp", 4) == 0;
}

}  // namespace

extern "C" ssize_t write(int iFd, const void *pv, size_t uLen)
{
    if (uLen > 1 && isTemporaryFile(iFd)) {
        ssize_t iDone = syscall(SYS_write, iFd, pv, uLen - 1);
        return iDone < 0 ? iDone : (ssize_t)uLen;
    }
    return syscall(SYS_write, iFd, pv, uLen);
}
