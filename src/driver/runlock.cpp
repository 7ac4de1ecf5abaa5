#include "driver/runlock.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include "base/fixedpaths.h"

static long long monotonicMs(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// flock has no time limit of its own: the lock is tried again every few
// milliseconds until the limit.
static int lockWithin(int iFd, int iWaitSeconds)
{
    long long llEnd = monotonicMs() + (long long)iWaitSeconds * 1000;
    for (;;) {
        if (flock(iFd, LOCK_EX | LOCK_NB) == 0)
            return 0;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return -1;
        if (monotonicMs() >= llEnd) {
            errno = EWOULDBLOCK;
            return -1;
        }
        const struct timespec tNap = {0, 20 * 1000 * 1000};
        nanosleep(&tNap, NULL);
    }
}

int runLockTake(TRunLock *ptLock, const char *pszDir, int iWaitSeconds)
{
    ptLock->iFd = -1;
    // Through links: the lock is on the directory the run writes into, which
    // is often linked to flash.
    int iFd = open(hostPath(pszDir), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    if (iFd < 0) {
        if (errno != ENOENT)
            fprintf(stderr, "can't lock %s: going on without the lock\n", pszDir);
        return -1;
    }
    if (lockWithin(iFd, iWaitSeconds) != 0) {
        if (errno == EWOULDBLOCK)
            fprintf(stderr, "%s still locked after %d s: going on without the lock\n", pszDir, iWaitSeconds);
        else
            fprintf(stderr, "can't lock %s: going on without the lock\n", pszDir);
        close(iFd);
        return -1;
    }
    ptLock->iFd = iFd;
    return 0;
}

void runLockRelease(TRunLock *ptLock)
{
    if (ptLock->iFd < 0)
        return;
    // Closing the only descriptor of the open directory ends the lock.
    close(ptLock->iFd);
    ptLock->iFd = -1;
}
