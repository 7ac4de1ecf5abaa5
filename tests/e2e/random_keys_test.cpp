// The keys an input file must not guess where getrandom fails (kernels
// before 3.17, or a pool not ready at an early boot): strace makes every
// getrandom of the run fail with ENOSYS, and the item-number table then
// takes its factor from /dev/urandom rather than a fixed one.
#include <fcntl.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/sandbox.h"

namespace {

#ifndef PLANFORGE_CROSS
struct TTraced {
    int iStatus;
    int iUrandomOpens;
    int iGetrandomFailed;
};

TTraced traceWithoutGetrandom(const sandbox::Dir &tDir, const std::vector<std::string> &asArgs)
{
    std::string sTrace = tDir.path() + "-trace";
    std::vector<std::string> asCommand = {"strace", "-f", "-qq", "-o", sTrace, "-e", "trace=getrandom,open,openat",
                                          "-e", "inject=getrandom:error=ENOSYS", sandbox::kSandboxBin};
    asCommand.insert(asCommand.end(), asArgs.begin(), asArgs.end());
    int iNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    TTraced t = {};
    t.iStatus = sandbox::spawnAndWait("strace", asCommand, tDir.path(), 022, iNull, iNull, sandbox::tracedEnvironment());
    close(iNull);
    if (access(sTrace.c_str(), F_OK) != 0)
        return t;
    std::istringstream tIn(sandbox::readFile(sTrace));
    unlink(sTrace.c_str());
    for (std::string sLine; std::getline(tIn, sLine);) {
        if (sLine.find("\"/dev/urandom\"") != std::string::npos && sLine.find("= -1") == std::string::npos)
            t.iUrandomOpens++;
        if (sLine.find("getrandom(") != std::string::npos && sLine.find("ENOSYS") != std::string::npos)
            t.iGetrandomFailed++;
    }
    return t;
}
#endif

TEST(RandomKeys, WithoutGetrandomTheItemTableReadsDevUrandom)
{
#ifdef PLANFORGE_CROSS
    GTEST_SKIP() << "strace cannot trace a program under the emulator";
#else
    // -n writes nothing, so no temporary name takes random bytes; the two
    // trees differ only in whether event.xml holds items for the table
    // (libexpat takes random bytes of its own for each parser, alike).
    auto ptItems = sandbox::exampleTree();
    auto ptNoItems = sandbox::exampleTree();
    ptNoItems->write("etc/conf.d/event/event.xml", "<root><event></event></root>\n");
    TTraced tItems = traceWithoutGetrandom(*ptItems, {"-n", "-e"});
    TTraced tNoItems = traceWithoutGetrandom(*ptNoItems, {"-n", "-e"});
    ASSERT_NE(tItems.iStatus, 127) << "strace is needed (scripts/install-deps.sh)";
    EXPECT_GT(tItems.iGetrandomFailed, 0) << "getrandom was not made to fail";
    EXPECT_EQ(tItems.iUrandomOpens, tNoItems.iUrandomOpens + 1);
    // And the run reads as it does with getrandom.
    EXPECT_EQ(tItems.iStatus, ptItems->run({"-n", "-e"}).iStatus);
#endif
}

}  // namespace
