/*
 * Fills the buffer whole or fails: a short getrandom count leads to /dev/urandom, a short read
 * there to -1.
 */
#include "base/random.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

int randomBytes(void *pv, size_t uLen)
{
    if (getrandom(pv, uLen, GRND_NONBLOCK) == (ssize_t)uLen)
        return 0;
    int iFd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (iFd < 0)
        return -1;
    ssize_t iGot = read(iFd, pv, uLen);
    close(iFd);
    return iGot == (ssize_t)uLen ? 0 : -1;
}
