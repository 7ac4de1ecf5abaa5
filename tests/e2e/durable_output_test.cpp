// How a run's files reach the disk, seen from outside: a re-run on the same
// configuration touches nothing, a changed file is replaced in a power-cut
// safe order (file synced, renamed, its directory synced once), runs killed
// at any moment leave no temporary file once the next run is done, an
// ending signal removes the temporary file being written, and closed pipes
// and FIFOs end no run.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/hostile.h"
#include "support/sandbox.h"

namespace {

// These two folders, relative to the device root, are the whole view that outputState has. The
// input event.xml lies in etc/conf.d/event, one level above task, and so stays out of the
// comparison.
const char *const kapszOutputDirs[] = {"tmp", "etc/conf.d/event/task"};

std::unique_ptr<sandbox::Dir> deviceTree()
{
    return sandbox::exampleTree();
}

// The inode tells a file that was replaced by a rename, the mtime one that was written in place;
// the content alone would show neither when the same bytes are written again.
struct FileState {
    ino_t uIno;
    long long llMtimeNs;
    std::string sContent;
};

// Every file below the output folders: relative path -> inode, mtime, content.
std::map<std::string, FileState> outputState(const sandbox::Dir &tDir)
{
    std::map<std::string, FileState> m;
    for (const char *pszDir : kapszOutputDirs)
        for (const auto &[sRel, sContent] : sandbox::listTree(tDir.abs(pszDir))) {
            std::string sPath = std::string(pszDir) + "/" + sRel;
            struct stat t;
            // lstat describes a symbolic link itself and not its target. A name that is gone
            // between the listing and this call is left out of the map, not entered with zeros.
            if (lstat(tDir.abs(sPath).c_str(), &t) != 0)
                continue;
            // The cast comes before the multiplication, so the product is formed in 64 bits even
            // where time_t is narrower. Two seconds and 5 ns become 2000000005.
            m[sPath] = {t.st_ino, (long long)t.st_mtim.tv_sec * 1000000000LL + t.st_mtim.tv_nsec, sContent};
        }
    return m;
}

// Sets every output's times far in the past, so that a touch shows.
void ageOutputs(const sandbox::Dir &tDir)
{
    // The two entries are the access and the modification time. With both in the past, a write
    // right after the run before still gives another mtime, however coarse the clock of the file
    // system. The inode stays as it is, so outputState must be taken after this call but need not
    // be for inodes.
    struct timespec at[2] = {{978307200, 0}, {978307200, 0}};
    for (const auto &[sRel, tState] : outputState(tDir))
        utimensat(AT_FDCWD, tDir.abs(sRel).c_str(), at, AT_SYMLINK_NOFOLLOW);
}

bool isTempName(const std::string &sRel)
{
    // The size test comes first because size() - 4 would wrap for a shorter name and compare would
    // throw. A bare ".tmp" does not count; "a.tmp" is compared from index 1 and does.
    return sRel.size() > 4 && sRel.compare(sRel.size() - 4, 4, ".tmp") == 0;
}

// Built on outputState, so a temporary file outside the two output folders is not seen here.
std::vector<std::string> tempsIn(const sandbox::Dir &tDir)
{
    std::vector<std::string> as;
    for (const auto &[sRel, tState] : outputState(tDir))
        if (isTempName(sRel))
            as.push_back(sRel);
    return as;
}

// ---------------------------------------------------------------- unchanged re-runs

struct RerunCase {
    // Becomes the last part of the test's name through the lambda of the instantiation, so it must
    // be unique and hold just letters, digits or underscores.
    const char *pszName;
    std::vector<std::string> asArgs;
    bool bSharedOutput;  // several task writers write the one -o file
    const char *pszInput;  // changed for the third run: a text put after the first <name>
};

class UnchangedRerun : public ::testing::TestWithParam<RerunCase> {};

// Three runs on one tree: the first makes the files, the second must leave inode and mtime alone,
// and the third, after one name in the input changed, must replace the files whose content differs
// and keep the rest.
TEST_P(UnchangedRerun, TouchesNothingAndAChangeReplacesOnlyWhatDiffers)
{
    const RerunCase &c = GetParam();
    auto ptDir = deviceTree();
    sandbox::Result tFirst = ptDir->run(c.asArgs);
    ASSERT_EQ(tFirst.iStatus, 0) << tFirst.sErr;
    ageOutputs(*ptDir);
    std::map<std::string, FileState> mBefore = outputState(*ptDir);
    // The last checks need one changed and one kept file, which takes two outputs at the least.
    ASSERT_GE(mBefore.size(), 2u);

    sandbox::Result tSecond = ptDir->run(c.asArgs);
    EXPECT_EQ(tSecond.iStatus, tFirst.iStatus);
    EXPECT_EQ(tSecond.sOut, tFirst.sOut);
    EXPECT_EQ(tSecond.sErr, tFirst.sErr);
    std::map<std::string, FileState> mAfter = outputState(*ptDir);
    ASSERT_EQ(mAfter.size(), mBefore.size()) << "a file appeared or went";
    for (const auto &[sRel, tOld] : mBefore) {
        SCOPED_TRACE(sRel);
        // operator[] gives an empty FileState for a missing name. Together with the equal sizes
        // above, a file that went while another appeared shows as a difference in inode and
        // content.
        const FileState &tNew = mAfter[sRel];
        EXPECT_EQ(tNew.sContent, tOld.sContent);
        if (c.bSharedOutput && sRel == "etc/conf.d/event/task/out.xml")
            continue;  // each writer replaces the one before: the end result is what counts
        EXPECT_EQ(tNew.uIno, tOld.uIno) << "replaced";
        EXPECT_EQ(tNew.llMtimeNs, tOld.llMtimeNs) << "written";
    }

    // One name changed: the files that hold it change, no other.
    std::string sInput = ptDir->read(c.pszInput);
    // Finds the first name in the input, whichever element holds it. The 6 used below is the
    // length of "<name>", so "<name>door" becomes "<name>renamed_door".
    size_t uName = sInput.find("<name>");
    ASSERT_NE(uName, std::string::npos);
    sInput.insert(uName + 6, "renamed_");
    ptDir->write(c.pszInput, sInput);
    // Aged again, since a file the second run replaced has a fresh mtime. mBefore is then taken
    // anew, as the inodes and times of the first round no longer hold for the shared file.
    ageOutputs(*ptDir);
    mBefore = outputState(*ptDir);
    ASSERT_EQ(ptDir->run(c.asArgs).iStatus, 0);
    mAfter = outputState(*ptDir);
    int iChanged = 0, iKept = 0;
    for (const auto &[sRel, tOld] : mBefore) {
        SCOPED_TRACE(sRel);
        const FileState &tNew = mAfter[sRel];
        // The shared file is replaced twice in a run: its second inode may
        // take the number the first one freed.
        bool bShared = c.bSharedOutput && sRel == "etc/conf.d/event/task/out.xml";
        // The content decides what is asked of a file: if it differs, a new inode is due, because
        // the old file still held its own while the temporary one was made; if it is equal, both
        // inode and mtime must have stayed.
        if (tNew.sContent != tOld.sContent) {
            iChanged++;
            if (!bShared) {
                EXPECT_NE(tNew.uIno, tOld.uIno);
            }
        } else if (!bShared) {
            iKept++;
            EXPECT_EQ(tNew.uIno, tOld.uIno);
            EXPECT_EQ(tNew.llMtimeNs, tOld.llMtimeNs);
        }
    }
    // Without these two counts the loop would also pass if the renamed input had no effect at all,
    // or if it changed every file and the check for kept ones was never reached.
    EXPECT_GE(iChanged, 1);
    EXPECT_GE(iKept, 1);
    EXPECT_EQ(tempsIn(*ptDir), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(
    Runs, UnchangedRerun,
    ::testing::Values(RerunCase{"EventShareDayNight", {"-e", "-s", "-d"}, false, "etc/conf.d/event/event.xml"},
                      RerunCase{"SharedOutputFile", {"-e", "-s", "-p", "profile.xml", "-o", "out.xml"}, true,
                                "profile.xml"}),
    [](const ::testing::TestParamInfo<RerunCase> &t) { return std::string(t.param.pszName); });

// ---------------------------------------------------------------- order of the calls

struct Call {
    std::string sName;
    std::vector<std::string> asPaths;  // quoted arguments
    // Kept as text, since it serves as a key beside std::to_string of an open's result. For a call
    // that starts with something else it holds that text, such as AT_FDCWD, which matches no
    // descriptor.
    std::string sFd;                   // first argument when it is a descriptor
    long lResult;
    std::string sLine;
};

std::vector<Call> readTrace(const std::string &sPath)
{
    // Takes an optional process id, the call's name, its arguments up to the last ") = ", and a
    // decimal result. From 12 openat(AT_FDCWD, "tmp/a", O_RDONLY) = 3 come openat, the text
    // between the brackets, and 3. Lines on signals and exits have no such form and are skipped;
    // of a hexadecimal result just the leading 0 is taken.
    static const std::regex kLine(R"(^(?:\d+ +)?(\w+)\((.*)\) += (-?\d+))");
    // A backslash takes the next character with it, so an escaped quote does not end the string.
    // Escapes stay as strace wrote them, and data buffers match as well as paths.
    static const std::regex kQuoted(R"re("((?:[^"\\]|\\.)*)")re");
    std::vector<Call> at;
    std::string sText = sandbox::readFile(sPath);
    size_t uStart = 0;
    // Goes from newline to newline, so a last line without one is not read.
    for (size_t u = sText.find('\n'); u != std::string::npos; uStart = u + 1, u = sText.find('\n', uStart)) {
        std::string sLine = sText.substr(uStart, u - uStart);
        std::smatch m;
        if (!std::regex_search(sLine, m, kLine))
            continue;
        Call t;
        t.sName = m[1];
        t.lResult = std::stol(m[3]);
        t.sLine = sLine;
        std::string sArgs = m[2];
        for (auto it = std::sregex_iterator(sArgs.begin(), sArgs.end(), kQuoted); it != std::sregex_iterator(); ++it)
            t.asPaths.push_back((*it)[1]);
        // For close the arguments are just "5": no comma is found, find_first_of gives npos, and
        // substr returns the whole text. For "5, buf, 10" the result is "5" too.
        t.sFd = sArgs.substr(0, sArgs.find_first_of(",)"));
        at.push_back(t);
    }
    return at;
}

using sandbox::tracedEnvironment;

#ifndef PLANFORGE_CROSS
// Traces a trivial command instead of looking for the binary, so that a system where strace is
// installed but may not trace is told apart as well.
bool straceWorks()
{
    int iNull = open("/dev/null", O_WRONLY);
    int iStatus = sandbox::spawnAndWait("strace", {"strace", "-qq", "-o", "/dev/null", "true"}, "/", 022, iNull, iNull);
    close(iNull);
    return iStatus == 0;
}
#endif

// Under the emulator strace would see the emulator's calls, not the program's.
#ifdef PLANFORGE_CROSS
#define REQUIRE_STRACE() GTEST_SKIP() << "strace cannot trace a program under the emulator"
#else
// A macro and not a function: the assertion and the skip both work by returning from the function
// they stand in, which has to be the test body itself.
#define REQUIRE_STRACE() ASSERT_TRUE(straceWorks()) << "strace is needed (scripts/install-deps.sh)"
#endif

// "tmp/pre_server" gives "tmp", and a name without a slash gives ".". The result must equal the
// path by which the program opens the folder to sync it, as both are used as keys of the same
// kind.
std::string dirOf(const std::string &sPath)
{
    size_t u = sPath.rfind('/');
    return u == std::string::npos ? "." : sPath.substr(0, u);
}

TEST(DurableOutput, FileSyncRenameThenOneDirectorySyncAndNothingOnARerun)
{
    REQUIRE_STRACE();
    auto ptDir = deviceTree();
    const std::vector<std::string> asArgs = {"-e", "-s", "-d"};
    // Beside the device root and not below it, so the trace appears in no listing of the outputs.
    std::string sTrace = ptDir->path() + "-trace";
    // Runs the program under strace with the device root as working directory and returns strace's
    // status, which is that of the traced program. The trace file is overwritten, so it must be
    // read before the next call.
    auto traced = [&](const std::string &sTo) {
        std::vector<std::string> asCommand = {"strace", "-f", "-qq", "-o", sTo, sandbox::kSandboxBin};
        asCommand.insert(asCommand.end(), asArgs.begin(), asArgs.end());
        int iNull = open("/dev/null", O_WRONLY);
        int iStatus =
            sandbox::spawnAndWait("strace", asCommand, ptDir->path(), 022, iNull, iNull, tracedEnvironment());
        close(iNull);
        return iStatus;
    };
    // With an old script in place, one output replaces a file that exists while others are new;
    // both kinds have to come by a rename.
    ptDir->write("tmp/pre_server", "#!/bin/sh\n# an old script\n");
    ASSERT_EQ(traced(sTrace), 0);
    std::vector<Call> atCalls = readTrace(sTrace);

    // Replays the trace as a small state machine: opens enter a descriptor's path and closes
    // remove it, because the kernel gives the same number out again. Without the removal a later
    // sync could be put down to the wrong file.
    std::map<std::string, std::string> mFdPath;  // open descriptors
    std::map<std::string, std::string> mSynced;  // temporary files synced, by path
    std::map<std::string, int> mLastRename;      // directory -> index of its last rename
    std::map<std::string, std::vector<int>> mDirSyncs;
    std::set<std::string> setRenamed;
    for (int i = 0; i < (int)atCalls.size(); i++) {
        const Call &t = atCalls[i];
        if ((t.sName == "openat" || t.sName == "open") && t.lResult >= 0 && !t.asPaths.empty()) {
            mFdPath[std::to_string(t.lResult)] = t.asPaths[0];
        } else if (t.sName == "close") {
            mFdPath.erase(t.sFd);
        } else if (t.sName == "fsync" || t.sName == "fdatasync") {
            std::string sPath = mFdPath[t.sFd];
            // A synced path that does not end in .tmp is taken for a directory. The index in the
            // trace is kept, so that it can be compared with that of the directory's last rename.
            if (isTempName(sPath))
                mSynced[sPath] = "synced";
            else
                mDirSyncs[sPath].push_back(i);
        } else if (t.sName.compare(0, 6, "rename") == 0 && t.asPaths.size() == 2) {
            // The source of a rename must have been synced earlier in the trace. Only the two
            // quoted paths are looked at, so rename and renameat are handled alike.
            EXPECT_EQ(mSynced.count(t.asPaths[0]), 1u) << "renamed before its sync: " << t.sLine;
            setRenamed.insert(t.asPaths[1]);
            mLastRename[dirOf(t.asPaths[1])] = i;
        }
    }
    std::map<std::string, FileState> mOutputs = outputState(*ptDir);
    // Names the program's renames gave are compared with what is on disk, so an output written
    // directly under its final name is found here.
    for (const auto &[sRel, tState] : mOutputs)
        EXPECT_EQ(setRenamed.count(sRel), 1u) << sRel << " did not come by a rename";
    ASSERT_EQ(mLastRename.size(), 2u);
    for (const auto &[sDir, iLast] : mLastRename) {
        SCOPED_TRACE(sDir);
        // For a directory that was not synced operator[] gives an empty list, and the assertion
        // ends the test before element 0 is read below.
        ASSERT_EQ(mDirSyncs[sDir].size(), 1u) << "a directory is synced once";
        EXPECT_GT(mDirSyncs[sDir][0], iLast) << "synced before its last rename";
    }

    // The same configuration again: no file created, written, synced or
    // renamed. Each file costs an open, an fstat of it, one read and a
    // close: its name is given to no other call.
    ASSERT_EQ(traced(sTrace), 0);
    std::map<std::string, std::string> mOpen;  // descriptor -> output file
    std::map<std::string, std::vector<std::string>> mCallsOf;
    for (const Call &t : readTrace(sTrace)) {
        // These checks hold for the whole second trace, not just for output files, so a temporary
        // file made and removed again would fail too.
        EXPECT_EQ(t.sLine.find("O_CREAT"), std::string::npos) << t.sLine;
        EXPECT_NE(t.sName.compare(0, 6, "rename"), 0) << t.sLine;
        EXPECT_NE(t.sName, "fsync") << t.sLine;
        EXPECT_NE(t.sName, "fdatasync") << t.sLine;
        EXPECT_NE(t.sName.compare(0, 6, "unlink"), 0) << t.sLine;
        // A call belongs to an output file if its first quoted argument is that path, or if its
        // first argument is a descriptor now open on the file. Calls on anything else, such as the
        // inputs, are dropped.
        std::string sFile;
        if (!t.asPaths.empty() && mOutputs.count(t.asPaths[0]))
            sFile = t.asPaths[0];
        else if (mOpen.count(t.sFd))
            sFile = mOpen[t.sFd];
        // musl's open sets the descriptor's close-on-exec flag once more with fcntl.
        if (sFile.empty() || (t.sName == "fcntl" && t.sLine.find("F_SETFD, FD_CLOEXEC") != std::string::npos))
            continue;
        mCallsOf[sFile].push_back(t.sName);
        if ((t.sName == "openat" || t.sName == "open") && t.lResult >= 0)
            mOpen[std::to_string(t.lResult)] = sFile;
        else if (t.sName == "close")
            mOpen.erase(t.sFd);
    }
    // An unchanged file gives openat, fstat, read, close: four calls. Five or more mean that the
    // file was opened twice or read in pieces; the lower bound of three keeps the index 1 below
    // within the list.
    for (const auto &[sRel, tState] : mOutputs) {
        SCOPED_TRACE(sRel);
        std::vector<std::string> asCalls = mCallsOf[sRel];
        // open is openat in glibc, fstat newfstatat(fd, "") in newer C
        // libraries; a read of the whole file only when its size is that of
        // the new content.
        ASSERT_GE(asCalls.size(), 3u) << ::testing::PrintToString(asCalls);
        EXPECT_TRUE(asCalls.front() == "openat" || asCalls.front() == "open") << asCalls.front();
        EXPECT_TRUE(asCalls[1] == "fstat" || asCalls[1] == "newfstatat" || asCalls[1] == "fstat64") << asCalls[1];
        if (asCalls.size() == 4) {
            EXPECT_TRUE(asCalls[2] == "read" || asCalls[2] == "pread64") << asCalls[2];
        }
        EXPECT_EQ(asCalls.back(), "close");
        EXPECT_LE(asCalls.size(), 4u) << ::testing::PrintToString(asCalls);
    }
    EXPECT_EQ(outputState(*ptDir).size(), mOutputs.size());
    unlink(sTrace.c_str());
}

TEST(DurableOutput, FailedDirectorySyncIsReported)
{
    REQUIRE_STRACE();
    // -s writes /tmp/pre_server alone: its sync is the first, that of /tmp the second.
    struct {
        // Which fsync of the run strace lets fail, counted from 1. An injected call is not carried
        // out and returns EIO.
        const char *pszWhen;
        const char *pszErr;
    } atCases[] = {
        {"2", "can't sync /tmp: Input/output error\nplanforge: /tmp: cannot be synced: Input/output error\n"},
        {"1", "can't write /tmp/pre_server\nplanforge: /tmp/pre_server: cannot be written: Input/output error\n"},
    };
    for (auto &c : atCases) {
        SCOPED_TRACE(std::string("failing sync ") + c.pszWhen);
        auto ptDir = deviceTree();
        std::string sErrFile = ptDir->path() + "-err";
        int iErr = open(sErrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        int iNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
        int iStatus = sandbox::spawnAndWait(
            "strace",
            {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync", "-e",
             std::string("inject=fsync:error=EIO:when=") + c.pszWhen, sandbox::kSandboxBin, "-v", "-s"},
            ptDir->path(), 022, iNull, iErr, tracedEnvironment());
        close(iErr);
        close(iNull);
        // A failed sync is told on stderr alone; the exit status stays 0 in both cases.
        EXPECT_EQ(iStatus, 0);
        EXPECT_EQ(sandbox::readFile(sErrFile), sandbox::cLibraryText(c.pszErr));
        unlink(sErrFile.c_str());
        // With "2" the rename is already done when the directory's sync fails, so the script is
        // there. With "1" the file's own sync fails before the rename, so no script may appear
        // under the final name.
        EXPECT_EQ(ptDir->exists("tmp/pre_server"), c.pszWhen[0] == '2');
        EXPECT_EQ(tempsIn(*ptDir), std::vector<std::string>());
    }
}

// ---------------------------------------------------------------- leftovers

// Only what this program left beside the names a run writes goes, however
// many other names look like temporary files.
TEST(DurableOutput, LeftoversAmongJunkAreRemoved)
{
    auto ptDir = deviceTree();
    // Several of each name and naming, so that some come late in any listing.
    std::vector<std::string> asOwn;
    // Five names, eight rounds and two namings make 80 leftovers. One naming has twelve characters
    // between the dots, such as Zq0_-Lm3Ab90, the other two numbers, such as 1003-3.
    for (const char *pszName : {"tmp/pre_server", "tmp/pre_media", "tmp/trigger_event0", "tmp/trigger_event4",
                                "etc/conf.d/event/task/event_task.xml"})
        for (int i = 0; i < 8; i++) {
            asOwn.push_back(std::string(pszName) + ".Zq0_-Lm3Ab9" + std::to_string(i) + ".tmp");
            asOwn.push_back(std::string(pszName) + "." + std::to_string(1000 + i) + "-" + std::to_string(i) + ".tmp");
        }
    for (const std::string &s : asOwn)
        ptDir->write(s, "left by a run that was killed", 0700);
    // Made after the run's own leftovers: a directory lists them first, or in any order.
    for (int i = 0; i < 1100; i++)
        ptDir->write("tmp/junk" + std::to_string(i) + ".1-1.tmp", "junk");
    ptDir->write("tmp/trigger_event99.AbCdEfGhIjKl.tmp", "beside a name this run does not write");
    sandbox::Result tRun = ptDir->run({"-e", "-s"});
    ASSERT_EQ(tRun.iStatus, 0) << tRun.sErr;
    EXPECT_EQ(tRun.sErr, "");
    for (const std::string &s : asOwn)
        EXPECT_FALSE(ptDir->exists(s)) << s;
    // Each comparison adds 0 or 1; 8 is the length of "tmp/junk". The junk has the same
    // number-number naming as real leftovers, so what saves it is that the run writes no file
    // called junk0 and so on.
    int iJunk = 0;
    for (const std::string &s : tempsIn(*ptDir))
        iJunk += s.compare(0, 8, "tmp/junk") == 0;
    EXPECT_EQ(iJunk, 1100);
    EXPECT_TRUE(ptDir->exists("tmp/trigger_event99.AbCdEfGhIjKl.tmp"));
}

TEST(DurableOutput, AnotherUsersFilesOfTheTemporaryNamingStay)
{
    // Only root may give a file away with chown, so the test is skipped for other users.
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    auto ptDir = deviceTree();
    const std::vector<std::string> asTheirs = {"tmp/pre_media.2024-12.tmp", "tmp/pre_server.AbCdEfGhIjKl.tmp"};
    for (const std::string &s : asTheirs) {
        ptDir->write(s, "another user's", 0600);
        ASSERT_EQ(chown(ptDir->abs(s).c_str(), 65534, 65534), 0);
    }
    // The counterpart to the files above: the same naming beside the same name, but owned by the
    // user of the run. That it goes shows that the clean-up did look at this folder and spared the
    // others for their owner.
    ptDir->write("tmp/pre_media.2025-1.tmp", "left by a run that was killed");
    ASSERT_EQ(ptDir->run({"-e", "-s"}).iStatus, 0);
    for (const std::string &s : asTheirs)
        EXPECT_EQ(ptDir->read(s), "another user's") << s;
    EXPECT_FALSE(ptDir->exists("tmp/pre_media.2025-1.tmp"));
}

// ---------------------------------------------------------------- large files

// A profile task past the render budget, and a trigger script past the
// smaller one a file opened inside /tmp/pre_media gets.
std::string largeProfiles()
{
    std::string s = "<root>\n";
    // The task must pass 8 MiB and 64 KiB, 8454144 bytes, which over 14200 profiles asks for about
    // 596 bytes of output each. Lowering the count or the padding may trip the size assertion in
    // LargeFilesAreComparedWhole.
    for (int i = 0; i < 14200; i++)
        s += "<profile><name>p" + std::to_string(i) + std::string(50, 'x') +
             "</name><i0><enable>1</enable><policy>schedule</policy><begintime>08:00</begintime>"
             "<endtime>18:30</endtime></i0></profile>\n";
    return s + "</root>\n";
}

// One event of five actions, each with five sources of quotes: every quote
// takes four bytes in the script.
std::string largeTriggerEvent()
{
    std::string s = "<root><event><i0><name>large</name><enable>1</enable><trigger>motion</trigger>"
                    "<weekday>127</weekday><begintime>00:00</begintime><endtime>24:00</endtime><action>";
    // Five actions with five values of 7000 quotes are 175000 quotes, at four bytes each 700000
    // bytes in the script. The test asks for more than 256 KiB and 64 KiB, 327680 bytes.
    for (const char *pszAction : {"goto", "speaker", "notify", "ptz", "output"}) {
        s += std::string("<") + pszAction + "><enable>0</enable>";
        for (int k = 0; k < 5; k++)
            s += "<i" + std::to_string(k) + "><enable>1</enable><value>" + std::string(7000, '\'') + "</value></i" +
                 std::to_string(k) + ">";
        s += std::string("</") + pszAction + ">";
    }
    return s + "</action></i0></event></root>\n";
}

// Unchanged at any size: no temporary file, no rename, and -n says so; a
// file that differs anywhere gets the whole new content.
TEST(DurableOutput, LargeFilesAreComparedWhole)
{
    struct {
        const char *pszWhat;
        const char *pszInput;
        std::string sInput;
        std::vector<std::string> asArgs;
        const char *pszFile;
        // The size past which the file no longer fits in the program's buffer; the changed byte is
        // placed by it, so it must follow the program's own limit.
        size_t uBudget;
    } atCases[] = {
        {"profile task", "profiles.xml", largeProfiles(), {"-p", "/profiles.xml", "-o", "big.xml"},
         "etc/conf.d/event/task/big.xml", 8u << 20},
        {"trigger script", "etc/conf.d/event/event.xml", largeTriggerEvent(), {"-e"}, "tmp/trigger_event0", 256u << 10},
    };
    for (auto &c : atCases) {
        SCOPED_TRACE(c.pszWhat);
        auto ptDir = deviceTree();
        ptDir->write(c.pszInput, c.sInput);
        sandbox::Result tFirst = ptDir->run(c.asArgs);
        ASSERT_EQ(tFirst.iStatus, 0) << tFirst.sErr;
        const std::string sWritten = ptDir->read(c.pszFile);
        // The 64 KiB on top make sure that offset uBudget + 100 exists and that much content
        // follows it.
        ASSERT_GT(sWritten.size(), c.uBudget + (64u << 10)) << "not past the budget";
        std::vector<std::string> asCheck = c.asArgs;
        asCheck.insert(asCheck.begin(), "-n");
        // Old contents to find on disk. The two with another byte keep the length, so a comparison
        // of sizes cannot tell them; the shorter and the longer one agree with the new content up
        // to its end.
        struct {
            const char *pszWhat;
            std::string sOnDisk;
            bool bUnchanged;
        } atOld[] = {
            {"as written", sWritten, true},
            {"one byte other past the budget",
             sWritten.substr(0, c.uBudget + 100) + "X" + sWritten.substr(c.uBudget + 101), false},
            {"one byte other near the end",
             sWritten.substr(0, sWritten.size() - 100) + "X" + sWritten.substr(sWritten.size() - 99), false},
            {"one byte shorter", sWritten.substr(0, sWritten.size() - 1), false},
            {"one byte longer", sWritten + "\n", false},
        };
        for (auto &o : atOld) {
            SCOPED_TRACE(o.pszWhat);
            // The entry "as written" is not written again, which leaves the program's own file in
            // place. The later entries rely on the round before having restored the new content.
            if (o.sOnDisk != ptDir->read(c.pszFile))
                ptDir->write(c.pszFile, o.sOnDisk, 0744);
            ageOutputs(*ptDir);
            // Taken before the -n run as well, so that for the unchanged entry a write by either
            // run shows below.
            std::map<std::string, FileState> mBefore = outputState(*ptDir);
            sandbox::Result tCheck = ptDir->run(asCheck);
            EXPECT_EQ(tCheck.iStatus, 0) << tCheck.sErr;
            std::string sLine = "/" + std::string(c.pszFile) + (o.bUnchanged ? ": unchanged\n" : ": changed\n");
            EXPECT_NE(tCheck.sOut.find(sLine), std::string::npos) << tCheck.sOut;
            sandbox::Result tRun = ptDir->run(c.asArgs);
            EXPECT_EQ(tRun.iStatus, 0) << tRun.sErr;
            std::map<std::string, FileState> mAfter = outputState(*ptDir);
            // Compares two truths: an unchanged file must keep its inode, and a changed one must
            // have another.
            EXPECT_EQ(mAfter[c.pszFile].uIno == mBefore[c.pszFile].uIno, o.bUnchanged);
            EXPECT_EQ(mAfter[c.pszFile].llMtimeNs == mBefore[c.pszFile].llMtimeNs, o.bUnchanged);
            // EXPECT_TRUE on the comparison, since EXPECT_EQ would print both contents, several
            // megabytes, on a failure.
            EXPECT_TRUE(mAfter[c.pszFile].sContent == sWritten) << "not the new content";
            EXPECT_EQ(tempsIn(*ptDir), std::vector<std::string>());
        }
    }
}

// ---------------------------------------------------------------- ending signals

struct SignalCase {
    const char *pszName;
    int iSig;
};

class EndingSignal : public ::testing::TestWithParam<SignalCase> {};

// The run is held in its first file sync (the temporary file complete, not
// yet renamed) while the watchdog's signal arrives.
TEST_P(EndingSignal, RemovesTheTemporaryFileBeingWritten)
{
    REQUIRE_STRACE();
    auto ptDir = deviceTree();
    // Old versions of files the run would replace. As the signal comes before the first rename,
    // all of them must still be there with this content.
    std::map<std::string, std::string> mOld = {
        {"etc/conf.d/event/task/event_task.xml", "<old/>"},
        {"tmp/pre_media", "#!/bin/sh\n# old\n"},
        {"tmp/pre_server", "#!/bin/sh\n# old\n"},
    };
    for (const auto &[sRel, sContent] : mOld)
        ptDir->write(sRel, sContent);
    std::string sTrace = ptDir->path() + "-trace";
    std::string sSignal = std::to_string(GetParam().iSig);
    int iNull = open("/dev/null", O_WRONLY);
    // strace holds the first fsync back for 4000000 microseconds, 4 s, and timeout sends the
    // signal after 1 s, which leaves 3 s in which it is sure to meet the held call. The run has to
    // reach that sync within its first second. With --preserve-status timeout passes on the
    // program's own status.
    int iStatus = sandbox::spawnAndWait(
        "strace",
        {"strace", "-f", "-qq", "-o", sTrace, "-e", "trace=fsync,unlink,unlinkat,rename", "-e",
         "inject=fsync:delay_enter=4000000:when=1", "timeout", "--preserve-status", "-s", sSignal, "1",
         sandbox::kSandboxBin, "-e", "-s", "-d"},
        ptDir->path(), 022, iNull, iNull, tracedEnvironment());
    close(iNull);
    EXPECT_NE(iStatus, 0) << "the run was not ended";
    std::string sCalls = sandbox::readFile(sTrace);
    unlink(sTrace.c_str());
    EXPECT_NE(sCalls.find("fsync("), std::string::npos) << sCalls;
    // For SIGTERM the text is "killed by SIGTERM". The program must die of the signal itself, so
    // that its parent sees the cause; a plain exit after the clean-up would not give this line.
    EXPECT_NE(sCalls.find("killed by SIG" + std::string(sigabbrev_np(GetParam().iSig))), std::string::npos)
        << sCalls;
    EXPECT_EQ(sCalls.find("rename("), std::string::npos) << "a file was completed: " << sCalls;
    // Accepts unlink and unlinkat, as C libraries differ in which they call. The twelve characters
    // are the random part of the name, and the "= 0" asks that the removal succeeded.
    std::regex kUnlink(
        R"re(unlink(at\(AT_FDCWD, |\()"etc/conf.d/event/task/event_task\.xml\.[^"]{12}\.tmp"(, 0)?\) = 0)re");
    EXPECT_TRUE(std::regex_search(sCalls, kUnlink)) << sCalls;
    EXPECT_EQ(tempsIn(*ptDir), std::vector<std::string>());
    for (const auto &[sRel, sContent] : mOld)
        EXPECT_EQ(ptDir->read(sRel), sContent) << sRel;
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal,
                         ::testing::Values(SignalCase{"Term", SIGTERM}, SignalCase{"Int", SIGINT},
                                           SignalCase{"Hup", SIGHUP}),
                         [](const ::testing::TestParamInfo<SignalCase> &t) { return std::string(t.param.pszName); });

// ---------------------------------------------------------------- killed runs

TEST(DurableOutput, KilledRunsLeaveNoTemporaryFileOnceTheNextRunIsDone)
{
    // The default of 100 gives 26 rounds; the added 1 keeps at least one round when the variable
    // is below 4.
    uint64_t uKills = hostile::numberFromEnv("PLANFORGE_KILLS", 100) / 4 + 1;
    auto ptDir = deviceTree();
    std::string sEvents = "<root><event>";
    for (int i = 0; i < 300; i++)
        sEvents += "<i" + std::to_string(i) + "><name>event " + std::to_string(i) +
                   "</name><enable>1</enable><trigger>motion</trigger><weekday>127</weekday>"
                   "<action><relay><enable>1</enable><value>on</value></relay></action></i" +
                   std::to_string(i) + ">\n";
    ptDir->write("etc/conf.d/event/event.xml", sEvents + "</event></root>\n");
    const std::vector<std::string> asArgs = {"-e", "-s", "-d"};
    // The undisturbed run serves twice: its duration sets the range of the kill moments, and its
    // files, taken next and before any leftover is planted, are what the last run must produce
    // again.
    hostile::Measured tWhole = hostile::runMeasured(ptDir->path(), asArgs, 60);
    ASSERT_EQ(tWhole.iStatus, 0) << tWhole.sErr;
    std::map<std::string, FileState> mNew = outputState(*ptDir);
    // Leftovers of earlier runs, of this version's naming and an older one's.
    ptDir->write("tmp/pre_server.Zq0_-Lm3Ab9x.tmp", "left");
    ptDir->write("etc/conf.d/event/task/event_task.xml.4242-0.tmp", "left");

    // Without the variable the seed is the current time, so the moments differ from run to run. A
    // fixed seed repeats the sequence of delays, though not the exact point the program has
    // reached.
    hostile::Rng r(hostile::numberFromEnv("PLANFORGE_HOSTILE_SEED", (uint64_t)time(nullptr)));
    int iLeft = 0;
    for (uint64_t u = 0; u < uKills; u++) {
        // The files of a changed configuration are being written when the kill comes.
        for (const auto &[sRel, tState] : mNew)
            if (!isTempName(sRel))
                ptDir->write(sRel, "#!/bin/sh\n# old\n", 0744);
        int iPid = hostile::startProgram(ptDir->path(), asArgs);
        // A random share of the whole run's duration: with 0.2 s and a drawn 500 the wait is
        // 100000 microseconds.
        usleep((useconds_t)(tWhole.dSeconds * 1e6 * (double)r.below(1000) / 1000.0));
        // The program may have ended by itself already. It has not been waited for yet, so its
        // process id cannot belong to another process.
        kill(iPid, SIGKILL);
        sandbox::waitProcess(iPid);
        // A sum over the rounds for the report alone: a file that outlives several kills is
        // counted in each of them.
        iLeft += (int)tempsIn(*ptDir).size();
    }
    sandbox::Result tLast = ptDir->run(asArgs);
    ASSERT_EQ(tLast.iStatus, 0) << tLast.sErr;
    EXPECT_EQ(tempsIn(*ptDir), std::vector<std::string>());
    std::map<std::string, FileState> mAfter = outputState(*ptDir);
    // Equal sizes and the loop over the old names together show that the last run left the same
    // set of files, with none missing and none added.
    ASSERT_EQ(mAfter.size(), mNew.size());
    for (const auto &[sRel, tState] : mNew)
        EXPECT_EQ(mAfter[sRel].sContent, tState.sContent) << sRel;
    hostile::reportFigure("killed runs: " + std::to_string(uKills) + " SIGKILLs left " + std::to_string(iLeft) +
                          " temporary files along the way, none after the next run");
}

// ---------------------------------------------------------------- pipes and FIFOs

TEST(DurableOutput, FifoOutputWithoutReaderFailsAtOnce)
{
    // Opening a FIFO for writing waits for a reader unless the open is non-blocking, so a program
    // that opens it plainly would hang here until the limit of 20 s.
    auto ptDir = deviceTree();
    ASSERT_EQ(mkfifo(ptDir->abs("etc/conf.d/event/task/fifo.xml").c_str(), 0644), 0);
    hostile::Measured t = hostile::runMeasured(ptDir->path(), {"-e", "-o", "fifo.xml"}, 20);
    EXPECT_EQ(t.iStatus, 0);
    EXPECT_LT(t.dSeconds, 10.0) << "waited for a reader";
    EXPECT_EQ(t.sErr, "can't open /etc/conf.d/event/task/fifo.xml\n");
    EXPECT_TRUE(ptDir->exists("tmp/pre_media")) << "the scripts are written all the same";
}

TEST(DurableOutput, FifoReaderClosingEarlyIsAWriteErrorNotTheEnd)
{
    auto ptDir = deviceTree();
    // More than a pipe holds, so that the writer is still writing when the reader goes.
    std::string sEvents = "<root><event>";
    for (int i = 0; i < 400; i++)
        sEvents += "<i" + std::to_string(i) + "><name>event " + std::to_string(i) +
                   "</name><enable>1</enable><trigger>motion</trigger><weekday>127</weekday></i" +
                   std::to_string(i) + ">\n";
    ptDir->write("etc/conf.d/event/event.xml", sEvents + "</event></root>\n");
    std::string sFifo = ptDir->abs("etc/conf.d/event/task/fifo.xml");
    // The FIFO has to exist before the test opens it. The descriptor below is close-on-exec for a
    // reason: a copy in the program would count as a reader, and closing the test's own would then
    // break nothing.
    ASSERT_EQ(mkfifo(sFifo.c_str(), 0644), 0);
    // Open for writing too, so that reads wait for the program instead of
    // seeing the end; closing it leaves the FIFO without a reader.
    int iFd = open(sFifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(iFd, 0);
    std::string sErrFile = ptDir->path() + "-err";
    int iErr = open(sErrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int iNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::vector<std::string> asCommand = sandbox::programCommand(sandbox::kSandboxBin, "planforge");
    // Saved before the next step overwrites element 0. A command of one element is the program
    // itself and gets the plain name as its argv[0]; a longer one starts with another program and
    // is left as it is.
    std::string sPath = asCommand[0];
    if (asCommand.size() == 1)
        asCommand[0] = "planforge";
    for (const char *psz : {"-e", "-o", "fifo.xml"})
        asCommand.push_back(psz);
    // Started without waiting: the program blocks once the FIFO is full, so the test has to read
    // while it runs.
    pid_t iPid = sandbox::spawnProcess(sPath, asCommand, ptDir->path(), 022, iNull, iErr);
    close(iErr);
    close(iNull);
    char ach[1000];
    size_t uRead = 0;
    // Collects 1000 bytes, perhaps in several reads. Since iFd is open for writing too, read would
    // not report an end, and the poll with its 20 s is what stops the loop if the program writes
    // nothing.
    while (uRead < sizeof(ach)) {
        struct pollfd tPoll = {iFd, POLLIN, 0};
        if (poll(&tPoll, 1, 20000) != 1)
            break;
        ssize_t i = read(iFd, ach + uRead, sizeof(ach) - uRead);
        if (i <= 0)
            break;
        uRead += (size_t)i;
    }
    // The last reader goes. The program's blocked or next write then fails with EPIPE and raises
    // SIGPIPE, whose default action would end the process.
    close(iFd);
    int iStatus = -1;
    // 2000 rounds of 10 ms, about 20 s. An exit gives its own status and a death by signal 128
    // plus its number, so SIGPIPE, 13, would show as 141.
    for (int i = 0; i < 2000 && iStatus < 0; i++) {
        int iWait;
        if (waitpid(iPid, &iWait, WNOHANG) == iPid)
            iStatus = WIFEXITED(iWait) ? WEXITSTATUS(iWait) : 128 + WTERMSIG(iWait);
        else
            usleep(10000);
    }
    // Still running after that time: it is killed and reaped so that no process stays behind, and
    // iStatus remains -1, which fails the check below.
    if (iStatus < 0) {
        kill(iPid, SIGKILL);
        sandbox::waitProcess(iPid);
    }
    struct {
        int iStatus;
        std::string sErr;
    } t = {iStatus, sandbox::readFile(sErrFile)};
    unlink(sErrFile.c_str());
    EXPECT_EQ(t.iStatus, 0) << "ended by the closed pipe";
    // Shows that the program had really begun to write before the reader went; otherwise the
    // message could come from a failed open.
    EXPECT_EQ(uRead, 1000u);
    EXPECT_EQ(t.sErr, "can't write /etc/conf.d/event/task/fifo.xml\n");
    EXPECT_TRUE(ptDir->exists("tmp/pre_media"));
    EXPECT_TRUE(ptDir->exists("tmp/trigger_event0"));
}

struct ClosedStreamCase {
    const char *pszName;
    int iStream;  // 1 or 2: the standard stream that is a pipe nobody reads
    std::vector<std::string> asArgs;
    const char *pszEventXml;  // null: no event.xml
    int iStatus;
};

class ClosedStream : public ::testing::TestWithParam<ClosedStreamCase> {};

// Gives the program a standard stream whose reader is already gone. Its messages are lost, but the
// status must be the one the case would have with an open stream.
TEST_P(ClosedStream, MessagesNeverEndTheRun)
{
    const ClosedStreamCase &c = GetParam();
    auto ptDir = deviceTree();
    // Null removes the event.xml of the example tree, so that the run meets a missing input.
    if (c.pszEventXml != nullptr)
        ptDir->write("etc/conf.d/event/event.xml", c.pszEventXml);
    else
        unlink(ptDir->abs("etc/conf.d/event/event.xml").c_str());
    int aiPipe[2];
    ASSERT_EQ(pipe(aiPipe), 0);
    // Closed before the program starts, so that it inherits no reading end and its first write to
    // the stream already fails.
    close(aiPipe[0]);
    int iNull = open("/dev/null", O_WRONLY);
    std::vector<std::string> asCommand = sandbox::programCommand(sandbox::kSandboxBin, "planforge");
    std::string sPath = asCommand[0];
    if (asCommand.size() == 1)
        asCommand[0] = "planforge";
    asCommand.insert(asCommand.end(), c.asArgs.begin(), c.asArgs.end());
    int iStatus = sandbox::spawnAndWait(sPath, asCommand, ptDir->path(), 022, c.iStream == 1 ? aiPipe[1] : iNull,
                                        c.iStream == 2 ? aiPipe[1] : iNull);
    close(aiPipe[1]);
    close(iNull);
    EXPECT_EQ(iStatus, c.iStatus);
    // The cases with status 255 end before any job. In the others event.xml is missing or broken,
    // and the jobs of -s and -d must still have written their files.
    if (c.iStatus == 0) {
        EXPECT_TRUE(ptDir->exists("tmp/pre_server"));
        EXPECT_TRUE(ptDir->exists("etc/conf.d/event/task/daynight_task.xml"));
    }
}

// The two 255 cases are a run without arguments and one with an unknown option. Both print to the
// closed stream before they end, so a death by SIGPIPE would replace the expected status.
INSTANTIATE_TEST_SUITE_P(
    Streams, ClosedStream,
    ::testing::Values(ClosedStreamCase{"ParseErrorToClosedStderr", 2, {"-e", "-s", "-d"}, "<root><event>", 0},
                      ClosedStreamCase{"MissingFileToClosedStdout", 1, {"-e", "-s", "-d"}, nullptr, 0},
                      ClosedStreamCase{"BannerToClosedStdout", 1, {}, nullptr, 255},
                      ClosedStreamCase{"BadOptionToClosedStderr", 2, {"-x"}, nullptr, 255}),
    [](const ::testing::TestParamInfo<ClosedStreamCase> &t) { return std::string(t.param.pszName); });

}  // namespace
