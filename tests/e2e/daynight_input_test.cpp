// The IR filter file is looked at before the XML value reader library gets
// it: the run uses a libquill.so.1 that opens whatever it is given and
// reads it whole, blocking, as a device's library might. What is not a
// regular file never reaches it, and the run ends at once.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/sandbox.h"

extern char **environ;

namespace {

using sandbox::Dir;

const char kDusk[] = "etc/conf.d/config_duskset.xml";
const char kTask[] = "etc/conf.d/event/task/daynight_task.xml";

// The task as the blocking library's fixed answers make it.
const char kTaskOfTheLibrary[] =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><eventmgr version=\"0102\"><maxprocess>2</maxprocess>\n"
    "<schedule id=\"0\"><duration><weekday>0,1,2,3,4,5,6</weekday><time>05:15:00-20:05:00</time></duration>"
    "</schedule>\n"
    "<event id=\"0\"><description>Day mode</description><scheduleno>0</scheduleno><delay>-2</delay><priority>1"
    "</priority><trylater>0</trylater><process>/usr/sbin/duskgate -d</process></event>\n"
    "<event id=\"1\"><description>Night mode</description><scheduleno>!0</scheduleno><delay>-2</delay><priority>1"
    "</priority><trylater>0</trylater><process>/usr/sbin/duskgate -e</process></event>\n"
    "</eventmgr>";

const std::string kNotWritten = "planforge: /etc/conf.d/config_duskset.xml: no day mode times: "
                                "/etc/conf.d/event/task/daynight_task.xml not written\n";
const std::string kNotRegular = "planforge: /etc/conf.d/config_duskset.xml: not read: not a regular file\n";

struct LibraryRun {
    bool bEnded;
    sandbox::Result tResult;
};

// planforge-sandbox -v -d in the tree with the blocking library (and the
// variables asLibraryEnv for it), started through the command asWrapper
// when one is given, killed when it has not ended after 20 s.
LibraryRun runWithBlockingLibrary(const Dir &tDir, const std::vector<std::string> &asLibraryEnv = {},
                                  const std::vector<std::string> &asWrapper = {})
{
    std::vector<std::string> asEnv;
    for (char **pp = environ; *pp != nullptr; pp++)
        if (strncmp(*pp, "LD_LIBRARY_PATH=", 16) != 0)
            asEnv.push_back(*pp);
    asEnv.push_back("LD_LIBRARY_PATH=" + std::string(sandbox::kBuildDir) + "/blocking-quill");
    asEnv.insert(asEnv.end(), asLibraryEnv.begin(), asLibraryEnv.end());
    std::vector<std::string> asCommand = sandbox::programCommand(sandbox::kSandboxBin, "planforge");
    asCommand.insert(asCommand.end(), {"-v", "-d"});
    asCommand.insert(asCommand.begin(), asWrapper.begin(), asWrapper.end());
    std::string sPath = asCommand[0];
    std::string sOut = tDir.path() + ".out", sErr = tDir.path() + ".err";
    int iOut = open(sOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int iErr = open(sErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t iPid = sandbox::spawnProcess(sPath, asCommand, tDir.path(), 022, iOut, iErr, asEnv);
    close(iOut);
    close(iErr);
    LibraryRun t{false, {}};
    for (int i = 0; i < 2000 && !t.bEnded; i++) {
        siginfo_t tInfo = {};
        t.bEnded = waitid(P_PID, (id_t)iPid, &tInfo, WEXITED | WNOHANG | WNOWAIT) == 0 && tInfo.si_pid != 0;
        if (!t.bEnded) {
            struct timespec tNap = {0, 10 * 1000 * 1000};
            nanosleep(&tNap, nullptr);
        }
    }
    if (!t.bEnded)
        kill(iPid, SIGKILL);
    t.tResult.iStatus = sandbox::waitProcess(iPid);
    t.tResult.sOut = sandbox::readFile(sOut);
    t.tResult.sErr = sandbox::readFile(sErr);
    unlink(sOut.c_str());
    unlink(sErr.c_str());
    return t;
}

TEST(DayNightInput, OnlyARegularFileReachesTheLibrary)
{
    struct {
        const char *pszWhat;
        std::function<void(const Dir &)> fnSetUp;
        std::string sErr;  // with -v
        bool bTaskWritten;
    } atCases[] = {
        // The library in use is the blocking one: its answers make the task.
        {"a regular file", [](const Dir &) {}, "", true},
        {"a link to a regular file",
         [](const Dir &d) {
             ASSERT_EQ(rename(d.abs(kDusk).c_str(), d.abs("etc/conf.d/dusk.real").c_str()), 0);
             ASSERT_EQ(symlink("dusk.real", d.abs(kDusk).c_str()), 0);
         },
         "", true},
        {"a FIFO without a writer",
         [](const Dir &d) {
             unlink(d.abs(kDusk).c_str());
             ASSERT_EQ(mkfifo(d.abs(kDusk).c_str(), 0644), 0);
         },
         kNotRegular + kNotWritten, false},
        {"a link to a FIFO",
         [](const Dir &d) {
             unlink(d.abs(kDusk).c_str());
             ASSERT_EQ(mkfifo(d.abs("etc/conf.d/dusk.fifo").c_str(), 0644), 0);
             ASSERT_EQ(symlink("dusk.fifo", d.abs(kDusk).c_str()), 0);
         },
         kNotRegular + kNotWritten, false},
        {"a directory",
         [](const Dir &d) {
             unlink(d.abs(kDusk).c_str());
             d.mkdirs(kDusk);
         },
         kNotRegular + kNotWritten, false},
    };
    for (auto &c : atCases) {
        SCOPED_TRACE(c.pszWhat);
        auto ptDir = sandbox::exampleTree();
        c.fnSetUp(*ptDir);
        LibraryRun t = runWithBlockingLibrary(*ptDir);
        ASSERT_TRUE(t.bEnded) << "the run was held in the library";
        EXPECT_EQ(t.tResult.iStatus, 0);
        EXPECT_EQ(t.tResult.sOut, "");
        EXPECT_EQ(t.tResult.sErr, c.sErr);
        if (c.bTaskWritten)
            EXPECT_EQ(ptDir->read(kTask), kTaskOfTheLibrary);
        else
            EXPECT_FALSE(ptDir->exists(kTask));
    }
}

// A FIFO renamed over the file after the run looked at it and before the
// library opens it: the library still gets the file that was looked at.
TEST(DayNightInput, AFifoSwappedInAfterTheCheckIsNotWhatTheLibraryGets)
{
    auto ptDir = sandbox::exampleTree();
    // The swapping library answers with the first line of what it read.
    ptDir->write(kDusk, "06:30\n<root/>\n");
    std::string sFifo = ptDir->abs("etc/conf.d/dusk.fifo");
    ASSERT_EQ(mkfifo(sFifo.c_str(), 0644), 0);
    LibraryRun t = runWithBlockingLibrary(*ptDir, {"QUILL_TEST_SWAP_FROM=" + sFifo, "QUILL_TEST_SWAP_TO=" + ptDir->abs(kDusk)});
    ASSERT_TRUE(t.bEnded) << "the run was held in the library by the FIFO";
    EXPECT_EQ(t.tResult.iStatus, 0);
    EXPECT_EQ(t.tResult.sOut, "");
    EXPECT_EQ(t.tResult.sErr, "");
    struct stat tStat;
    ASSERT_EQ(lstat(ptDir->abs(kDusk).c_str(), &tStat), 0);
    EXPECT_TRUE(S_ISFIFO(tStat.st_mode)) << "the FIFO was not swapped in";
    ASSERT_TRUE(ptDir->exists(kTask));
    // Begin and end both 06:30, from the file's first line.
    EXPECT_NE(ptDir->read(kTask).find("<time>06:30:00</time>"), std::string::npos) << ptDir->read(kTask);
}

// Where /proc is not mounted the library gets the file's name, as before.
TEST(DayNightInput, WithoutProcTheLibraryGetsTheName)
{
#if defined(PLANFORGE_CROSS) || defined(PLANFORGE_SANITIZED)
    GTEST_SKIP() << "the emulator and the sanitizers need /proc";
#else
    // A mount namespace of the run's own, /proc covered by an empty folder.
    const std::vector<std::string> asNoProc = {
        "unshare", "--user", "--map-root-user", "--mount", "sh", "-c",
        "mount -t tmpfs none /proc && test ! -e /proc/self && exec \"$0\" \"$@\""};
    int iNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::vector<std::string> asProbe = asNoProc;
    asProbe.push_back("true");
    int iProbe = sandbox::spawnAndWait("unshare", asProbe, "/", 022, iNull, iNull);
    close(iNull);
    if (iProbe != 0)
        GTEST_SKIP() << "no mount namespace can be made here (unshare --user --mount)";
    auto ptDir = sandbox::exampleTree();
    LibraryRun t = runWithBlockingLibrary(*ptDir, {}, asNoProc);
    ASSERT_TRUE(t.bEnded);
    EXPECT_EQ(t.tResult.iStatus, 0);
    EXPECT_EQ(t.tResult.sErr, "");
    EXPECT_EQ(ptDir->read(kTask), kTaskOfTheLibrary);
#endif
}

}  // namespace
