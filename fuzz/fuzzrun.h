// fuzzrun: what the configuration fuzz targets share. Each input is laid
// out as the configuration files of one job in a fresh scratch tree, the
// program runs on it as on the device (the sandbox paths put /etc and /tmp
// below the scratch tree), and every file the run wrote is checked: task
// files well-formed and of the task vocabulary, scripts free of NUL bytes,
// no temporary file left. A failed check aborts, which the fuzzer reports.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace fuzzrun {

/// Runs the program with the options apszArgs (null-ended) on the files
/// apszFiles (null-ended, paths relative to the scratch tree): the input
/// is cut at NUL bytes into one piece per file, the last file taking the rest.
void runConfiguration(const uint8_t *pData, size_t uSize, const char *const *apszFiles,
                      const char *const *apszArgs);

/// Enters the scratch tree (created once per process), emptied down to the
/// program's folders.
void resetScratch();
/// Goes back to the directory the fuzzer started in.
void leaveScratch();
/// Writes a file of the scratch tree.
void writeScratchFile(const char *pszRel, const void *pv, size_t uSize);
/// Checks every file of the scratch tree as runConfiguration does.
void checkScratchOutputs();
/// Prints the message and aborts.
[[noreturn]] void fail(const char *pszWhat, const char *pszFile, const char *pszDetail);

}  // namespace fuzzrun

/// One configuration fuzz target: the job's input files and options, each
/// a null-ended array.
#define PLANFORGE_FUZZ_CONFIGURATION(FILES, ARGS)                             \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t uSize) \
    {                                                                         \
        fuzzrun::runConfiguration(pData, uSize, FILES, ARGS);                 \
        return 0;                                                             \
    }
