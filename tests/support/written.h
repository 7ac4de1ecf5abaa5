// written: what a piece of code writes to a stream, caught in memory.
#pragma once

#include <stdio.h>

#include <functional>
#include <string>

namespace testsupport {

/// The bytes fnWrite writes to the stream it is handed.
std::string written(const std::function<void(FILE *)> &fnWrite);

}  // namespace testsupport
