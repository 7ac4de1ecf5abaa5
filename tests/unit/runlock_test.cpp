// The lock that keeps runs apart: on the task directory, through a link in
// its place, with a limit on the wait, and no lock (but a run) where it
// cannot be had.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "driver/runlock.h"
#include "support/tempcwd.h"

namespace {

using testsupport::TempCwd;

const char kTaskDir[] = "/etc/conf.d/event/task";

// 1 when another open description of the path can take the lock now.
bool lockable(const std::string &sPath)
{
    int iFd = open(sPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(iFd, 0) << sPath;
    bool b = flock(iFd, LOCK_EX | LOCK_NB) == 0;
    close(iFd);
    return b;
}

// A descriptor of the directory at sPath holding its lock, as another run's.
int holdLock(const std::string &sPath)
{
    int iFd = open(sPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_EQ(flock(iFd, LOCK_EX), 0) << sPath;
    return iFd;
}

// The task directory a link into flash/task, as cameras have it.
void linkIntoFlash(const TempCwd &t)
{
    t.mkdirs("etc/conf.d/event");
    EXPECT_EQ(symlink("../../../flash/task", t.abs("etc/conf.d/event/task").c_str()), 0);
}

TEST(RunLockTake, OnTheTaskDirectoryOrNotAtAll)
{
    struct {
        const char *pszWhat;
        std::function<int(const TempCwd &)> fnSetUp;  // a descriptor that holds a lock, or -1
        int iResult;
        const char *pszErr;
    } atCases[] = {
        {"free", [](const TempCwd &t) { t.mkdirs("etc/conf.d/event/task"); return -1; }, 0, ""},
        {"missing", [](const TempCwd &t) { t.mkdirs("etc/conf.d/event"); return -1; }, -1, ""},
        {"held by another run past the limit",
         [](const TempCwd &t) {
             t.mkdirs("etc/conf.d/event/task");
             return holdLock(t.abs("etc/conf.d/event/task"));
         },
         -1, "/etc/conf.d/event/task still locked after 1 s: going on without the lock\n"},
        // Cameras link the directory into flash: the lock is on what the run writes into.
        {"a link in its place",
         [](const TempCwd &t) {
             t.mkdirs("flash/task");
             linkIntoFlash(t);
             return -1;
         },
         0, ""},
        {"a link in its place, its target held by another run",
         [](const TempCwd &t) {
             t.mkdirs("flash/task");
             linkIntoFlash(t);
             return holdLock(t.abs("flash/task"));
         },
         -1, "/etc/conf.d/event/task still locked after 1 s: going on without the lock\n"},
        {"a dangling link in its place",
         [](const TempCwd &t) {
             linkIntoFlash(t);
             return -1;
         },
         -1, ""},
        {"a file in its place",
         [](const TempCwd &t) {
             t.mkdirs("etc/conf.d/event");
             close(open(t.abs("etc/conf.d/event/task").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
             return -1;
         },
         -1, "can't lock /etc/conf.d/event/task: going on without the lock\n"},
    };
    for (auto &c : atCases) {
        SCOPED_TRACE(c.pszWhat);
        TempCwd tCwd;
        int iHeld = c.fnSetUp(tCwd);
        TRunLock tLock;
        testing::internal::CaptureStderr();
        EXPECT_EQ(runLockTake(&tLock, kTaskDir, 1), c.iResult);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.pszErr);
        if (c.iResult == 0) {
            // Seen from the directory itself, as from its link.
            std::string sReal = tCwd.exists("flash/task") ? tCwd.abs("flash/task") : tCwd.abs("etc/conf.d/event/task");
            EXPECT_FALSE(lockable(sReal));
            runLockRelease(&tLock);
            EXPECT_TRUE(lockable(sReal));
        } else {
            EXPECT_EQ(tLock.iFd, -1);
            runLockRelease(&tLock);
        }
        if (iHeld >= 0)
            close(iHeld);
    }
}

}  // namespace
