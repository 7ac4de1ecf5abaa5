// The recording task writer and the card destination script: the version
// arithmetic, hostile text in the task file, and the script run by real shells.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "findings/findings.h"
#include "store/store.h"
#include "support/privroot.h"
#include "support/tempcwd.h"
#include "support/written.h"
#include "support/xmlcheck.h"
#include "writers/recording_task.h"

namespace {

using testsupport::PrivateRoot;
using testsupport::TempCwd;

TEST(StorageVersion, Table)
{
    struct {
        const char *pszVersion;
        int bAny;
        int64_t llValue;
        int bAutostop;
    } atCases[] = {
        {"1.0.9.12", 1, 1000009012, 1},
        {"2.0.0.0", 1, 2000000000, 1},
        {"1.0.9.11", 1, 1000009011, 0},
        {"1.0.10", 1, 1000010, 0},
        {"1.1", 1, 1001, 0},
        {"999.999.999", 1, 999999999, 0},
        {"", 0, 0, 0},
        {"...", 0, 0, 0},
        {"..1..0.9.12..", 1, 1000009012, 1},
        {"1.0.9.12abc", 1, 1000009012, 1},
        {" 1. 0.+9. 12", 1, 1000009012, 1},
        {"x.0.9.12", 1, 9012, 0},
        {"-1.0.9.12", 1, -999990988, 0},
        {"1.0.9.12.0", 1, 1000009012000, 1},
        {"0.0.0.0", 1, 0, 0},
        // A piece beyond the int range counts as the largest int.
        {"99999999999999.1", 1, 2147483647001, 1},
        {"1.1.1.1.1.1.1", 1, 1001001001001001001, 1},
        // Past the 64-bit range the number stays at its end.
        {"1.1.1.1.1.1.1.1", 1, INT64_MAX, 1},
        {"9.9.9.9.9.9.9.9.9.9.9.9.9.9.9.9.9.9.9.9.9.9.9.9", 1, INT64_MAX, 1},
        {"9223.372.36.854.775.807", 1, INT64_MAX, 1},
        {"9223.372.36.854.775.808", 1, INT64_MAX, 1},
        {"9223.372.36.854.775.808.0", 1, INT64_MAX, 1},
        {"-9223.-372.-36.-854.-775.-808", 1, INT64_MIN, 0},
        {"-9223.-372.-36.-854.-775.-809", 1, INT64_MIN, 0},
        {"-9.9.9.9.9.9.9.9", 1, INT64_MIN, 0},
        {"-2147483648.-2147483648.-2147483648.-2147483648", 1, -2149633281279131648, 0},
        {"-2147483648.-2147483648.-2147483648.-2147483648.1", 1, INT64_MIN, 0},
    };
    for (auto &c : atCases) {
        SCOPED_TRACE(c.pszVersion);
        // Starts at -1, which no case expects, so a call that left the flag unwritten would fail
        // even where 0 is wanted.
        int bAny = -1;
        EXPECT_EQ(storageVersionNumber(c.pszVersion, &bAny), c.llValue);
        EXPECT_EQ(bAny, c.bAny);
        EXPECT_EQ(versionHasAutostop(c.pszVersion), c.bAutostop);
    }
}

// Keeps one config store for the length of a test. The pointer add() returns is the one it gave to
// the store, so a test can go on filling the record after the append, as is done with szPriority
// below. The strings are copied with strcpy and have to fit their fields.
struct Store {
    TConfigStore *ptStore = nullptr;
    Store() { createConfigStore(&ptStore); }
    ~Store() { destroyConfigStore(&ptStore); }
    TRecording *add(int iId, const char *pszName, int bEnable, const char *pszDest = "",
                    const char *pszFolder = "", const char *pszTrigger = "")
    {
        // Zeroed memory leaves the fields not set below at zero or as empty strings.
        TRecording *pt = (TRecording *)calloc(1, sizeof(TRecording));
        pt->iId = iId;
        strcpy(pt->szName, pszName);
        pt->bEnable = bEnable;
        strcpy(pt->szDest, pszDest);
        strcpy(pt->szCfFolder, pszFolder);
        strcpy(pt->szTrigger, pszTrigger);
        pt->iWeekdays = 127;
        pt->tEnd.iHour = 12;
        storeAppendRecording(ptStore, pt);
        return pt;
    }
    /// What a run does between the reads and the writes: the daemon's
    /// answer, then the findings of the recording job.
    void find() { findRecordingJob(ptStore, "/etc/conf.d/event/task/recording_task.xml"); }
};

// The names and priorities hold characters that mean something in XML. The file is parsed back and
// the text compared with the raw input, so the name "&amp;" must return as those five characters
// and not as "&", and the name with a closing tag must stay one description instead of adding a
// process. Four enabled recordings give eight events, a start and a stop for each.
TEST(RecordingTask, HostileNamesAndPrioritiesStayText)
{
    TempCwd tCwd;
    tCwd.mkdirs("etc/conf.d/event/task");
    Store tStore;
    const char *apszNames[] = {"a&b", "</description><process>/bin/rm -rf /</process>", "x<y>z\"'",
                               "&amp;"};
    const char *apszPriorities[] = {"<1", "&", "2>", "</priority>"};
    for (int i = 0; i < 4; i++) {
        // Records 1 and 3 get the networkfail trigger, 0 and 2 none; it shows as the last
        // argument, 1 or 0, of the start commands expected below.
        TRecording *pt = tStore.add(i, apszNames[i], 1, "", "", i % 2 ? "networkfail" : "");
        strcpy(pt->szPriority, apszPriorities[i]);
    }
    // The capture begins before find(), where the daemon is asked, and ends after the writer, so
    // the exact match also fails if the writer prints something itself.
    testing::internal::CaptureStderr();
    tStore.find();
    EXPECT_EQ(writeRecordingTask(testsupport::OutRun(), "/etc/conf.d/event/task/recording_task.xml", tStore.ptStore), 0);
    // The daemon is asked once for the four enabled recordings; here there is none.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ftok: No such file or directory\n");

    std::string sTask = tCwd.read("etc/conf.d/event/task/recording_task.xml");
    EXPECT_EQ(testsupport::taskVocabularyErrors(sTask), "");
    EXPECT_EQ(testsupport::taskEventIds(sTask), (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7"}));
    testsupport::XmlDoc tDoc = testsupport::parseXml(sTask);
    std::vector<std::string> asDescriptions, asPriorities, asProcesses;
    // Children are visited in document order, so the lists hold start and stop of record 0, then
    // those of record 1, and so on. An element slipped in through a name would add an entry and
    // break the comparison.
    for (const auto &tEvent : tDoc.tRoot.atChildren) {
        if (tEvent.sName != "event")
            continue;
        for (const auto &tChild : tEvent.atChildren) {
            if (tChild.sName == "description")
                asDescriptions.push_back(tChild.sText);
            if (tChild.sName == "priority")
                asPriorities.push_back(tChild.sText);
            if (tChild.sName == "process")
                asProcesses.push_back(tChild.sText);
        }
    }
    std::vector<std::string> asWantDescriptions, asWantPriorities;
    for (int i = 0; i < 4; i++) {
        asWantDescriptions.push_back(std::string("start ") + apszNames[i]);
        asWantDescriptions.push_back(std::string("stop ") + apszNames[i]);
        asWantPriorities.insert(asWantPriorities.end(), 2, apszPriorities[i]);
    }
    EXPECT_EQ(asDescriptions, asWantDescriptions);
    EXPECT_EQ(asPriorities, asWantPriorities);
    // The commands carry the record's number and not its name, so no text from a name gets into a
    // command line.
    EXPECT_EQ(asProcesses, (std::vector<std::string>{
                               "/usr/bin/reelctl recording_i0 start 0", "/usr/bin/reelctl recording_i0 stop",
                               "/usr/bin/reelctl recording_i1 start 1", "/usr/bin/reelctl recording_i1 stop",
                               "/usr/bin/reelctl recording_i2 start 0", "/usr/bin/reelctl recording_i2 stop",
                               "/usr/bin/reelctl recording_i3 start 1", "/usr/bin/reelctl recording_i3 stop"}));
}

// The daemon is asked before any file is opened (here: no key file), so
// that no temporary file waits on it; then the open fails.
TEST(RecordingTask, AFileThatCannotBeMadeIsReportedAfterTheDaemonIsAsked)
{
    // Neither the task directory nor tmp is made here, so both opens fail and both writers return
    // -1.
    TempCwd tCwd;
    Store tStore;
    tStore.add(1, "a", 1, "", "", "networkfail");
    testing::internal::CaptureStderr();
    tStore.find();
    EXPECT_EQ(writeRecordingTask(testsupport::OutRun(), "/etc/conf.d/event/task/recording_task.xml", tStore.ptStore), -1);
    EXPECT_EQ(writeCardDestScript(testsupport::OutRun(), "/tmp/pre_recording", tStore.ptStore), -1);
    // The order of the lines is the point: one ftok line from asking the daemon, ahead of both
    // failed opens. A writer that asked again would add a second one.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ftok: No such file or directory\n"
              "can't open /etc/conf.d/event/task/recording_task.xml\ncan't open /tmp/pre_recording\n");
}

// The script for one recording (number 3) with the given folder, written by the writer.
std::string cardScript(const char *pszFolder)
{
    // This directory lasts only for the call, so the script is returned as text and the callers
    // place it in a private root.
    TempCwd tCwd;
    tCwd.mkdirs("tmp");
    Store tStore;
    // The recording is not enabled, yet the script is expected to prepare its folder and link. Its
    // number 3 gives the link name link3.
    tStore.add(3, "cam", 0, "cf", pszFolder);
    tStore.find();
    EXPECT_EQ(writeCardDestScript(testsupport::OutRun(), "/tmp/pre_recording", tStore.ptStore), 0);
    EXPECT_EQ(tCwd.mode("tmp/pre_recording"), 0744u);
    return tCwd.read("tmp/pre_recording");
}

std::string linkTarget(const PrivateRoot &tRoot, const std::string &sLink)
{
    struct stat t;
    // lstat looks at the link itself, so a dangling link still counts as one. A missing path or
    // another kind of file gives a text that matches no expected target.
    if (lstat(tRoot.abs(sLink).c_str(), &t) != 0 || !S_ISLNK(t.st_mode))
        return "(no link)";
    char ach[4096];
    ssize_t n = readlink(tRoot.abs(sLink).c_str(), ach, sizeof(ach));
    // readlink writes no closing null, so the length it returns bounds the string; a failure gives
    // an empty string.
    return std::string(ach, n > 0 ? (size_t)n : 0);
}

bool isDir(const PrivateRoot &tRoot, const std::string &sPath)
{
    struct stat t;
    // A link to a directory does not count as one, since lstat does not follow it.
    return lstat(tRoot.abs(sPath).c_str(), &t) == 0 && S_ISDIR(t.st_mode);
}

// Makes a link with an old time of its own, so that a new link shows.
void oldLink(const PrivateRoot &tRoot, const std::string &sTarget, const std::string &sLink)
{
    // symlink fails on a name already in use, so an earlier link has to go first; having none to
    // remove is fine.
    unlink(tRoot.abs(sLink).c_str());
    ASSERT_EQ(symlink(sTarget.c_str(), tRoot.abs(sLink).c_str()), 0);
    struct timespec atTimes[2] = {{1000000000, 0}, {1000000000, 0}};
    // Without AT_SYMLINK_NOFOLLOW the call would go to the target, which need not exist yet:
    // LeavesALinkThatPointsRightAlone links to a folder that the script has still to make.
    ASSERT_EQ(utimensat(AT_FDCWD, tRoot.abs(sLink).c_str(), atTimes, AT_SYMLINK_NOFOLLOW), 0);
}

time_t linkTime(const PrivateRoot &tRoot, const std::string &sLink)
{
    struct stat t;
    // The 0 for a missing link differs from 1000000000 and lies below it, so it fails both the
    // check for an untouched link and the one for a newer link.
    return lstat(tRoot.abs(sLink).c_str(), &t) == 0 ? t.st_mtime : 0;
}

// Runs its tests once for each shell named in the instantiation below. Script text comes from
// cardScript(), is run inside a private root, and the result is examined from outside with the
// helpers above. A shell that is not available skips the test in SetUp(), before its body runs.
class CardScript : public ::testing::TestWithParam<PrivateRoot::Shell> {
protected:
    void SetUp() override
    {
        if (!PrivateRoot::available(GetParam()))
            GTEST_SKIP() << PrivateRoot::unavailable(GetParam());
    }
    // A root with the card mounted and the link folder.
    std::unique_ptr<PrivateRoot> cardRoot(const std::string &sScript)
    {
        auto ptRoot = std::make_unique<PrivateRoot>(GetParam());
        ptRoot->mkdirs("/mnt/auto/CF");
        ptRoot->mkdirs("/mnt/CF");
        ptRoot->write("/tmp/pre_recording", sScript, 0744);
        bool bOk = false;
        EXPECT_EQ(testsupport::shellSyntaxErrors(GetParam(), ptRoot->abs("/tmp/pre_recording"), &bOk), "");
        // An empty error text is not enough: bOk starts false and must have been set by the syntax
        // check.
        EXPECT_TRUE(bOk);
        return ptRoot;
    }
};

// KVRA, cam and front are all missing at the start, so the script has to make three levels in one
// run.
TEST_P(CardScript, MakesTheFolderAndTheLink)
{
    auto ptRoot = cardRoot(cardScript("cam/front"));
    sandbox::Result tRun = ptRoot->runScript("/tmp/pre_recording");
    EXPECT_EQ(tRun.iStatus, 0) << tRun.sErr;
    EXPECT_TRUE(isDir(*ptRoot, "/mnt/auto/CF/KVRA/cam/front"));
    EXPECT_EQ(linkTarget(*ptRoot, "/mnt/CF/link3"), "/mnt/auto/CF/KVRA/cam/front");
}

// The old link leads to an existing directory, the case in which a plain ln -s would put the new
// link inside that directory and leave the old one as it was. The target and the newer time show a
// real replacement, and the old folder must survive it.
TEST_P(CardScript, ReplacesALinkThatPointsElsewhere)
{
    auto ptRoot = cardRoot(cardScript("cam"));
    ptRoot->mkdirs("/mnt/auto/CF/KVRA/old");
    oldLink(*ptRoot, "/mnt/auto/CF/KVRA/old", "/mnt/CF/link3");
    sandbox::Result tRun = ptRoot->runScript("/tmp/pre_recording");
    EXPECT_EQ(tRun.iStatus, 0) << tRun.sErr;
    EXPECT_EQ(linkTarget(*ptRoot, "/mnt/CF/link3"), "/mnt/auto/CF/KVRA/cam");
    EXPECT_GT(linkTime(*ptRoot, "/mnt/CF/link3"), 1000000000);
    EXPECT_TRUE(isDir(*ptRoot, "/mnt/auto/CF/KVRA/old"));
}

// The link is right but dangling, as the folder does not exist yet. The script must make the
// folder and keep the link, whose unchanged time shows that it was not removed and made again.
TEST_P(CardScript, LeavesALinkThatPointsRightAlone)
{
    auto ptRoot = cardRoot(cardScript("cam"));
    oldLink(*ptRoot, "/mnt/auto/CF/KVRA/cam", "/mnt/CF/link3");
    sandbox::Result tRun = ptRoot->runScript("/tmp/pre_recording");
    EXPECT_EQ(tRun.sErr, "");
    EXPECT_EQ(linkTarget(*ptRoot, "/mnt/CF/link3"), "/mnt/auto/CF/KVRA/cam");
    EXPECT_EQ(linkTime(*ptRoot, "/mnt/CF/link3"), 1000000000);
    EXPECT_TRUE(isDir(*ptRoot, "/mnt/auto/CF/KVRA/cam"));
}

// The name mixes both kinds of quotes, two forms of command substitution, a backslash, a parameter
// expansion and a star. Comparing the whole folder name and link target also catches an expansion
// that leaves no file behind, while the pwned files would show a command that ran.
TEST_P(CardScript, AHostileFolderNameIsData)
{
    const char kszFolder[] = "x'$(touch /pwned1)`touch /pwned2`\"; touch /pwned3; '\\ ${HOME:=/pwned4} *";
    auto ptRoot = cardRoot(cardScript(kszFolder));
    ptRoot->write("/mnt/auto/CF/KVRA/decoy", "");
    sandbox::Result tRun = ptRoot->runScript("/tmp/pre_recording");
    EXPECT_EQ(tRun.iStatus, 0) << tRun.sErr;
    std::string sFolder = std::string("/mnt/auto/CF/KVRA/") + kszFolder;
    EXPECT_TRUE(isDir(*ptRoot, sFolder));
    EXPECT_EQ(linkTarget(*ptRoot, "/mnt/CF/link3"), sFolder);
    for (const char *psz : {"/pwned1", "/pwned2", "/pwned3", "/pwned4"})
        EXPECT_FALSE(ptRoot->exists(psz)) << psz;
}

// cardRoot() is not used because it would make /mnt/auto/CF, whose absence stands for the missing
// card. /KVRA is where the folder would land if the card's path were lost from its front. The exit
// status is left open.
TEST_P(CardScript, WithoutACardNoFolderIsMadeElsewhere)
{
    auto ptRoot = std::make_unique<PrivateRoot>(GetParam());
    ptRoot->mkdirs("/mnt/CF");
    ptRoot->write("/tmp/pre_recording", cardScript("cam"), 0744);
    ptRoot->runScript("/tmp/pre_recording");
    EXPECT_FALSE(ptRoot->exists("/KVRA"));
    EXPECT_FALSE(ptRoot->exists("/mnt/auto/CF"));
}

INSTANTIATE_TEST_SUITE_P(Shells, CardScript, ::testing::Values(PrivateRoot::kDash, PrivateRoot::kBusybox),
                         [](const auto &tInfo) {
                             // A shell added to the list needs a name of its own here: any value
                             // but kDash becomes "busybox", and gtest refuses two instances with
                             // the same name.
                             return std::string(tInfo.param == PrivateRoot::kDash ? "dash" : "busybox");
                         });

}  // namespace
