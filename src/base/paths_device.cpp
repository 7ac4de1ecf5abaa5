/*
 * Fixes the path switch at 0, so hostPath returns every path unchanged.
 */
#include "base/fixedpaths.h"

// External only through the header's extern declaration; a plain const would be local here.
const int kbSandboxPaths = 0;
