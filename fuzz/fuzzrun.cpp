/*
 * Turns one fuzz input into a run of the program inside a scratch tree and aborts when a file left
 * there breaks a rule. runConfiguration empties the tree and enters it, cuts the input into the
 * configuration files, calls driverMain in this same process, then checks the files and returns to
 * the starting directory. The tree and the starting directory are static and shared by all runs,
 * so resetScratch has to come before any writing and leaveScratch after the checks.
 */
#include "fuzzrun.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "driver/driver.h"
#include "store/store.h"
#include "support/sandbox.h"
#include "support/xmlcheck.h"

namespace fuzzrun {

namespace {

// The closing slash limits the prefix match in checkFile to files inside the folder.
const char kszTaskDir[] = "etc/conf.d/event/task/";

// The scratch tree of the process, on a memory file system when there is
// one: the program syncs every file it writes.
sandbox::Dir &scratch()
{
    // Static locals are initialised in order on the first call, so TMPDIR is set before tDir is
    // constructed; keep this line first. Without a writable /dev/shm, TMPDIR is left as it was.
    static const bool bMemory = access("/dev/shm", W_OK) == 0 && setenv("TMPDIR", "/dev/shm", 1) == 0;
    static sandbox::Dir tDir;
    (void)bMemory;
    return tDir;
}

// Chooses the checks by path relative to the tree. Files outside the task folder and tmp/, such as
// the input files, only get the test for a leftover temporary name.
void checkFile(const std::string &sRel, const std::string &sContent)
{
    if (sRel.find(".tmp") != std::string::npos)
        fail("temporary file left", sRel.c_str(), "");
    if (sRel.compare(0, sizeof(kszTaskDir) - 1, kszTaskDir) == 0) {
        std::string sErrors = testsupport::taskVocabularyErrors(sContent);
        if (!sErrors.empty())
            fail("task file", sRel.c_str(), sErrors.c_str());
    } else if (sRel.compare(0, 4, "tmp/") == 0) {
        if (sContent.find('\0') != std::string::npos)
            fail("NUL byte in script", sRel.c_str(), "");
        // The preamble is 10 bytes with its newline, so an empty or shorter script fails too.
        if (sContent.compare(0, 10, "#!/bin/sh\n") != 0)
            fail("script without its preamble", sRel.c_str(), "");
    }
}

}  // namespace

void fail(const char *pszWhat, const char *pszFile, const char *pszDetail)
{
    fprintf(stderr, "fuzz check failed: %s: %s\n%s\n", pszWhat, pszFile, pszDetail);
    abort();
}

// The fuzzer's own working directory, where relative corpus paths lead.
const std::string &homeDir()
{
    // The directory is captured on the first call only, so that call must happen before any chdir.
    static const std::string sHome = [] {
        char sz[4096];
        return std::string(getcwd(sz, sizeof(sz)) != nullptr ? sz : "/");
    }();
    return sHome;
}

void leaveScratch()
{
    if (chdir(homeDir().c_str()) != 0)
        fail("chdir", homeDir().c_str(), "");
}

void resetScratch()
{
    // Called for its effect alone: it records the starting directory before the chdir below.
    homeDir();
    sandbox::Dir &tDir = scratch();
    sandbox::removeTree(tDir.path());
    tDir.mkdirs("etc/conf.d/event/task");
    tDir.mkdirs("tmp");
    if (chdir(tDir.path().c_str()) != 0)
        fail("chdir", tDir.path().c_str(), "");
}

void writeScratchFile(const char *pszRel, const void *pv, size_t uSize)
{
    scratch().write(pszRel, std::string((const char *)pv, uSize));
}

void checkScratchOutputs()
{
    for (const auto &[sRel, sContent] : scratch().files())
        checkFile(sRel, sContent);
}

void runConfiguration(const uint8_t *pData, size_t uSize, const char *const *apszFiles,
                      const char *const *apszArgs)
{
    resetScratch();
    const uint8_t *pEnd = pData + uSize;
    // For two files, the input "ab", NUL, "cd", NUL, "e" gives "ab" to the first and "cd", NUL,
    // "e" to the last. Without a NUL the first file takes everything and the last one is written
    // empty.
    for (int i = 0; apszFiles[i] != nullptr; i++) {
        const uint8_t *pPiece = pData;
        if (apszFiles[i + 1] != nullptr) {
            const void *pvNul = memchr(pData, 0, (size_t)(pEnd - pData));
            pPiece = pvNul != nullptr ? (const uint8_t *)pvNul : pEnd;
        } else {
            pPiece = pEnd;
        }
        writeScratchFile(apszFiles[i], pData, (size_t)(pPiece - pData));
        pData = pPiece < pEnd ? pPiece + 1 : pEnd;
    }

    std::vector<char *> apszArgv;
    std::vector<std::string> asArgs = {"planforge"};
    for (int i = 0; apszArgs[i] != nullptr; i++)
        asArgs.push_back(apszArgs[i]);
    // The pointers are taken once asArgs is complete, because a later push_back could move the
    // strings and leave them dangling.
    for (std::string &s : asArgs)
        apszArgv.push_back(s.data());
    apszArgv.push_back(nullptr);
    // Each run starts as a fresh process would.
    optind = 0;
    // The result is ignored: a run may refuse its input, and only the files it leaves are judged.
    driverMain((int)asArgs.size(), apszArgv.data());
    fflush(stdout);
    checkScratchOutputs();
    leaveScratch();
}

}  // namespace fuzzrun
