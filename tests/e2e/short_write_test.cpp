// A write the system reports whole but did not do whole, as a broken
// filesystem or driver might: the run counts the bytes it gave against
// those the temporary file holds once synced, says "can't write" and keeps
// the old file. The lie comes from a write() preloaded into the real program.
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/sandbox.h"

extern char **environ;

namespace {

const char *const kapszOutputs[] = {"tmp/pre_server", "etc/conf.d/event/task/daynight_task.xml"};

// The run of the sandbox program with the shim preloaded, and its
// environment: this process's, where a sanitized program is told not to
// insist on its runtime coming first. Under the emulator the program's
// environment is set with -E: LD_PRELOAD in qemu's own would reach qemu.
std::vector<std::string> commandWithShim(std::vector<std::string> *pasEnv)
{
    std::vector<std::string> as;
    std::string sAsan = "ASAN_OPTIONS=verify_asan_link_order=0";
    for (char **ppsz = environ; *ppsz != nullptr; ppsz++) {
        std::string s = *ppsz;
        if (s.rfind("LD_PRELOAD=", 0) == 0)
            continue;
        if (s.rfind("ASAN_OPTIONS=", 0) == 0)
            sAsan = s + ":verify_asan_link_order=0";
        else
            as.push_back(s);
    }
    as.push_back(sAsan);
    std::string sPreload = "LD_PRELOAD=" + std::string(sandbox::kBuildDir) + "/short-write/libshort_write.so";
    std::vector<std::string> asCommand = sandbox::programCommand(sandbox::kSandboxBin, "planforge");
    if (asCommand.size() > 1)
        asCommand.insert(asCommand.begin() + 1, {"-E", sPreload});
    else
        as.push_back(sPreload);
    *pasEnv = as;
    asCommand.insert(asCommand.end(), {"-v", "-s", "-d"});
    return asCommand;
}

TEST(ShortWrite, AWriteReportedWholeButNotDoneKeepsTheOldFile)
{
    auto ptDir = sandbox::exampleTree();
    for (const char *pszRel : kapszOutputs)
        ptDir->write(pszRel, "old\n", 0700);
    std::vector<std::string> asEnv;
    std::vector<std::string> asCommand = commandWithShim(&asEnv);
    sandbox::Result tRun = sandbox::runCaptured(asCommand[0], asCommand, ptDir->path(), 022, asEnv);
    EXPECT_EQ(tRun.iStatus, 0);
    EXPECT_EQ(tRun.sErr, "can't write /tmp/pre_server\n"
                         "planforge: /tmp/pre_server: cannot be written: Input/output error\n"
                         "can't write /etc/conf.d/event/task/daynight_task.xml\n"
                         "planforge: /etc/conf.d/event/task/daynight_task.xml: cannot be written: "
                         "Input/output error\n");
    for (const char *pszRel : kapszOutputs)
        EXPECT_EQ(ptDir->read(pszRel), "old\n") << pszRel;
    for (const char *pszDir : {"tmp", "etc/conf.d/event/task"})
        for (const auto &[sRel, sContent] : sandbox::listTree(ptDir->abs(pszDir)))
            EXPECT_EQ(sRel.find(".tmp"), std::string::npos) << pszDir << "/" << sRel << " is left";

    // Without the shim the same run replaces both.
    asCommand = sandbox::programCommand(sandbox::kSandboxBin, "planforge");
    asCommand.insert(asCommand.end(), {"-v", "-s", "-d"});
    tRun = sandbox::runCaptured(asCommand[0], asCommand, ptDir->path(), 022);
    EXPECT_EQ(tRun.iStatus, 0);
    EXPECT_EQ(tRun.sErr, "");
    for (const char *pszRel : kapszOutputs)
        EXPECT_NE(ptDir->read(pszRel), "old\n") << pszRel;
}

}  // namespace
