#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "support/tempcwd.h"
#include "writers/output.h"

namespace {

using testsupport::TempCwd;

int writeWhole(const char *pszPath, int iMode, const std::string &sContent)
{
    TOutFile tOut;
    FILE *pf = outOpen(&tOut, pszPath, iMode);
    if (pf == nullptr)
        return -2;
    fputs(sContent.c_str(), pf);
    return outClose(&tOut);
}

struct OutputTest : ::testing::Test {
    TempCwd tDir;
    void SetUp() override { tDir.mkdirs("tmp"); tDir.mkdirs("etc/task"); }
};

TEST_F(OutputTest, ScriptsGetExactModeWhateverTheUmask)
{
    for (mode_t uUmask : {0000, 0022, 0077, 0777}) {
        mode_t uOld = umask(uUmask);
        EXPECT_EQ(writeWhole("/tmp/pre_media", 0744, "#!/bin/sh\n"), 0);
        EXPECT_EQ(writeWhole("/tmp/pre_server", 0700, "secret\n"), 0);
        umask(uOld);
        EXPECT_EQ(tDir.mode("tmp/pre_media"), 0744u) << uUmask;
        EXPECT_EQ(tDir.mode("tmp/pre_server"), 0700u) << uUmask;
    }
    EXPECT_EQ(tDir.read("tmp/pre_server"), "secret\n");
}

TEST_F(OutputTest, TemporaryFileIsNeverWiderThanFinalMode)
{
    // While the content is written the temporary file already has its final bits.
    mode_t uOld = umask(0);
    TOutFile tOut;
    FILE *pf = outOpen(&tOut, "/tmp/pre_server", 0700);
    ASSERT_NE(pf, nullptr);
    struct stat tStat;
    ASSERT_EQ(fstat(fileno(pf), &tStat), 0);
    EXPECT_EQ(tStat.st_mode & 07777, 0700u);
    EXPECT_FALSE(tDir.exists("tmp/pre_server")) << "the name appears only when complete";
    fputs("x", pf);
    EXPECT_EQ(outClose(&tOut), 0);
    umask(uOld);
}

TEST_F(OutputTest, NewTaskFileFollowsUmaskAndReplacementKeepsOldBits)
{
    mode_t uOld = umask(027);
    EXPECT_EQ(writeWhole("/etc/task/a.xml", kOutTaskMode, "one"), 0);
    EXPECT_EQ(tDir.mode("etc/task/a.xml"), 0640u);
    chmod(tDir.abs("etc/task/a.xml").c_str(), 0604);
    EXPECT_EQ(writeWhole("/etc/task/a.xml", kOutTaskMode, "two"), 0);
    umask(uOld);
    EXPECT_EQ(tDir.mode("etc/task/a.xml"), 0604u);
    EXPECT_EQ(tDir.read("etc/task/a.xml"), "two");
}

TEST_F(OutputTest, OldContentStaysUntilTheNewOneIsComplete)
{
    tDir.write("etc/task/a.xml", "old");
    TOutFile tOut;
    FILE *pf = outOpen(&tOut, "/etc/task/a.xml", kOutTaskMode);
    ASSERT_NE(pf, nullptr);
    fputs("new content", pf);
    fflush(pf);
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
        int iMode;
    } atCases[] = {
        {"/missing/dir/x.xml", kOutTaskMode},
        {"/tmp/pre_media", 0744},
        {"/etc/task", kOutTaskMode},
        {"/missing/pre_recording", 0744},
    };
    for (auto &c : atCases) {
        testing::internal::CaptureStderr();
        TOutFile tOut;
        EXPECT_EQ(outOpen(&tOut, c.pszPath, c.iMode), nullptr);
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
    int iResult = writeWhole("/etc/task/a.xml", kOutTaskMode, "new");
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
    EXPECT_EQ(writeWhole("/dev/null", kOutTaskMode, "x"), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(writeWhole("/dev/full", kOutTaskMode, "x"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "can't write /dev/full\n");
    EXPECT_EQ(tDir.files().size(), 2u) << "the links stay, nothing else appears";
}

TEST_F(OutputTest, FifoTaskFileIsWrittenInPlace)
{
    ASSERT_EQ(mkfifo(tDir.abs("etc/task/fifo.xml").c_str(), 0600), 0);
    // Holding the reading end open lets the writer open the FIFO at once.
    int iReader = open(tDir.abs("etc/task/fifo.xml").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(iReader, 0);
    EXPECT_EQ(writeWhole("/etc/task/fifo.xml", kOutTaskMode, "hello"), 0);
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
    EXPECT_EQ(writeWhole("/tmp/pre_media", 0744, "script"), 0);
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
    EXPECT_EQ(writeWhole("/tmp/pre_media", 0744, "script"), 0);
    EXPECT_EQ(tDir.read("victim"), "precious");
    EXPECT_EQ(tDir.read("tmp/pre_media"), "script");
}

TEST_F(OutputTest, TaskFileLinkKeepsLinkAndReplacesTarget)
{
    tDir.write("etc/real.xml", "old");
    chmod(tDir.abs("etc/real.xml").c_str(), 0640);
    ASSERT_EQ(symlink("../real.xml", tDir.abs("etc/task/t.xml").c_str()), 0);
    EXPECT_EQ(writeWhole("/etc/task/t.xml", kOutTaskMode, "new"), 0);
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
    int iTask = writeWhole("/etc/task/a.xml", kOutTaskMode, std::string(100000, 'x'));
    int iScript = writeWhole("/tmp/pre_server", 0700, std::string(5000, 'y'));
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

}  // namespace
