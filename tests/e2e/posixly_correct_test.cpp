// The command line means the same whatever the environment holds: with
// POSIXLY_CORRECT set getopt would stop at the first operand and the
// options after it would be lost.
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/sandbox.h"

namespace {

sandbox::Result runIn(const sandbox::Dir &tDir, const std::vector<std::string> &asArgs, bool bPosixly)
{
    std::vector<std::string> asCommand = sandbox::programCommand(sandbox::kSandboxBin, "planforge");
    std::string sPath = asCommand[0];
    if (asCommand.size() == 1)
        asCommand[0] = "planforge";
    asCommand.insert(asCommand.end(), asArgs.begin(), asArgs.end());
    std::vector<std::string> asEnv;
    for (char **ppsz = environ; *ppsz != nullptr; ppsz++)
        if (std::string(*ppsz).rfind("POSIXLY_CORRECT=", 0) != 0)
            asEnv.push_back(*ppsz);
    if (bPosixly)
        asEnv.push_back("POSIXLY_CORRECT=1");
    return sandbox::runCaptured(sPath, asCommand, tDir.path(), 022, asEnv);
}

// Each command line gives the same status, streams and files with and
// without the variable, and options after an operand are taken.
TEST(PosixlyCorrect, OperandsAreIgnoredWhereverTheyStand)
{
    struct {
        std::vector<std::string> asArgs;
        int iStatus;
        const char *pszWritten;  // a file the run must write, or null
    } atCases[] = {
        {{"stray", "-e"}, 0, "etc/conf.d/event/task/event_task.xml"},
        {{"-s", "stray", "-d", "other"}, 0, "etc/conf.d/event/task/daynight_task.xml"},
        {{"stray", "-o", "/x.xml", "-d"}, 0, "x.xml"},
        {{"stray", "--version"}, 0, nullptr},
        {{"stray", "-h"}, 255, nullptr},
        {{"stray", "-p"}, 255, nullptr},
        // After "--" every argument is an operand, in both environments.
        {{"--", "-e"}, 0, nullptr},
    };
    for (auto &c : atCases) {
        SCOPED_TRACE(c.asArgs[0] + " " + c.asArgs[1]);
        auto ptPlain = sandbox::exampleTree();
        auto ptPosix = sandbox::exampleTree();
        auto mBefore = ptPlain->files();
        sandbox::Result tPlain = runIn(*ptPlain, c.asArgs, false);
        sandbox::Result tPosix = runIn(*ptPosix, c.asArgs, true);
        EXPECT_EQ(tPlain.iStatus, c.iStatus);
        EXPECT_EQ(tPosix.iStatus, c.iStatus);
        EXPECT_EQ(tPosix.sOut, tPlain.sOut);
        EXPECT_EQ(tPosix.sErr, tPlain.sErr);
        EXPECT_EQ(ptPosix->files(), ptPlain->files());
        if (c.pszWritten != nullptr)
            EXPECT_TRUE(ptPosix->exists(c.pszWritten));
        else
            EXPECT_EQ(ptPosix->files(), mBefore);
    }
}

}  // namespace
