// written: what a piece of code writes through the output layer, read back;
// and a run of the output layer for the writers a test calls.
#pragma once

#include <functional>
#include <string>

#include "output/output.h"

namespace testsupport {

/// The bytes fnWrite gives the file it is handed, as they reach the disk.
std::string written(const std::function<void(TOutFile *)> &fnWrite);

/// A run of the output layer for the length of a statement or a scope:
/// OutRun() can stand where a writer takes its TOutRun.
class OutRun {
public:
    OutRun() { outBeginRun(&m_tRun); }
    ~OutRun() { outFinishRun(&m_tRun); }
    OutRun(const OutRun &) = delete;
    OutRun &operator=(const OutRun &) = delete;
    operator TOutRun *() { return &m_tRun; }

private:
    TOutRun m_tRun;
};

}  // namespace testsupport
