// The configuration daemon stand-in itself: what it refuses, and that it
// never leaves a semaphore set, a segment or a socket behind.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/paramd_run.h"
#include "support/sandbox.h"

namespace {

using sandbox::Dir;
using testsupport::ipcObjectsExist;
using testsupport::ParamDaemon;
using testsupport::paramdBin;

// Three levels with one child each, which is what the test of the segment's layout walks through
// node by node.
const char kTree[] = "<root><a><value>1</value></a></root>";

// ftok needs the file to exist and gives -1 otherwise, so a test may call this only once
// usr/sbin/paramd is there, made by the test or by the daemon.
key_t keyOf(const Dir &tDir)
{
    return ftok(tDir.abs("usr/sbin/paramd").c_str(), 99);
}

TEST(Paramd, RefusesABadTreeAndLeavesNothing)
{
    struct {
        const char *pszWhat;
        // An empty string makes an empty file, which is a different case from null: the first
        // fails in the parser, the second when the file is opened.
        const char *pszTree;  // null: no tree file
        std::string sErr;     // after "paramd: " and the tree's path
    } atCases[] = {
        {"not well-formed", "<root><a>\n</b></root>", ":2: mismatched tag\n"},
        {"empty", "", ":1: no element found\n"},
        {"unclosed", "<root><a><value>1</value>", ":1: no element found\n"},
        {"missing", nullptr, ": No such file or directory\n"},
    };
    for (auto &c : atCases) {
        SCOPED_TRACE(c.pszWhat);
        Dir tDir;
        // The key file is made here, so that the key can be checked.
        tDir.write("usr/sbin/paramd", "");
        // The tree file lies in a folder of its own, apart from the one the daemon works in.
        Dir tTree;
        if (c.pszTree != nullptr)
            tTree.write("tree.xml", c.pszTree);
        std::string sTree = tTree.abs("tree.xml");
        sandbox::Result tRun = tDir.run({"-C", tDir.path(), sTree}, paramdBin().c_str());
        EXPECT_EQ(tRun.iStatus, 1);
        std::string sWant = c.pszTree != nullptr ? "paramd: " + sTree + c.sErr
                                                  : "paramd: cannot open " + sTree + c.sErr;
        EXPECT_EQ(tRun.sErr, sWant);
        EXPECT_EQ(tRun.sOut, "");
        EXPECT_FALSE(ipcObjectsExist(keyOf(tDir)));
        EXPECT_FALSE(tDir.exists("tmp/paramd"));
    }
}

TEST(Paramd, UsageErrors)
{
    Dir tDir;
    // In turn: no tree, -C without its folder, an unknown option, and two trees. The usage line
    // may stand anywhere in standard error, since other messages can come with it.
    for (auto asArgs : std::vector<std::vector<std::string>>{{}, {"-C"}, {"-x", "t.xml"}, {"a.xml", "b.xml"}}) {
        sandbox::Result tRun = tDir.run(asArgs, paramdBin().c_str());
        EXPECT_EQ(tRun.iStatus, 1);
        EXPECT_NE(tRun.sErr.find("usage: paramd [-C DIR] TREE.xml\n"), std::string::npos) << tRun.sErr;
    }
    EXPECT_TRUE(tDir.files().empty());
}

TEST(Paramd, ASocketThatCannotBeMadeRemovesTheObjects)
{
    Dir tDir, tTree;
    // With a plain file named tmp, nothing can be created below it, so making the socket at
    // tmp/paramd.new has to fail.
    tDir.write("tmp", "a file where the socket folder belongs");
    tTree.write("tree.xml", kTree);
    sandbox::Result tRun = tDir.run({"-C", tDir.path(), tTree.abs("tree.xml")}, paramdBin().c_str());
    EXPECT_EQ(tRun.iStatus, 1);
    // Only the start is compared, which leaves the system's wording of the error open.
    EXPECT_EQ(tRun.sErr.rfind("paramd: " + tDir.abs("tmp/paramd.new") + ": ", 0), 0u) << tRun.sErr;
    // Without the key file ftok would fail, and the check on the next line would say nothing about
    // the daemon's objects.
    ASSERT_TRUE(tDir.exists("usr/sbin/paramd"));
    EXPECT_FALSE(ipcObjectsExist(keyOf(tDir)));
}

TEST(Paramd, ASecondDaemonOnTheSameTreeIsRefused)
{
    Dir tDir, tTree;
    // Declared after tDir, so it is destroyed first, while its folder still exists.
    ParamDaemon tFirst(tDir.path(), kTree);
    tTree.write("tree.xml", kTree);
    sandbox::Result tRun = tDir.run({"-C", tDir.path(), tTree.abs("tree.xml")}, paramdBin().c_str());
    EXPECT_EQ(tRun.iStatus, 1);
    EXPECT_EQ(tRun.sErr, "paramd: semget: File exists\n");
    // The first one's objects and socket are untouched.
    EXPECT_TRUE(ipcObjectsExist(tFirst.key()));
    EXPECT_TRUE(tDir.exists("tmp/paramd"));
    EXPECT_EQ(tFirst.stop(), 0);
    EXPECT_FALSE(ipcObjectsExist(tFirst.key()));
    EXPECT_FALSE(tDir.exists("tmp/paramd"));
}

TEST(Paramd, OffersTheSegmentAndTheFreeSemaphore)
{
    Dir tDir;
    ParamDaemon tDaemon(tDir.path(), kTree);
    // Without IPC_CREAT both semget and shmget only find existing objects, so success shows that
    // the daemon made them. The size 0 for the segment accepts whatever size it has.
    int iSem = semget(tDaemon.key(), 1, 0);
    ASSERT_NE(iSem, -1);
    EXPECT_EQ(semctl(iSem, 0, GETVAL), 1);
    int iShm = shmget(tDaemon.key(), 0, 0);
    ASSERT_NE(iShm, -1);
    struct shmid_ds tInfo;
    ASSERT_EQ(shmctl(iShm, IPC_STAT, &tInfo), 0);
    const uint32_t *pu = (const uint32_t *)shmat(iShm, nullptr, SHM_RDONLY);
    ASSERT_NE((void *)pu, (void *)-1);
    // Header: a non-zero base, then the root node inside the segment.
    uint32_t uBase = pu[0], uRoot = pu[1];
    EXPECT_NE(uBase, 0u);
    ASSERT_GT(uRoot, uBase);
    // 36 bytes are nine 32-bit words, enough for word 8, the highest one read from a node below.
    // The check has to come before the node is read.
    ASSERT_LE(uRoot - uBase + 36, tInfo.shm_segsz);
    const uint32_t *puRoot = pu + (uRoot - uBase) / 4;
    EXPECT_STREQ((const char *)pu + (puRoot[1] - uBase), "root");
    // root > a > value "1", linked through first child and parent.
    const uint32_t *puA = pu + (puRoot[6] - uBase) / 4;
    EXPECT_STREQ((const char *)pu + (puA[1] - uBase), "a");
    EXPECT_EQ(puA[8], uRoot);
    EXPECT_EQ(puA[7], 0u);
    const uint32_t *puValue = pu + (puA[6] - uBase) / 4;
    EXPECT_STREQ((const char *)pu + (puValue[1] - uBase), "value");
    EXPECT_STREQ((const char *)pu + (puValue[2] - uBase), "1");
    EXPECT_EQ(puValue[6], 0u);
    shmdt(pu);
}

TEST(Paramd, StopsOnSigintAsOnSigterm)
{
    for (int iSig : {SIGTERM, SIGINT}) {
        Dir tDir, tTree;
        tTree.write("tree.xml", kTree);
        std::vector<std::string> asCommand = sandbox::programCommand(paramdBin(), "paramd");
        std::string sPath = asCommand[0];
        for (const std::string &sArg : {std::string("-C"), tDir.path(), tTree.abs("tree.xml")})
            asCommand.push_back(sArg);
        pid_t iPid = sandbox::spawnProcess(sPath, asCommand, "", 022, 1, 2);
        // Waits up to 5 seconds, 1000 rounds of 5 ms, for the socket, which shows that the daemon
        // is ready. A signal sent earlier could arrive before there is anything to clean up.
        for (int i = 0; i < 1000 && !tDir.exists("tmp/paramd"); i++)
            usleep(5000);
        ASSERT_TRUE(tDir.exists("tmp/paramd"));
        // Taken while the daemon runs, because the key file exists by then; the same key serves
        // for the check after the stop.
        key_t iKey = keyOf(tDir);
        ASSERT_TRUE(ipcObjectsExist(iKey));
        kill(iPid, iSig);
        EXPECT_EQ(sandbox::waitProcess(iPid), 0);
        EXPECT_FALSE(ipcObjectsExist(iKey));
        EXPECT_FALSE(tDir.exists("tmp/paramd"));
        // The key file stays behind on purpose of this check: only the semaphore set, the segment
        // and the socket go away.
        EXPECT_TRUE(tDir.exists("usr/sbin/paramd"));
    }
}

// paramd -D PIDFILE as a script starts it: the command's pid file names
// the daemon, which runs on after the command has returned.
struct Detached {
    int iStatus;
    pid_t iPid;
};

#ifdef PLANFORGE_CROSS
#define REQUIRE_FORK() GTEST_SKIP() << "paramd -D needs fork, which user-mode emulation does not offer"
#else
#define REQUIRE_FORK() (void)0
#endif

Detached startDetached(const Dir &tDir, const std::string &sTree, int iOutFd, int iErrFd)
{
    std::vector<std::string> asCommand = sandbox::programCommand(paramdBin(), "paramd");
    std::string sPath = asCommand[0];
    for (const std::string &sArg : {std::string("-D"), tDir.abs("paramd.pid"), std::string("-C"), tDir.path(), sTree})
        asCommand.push_back(sArg);
    int iStatus = sandbox::spawnAndWait(sPath, asCommand, "", 022, iOutFd, iErrFd);
    pid_t iPid = 0;
    if (iStatus == 0)
        std::ifstream(tDir.abs("paramd.pid")) >> iPid;
    return {iStatus, iPid};
}

// Reads iFd until its end; false when it has not come within ten seconds.
bool readsToEnd(int iFd)
{
    for (int i = 0; i < 100; i++) {
        struct pollfd tPoll = {iFd, POLLIN, 0};
        if (poll(&tPoll, 1, 100) <= 0)
            continue;
        char ach[256];
        if (read(iFd, ach, sizeof(ach)) <= 0)
            return true;
    }
    return false;
}

// $(paramd -D ...) reads the command's output through a pipe: that read
// ends when the command returns, not when the daemon stops.
TEST(Paramd, DetachedLeavesNoPipeOpen)
{
    REQUIRE_FORK();
    Dir tDir, tTree;
    tTree.write("tree.xml", kTree);
    int aiOut[2], aiErr[2];
    ASSERT_EQ(pipe2(aiOut, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(aiErr, O_CLOEXEC), 0);
    Detached t = startDetached(tDir, tTree.abs("tree.xml"), aiOut[1], aiErr[1]);
    close(aiOut[1]);
    close(aiErr[1]);
    ASSERT_EQ(t.iStatus, 0);
    ASSERT_GT(t.iPid, 0);
    EXPECT_TRUE(readsToEnd(aiOut[0])) << "the daemon keeps standard output open";
    EXPECT_TRUE(readsToEnd(aiErr[0])) << "the daemon keeps standard error open";
    close(aiOut[0]);
    close(aiErr[0]);
    // It still serves, and a log file given as its output stays its log.
    EXPECT_TRUE(tDir.exists("tmp/paramd"));
    EXPECT_EQ(kill(t.iPid, SIGTERM), 0);
    for (int i = 0; i < 2000 && tDir.exists("paramd.pid"); i++)
        usleep(5000);
    EXPECT_FALSE(tDir.exists("paramd.pid"));
}

// Once the pid file is gone a new daemon can start on the same tree: the
// pid file goes after the semaphore set, the segment and the socket.
TEST(Paramd, APidFileGoneMeansTheKeyIsFree)
{
    REQUIRE_FORK();
    Dir tDir, tTree;
    tTree.write("tree.xml", kTree);
    std::string sLog = tDir.abs("paramd.log");
    for (int iRound = 0; iRound < 20; iRound++) {
        SCOPED_TRACE(iRound);
        int iLog = open(sLog.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        ASSERT_GE(iLog, 0);
        Detached t = startDetached(tDir, tTree.abs("tree.xml"), iLog, iLog);
        close(iLog);
        ASSERT_EQ(t.iStatus, 0) << sandbox::readFile(sLog);
        ASSERT_GT(t.iPid, 0);
        key_t iKey = keyOf(tDir);
        EXPECT_EQ(kill(t.iPid, SIGTERM), 0);
        // Looked at as soon as the pid file is seen gone.
        auto tGiveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (tDir.exists("paramd.pid") && std::chrono::steady_clock::now() < tGiveUp) {
        }
        ASSERT_FALSE(tDir.exists("paramd.pid"));
        EXPECT_FALSE(ipcObjectsExist(iKey));
        EXPECT_FALSE(tDir.exists("tmp/paramd"));
    }
    EXPECT_EQ(sandbox::readFile(sLog), "");
}

}  // namespace
