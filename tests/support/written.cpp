/*
 * Runs a writer on a scratch file and returns the file's bytes.
 */
#include "support/written.h"

#include <stdexcept>

#include "support/tempcwd.h"

namespace testsupport {

std::string written(const std::function<void(TOutFile *)> &fnWrite)
{
    // Declared first, so it is destroyed last, after tRun has finished.
    TempCwd tDir;
    OutRun tRun;
    TOutFile tOut;
    if (outOpen(tRun, &tOut, "written", kOutTask, 0600) != 0)
        throw std::runtime_error("outOpen");
    fnWrite(&tOut);
    if (outClose(&tOut) != 0)
        throw std::runtime_error("outClose");
    return tDir.read("written");
}

}  // namespace testsupport
