/*
 * Defines the path switch as 0, the value for device paths.
 */
#include "driver/fixedpaths.h"

const int kbSandboxPaths = 0;
