#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/diag.h"
#include "support/tempcwd.h"
#include "output/output.h"

namespace {

using testsupport::TempCwd;

// What a file is opened as: a task file, or a script with its bits.
struct Kind {
    // Task files keep the bits and follow the links they find at the name; scripts get exactly
    // uMode and replace a link.
    int iKind;
    mode_t uMode;
};
// For a new task file the umask still cuts these bits: under umask 027, 0666 becomes 0640.
const Kind kTask = {kOutTask, 0666};
Kind script(mode_t uMode)
{
    return {kOutScript, uMode};
}

int openAs(TOutRun *ptRun, TOutFile *ptOut, const char *pszPath, Kind tKind)
{
    return outOpen(ptRun, ptOut, pszPath, tKind.iKind, tKind.uMode);
}

int writeWhole(TOutRun *ptRun, const char *pszPath, Kind tKind, const std::string &sContent, int *piResult = nullptr)
{
    TOutFile tOut;
    if (openAs(ptRun, &tOut, pszPath, tKind) != 0)
        return -2;
    outText(&tOut, sContent.data(), sContent.size());
    int iStatus = outClose(&tOut);
    if (piResult != nullptr)
        *piResult = tOut.iResult;
    return iStatus;
}

// Uses lstat, so a link is described itself and not its target. If nothing is there the result is
// all zero, which S_ISREG and S_ISLNK both reject.
struct stat statOf(const std::string &sPath)
{
    struct stat t;
    if (lstat(sPath.c_str(), &t) != 0)
        memset(&t, 0, sizeof(t));
    return t;
}

// Sets a file's times far in the past, so that any touch shows.
void ageFile(const std::string &sPath)
{
    // Access time first, then modification time. The tests compare whole seconds only, which is
    // enough since a rewrite would move the time from this old value to the present.
    struct timespec at[2] = {{978307200, 0}, {978307200, 0}};
    utimensat(AT_FDCWD, sPath.c_str(), at, AT_SYMLINK_NOFOLLOW);
}

struct OutputTest : ::testing::Test {
    TempCwd tDir;
    TOutRun tRun;
    void SetUp() override
    {
        tDir.mkdirs("tmp");
        tDir.mkdirs("etc/task");
        outBeginRun(&tRun);
    }
    void TearDown() override { outFinishRun(&tRun); }
};

TEST_F(OutputTest, ScriptsGetExactModeWhateverTheUmask)
{
    for (mode_t uUmask : {0000, 0022, 0077, 0777}) {
        mode_t uOld = umask(uUmask);
        EXPECT_EQ(writeWhole(&tRun, "/tmp/pre_media", script(0744), "#!/bin/sh\n"), 0);
        EXPECT_EQ(writeWhole(&tRun, "/tmp/pre_server", script(0700), "secret\n"), 0);
        umask(uOld);
        EXPECT_EQ(tDir.mode("tmp/pre_media"), 0744u) << uUmask;
        EXPECT_EQ(tDir.mode("tmp/pre_server"), 0700u) << uUmask;
    }
    EXPECT_EQ(tDir.read("tmp/pre_server"), "secret\n");
}

// The temporary files in tmp/ beside pszName: their names.
std::vector<std::string> tempsBeside(const TempCwd &tDir, const std::string &sName)
{
    // The comparison takes in the dot after the name. Thus "tmp/pre_server" itself does not match,
    // while "tmp/pre_server.x.tmp" does.
    std::vector<std::string> as;
    for (const auto &[sRel, sContent] : tDir.files())
        if (sRel.compare(0, sName.size() + 1, sName + ".") == 0)
            as.push_back(sRel);
    return as;
}

TEST_F(OutputTest, TemporaryFileIsNeverWiderThanFinalMode)
{
    // While the content is written the temporary file already has its final
    // bits. Past the sink's buffer the bytes go to the temporary file as
    // they come, in a file opened inside another one too.
    mode_t uOld = umask(0);
    TOutFile tOuter;
    ASSERT_EQ(openAs(&tRun, &tOuter, "/tmp/pre_media", script(0744)), 0);
    std::vector<std::string> asSeen;
    for (int iRound = 0; iRound < 2; iRound++) {
        TOutFile tOut;
        ASSERT_EQ(openAs(&tRun, &tOut, "/tmp/pre_server", script(0700)), 0);
        std::string sChunk(4096, 'x');
        for (int i = 0; i < 200; i++)
            outStr(&tOut, sChunk.c_str());
        std::vector<std::string> asTemps = tempsBeside(tDir, "tmp/pre_server");
        ASSERT_EQ(asTemps.size(), 1u) << "past the buffer the temporary file exists";
        EXPECT_EQ(tDir.mode(asTemps[0]), 0700u);
        // "<name>." twelve random characters ".tmp"
        EXPECT_EQ(asTemps[0].size(), std::string("tmp/pre_server.").size() + 12 + 4) << asTemps[0];
        EXPECT_EQ(asTemps[0].substr(asTemps[0].size() - 4), ".tmp");
        asSeen.push_back(asTemps[0]);
        if (iRound == 0) {
            EXPECT_FALSE(tDir.exists("tmp/pre_server")) << "the name appears only when complete";
        }
        outChar(&tOut, 'y');
        EXPECT_EQ(outClose(&tOut), 0);
        EXPECT_EQ(tOut.iResult, iRound == 0 ? kOutNew : kOutChanged);
        EXPECT_EQ(tDir.read("tmp/pre_server").size(), 200u * 4096 + 1);
        chmod(tDir.abs("tmp/pre_server").c_str(), 0755);  // so that the second round replaces it
    }
    EXPECT_NE(asSeen[0], asSeen[1]) << "temporary names are not repeated";
    EXPECT_EQ(outClose(&tOuter), 0);
    EXPECT_EQ(tDir.files().size(), 2u) << "no temporary file is left";
    umask(uOld);
}

TEST_F(OutputTest, NewTaskFileFollowsUmaskAndReplacementKeepsOldBits)
{
    mode_t uOld = umask(027);
    EXPECT_EQ(writeWhole(&tRun, "/etc/task/a.xml", kTask, "one"), 0);
    EXPECT_EQ(tDir.mode("etc/task/a.xml"), 0640u);
    chmod(tDir.abs("etc/task/a.xml").c_str(), 0604);
    EXPECT_EQ(writeWhole(&tRun, "/etc/task/a.xml", kTask, "two"), 0);
    umask(uOld);
    EXPECT_EQ(tDir.mode("etc/task/a.xml"), 0604u);
    EXPECT_EQ(tDir.read("etc/task/a.xml"), "two");
}

TEST_F(OutputTest, OldContentStaysUntilTheNewOneIsComplete)
{
    tDir.write("etc/task/a.xml", "old");
    TOutFile tOut;
    ASSERT_EQ(openAs(&tRun, &tOut, "/etc/task/a.xml", kTask), 0);
    outLit(&tOut, "new content");
    EXPECT_EQ(tDir.read("etc/task/a.xml"), "old");
    EXPECT_EQ(outClose(&tOut), 0);
    EXPECT_EQ(tDir.read("etc/task/a.xml"), "new content");
    EXPECT_EQ(tDir.files().size(), 1u) << "no temporary file is left";
}

TEST_F(OutputTest, CannotOpenIsReportedAtOpen)
{
    tDir.mkdirs("tmp/pre_media");  // a directory stands at the name
    struct {
        const char *pszPath;
        Kind tKind;
    } atCases[] = {
        {"/missing/dir/x.xml", kTask},
        {"/tmp/pre_media", script(0744)},
        {"/etc/task", kTask},
        {"/missing/pre_recording", script(0744)},
    };
    for (auto &c : atCases) {
        testing::internal::CaptureStderr();
        TOutFile tOut;
        EXPECT_EQ(openAs(&tRun, &tOut, c.pszPath, c.tKind), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("can't open ") + c.pszPath + "\n");
    }
}

TEST_F(OutputTest, ReadOnlyDirectoryCannotBeOpened)
{
    tDir.write("etc/task/a.xml", "old");
    chmod(tDir.abs("").c_str(), 0755);
    chmod(tDir.abs("etc/task").c_str(), 0555);
    // Root writes into read-only directories, so the attempt runs as nobody.
    bool bRoot = geteuid() == 0;
    if (bRoot) {
        ASSERT_EQ(setegid(65534), 0);
        ASSERT_EQ(seteuid(65534), 0);
    }
    testing::internal::CaptureStderr();
    int iResult = writeWhole(&tRun, "/etc/task/a.xml", kTask, "new");
    if (bRoot) {
        ASSERT_EQ(seteuid(0), 0);
        ASSERT_EQ(setegid(0), 0);
    }
    std::string sErr = testing::internal::GetCapturedStderr();
    EXPECT_EQ(iResult, -2);
    EXPECT_EQ(sErr, "can't open /etc/task/a.xml\n");
    chmod(tDir.abs("etc/task").c_str(), 0755);
    EXPECT_EQ(tDir.read("etc/task/a.xml"), "old");
    EXPECT_EQ(tDir.files().size(), 1u);
}

TEST_F(OutputTest, DeviceIsWrittenInPlaceAndFullDeviceFails)
{
    tDir.mkdirs("dev");
    ASSERT_EQ(symlink("/dev/full", tDir.abs("dev/full").c_str()), 0);
    ASSERT_EQ(symlink("/dev/null", tDir.abs("dev/null").c_str()), 0);
    int iResult = -1;
    EXPECT_EQ(writeWhole(&tRun, "/dev/null", kTask, "x", &iResult), 0);
    EXPECT_EQ(iResult, kOutChanged) << "the device stood at the name";
    testing::internal::CaptureStderr();
    EXPECT_EQ(writeWhole(&tRun, "/dev/full", kTask, "x"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "can't write /dev/full\n");
    EXPECT_EQ(tDir.files().size(), 2u) << "the links stay, nothing else appears";
}

TEST_F(OutputTest, FifoTaskFileIsWrittenInPlace)
{
    ASSERT_EQ(mkfifo(tDir.abs("etc/task/fifo.xml").c_str(), 0600), 0);
    // Holding the reading end open lets the writer open the FIFO at once.
    int iReader = open(tDir.abs("etc/task/fifo.xml").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(iReader, 0);
    EXPECT_EQ(writeWhole(&tRun, "/etc/task/fifo.xml", kTask, "hello"), 0);
    char ach[64];
    EXPECT_EQ(read(iReader, ach, sizeof(ach)), 5);
    EXPECT_EQ(std::string(ach, 5), "hello");
    close(iReader);
    EXPECT_EQ(tDir.files().size(), 1u) << "nothing but the FIFO";
}

TEST_F(OutputTest, ScriptNameLinkIsReplacedNotFollowed)
{
    tDir.write("victim", "precious");
    ASSERT_EQ(symlink("../victim", tDir.abs("tmp/pre_media").c_str()), 0);
    EXPECT_EQ(writeWhole(&tRun, "/tmp/pre_media", script(0744), "script"), 0);
    EXPECT_EQ(tDir.read("victim"), "precious");
    struct stat tStat;
    ASSERT_EQ(lstat(tDir.abs("tmp/pre_media").c_str(), &tStat), 0);
    EXPECT_TRUE(S_ISREG(tStat.st_mode));
    EXPECT_EQ(tDir.read("tmp/pre_media"), "script");
}

TEST_F(OutputTest, PlantedLinkAtTemporaryNameIsNotFollowed)
{
    tDir.write("victim", "precious");
    // A link at every name the first tries would take redirects nothing.
    for (int i = 0; i < 3; i++) {
        std::string sName = "tmp/pre_media." + std::to_string(getpid()) + "-" + std::to_string(i) + ".tmp";
        symlink("../victim", tDir.abs(sName).c_str());
    }
    EXPECT_EQ(writeWhole(&tRun, "/tmp/pre_media", script(0744), "script"), 0);
    EXPECT_EQ(tDir.read("victim"), "precious");
    EXPECT_EQ(tDir.read("tmp/pre_media"), "script");
}

TEST_F(OutputTest, TaskFileLinkKeepsLinkAndReplacesTarget)
{
    tDir.write("etc/real.xml", "old");
    chmod(tDir.abs("etc/real.xml").c_str(), 0640);
    ASSERT_EQ(symlink("../real.xml", tDir.abs("etc/task/t.xml").c_str()), 0);
    EXPECT_EQ(writeWhole(&tRun, "/etc/task/t.xml", kTask, "new"), 0);
    struct stat tStat;
    ASSERT_EQ(lstat(tDir.abs("etc/task/t.xml").c_str(), &tStat), 0);
    EXPECT_TRUE(S_ISLNK(tStat.st_mode));
    EXPECT_EQ(tDir.read("etc/real.xml"), "new");
    EXPECT_EQ(tDir.mode("etc/real.xml"), 0640u);
}

// A write that cannot complete keeps the old file and leaves no temporary file.
TEST_F(OutputTest, ShortWriteKeepsOldFile)
{
    tDir.write("etc/task/a.xml", "old");
    tDir.write("tmp/pre_server", "old script");
    // A file size limit makes the writes fail part way, as a full disk does.
    struct rlimit tOld;
    getrlimit(RLIMIT_FSIZE, &tOld);
    void (*pfnOld)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit tLimit = {1000, tOld.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tLimit), 0);
    testing::internal::CaptureStderr();
    int iTask = writeWhole(&tRun, "/etc/task/a.xml", kTask, std::string(100000, 'x'));
    int iScript = writeWhole(&tRun, "/tmp/pre_server", script(0700), std::string(5000, 'y'));
    std::string sErr = testing::internal::GetCapturedStderr();
    setrlimit(RLIMIT_FSIZE, &tOld);
    signal(SIGXFSZ, pfnOld);
    EXPECT_EQ(iTask, -1);
    EXPECT_EQ(iScript, -1);
    EXPECT_EQ(sErr, "can't write /etc/task/a.xml\ncan't write /tmp/pre_server\n");
    EXPECT_EQ(tDir.read("etc/task/a.xml"), "old");
    EXPECT_EQ(tDir.read("tmp/pre_server"), "old script");
    EXPECT_EQ(tDir.files().size(), 2u);
}

TEST_F(OutputTest, UnchangedContentLeavesTheFileAlone)
{
    struct {
        const char *pszPath;
        Kind tKind;
        std::string sContent;
    } atCases[] = {
        {"/etc/task/a.xml", kTask, "<task>one</task>"},
        {"/etc/task/empty.xml", kTask, ""},
        {"/tmp/pre_media", script(0744), "#!/bin/sh\necho media\n"},
        {"/tmp/pre_server", script(0700), "#!/bin/sh\n" + std::string(100000, 's')},
    };
    for (auto &c : atCases) {
        SCOPED_TRACE(c.pszPath);
        std::string sHost = tDir.abs(c.pszPath + 1);
        int iResult = -1;
        ASSERT_EQ(writeWhole(&tRun, c.pszPath, c.tKind, c.sContent, &iResult), 0);
        EXPECT_EQ(iResult, kOutNew);
        ageFile(sHost);
        struct stat tBefore = statOf(sHost);
        ASSERT_EQ(writeWhole(&tRun, c.pszPath, c.tKind, c.sContent, &iResult), 0);
        EXPECT_EQ(iResult, kOutUnchanged);
        struct stat tAfter = statOf(sHost);
        EXPECT_EQ(tAfter.st_ino, tBefore.st_ino);
        EXPECT_EQ(tAfter.st_mtim.tv_sec, tBefore.st_mtim.tv_sec);
        EXPECT_EQ(tAfter.st_ctim.tv_sec, tBefore.st_ctim.tv_sec) << "not even the bits were set";

        // One byte more, or one byte different: replaced.
        for (const std::string &sNew : {c.sContent + "x", c.sContent.empty() ? "y" : "Z" + c.sContent.substr(1)}) {
            ASSERT_EQ(writeWhole(&tRun, c.pszPath, c.tKind, sNew, &iResult), 0);
            EXPECT_EQ(iResult, kOutChanged);
            EXPECT_NE(statOf(sHost).st_ino, tBefore.st_ino);
            EXPECT_EQ(tDir.read(c.pszPath + 1), sNew);
            tBefore = statOf(sHost);
        }
    }
    EXPECT_EQ(tDir.files().size(), 4u) << "no temporary file is left";
}

TEST_F(OutputTest, ScriptIsReplacedUnlessModeOwnerAndNameAreItsOwn)
{
    const std::string sScript = "#!/bin/sh\necho hi\n";
    tDir.write("victim", sScript);
    struct {
        const char *pszWhat;
        void (*pfnSpoil)(const TempCwd &);
        bool bRootOnly;
    } atCases[] = {
        {"other bits", [](const TempCwd &t) { chmod(t.abs("tmp/pre_media").c_str(), 0755); }, false},
        {"set-id bit", [](const TempCwd &t) { chmod(t.abs("tmp/pre_media").c_str(), 04744); }, false},
        {"another owner", [](const TempCwd &t) { (void)!chown(t.abs("tmp/pre_media").c_str(), 65534, 65534); },
         true},
        {"a link to the same content",
         [](const TempCwd &t) {
             unlink(t.abs("tmp/pre_media").c_str());
             (void)!symlink("../victim", t.abs("tmp/pre_media").c_str());
         },
         false},
    };
    for (auto &c : atCases) {
        SCOPED_TRACE(c.pszWhat);
        if (c.bRootOnly && geteuid() != 0)
            continue;
        ASSERT_EQ(writeWhole(&tRun, "/tmp/pre_media", script(0744), sScript), 0);
        c.pfnSpoil(tDir);
        int iResult = -1;
        ASSERT_EQ(writeWhole(&tRun, "/tmp/pre_media", script(0744), sScript, &iResult), 0);
        EXPECT_EQ(iResult, kOutChanged);
        struct stat t = statOf(tDir.abs("tmp/pre_media"));
        EXPECT_TRUE(S_ISREG(t.st_mode));
        EXPECT_EQ(t.st_mode & 07777, 0744u);
        EXPECT_EQ(t.st_uid, geteuid());
        EXPECT_EQ(tDir.read("tmp/pre_media"), sScript);
    }
    EXPECT_EQ(tDir.read("victim"), sScript);
}

// The content is compared with the old file a buffer at a time, in a file
// opened while others are open too. An equal file is left alone; a
// different one is replaced by the whole new content, wherever the first
// difference.
TEST_F(OutputTest, ContentPastTheBufferIsComparedAsItComes)
{
    const size_t kNested = kOutSinkSize;
    std::string sNew;
    for (size_t u = 0; u < 3 * kNested + 123; u++)
        sNew += (char)('!' + u % 89);  // no run of bytes repeats at a buffer's length
    auto withByte = [&](size_t uAt) {
        std::string s = sNew;
        s[uAt] = '\n';
        return s;
    };
    struct {
        const char *pszWhat;
        std::string sOld;
        int iResult;
    } atCases[] = {
        {"the same", sNew, kOutUnchanged},
        {"the first byte other", withByte(0), kOutChanged},
        {"a byte other in the first buffer", withByte(1000), kOutChanged},
        {"a byte other past the first buffer", withByte(kNested + 5), kOutChanged},
        {"the last byte other", withByte(sNew.size() - 1), kOutChanged},
        {"one byte shorter", sNew.substr(0, sNew.size() - 1), kOutChanged},
        {"one byte longer", sNew + "z", kOutChanged},
        {"the first buffer only", sNew.substr(0, kNested), kOutChanged},
        {"twice as long", sNew + sNew, kOutChanged},
    };
    for (int iOuter = 1; iOuter <= 2; iOuter++) {
        for (auto &c : atCases) {
            SCOPED_TRACE(std::string(c.pszWhat) + (iOuter == 1 ? ", inside one file" : ", inside two"));
            tDir.write("tmp/trigger_event1", c.sOld);
            ASSERT_EQ(chmod(tDir.abs("tmp/trigger_event1").c_str(), 0744), 0);
            ageFile(tDir.abs("tmp/trigger_event1"));
            struct stat tBefore = statOf(tDir.abs("tmp/trigger_event1"));
            TOutFile atOuter[2];
            const char *const kapszOuter[] = {"/tmp/pre_media", "/tmp/pre_recording"};
            for (int i = 0; i < iOuter; i++)
                ASSERT_EQ(openAs(&tRun, &atOuter[i], kapszOuter[i], script(0744)), 0);
            int iResult = -1;
            ASSERT_EQ(writeWhole(&tRun, "/tmp/trigger_event1", script(0744), sNew, &iResult), 0);
            for (int i = iOuter - 1; i >= 0; i--)
                EXPECT_EQ(outClose(&atOuter[i]), 0);
            EXPECT_EQ(iResult, c.iResult);
            struct stat tAfter = statOf(tDir.abs("tmp/trigger_event1"));
            EXPECT_EQ(tAfter.st_ino == tBefore.st_ino, c.iResult == kOutUnchanged);
            EXPECT_EQ(tAfter.st_mtim.tv_sec == tBefore.st_mtim.tv_sec, c.iResult == kOutUnchanged);
            EXPECT_TRUE(tDir.read("tmp/trigger_event1") == sNew) << "the content is not the new one";
            EXPECT_EQ(tempsBeside(tDir, "tmp/trigger_event1"), std::vector<std::string>());
        }
    }
}

// What ended runs left beside the names written: removed at the end of the
// run when it is this program's naming, a regular file or a link, and the
// running user's; left, and told, when the run goes on without the lock.
TEST_F(OutputTest, LeftoverTemporaryFilesBesideWrittenNamesAreRemoved)
{
    struct {
        const char *pszName;
        bool bRemoved;
    } atCases[] = {
        {"a.xml.Ab3_-9zZq0Lm.tmp", true},     // this version's naming
        {"a.xml.1234-0.tmp", true},           // an earlier version's
        {"a.xml.7-12.tmp", true},
        {"b.xml.Ab3_-9zZq0Lm.tmp", false},    // beside a name not written
        {"a.xml.Ab3_-9zZq0L.tmp", false},     // eleven characters
        {"a.xml.Ab3_-9zZq0Lmn.tmp", false},   // thirteen
        {"a.xml.Ab3_+9zZq0Lm.tmp", false},    // not of the alphabet
        {"a.xml.12a-0.tmp", false},
        {"a.xml.-0.tmp", false},
        {"a.xml.1234-0.tmp.bak", false},
        {"a.xml.tmp", false},
        {"xa.xml.1234-0.tmp", false},
        {".Ab3_-9zZq0Lm.tmp", false},
    };
    for (bool bLocked : {true, false}) {
        SCOPED_TRACE(bLocked ? "with the lock" : "without the lock");
        for (auto &c : atCases)
            tDir.write(std::string("etc/task/") + c.pszName, "left");
        ASSERT_EQ(symlink("../../victim", tDir.abs("etc/task/a.xml.99-1.tmp").c_str()), 0);
        // Left by a run that ended before this one began.
        const struct timespec atBefore[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
        for (auto &c : atCases)
            utimensat(AT_FDCWD, tDir.abs(std::string("etc/task/") + c.pszName).c_str(), atBefore, 0);
        utimensat(AT_FDCWD, tDir.abs("etc/task/a.xml.99-1.tmp").c_str(), atBefore, AT_SYMLINK_NOFOLLOW);
        // Neither a FIFO nor a directory is a temporary file.
        ASSERT_EQ(mkfifo(tDir.abs("etc/task/a.xml.98-1.tmp").c_str(), 0600), 0);
        tDir.mkdirs("etc/task/a.xml.97-1.tmp");
        tDir.write("victim", "precious");
        tDir.write("tmp/a.xml.1234-0.tmp", "another directory");
        if (!bLocked)
            outKeepLeftovers(&tRun);
        diagSetVerbose(1);
        testing::internal::CaptureStderr();
        ASSERT_EQ(writeWhole(&tRun, "/etc/task/a.xml", kTask, bLocked ? "new" : "newer"), 0);
        EXPECT_TRUE(tDir.exists("etc/task/a.xml.1234-0.tmp")) << "removed before the end of the run";
        EXPECT_EQ(outFinishRun(&tRun), 0);
        outBeginRun(&tRun);
        std::string sErr = testing::internal::GetCapturedStderr();
        diagSetVerbose(0);
        std::string sWantErr;
        for (auto &c : atCases) {
            EXPECT_EQ(tDir.exists(std::string("etc/task/") + c.pszName), !(c.bRemoved && bLocked)) << c.pszName;
            if (c.bRemoved && !bLocked)
                sWantErr += std::string("planforge: /etc/task: ") + c.pszName +
                            " not removed: the run goes on without the lock\n";
        }
        EXPECT_EQ(tDir.exists("etc/task/a.xml.99-1.tmp"), !bLocked) << "a planted link is removed, not followed";
        if (!bLocked)
            sWantErr += "planforge: /etc/task: a.xml.99-1.tmp not removed: the run goes on without the lock\n";
        // Told in the order listed: compared as sets of lines.
        std::multiset<std::string> setGot, setWant;
        for (auto [psErr, pset] : {std::pair{&sErr, &setGot}, std::pair{&sWantErr, &setWant}})
            for (size_t u = 0, uEnd; (uEnd = psErr->find('\n', u)) != std::string::npos; u = uEnd + 1)
                pset->insert(psErr->substr(u, uEnd - u));
        EXPECT_EQ(setGot, setWant);
        EXPECT_TRUE(tDir.exists("etc/task/a.xml.98-1.tmp"));
        EXPECT_TRUE(tDir.exists("etc/task/a.xml.97-1.tmp"));
        EXPECT_EQ(tDir.read("victim"), "precious");
        EXPECT_TRUE(tDir.exists("tmp/a.xml.1234-0.tmp"));
        EXPECT_EQ(tDir.read("etc/task/a.xml"), bLocked ? "new" : "newer");
        unlink(tDir.abs("etc/task/a.xml.98-1.tmp").c_str());
        unlink(tDir.abs("etc/task/a.xml.99-1.tmp").c_str());
    }
}

TEST_F(OutputTest, RootKeepsTheOldOwnerAndBitsOfATaskFile)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a file to another owner needs root";
    struct {
        uid_t uUid;
        gid_t uGid;
        mode_t uMode;
    } atCases[] = {
        {65534, 65534, 0640},
        {65534, 0, 02750},  // set-group-id survives the change of owner
        {0, 65534, 04604},
        {0, 0, 0600},
    };
    for (auto &c : atCases) {
        SCOPED_TRACE(std::to_string(c.uUid) + ":" + std::to_string(c.uGid) + " " + std::to_string(c.uMode));
        tDir.write("etc/task/a.xml", "old");
        ASSERT_EQ(chown(tDir.abs("etc/task/a.xml").c_str(), c.uUid, c.uGid), 0);
        ASSERT_EQ(chmod(tDir.abs("etc/task/a.xml").c_str(), c.uMode), 0);
        int iResult = -1;
        ASSERT_EQ(writeWhole(&tRun, "/etc/task/a.xml", kTask, "new", &iResult), 0);
        EXPECT_EQ(iResult, kOutChanged);
        struct stat t = statOf(tDir.abs("etc/task/a.xml"));
        EXPECT_EQ(t.st_uid, c.uUid);
        EXPECT_EQ(t.st_gid, c.uGid);
        EXPECT_EQ(t.st_mode & 07777, c.uMode);
        EXPECT_EQ(tDir.read("etc/task/a.xml"), "new");
    }
    // A script is always the running user's.
    tDir.write("tmp/pre_media", "old");
    ASSERT_EQ(chown(tDir.abs("tmp/pre_media").c_str(), 65534, 65534), 0);
    ASSERT_EQ(writeWhole(&tRun, "/tmp/pre_media", script(0744), "new"), 0);
    EXPECT_EQ(statOf(tDir.abs("tmp/pre_media")).st_uid, 0u);
}

TEST_F(OutputTest, FifoWithoutReaderCannotBeOpenedAtOnce)
{
    ASSERT_EQ(mkfifo(tDir.abs("etc/task/fifo.xml").c_str(), 0600), 0);
    testing::internal::CaptureStderr();
    TOutFile tOut;
    EXPECT_EQ(openAs(&tRun, &tOut, "/etc/task/fifo.xml", kTask), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "can't open /etc/task/fifo.xml\n");
    EXPECT_EQ(tOut.iErrno, ENXIO);
}

TEST_F(OutputTest, ReaderClosingTheFifoIsAWriteError)
{
    ASSERT_EQ(mkfifo(tDir.abs("etc/task/fifo.xml").c_str(), 0600), 0);
    int iReader = open(tDir.abs("etc/task/fifo.xml").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(iReader, 0);
    void (*pfnOld)(int) = signal(SIGPIPE, SIG_IGN);
    TOutFile tOut;
    ASSERT_EQ(openAs(&tRun, &tOut, "/etc/task/fifo.xml", kTask), 0);
    EXPECT_EQ(fcntl(tOut.iFd, F_GETFL) & O_NONBLOCK, 0) << "once open, writes wait as usual";
    close(iReader);
    outLit(&tOut, "hello");
    testing::internal::CaptureStderr();
    EXPECT_EQ(outClose(&tOut), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "can't write /etc/task/fifo.xml\n");
    EXPECT_EQ(tOut.iErrno, EPIPE);
    signal(SIGPIPE, pfnOld);
}

}  // namespace
