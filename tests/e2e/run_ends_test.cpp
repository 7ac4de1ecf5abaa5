// A run always ends, and ends alone. Inputs that would make it wait for
// ever (a FIFO as a configuration file, a configuration daemon that does
// not answer) cost at most one bounded wait, and every other job's files
// are written as when that input is missing; overlapping runs take turns,
// so that all outputs come from one reading of the configuration.
#include <fcntl.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/hostile.h"
#include "support/paramd_run.h"
#include "support/sandbox.h"

namespace {

using sandbox::Dir;
using testsupport::ParamDaemon;

const std::vector<std::string> kasAllJobs = {"-e", "-r", "-s", "-d"};
const char *const kapszOutputDirs[] = {"tmp", "etc/conf.d/event/task"};
// A run that has not ended by then has hung; a bounded wait takes 2 s.
const double kdHangLimit = 8.0;

// Ten enabled link rules: each asks the daemon, so ten waits would take
// far longer than the limit.
std::string tenRecordings()
{
    std::string s = "<root><recording>";
    for (int i = 0; i < 10; i++)
        s += "<i" + std::to_string(i) + "><name>rule " + std::to_string(i) +
             "</name><enable>1</enable><priority>1</priority><trigger>networkfail</trigger><dest>cf</dest>"
             "<cffolder>r" + std::to_string(i) + "</cffolder></i" + std::to_string(i) + ">";
    return s + "</recording></root>\n";
}

// The version is given on request, so the daemon's socket is asked too.
const char kDaemonTree[] =
    "<root><capability><localstorage><shelverversion><value/><getonce>1.0.9.12</getonce>"
    "</shelverversion></localstorage></capability></root>";

// With bLinked the task directory is a symbolic link into flash, as on many cameras.
std::unique_ptr<Dir> deviceTree(bool bLinked = false)
{
    auto ptDir = std::make_unique<Dir>();
    sandbox::copyTree(std::string(sandbox::kSourceDir) + "/examples", ptDir->path());
    ptDir->write("etc/conf.d/event/recording.xml", tenRecordings());
    if (bLinked) {
        ptDir->mkdirs("mnt/flash/task");
        EXPECT_EQ(symlink("../../../mnt/flash/task", ptDir->abs("etc/conf.d/event/task").c_str()), 0);
    }
    for (const char *pszDir : kapszOutputDirs)
        ptDir->mkdirs(pszDir);
    return ptDir;
}

// Every file below the output folders, the daemon's socket left out.
std::map<std::string, std::string> outputsOf(const Dir &tDir)
{
    std::map<std::string, std::string> m;
    for (const char *pszDir : kapszOutputDirs)
        for (const auto &[sRel, sContent] : sandbox::listTree(tDir.abs(pszDir)))
            m[std::string(pszDir) + "/" + sRel] = sContent;
    m.erase("tmp/paramd");
    return m;
}

void replaceFifo(const Dir &tDir, const std::string &sRel)
{
    ASSERT_EQ(unlink(tDir.abs(sRel).c_str()), 0);
    ASSERT_EQ(mkfifo(tDir.abs(sRel).c_str(), 0644), 0);
}

void removeFile(const Dir &tDir, const std::string &sRel)
{
    ASSERT_EQ(unlink(tDir.abs(sRel).c_str()), 0);
}

TEST(RunEnds, EveryHangCaseEndsWithTheOtherJobsWritten)
{
    using TSetUp = std::function<void(const Dir &)>;
    const TSetUp kNothing = [](const Dir &) {};
    struct {
        const char *pszWhat;
        TSetUp fnFault;
        TSetUp fnReference;  // the same tree without the fault: the input missing
        std::vector<std::string> asDaemon;  // the daemon's test mode; none: no daemon
        const char *pszOut;  // null: as in the reference run
        const char *pszErr;
    } atCases[] = {
        {"FIFO as event.xml", [](const Dir &t) { replaceFifo(t, "etc/conf.d/event/event.xml"); },
         [](const Dir &t) { removeFile(t, "etc/conf.d/event/event.xml"); }, {}, "open conf file fail\n", nullptr},
        {"FIFO as the IR filter file", [](const Dir &t) { replaceFifo(t, "etc/conf.d/config_duskset.xml"); },
         [](const Dir &t) { removeFile(t, "etc/conf.d/config_duskset.xml"); }, {}, "", nullptr},
        // With no daemon at all the version is missing too.
        {"daemon accepts and never answers", kNothing, kNothing, {"-S"}, "", "recv: timed out after 2 s\n"},
        {"daemon listens and never accepts", kNothing, kNothing, {"-L"}, "", "connect: timed out after 2 s\n"},
        {"semaphore held", kNothing, kNothing, {"-H"}, "", "semop: timed out after 2 s\n"},
    };
    for (auto &c : atCases) {
        SCOPED_TRACE(c.pszWhat);
        std::unique_ptr<Dir> ptWant = deviceTree();
        c.fnReference(*ptWant);
        hostile::Measured tWant = hostile::runMeasured(ptWant->path(), kasAllJobs, kdHangLimit);
        ASSERT_FALSE(tWant.bTimedOut);

        std::unique_ptr<Dir> ptDir = deviceTree();
        c.fnFault(*ptDir);
        std::unique_ptr<ParamDaemon> ptDaemon;
        if (!c.asDaemon.empty())
            ptDaemon = std::make_unique<ParamDaemon>(ptDir->path(), kDaemonTree, c.asDaemon);
        hostile::Measured tRun = hostile::runMeasured(ptDir->path(), kasAllJobs, kdHangLimit);
        EXPECT_FALSE(tRun.bTimedOut) << "still running after " << kdHangLimit << " s";
        EXPECT_EQ(tRun.iStatus, 0);
        EXPECT_EQ(tRun.sOut, c.pszOut != nullptr ? c.pszOut : tWant.sOut);
        EXPECT_EQ(tRun.sErr, c.pszErr != nullptr ? c.pszErr : tWant.sErr);
        // Every job's files as without the input, and no temporary file left.
        EXPECT_EQ(outputsOf(*ptDir), outputsOf(*ptWant));
        if (ptDaemon != nullptr) {
            EXPECT_EQ(ptDaemon->stop(), 0);
            EXPECT_FALSE(testsupport::ipcObjectsExist(ptDaemon->key()));
        }
    }
}

// --- one run at a time ---

void replaceText(const Dir &tDir, const std::string &sRel, const std::string &sFrom, const std::string &sTo)
{
    std::string s = tDir.read(sRel);
    for (size_t u = s.find(sFrom); u != std::string::npos; u = s.find(sFrom, u + sTo.size()))
        s.replace(u, sFrom.size(), sTo);
    tDir.write(sRel, s);
}

// The second configuration: every job's output differs from the first's.
void changeConfiguration(const Dir &tDir)
{
    replaceText(tDir, "etc/conf.d/event/event.xml", "<name>", "<name>B ");
    replaceText(tDir, "etc/conf.d/event/recording.xml", "<name>", "<name>B ");
    replaceText(tDir, "etc/conf.d/event/server.xml", "<passwd>", "<passwd>B");
    replaceText(tDir, "etc/conf.d/config_duskset.xml", "06:30", "07:15");
}

// The outputs of a run of the first configuration with asFirst, then one of
// the second configuration with asSecond (no run for empty options).
std::map<std::string, std::string> serialOutputs(const std::vector<std::string> &asFirst,
                                                 const std::vector<std::string> &asSecond)
{
    std::unique_ptr<Dir> ptDir = deviceTree();
    if (!asFirst.empty()) {
        EXPECT_FALSE(hostile::runMeasured(ptDir->path(), asFirst, kdHangLimit).bTimedOut);
    }
    changeConfiguration(*ptDir);
    if (!asSecond.empty()) {
        EXPECT_FALSE(hostile::runMeasured(ptDir->path(), asSecond, kdHangLimit).bTimedOut);
    }
    return outputsOf(*ptDir);
}

std::vector<std::string> namesOf(const std::map<std::string, std::string> &m)
{
    std::vector<std::string> as;
    for (const auto &[sName, sContent] : m)
        as.push_back(sName);
    return as;
}

// Polls fnDone for up to iSeconds.
bool waitFor(const std::function<bool()> &fnDone, int iSeconds = 10)
{
    for (int i = 0; i < iSeconds * 100; i++) {
        if (fnDone())
            return true;
        usleep(10 * 1000);
    }
    return false;
}

// Waits for a started run; its exit status, or -1 when it had to be killed.
int waitLimited(pid_t iPid, int iSeconds = 10)
{
    int iStatus = -1;
    if (waitFor([&] { return waitpid(iPid, &iStatus, WNOHANG) == iPid; }, iSeconds))
        return WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : 128 + WTERMSIG(iStatus);
    kill(iPid, SIGKILL);
    waitpid(iPid, &iStatus, 0);
    return -1;
}

// The task directory itself, or a link in its place.
class RunLock : public ::testing::TestWithParam<bool> {};

TEST_P(RunLock, ARunWaitsForTheLockThenReadsTheConfigurationAsItIs)
{
    std::map<std::string, std::string> mWant = serialOutputs({}, kasAllJobs);
    std::unique_ptr<Dir> ptDir = deviceTree(GetParam());
    int iDir = open(ptDir->abs("etc/conf.d/event/task").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(iDir, 0);
    ASSERT_EQ(flock(iDir, LOCK_EX), 0);
    pid_t iPid = hostile::startProgram(ptDir->path(), kasAllJobs);
    struct timespec tNap = {1, 0};
    nanosleep(&tNap, nullptr);
    EXPECT_EQ(outputsOf(*ptDir), (std::map<std::string, std::string>{})) << "written while the lock was held";
    changeConfiguration(*ptDir);
    close(iDir);
    EXPECT_EQ(waitLimited(iPid), 0);
    EXPECT_EQ(outputsOf(*ptDir), mWant);
}

// Run A has read every file, then waits on a daemon that does not answer;
// meanwhile the configuration changes and run B starts. B must not write
// between A's files: afterwards every file is as after A, then B.
TEST_P(RunLock, OverlappingRunsTakeTurns)
{
    const std::vector<std::string> kasB = {"-e", "-s", "-d"};
    std::map<std::string, std::string> mWant = serialOutputs(kasAllJobs, kasB);
    // Each file B writes differs between the two configurations, so a file
    // that A wrote after B would show.
    std::map<std::string, std::string> mA = serialOutputs(kasAllJobs, {}), mB = serialOutputs({}, kasB);
    for (const char *pszFile : {"tmp/pre_server", "etc/conf.d/event/task/event_task.xml",
                                "etc/conf.d/event/task/daynight_task.xml"})
        ASSERT_NE(mA[pszFile], mB[pszFile]) << pszFile;

    std::unique_ptr<Dir> ptDir = deviceTree(GetParam());
    ParamDaemon tDaemon(ptDir->path(), kDaemonTree, {"-S"});
    pid_t iA = hostile::startProgram(ptDir->path(), kasAllJobs);
    ASSERT_TRUE(waitFor([&] { return tDaemon.log().find("request") != std::string::npos; }));
    // While A waits, nothing is written: the daemon is asked once every
    // file is read, before the first output is opened.
    EXPECT_EQ(namesOf(outputsOf(*ptDir)), std::vector<std::string>{});
    changeConfiguration(*ptDir);
    pid_t iB = hostile::startProgram(ptDir->path(), kasB);
    EXPECT_EQ(waitLimited(iA), 0);
    EXPECT_EQ(waitLimited(iB), 0);
    EXPECT_EQ(outputsOf(*ptDir), mWant);
}

INSTANTIATE_TEST_SUITE_P(TaskDirectory, RunLock, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &t) { return t.param ? "Linked" : "Itself"; });

// The program with asArgs under strace, its first fsync held for iSeconds.
std::vector<std::string> slowedAtFirstSync(int iSeconds, const std::vector<std::string> &asArgs)
{
    std::vector<std::string> as = {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync", "-e",
                                   "inject=fsync:delay_enter=" + std::to_string(iSeconds * 1000000) + ":when=1",
                                   sandbox::kSandboxBin};
    as.insert(as.end(), asArgs.begin(), asArgs.end());
    return as;
}

// A file beside the tree that a run's standard error goes to.
struct ErrFile {
    std::string sPath;
    int iFd;
    explicit ErrFile(const std::string &s)
        : sPath(s), iFd(open(s.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)) {}
    ~ErrFile() { unlink(sPath.c_str()); }
    std::string text()
    {
        if (iFd >= 0)
            close(iFd);
        iFd = -1;
        return sandbox::readFile(sPath);
    }
};

// Run A holds the lock and is slowed in its first file sync (slow flash)
// past the wait of run B, which then goes on without the lock on the second
// configuration. B must leave A's temporary file alone and say so: A then
// completes every file, each one whole, of the first configuration.
TEST(RunLockGivenUp, TheRunWithoutTheLockRemovesNothingOfTheHolders)
{
#ifdef PLANFORGE_CROSS
    GTEST_SKIP() << "strace cannot trace a program under the emulator";
#else
    // Not -d: the day/night job reads its configuration only when it writes.
    const std::vector<std::string> kasJobs = {"-e", "-s"};
    std::map<std::string, std::string> mWant = serialOutputs(kasJobs, {});
    std::unique_ptr<Dir> ptDir = deviceTree(true);
    std::string sTaskDir = ptDir->abs("etc/conf.d/event/task");
    ErrFile tErrA(ptDir->path() + "-errA"), tErrB(ptDir->path() + "-errB");
    int iNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Past B's 30 s by 4 s.
    pid_t iA = sandbox::spawnProcess("strace", slowedAtFirstSync(34, kasJobs), ptDir->path(), 022, iNull, tErrA.iFd,
                                     sandbox::tracedEnvironment());
    auto tempOfA = [&] {
        for (const auto &[sRel, sContent] : sandbox::listTree(sTaskDir))
            if (sRel.size() > 4 && sRel.compare(sRel.size() - 4, 4, ".tmp") == 0)
                return sRel;
        return std::string();
    };
    ASSERT_TRUE(waitFor([&] { return !tempOfA().empty(); })) << "run A did not begin its first file";
    std::string sTempOfA = tempOfA();
    changeConfiguration(*ptDir);
    std::vector<std::string> asB = sandbox::programCommand(sandbox::kSandboxBin, "planforge");
    std::string sPathB = asB[0];
    asB.push_back("-v");
    asB.insert(asB.end(), kasJobs.begin(), kasJobs.end());
    pid_t iB = sandbox::spawnProcess(sPathB, asB, ptDir->path(), 022, iNull, tErrB.iFd);
    close(iNull);
    EXPECT_EQ(waitLimited(iB, 40), 0);
    EXPECT_EQ(waitLimited(iA, 20), 0);
    EXPECT_EQ(tErrA.text(), "") << "run A failed";
    EXPECT_EQ(tErrB.text(),
              "/etc/conf.d/event/task still locked after 30 s: going on without the lock\n"
              "planforge: /etc/conf.d/event/task: " + sTempOfA + " not removed: the run goes on without the lock\n");
    EXPECT_EQ(outputsOf(*ptDir), mWant);
#endif
}

// The other way round: run A holds the lock past B's 30 s and ends while B,
// which went on without the lock, is still writing a temporary file of the
// program's naming and of the same user. A's sweep must leave it alone, so
// that B's rename succeeds: afterwards every file is of one generation, B's.
TEST(RunLockGivenUp, TheHolderRemovesNothingTheRunWithoutTheLockWrites)
{
#ifdef PLANFORGE_CROSS
    GTEST_SKIP() << "strace cannot trace a program under the emulator";
#else
    const std::vector<std::string> kasJobs = {"-e", "-s"};
    std::map<std::string, std::string> mWant = serialOutputs(kasJobs, kasJobs);
    std::unique_ptr<Dir> ptDir = deviceTree(true);
    std::string sTaskDir = ptDir->abs("etc/conf.d/event/task");
    ErrFile tErrA(ptDir->path() + "-errA"), tErrB(ptDir->path() + "-errB");
    int iNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    // A's first sync ends 4 s after B has given up waiting; B's own first
    // sync then holds B's first temporary file for 10 s, past A's end.
    std::vector<std::string> asB = {"-v"};
    asB.insert(asB.end(), kasJobs.begin(), kasJobs.end());
    pid_t iA = sandbox::spawnProcess("strace", slowedAtFirstSync(34, kasJobs), ptDir->path(), 022, iNull, tErrA.iFd,
                                     sandbox::tracedEnvironment());
    auto anyTemp = [&] {
        for (const auto &[sRel, sContent] : sandbox::listTree(sTaskDir))
            if (sRel.size() > 4 && sRel.compare(sRel.size() - 4, 4, ".tmp") == 0)
                return true;
        return false;
    };
    ASSERT_TRUE(waitFor([&] { return anyTemp(); })) << "run A did not begin its first file";
    changeConfiguration(*ptDir);
    pid_t iB = sandbox::spawnProcess("strace", slowedAtFirstSync(10, asB), ptDir->path(), 022, iNull, tErrB.iFd,
                                     sandbox::tracedEnvironment());
    close(iNull);
    EXPECT_EQ(waitLimited(iA, 40), 0);
    EXPECT_EQ(waitLimited(iB, 20), 0);
    EXPECT_EQ(tErrA.text(), "") << "run A failed";
    EXPECT_EQ(tErrB.text(), "/etc/conf.d/event/task still locked after 30 s: going on without the lock\n");
    EXPECT_EQ(outputsOf(*ptDir), mWant);
#endif
}

}  // namespace
