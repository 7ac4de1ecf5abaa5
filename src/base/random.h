// random: bytes for keys an input file must not be able to guess (the
// temporary names, the item-number table's factor, the check digest's key).
#pragma once

#include <stddef.h>

/// Fills pv with uLen random bytes: from getrandom without waiting for the
/// kernel's pool, else (an old kernel, a pool not ready at an early boot)
/// from /dev/urandom. 0, or -1 when neither gives them.
int randomBytes(void *pv, size_t uLen);
