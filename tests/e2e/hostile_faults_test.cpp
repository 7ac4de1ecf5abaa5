// Faults around a run of every job: a full disk, a run killed at a random
// moment, and symbolic links planted at the fixed names in /tmp. Whatever
// happens, every task file and script is either its old content or its
// complete new content, a writer that cannot finish says so, and nothing
// is written through a planted link.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/hostile.h"
#include "support/hostile_jobs.h"
#include "support/privroot.h"
#include "support/sandbox.h"

namespace {

// The options of a run of every job, and where its outputs go.
const std::vector<std::string> kasArgs = {"-e", "-r", "-s", "-d", "-p", "profile.xml"};
const char *const kapszOutputDirs[] = {"tmp", "etc/conf.d/event/task"};

std::unique_ptr<sandbox::Dir> deviceTree()
{
    return sandbox::exampleTree();
}

// The files below the output folders: relative path -> content.
std::map<std::string, std::string> outputsOf(const std::string &sRoot)
{
    std::map<std::string, std::string> m;
    for (const char *pszDir : kapszOutputDirs)
        for (const auto &[sRel, sContent] : sandbox::listTree(sRoot + "/" + pszDir))
            m[std::string(pszDir) + "/" + sRel] = sContent;
    return m;
}

// A large configuration: a run takes long enough to be interrupted, and
// writes many files.
void writeLargeConfiguration(const sandbox::Dir &tDir)
{
    std::string sEvents = "<root><event>";
    for (int i = 0; i < 60; i++)
        sEvents += "<i" + std::to_string(i) + "><name>event " + std::to_string(i) +
                   "</name><enable>1</enable><trigger>motion</trigger><weekday>127</weekday><begintime>8:00"
                   "</begintime><endtime>18:00</endtime><action><cf><enable>1</enable><media>0</media></cf>"
                   "<relay><enable>1</enable><value>on ' $x</value></relay></action></i" +
                   std::to_string(i) + ">\n";
    tDir.write("etc/conf.d/event/event.xml", sEvents + "</event></root>\n");
    std::string sRecordings = "<root><recording>";
    for (int i = 0; i < 200; i++)
        sRecordings += "<i" + std::to_string(i) + "><name>rule " + std::to_string(i) +
                       "</name><enable>1</enable><dest>cf</dest><cffolder>f" + std::to_string(i) +
                       "</cffolder><weekday>62</weekday></i" + std::to_string(i) + ">\n";
    tDir.write("etc/conf.d/event/recording.xml", sRecordings + "</recording></root>\n");
    std::string sServers = "<root><server>";
    for (int i = 0; i < 3000; i++)
        sServers += "<i" + std::to_string(i) + "><name>share " + std::to_string(i) +
                    "</name><type>ns</type><ns><location>//nas" + std::to_string(i) +
                    "/public/cam</location><username>u</username><passwd>p$w'd</passwd></ns></i" +
                    std::to_string(i) + ">\n";
    tDir.write("etc/conf.d/event/server.xml", sServers + "</server></root>\n");
}

// The old content every output had before the run.
std::map<std::string, std::string> oldContents(const std::map<std::string, std::string> &mNew)
{
    std::map<std::string, std::string> m;
    for (const auto &[sRel, sContent] : mNew)
        m[sRel] = "#!/bin/sh\n# old content of " + sRel + "\n";
    // An output of an earlier run that this one does not write.
    m["tmp/trigger_event99"] = "#!/bin/sh\n# an earlier event\n";
    return m;
}

// Each output old or complete new; returns what is wrong. Counts the
// outputs found new and the temporary files left.
std::string judge(const std::map<std::string, std::string> &mAfter, const std::map<std::string, std::string> &mOld,
                  const std::map<std::string, std::string> &mNew, int *piNew, int *piTemps)
{
    std::string sErrors;
    *piNew = 0;
    *piTemps = 0;
    for (const auto &[sRel, sContent] : mAfter) {
        if (sRel.find(".tmp") != std::string::npos) {
            ++*piTemps;
            continue;
        }
        auto itNew = mNew.find(sRel);
        auto itOld = mOld.find(sRel);
        if (itNew != mNew.end() && sContent == itNew->second)
            ++*piNew;
        else if (itOld == mOld.end() || sContent != itOld->second)
            sErrors += sRel + " is neither its old nor its new content (" + std::to_string(sContent.size()) +
                       " bytes)\n";
    }
    for (const auto &[sRel, sContent] : mOld)
        if (!mAfter.count(sRel))
            sErrors += sRel + " is gone\n";
    return sErrors;
}

void plantOld(const std::string &sRoot, const std::map<std::string, std::string> &mOld)
{
    for (const auto &[sRel, sContent] : mOld)
        sandbox::writeFile(sRoot + "/" + sRel, sContent, 0744);
}

std::string quoted(const std::string &s)
{
    return "'" + hostile::shellQuoted(s) + "'";
}

// ---------------------------------------------------------------- full disk

// Runs the program with both output folders on tmpfs mounts of a private
// mount namespace, filled but for iFreePages pages; the old files are laid
// in first and what the run leaves is copied to sAfter.
int runOnFullDisk(const sandbox::Dir &tDir, const std::map<std::string, std::string> &mOld, int iFreePages,
                  const std::string &sStage)
{
    sandbox::removeTree(sStage);
    std::string sScript = "set -e\n";
    for (const char *pszDir : kapszOutputDirs) {
        sandbox::copyTree(tDir.abs(pszDir), sStage + "/old/" + pszDir);
        sScript += "mount -t tmpfs -o size=256k tmpfs " + quoted(tDir.abs(pszDir)) + "\n";
    }
    for (const auto &[sRel, sContent] : mOld) {
        std::string sPath = sStage + "/old/" + sRel;
        sandbox::writeFile(sPath, sContent, 0744);
    }
    for (const char *pszDir : kapszOutputDirs) {
        std::string sMount = quoted(tDir.abs(pszDir));
        sScript += "cp -a " + quoted(sStage + "/old/" + pszDir) + "/. " + sMount + "/\n";
        // Fill the file system, then give back the pages asked for.
        sScript += "cat /dev/zero > " + sMount + "/.fill 2>/dev/null || true\n";
        sScript += "size=$(stat -c %s " + sMount + "/.fill); keep=$((size - " + std::to_string(iFreePages) +
                   " * $(getconf PAGESIZE)))\n";
        sScript += "if [ $keep -gt 0 ]; then truncate -s $keep " + sMount + "/.fill; else rm " + sMount +
                   "/.fill; fi\n";
    }
    std::string sCommand;
    for (const std::string &sWord : sandbox::programCommand(sandbox::kSandboxBin, "planforge"))
        sCommand += quoted(sWord) + " ";
    for (const std::string &sArg : kasArgs)
        sCommand += quoted(sArg) + " ";
    sScript += "cd " + quoted(tDir.path()) + "\n";
    sScript += "status=0; " + sCommand + ">" + quoted(sStage + "/out") + " 2>" + quoted(sStage + "/err") +
               " || status=$?\n";
    for (const char *pszDir : kapszOutputDirs) {
        std::string sMount = quoted(tDir.abs(pszDir));
        sScript += "rm -f " + sMount + "/.fill\nmkdir -p " + quoted(sStage + "/after/" + pszDir) + "\ncp -a " +
                   sMount + "/. " + quoted(sStage + "/after/" + pszDir) + "/\n";
    }
    sScript += "exit $status\n";
    int iNull = open("/dev/null", O_WRONLY);
    int iStatus = sandbox::spawnAndWait("unshare", {"unshare", "-m", "sh", "-c", sScript}, "/", 022, iNull, 2);
    close(iNull);
    return iStatus;
}

bool canMountPrivately()
{
    if (geteuid() != 0)
        return false;
    int iNull = open("/dev/null", O_WRONLY);
    int iStatus = sandbox::spawnAndWait("unshare", {"unshare", "-m", "sh", "-c", "mount -t tmpfs tmpfs /mnt"}, "/",
                                        022, iNull, iNull);
    close(iNull);
    return iStatus == 0;
}

TEST(HostileFaults, FullDiskKeepsTheOldFiles)
{
    if (!canMountPrivately()) {
        hostile::reportFigure("full disk: not tried, it needs root and unshare -m for a private tmpfs");
        GTEST_SKIP() << "a full disk needs a tmpfs mounted in a private mount namespace: run as root "
                        "where unshare -m works";
    }
    auto ptNewDir = deviceTree();
    sandbox::Result tNewRun = ptNewDir->run(kasArgs);
    ASSERT_EQ(tNewRun.iStatus, 0);
    std::map<std::string, std::string> mNew = outputsOf(ptNewDir->path());
    ASSERT_FALSE(mNew.empty());
    std::map<std::string, std::string> mOld = oldContents(mNew);

    int iFailedWriters = 0;
    int iLevels = 0;
    // From no free page up to room for every file: each writer either
    // completes or reports and leaves its old file.
    for (int iFree = 0; iFree <= (int)mNew.size() + 2; iFree++, iLevels++) {
        SCOPED_TRACE("free pages: " + std::to_string(iFree));
        auto ptDir = deviceTree();
        std::string sStage = ptDir->path() + "-stage";
        ASSERT_EQ(runOnFullDisk(*ptDir, mOld, iFree, sStage), 0);
        std::map<std::string, std::string> mAfter = outputsOf(sStage + "/after");
        std::string sErr = sandbox::readFile(sStage + "/err");
        int iNew = 0, iTemps = 0;
        EXPECT_EQ(judge(mAfter, mOld, mNew, &iNew, &iTemps), "");
        EXPECT_EQ(iTemps, 0) << "temporary files left";
        // What the run says on a roomy disk (no configuration daemon runs
        // here), and a message for every file that could not be written.
        std::string sExpectedErr = tNewRun.sErr;
        for (const auto &[sRel, sContent] : mNew)
            if (mAfter[sRel] != sContent)
                sExpectedErr += "can't write /" + sRel + "\n";
        // Messages come in the order of the writers; compare them as sets of lines.
        std::multiset<std::string> setGot, setWant;
        for (const std::string *ps : {&sErr, &sExpectedErr}) {
            size_t uStart = 0;
            for (size_t u = ps->find('\n'); u != std::string::npos; uStart = u + 1, u = ps->find('\n', uStart))
                (ps == &sErr ? setGot : setWant).insert(ps->substr(uStart, u - uStart));
        }
        EXPECT_EQ(setGot, setWant) << sErr;
        iFailedWriters += (int)(setWant.size() - std::count(tNewRun.sErr.begin(), tNewRun.sErr.end(), '\n'));
        if (iFree == 0) {
            EXPECT_EQ(iNew, 0) << "a file was written on a full disk";
        } else if (iFree == (int)mNew.size() + 2) {
            EXPECT_EQ(iNew, (int)mNew.size()) << "room for every file, yet not all were written";
        }
        sandbox::removeTree(sStage);
    }
    hostile::reportFigure("full disk: " + std::to_string(iLevels) + " levels of free space, " +
                          std::to_string(iFailedWriters) + " writers reported \"can't write\", old files kept");
}

// ---------------------------------------------------------------- interrupted runs

constexpr int kKillShards = 4;

class HostileKills : public ::testing::TestWithParam<int> {};

TEST_P(HostileKills, EveryFileOldOrCompletelyNew)
{
    uint64_t uKills = hostile::numberFromEnv("PLANFORGE_KILLS", 100);
    auto ptNewDir = deviceTree();
    writeLargeConfiguration(*ptNewDir);
    // The length of a whole run, the longest of three.
    double dRun = 0;
    for (int i = 0; i < 3; i++) {
        hostile::Measured t = hostile::runMeasured(ptNewDir->path(), kasArgs, 120);
        ASSERT_EQ(t.iStatus, 0) << t.sErr;
        dRun = std::max(dRun, t.dSeconds);
    }
    std::map<std::string, std::string> mNew = outputsOf(ptNewDir->path());
    std::map<std::string, std::string> mOld = oldContents(mNew);

    hostile::Rng r(hostile::numberFromEnv("PLANFORGE_HOSTILE_SEED", (uint64_t)time(nullptr)) + (uint64_t)GetParam());
    int iSurvived = 0, iMidRun = 0, iTemps = 0;
    for (uint64_t u = (uint64_t)GetParam(); u < uKills; u += kKillShards) {
        auto ptDir = deviceTree();
        writeLargeConfiguration(*ptDir);
        plantOld(ptDir->path(), mOld);
        long lDelayUs = (long)(dRun * 1e6 * r.below(1000) / 1000.0);
        int iPid = hostile::startProgram(ptDir->path(), kasArgs);
        usleep((useconds_t)lDelayUs);
        kill(iPid, SIGKILL);
        int iStatus = sandbox::waitProcess(iPid);
        int iNew = 0, iLeft = 0;
        std::string sErrors = judge(outputsOf(ptDir->path()), mOld, mNew, &iNew, &iLeft);
        ASSERT_EQ(sErrors, "") << "killed after " << lDelayUs << " us (status " << iStatus << ")";
        iSurvived++;
        iTemps += iLeft;
        if (iNew > 0 && iNew < (int)mNew.size())
            iMidRun++;
    }
    hostile::reportFigure("interrupted runs: shard " + std::to_string(GetParam()) + ": " +
                          std::to_string(iSurvived) + " kills survived (" + std::to_string(iMidRun) +
                          " between two files of a run, " + std::to_string(iTemps) +
                          " temporary files left behind; a run lasts " + std::to_string((int)(dRun * 1000)) +
                          " ms)");
}

INSTANTIATE_TEST_SUITE_P(Shards, HostileKills, ::testing::Range(0, kKillShards));

// ---------------------------------------------------------------- planted links

TEST(HostileFaults, LinksAtTheFixedTmpNamesAreNeverFollowed)
{
    auto ptNewDir = deviceTree();
    ASSERT_EQ(ptNewDir->run(kasArgs).iStatus, 0);
    std::map<std::string, std::string> mNew = outputsOf(ptNewDir->path());

    auto ptDir = deviceTree();
    sandbox::Dir tVictims;
    std::vector<std::string> asScripts;
    for (const auto &[sRel, sContent] : mNew) {
        if (sRel.compare(0, 4, "tmp/") != 0)
            continue;
        std::string sName = sRel.substr(4);
        // Links to files that exist and to files that do not, by turns.
        if (asScripts.size() % 2 == 0)
            tVictims.write(sName, "victim " + sName + "\n");
        ASSERT_EQ(symlink(tVictims.abs(sName).c_str(), ptDir->abs(sRel).c_str()), 0);
        asScripts.push_back(sRel);
    }
    ASSERT_GE(asScripts.size(), 2u);
    std::map<std::string, std::string> mVictims = tVictims.files();

    sandbox::Result tRun = ptDir->run(kasArgs);
    EXPECT_EQ(tRun.iStatus, 0);
    EXPECT_EQ(tVictims.files(), mVictims) << "a link target was written";
    for (const std::string &sRel : asScripts) {
        struct stat tStat;
        ASSERT_EQ(lstat(ptDir->abs(sRel).c_str(), &tStat), 0);
        EXPECT_TRUE(S_ISREG(tStat.st_mode)) << sRel << " is still a link";
        EXPECT_EQ(ptDir->read(sRel), mNew[sRel]) << sRel;
        EXPECT_EQ(ptDir->mode(sRel), ptNewDir->mode(sRel)) << sRel;
    }
}

// The scripts themselves, run as root at boot, write nothing in /tmp: no
// name there that a planted link could send elsewhere.
TEST(HostileFaults, ScriptsWriteNothingInTmp)
{
    if (!testsupport::PrivateRoot::available(testsupport::PrivateRoot::kBusybox))
        GTEST_SKIP() << testsupport::PrivateRoot::unavailable(testsupport::PrivateRoot::kBusybox);
    auto ptDir = deviceTree();
    ASSERT_EQ(ptDir->run(kasArgs).iStatus, 0);
    testsupport::PrivateRoot tRoot(testsupport::PrivateRoot::kBusybox);
    for (const char *pszDir : {"/mnt/samba", "/mnt/flash/etc", "/mnt/auto", "/mnt/CF", "/mnt/auto/CF", "/victims"})
        tRoot.mkdirs(pszDir);
    tRoot.stubLibrary("/etc/vexa_functions", hostile::shellLibrary());
    std::vector<std::string> asScripts;
    for (const auto &[sRel, sContent] : ptDir->files())
        if (sRel.compare(0, 4, "tmp/") == 0) {
            tRoot.write("/" + sRel, sContent, 0755);
            asScripts.push_back("/" + sRel);
        }
    // A link at every name below /tmp that a script names.
    std::set<std::string> setNames;
    for (const std::string &sScript : asScripts) {
        std::string s = tRoot.read(sScript);
        for (size_t u = s.find("/tmp/"); u != std::string::npos; u = s.find("/tmp/", u + 1)) {
            size_t uEnd = s.find_first_of(" '\"\n;)", u);
            std::string sName = s.substr(u, uEnd - u);
            if (tRoot.exists(sName))
                continue;
            setNames.insert(sName);
            std::string sVictim = "/victims/" + std::to_string(setNames.size());
            tRoot.write(sVictim, "victim\n");
            ASSERT_EQ(symlink(sVictim.c_str(), tRoot.abs(sName).c_str()), 0);
        }
    }
    std::map<std::string, std::string> mVictims = sandbox::listTree(tRoot.abs("/victims"));
    std::map<std::string, std::string> mTmp = sandbox::listTree(tRoot.abs("/tmp"));
    for (const std::string &sScript : asScripts)
        tRoot.runScript(sScript);
    EXPECT_EQ(sandbox::listTree(tRoot.abs("/victims")), mVictims) << "a script wrote through a link in /tmp";
    EXPECT_EQ(sandbox::listTree(tRoot.abs("/tmp")), mTmp) << "a script wrote in /tmp";
    // The share mount script did its work all the same.
    EXPECT_TRUE(tRoot.exists("/mnt/flash/etc/auto.conf"));
}

}  // namespace
