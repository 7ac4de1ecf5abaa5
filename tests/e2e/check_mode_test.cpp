// planforge -n on a copy of examples/: one line per file the run would
// write, the tree left exactly as it was, and an exit status that tells
// whether the run would be clean.
#include <fcntl.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/hostile.h"
#include "support/paramd_run.h"
#include "support/sandbox.h"

namespace {

using sandbox::Dir;
using testsupport::ParamDaemon;

const std::vector<std::string> kAllJobs = {"-e", "-r", "-s", "-d"};

// The files of kAllJobs in the order of a run, as the device names them.
const std::vector<std::string> kAllFiles = {
    "/etc/conf.d/event/task/event_task.xml", "/tmp/pre_media", "/tmp/trigger_event0",
    "/tmp/trigger_event1", "/tmp/trigger_event2", "/tmp/trigger_event4",
    "/etc/conf.d/event/task/recording_task.xml", "/tmp/pre_recording", "/tmp/pre_server",
    "/etc/conf.d/event/task/daynight_task.xml",
};

std::vector<std::string> withArg(std::vector<std::string> as, const std::string &sFirst)
{
    as.insert(as.begin(), sFirst);
    return as;
}

std::vector<std::string> lines(const std::string &sText)
{
    std::vector<std::string> as;
    std::istringstream tIn(sText);
    for (std::string s; std::getline(tIn, s);)
        as.push_back(s);
    return as;
}

std::vector<std::string> expectLines(const std::vector<std::string> &asFiles, const std::string &sState)
{
    std::vector<std::string> as;
    for (const std::string &s : asFiles)
        as.push_back(s + ": " + sState);
    return as;
}

// Everything a run could change: content, link targets, modes, inodes and times.
struct Snapshot {
    std::map<std::string, std::string> mFiles;
    std::map<std::string, std::vector<long long>> mStats;
    bool operator==(const Snapshot &) const = default;
};

Snapshot snapshot(const Dir &tDir)
{
    Snapshot t;
    t.mFiles = tDir.files();
    for (const auto &[sRel, sContent] : t.mFiles) {
        struct stat tStat;
        if (lstat(tDir.abs(sRel).c_str(), &tStat) != 0)
            continue;
        t.mStats[sRel] = {(long long)tStat.st_mode, (long long)tStat.st_ino, (long long)tStat.st_uid,
                          (long long)tStat.st_mtim.tv_sec, (long long)tStat.st_mtim.tv_nsec};
    }
    for (const char *pszDir : {"tmp", "etc/conf.d/event/task"}) {
        struct stat tStat;
        if (lstat(tDir.abs(pszDir).c_str(), &tStat) == 0)
            t.mStats[pszDir] = {(long long)tStat.st_mode, (long long)tStat.st_mtim.tv_sec,
                                (long long)tStat.st_mtim.tv_nsec};
    }
    return t;
}

std::string daemonTree()
{
    return sandbox::readFile(std::string(sandbox::kSourceDir) + "/examples/paramd-tree.xml");
}

// -n, checking that it left the tree as it found it.
sandbox::Result check(const Dir &tDir, const std::vector<std::string> &asArgs)
{
    Snapshot tBefore = snapshot(tDir);
    sandbox::Result tRun = tDir.run(withArg(asArgs, "-n"));
    EXPECT_TRUE(snapshot(tDir) == tBefore) << "-n changed the tree";
    return tRun;
}

TEST(CheckOnly, NewThenUnchangedAfterARealRun)
{
    auto ptDir = sandbox::exampleTree();
    ParamDaemon tDaemon(ptDir->path(), daemonTree());

    sandbox::Result tFirst = check(*ptDir, kAllJobs);
    EXPECT_EQ(tFirst.iStatus, 0) << tFirst.sErr;
    EXPECT_EQ(lines(tFirst.sOut), expectLines(kAllFiles, "new"));
    EXPECT_FALSE(ptDir->exists("tmp/pre_media"));

    sandbox::Result tReal = ptDir->run(kAllJobs);
    ASSERT_EQ(tReal.iStatus, 0) << tReal.sErr;
    ASSERT_EQ(tReal.sOut, "");
    for (const std::string &s : kAllFiles)
        ASSERT_TRUE(ptDir->exists(s.substr(1))) << s;

    sandbox::Result tAgain = check(*ptDir, kAllJobs);
    EXPECT_EQ(tAgain.iStatus, 0) << tAgain.sErr;
    EXPECT_EQ(lines(tAgain.sOut), expectLines(kAllFiles, "unchanged"));
    EXPECT_EQ(tAgain.sErr, "");
}

// After a real run, one change: the one file it touches is reported.
TEST(CheckOnly, OneChangeOneChangedLine)
{
    struct {
        const char *pszWhat;
        std::function<void(const Dir &)> fnChange;
        const char *pszFile;
        const char *pszState;
    } atCases[] = {
        {"day window in the IR filter configuration",
         [](const Dir &t) { ASSERT_TRUE(t.replace("etc/conf.d/config_duskset.xml", "06:30", "07:15")); },
         "/etc/conf.d/event/task/daynight_task.xml", "changed"},
        {"a server's share",
         [](const Dir &t) { ASSERT_TRUE(t.replace("etc/conf.d/event/server.xml", "entrance", "lobby")); },
         "/tmp/pre_server", "changed"},
        {"a task file edited by hand",
         [](const Dir &t) { t.write("etc/conf.d/event/task/recording_task.xml", "<eventmgr/>"); },
         "/etc/conf.d/event/task/recording_task.xml", "changed"},
        {"a script with other bits",
         [](const Dir &t) { ASSERT_EQ(chmod(t.abs("tmp/trigger_event2").c_str(), 0755), 0); },
         "/tmp/trigger_event2", "changed"},
        {"a script removed", [](const Dir &t) { ASSERT_EQ(unlink(t.abs("tmp/pre_recording").c_str()), 0); },
         "/tmp/pre_recording", "new"},
        {"a task file with other bits only",
         [](const Dir &t) { ASSERT_EQ(chmod(t.abs("etc/conf.d/event/task/event_task.xml").c_str(), 0600), 0); },
         nullptr, nullptr},
    };
    for (auto &c : atCases) {
        SCOPED_TRACE(c.pszWhat);
        auto ptDir = sandbox::exampleTree();
        ParamDaemon tDaemon(ptDir->path(), daemonTree());
        ASSERT_EQ(ptDir->run(kAllJobs).iStatus, 0);
        c.fnChange(*ptDir);
        std::vector<std::string> asWanted = expectLines(kAllFiles, "unchanged");
        for (std::string &s : asWanted)
            if (c.pszFile != nullptr && s == std::string(c.pszFile) + ": unchanged")
                s = std::string(c.pszFile) + ": " + c.pszState;
        sandbox::Result tRun = check(*ptDir, kAllJobs);
        EXPECT_EQ(tRun.iStatus, 0) << tRun.sErr;
        EXPECT_EQ(lines(tRun.sOut), asWanted);
    }
}

// Outputs the run could not write: reported without trying, exit status 1.
TEST(CheckOnly, CannotBeWritten)
{
    struct {
        const char *pszWhat;
        std::function<void(const Dir &)> fnLayOut;
        std::vector<std::string> asArgs;
        std::vector<std::string> asLines;
        int iStatus;
    } atCases[] = {
        {"no task directory", [](const Dir &t) { sandbox::removeTree(t.abs("etc/conf.d/event/task")); }, {"-d"},
         {"/etc/conf.d/event/task/daynight_task.xml: cannot be written: No such file or directory"}, 1},
        {"no /tmp", [](const Dir &t) { sandbox::removeTree(t.abs("tmp")); }, {"-s"},
         {"/tmp/pre_server: cannot be written: No such file or directory"}, 1},
        {"a folder below the task directory that is not there", [](const Dir &) {}, {"-d", "-o", "sub/t.xml"},
         {"/etc/conf.d/event/task/sub/t.xml: cannot be written: No such file or directory"}, 1},
        {"a directory at the name", [](const Dir &t) { t.mkdirs("etc/conf.d/event/task/daynight_task.xml"); },
         {"-d"}, {"/etc/conf.d/event/task/daynight_task.xml: cannot be written: Is a directory"}, 1},
        {"a file where the directory should be", [](const Dir &t) { t.write("out", "x"); },
         {"-d", "-o", "/out/t.xml"}, {"/out/t.xml: cannot be written: Not a directory"}, 1},
        // A real run writes it in place; whether it has a reader cannot be known.
        {"a FIFO as the task file", [](const Dir &t) { ASSERT_EQ(mkfifo(t.abs("fifo").c_str(), 0600), 0); },
         {"-d", "-o", "/fifo"}, {"/fifo: changed"}, 0},
        // Whoever may write anywhere may also create here: the kernel decides for the running user.
        {"a task directory without write bits",
         [](const Dir &t) { ASSERT_EQ(chmod(t.abs("etc/conf.d/event/task").c_str(), 0555), 0); }, {"-d"},
         {geteuid() == 0 ? "/etc/conf.d/event/task/daynight_task.xml: new"
                         : "/etc/conf.d/event/task/daynight_task.xml: cannot be written: Permission denied"},
         geteuid() == 0 ? 0 : 1},
        {"only the scripts cannot be written", [](const Dir &t) { sandbox::removeTree(t.abs("tmp")); },
         {"-r", "-d"},
         {"/etc/conf.d/event/task/recording_task.xml: new",
          "/tmp/pre_recording: cannot be written: No such file or directory",
          "/etc/conf.d/event/task/daynight_task.xml: new"},
         1},
    };
    for (auto &c : atCases) {
        SCOPED_TRACE(c.pszWhat);
        auto ptDir = sandbox::exampleTree();
        ParamDaemon tDaemon(ptDir->path(), daemonTree());
        c.fnLayOut(*ptDir);
        sandbox::Result tRun = check(*ptDir, c.asArgs);
        EXPECT_EQ(tRun.iStatus, c.iStatus) << tRun.sErr;
        EXPECT_EQ(lines(tRun.sOut), c.asLines);
        // The run's own message stays where it was.
        for (const std::string &s : c.asLines) {
            size_t u = s.find(": cannot be written");
            if (u != std::string::npos) {
                EXPECT_NE(tRun.sErr.find("can't open " + s.substr(0, u) + "\n"), std::string::npos) << tRun.sErr;
            }
        }
    }
}

// ---------------------------------------------------------------- predictions

// The user a test runs the program as, when it runs as root and needs a user
// the sticky bit and the permission bits hold.
const uid_t kuOtherUser = 65533;

// The sandbox program and the libquill beside it, copied into a folder the
// other user can search: the build folder may lie where only its owner can
// (a clone in a mkdtemp folder is 0700), and the program finds libquill by
// its own place.
class OtherUsersProgram {
public:
    OtherUsersProgram()
    {
        char szTemplate[] = "/tmp/planforge-prog.XXXXXX";
        if (mkdtemp(szTemplate) == nullptr)
            throw std::runtime_error("mkdtemp");
        m_sDir = szTemplate;
        chmod(m_sDir.c_str(), 0755);
        std::string sBuild = std::string(sandbox::kSandboxBin).substr(0, std::string(sandbox::kSandboxBin).rfind('/'));
        m_sProgram = m_sDir + "/planforge-sandbox";
        copy(sandbox::kSandboxBin, m_sProgram);
        copy(sBuild + "/libquill.so.1", m_sDir + "/libquill.so.1");
    }
    ~OtherUsersProgram() { sandbox::removeTree(m_sDir); }
    const std::string &path() const { return m_sProgram; }

private:
    static void copy(const std::string &sFrom, const std::string &sTo)
    {
        std::string sBytes = sandbox::readFile(sFrom);
        int iFd = open(sTo.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
        if (iFd < 0 || write(iFd, sBytes.data(), sBytes.size()) != (ssize_t)sBytes.size())
            throw std::runtime_error("copying " + sFrom);
        close(iFd);
    }
    std::string m_sDir;
    std::string m_sProgram;
};

// Runs the sandbox program as kuOtherUser (bAsOther) or as this process's user.
sandbox::Result runAs(const Dir &tDir, bool bAsOther, const std::vector<std::string> &asArgs)
{
    if (!bAsOther)
        return tDir.run(asArgs);
    std::string sOut = tDir.path() + "-out", sErr = tDir.path() + "-err";
    int iOut = open(sOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int iErr = open(sErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::string sId = std::to_string(kuOtherUser);
    std::vector<std::string> asCommand = {"setpriv", "--reuid=" + sId, "--regid=" + sId, "--clear-groups"};
    static const OtherUsersProgram tProgram;
    for (const std::string &sWord : sandbox::programCommand(tProgram.path(), "planforge"))
        asCommand.push_back(sWord);
    asCommand.insert(asCommand.end(), asArgs.begin(), asArgs.end());
    sandbox::Result t;
    t.iStatus = sandbox::spawnAndWait("setpriv", asCommand, tDir.path(), 022, iOut, iErr);
    close(iOut);
    close(iErr);
    t.sOut = sandbox::readFile(sOut);
    t.sErr = sandbox::readFile(sErr);
    unlink(sOut.c_str());
    unlink(sErr.c_str());
    return t;
}

// A socket file at sPath, bound by a name relative to its directory (a
// socket's path is short).
void makeSocket(const Dir &tDir, const std::string &sRel)
{
    int iCwd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(chdir(tDir.path().c_str()), 0);
    int iFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un tAddr;
    memset(&tAddr, 0, sizeof(tAddr));
    tAddr.sun_family = AF_UNIX;
    strncpy(tAddr.sun_path, sRel.c_str(), sizeof(tAddr.sun_path) - 1);
    int iBound = bind(iFd, (struct sockaddr *)&tAddr, sizeof(tAddr));
    close(iFd);
    ASSERT_EQ(fchdir(iCwd), 0);
    close(iCwd);
    ASSERT_EQ(iBound, 0);
}

struct PredictCase {
    const char *pszWhat;
    std::function<void(const Dir &)> fnLayOut;
    std::vector<std::string> asArgs;
    std::vector<std::string> asLines;  // of -n
};

// -n says what the run would meet, in the run's own words: each output the
// real run reports as not written ("planforge: <path>: cannot be written:
// <reason>" with -v) is the same line of -n, each "can't ..." message of the
// run is -n's too, and -n's status is 1.
void expectPrediction(const PredictCase &c, bool bAsOther)
{
    SCOPED_TRACE(c.pszWhat);
    auto ptReal = sandbox::exampleTree();
    auto ptCheck = sandbox::exampleTree();
    for (const Dir *ptDir : {ptReal.get(), ptCheck.get()}) {
        c.fnLayOut(*ptDir);
        if (bAsOther) {
            // The tree can be searched and read by the other user.
            ASSERT_EQ(chmod(ptDir->path().c_str(), 0755), 0);
        }
    }
    Snapshot tBefore = snapshot(*ptCheck);
    sandbox::Result tCheck = runAs(*ptCheck, bAsOther, withArg(c.asArgs, "-n"));
    EXPECT_TRUE(snapshot(*ptCheck) == tBefore) << "-n changed the tree";
    sandbox::Result tReal = runAs(*ptReal, bAsOther, withArg(c.asArgs, "-v"));
    EXPECT_EQ(tReal.iStatus, 0) << tReal.sErr;
    EXPECT_EQ(tCheck.iStatus, 1) << tCheck.sErr;
    EXPECT_EQ(lines(tCheck.sOut), c.asLines);
    int iFailures = 0;
    for (const std::string &sLine : lines(tReal.sErr)) {
        if (sLine.compare(0, 6, "can't ") == 0) {
            iFailures++;
            EXPECT_NE(tCheck.sErr.find(sLine + "\n"), std::string::npos) << sLine << "\n-n said:\n" << tCheck.sErr;
        } else if (sLine.find(": cannot be written: ") != std::string::npos) {
            std::string sPredicted = sLine.substr(std::string("planforge: ").size());
            EXPECT_NE(std::find(c.asLines.begin(), c.asLines.end(), sPredicted), c.asLines.end()) << sLine;
        }
    }
    EXPECT_GE(iFailures, 1) << "the real run met nothing: " << tReal.sErr;
}

TEST(CheckOnly, PredictsWhatTheRunMeets)
{
    const std::string sLong(245, 'l');
    const PredictCase atCases[] = {
        // The temporary file's name beside the link's target is too long.
        {"a task file linked to a target of a long name",
         [&](const Dir &t) {
             t.write("mnt/flash/" + sLong, "<old/>");
             ASSERT_EQ(symlink(("../../../../mnt/flash/" + sLong).c_str(),
                               t.abs("etc/conf.d/event/task/t.xml").c_str()), 0);
         },
         {"-d", "-o", "t.xml"},
         {"/etc/conf.d/event/task/t.xml: cannot be written: File name too long"}},
        {"a socket given with -o", [](const Dir &t) { makeSocket(t, "sock"); }, {"-d", "-o", "/sock"},
         {"/sock: cannot be written: No such device or address"}},
    };
    for (const PredictCase &c : atCases)
        expectPrediction(c, false);
}

// What the kernel decides for a user that is not root: the sticky bit, and a
// directory that can be written but not read (it cannot be synced).
TEST(CheckOnly, PredictsWhatTheRunMeetsAsAnotherUser)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "files of two users other than root need root to be made";
    const PredictCase atCases[] = {
        {"another user's script in a sticky /tmp",
         [](const Dir &t) {
             ASSERT_EQ(chmod(t.abs("tmp").c_str(), 01777), 0);
             t.write("tmp/pre_server", "#!/bin/sh\n# someone else's\n", 0700);
             ASSERT_EQ(chown(t.abs("tmp/pre_server").c_str(), 65534, 65534), 0);
         },
         {"-s"}, {"/tmp/pre_server: cannot be written: Operation not permitted"}},
        {"a directory that can be written but not read",
         [](const Dir &t) {
             t.mkdirs("out");
             ASSERT_EQ(chown(t.abs("out").c_str(), kuOtherUser, kuOtherUser), 0);
             ASSERT_EQ(chmod(t.abs("out").c_str(), 0300), 0);
         },
         {"-d", "-o", "/out/t.xml"}, {"/out/t.xml: new"}},
    };
    for (const PredictCase &c : atCases)
        expectPrediction(c, true);
}

// -n compares, it does not keep what it renders: the peak stays within the
// bound of a real run, however much the files it checks hold.
TEST(CheckOnly, MemoryStaysWithinTheRunsBound)
{
#if defined(PLANFORGE_CROSS)
    const long kExtraKb = 64 << 10;  // the emulator's own memory counts
#elif defined(PLANFORGE_SANITIZED)
    const long kExtraKb = 192 << 10;  // shadow memory, red zones, the quarantine
#else
    const long kExtraKb = 0;
#endif
    auto ptDir = sandbox::exampleTree();
    // About 2,000 events, each with a goto preset of quotes: a script of
    // some 28 KiB each, some 60 MiB in all.
    std::string sEvents = "<root><event>";
    const int kEvents = 2000;
    for (int i = 0; i < kEvents; i++)
        sEvents += "<i" + std::to_string(i) + "><name>e</name><enable>1</enable><trigger>motion</trigger>"
                   "<weekday>127</weekday><begintime>00:00</begintime><endtime>24:00</endtime><action><goto><enable>1</enable><preset>" + std::string(7000, '\'') +
                   "</preset></goto></action></i" + std::to_string(i) + ">\n";
    ptDir->write("etc/conf.d/event/event.xml", sEvents + "</event></root>\n");
    hostile::Measured tRun = hostile::runUnderTime(ptDir->path(), {"-n", "-e"}, 300);
    ASSERT_FALSE(tRun.bTimedOut);
    EXPECT_EQ(tRun.iStatus, 0) << tRun.sErr.substr(0, 2000);
    std::vector<std::string> asLines = lines(tRun.sOut);
    EXPECT_EQ(asLines.size(), (size_t)kEvents + 2);
    for (const std::string &s : asLines)
        EXPECT_TRUE(s.ends_with(": new")) << s;
    EXPECT_LE(tRun.lMaxRssKb, (64 << 10) + kExtraKb) << "peak resident memory " << tRun.lMaxRssKb << " KiB";
    hostile::reportFigure("check mode on 2,000 events of 28 KiB scripts: peak " +
                          std::to_string(tRun.lMaxRssKb / 1024) + " MiB (goal 64 MiB)");
}

// Every task writer of the run writes the -o file: each one is compared with
// what the one before it would have left there.
TEST(CheckOnly, TaskWritersSharingTheOutputFile)
{
    auto ptDir = sandbox::exampleTree();
    ParamDaemon tDaemon(ptDir->path(), daemonTree());
    const std::vector<std::string> asArgs = {"-e", "-r", "-d", "-o", "/x.xml"};
    const std::vector<std::string> asScripts = {"/tmp/pre_media", "/tmp/trigger_event0", "/tmp/trigger_event1",
                                                "/tmp/trigger_event2", "/tmp/trigger_event4"};
    auto wanted = [&](const char *pszFirst, const char *pszScripts) {
        std::vector<std::string> as = {std::string("/x.xml: ") + pszFirst};
        for (const std::string &s : expectLines(asScripts, pszScripts))
            as.push_back(s);
        as.push_back("/x.xml: changed");
        as.push_back(std::string("/tmp/pre_recording: ") + pszScripts);
        as.push_back("/x.xml: changed");
        return as;
    };
    sandbox::Result tFirst = check(*ptDir, asArgs);
    EXPECT_EQ(tFirst.iStatus, 0) << tFirst.sErr;
    EXPECT_EQ(lines(tFirst.sOut), wanted("new", "new"));

    ASSERT_EQ(ptDir->run(asArgs).iStatus, 0);
    // The file holds the day/night task: the event task replaces it, and so on.
    sandbox::Result tAgain = check(*ptDir, asArgs);
    EXPECT_EQ(tAgain.iStatus, 0) << tAgain.sErr;
    EXPECT_EQ(lines(tAgain.sOut), wanted("changed", "unchanged"));

    // A script's name as the task file: the script then replaces the task.
    sandbox::Result tScript = check(*ptDir, {"-s", "-d", "-o", "/tmp/pre_server"});
    EXPECT_EQ(lines(tScript.sOut), std::vector<std::string>({"/tmp/pre_server: new", "/tmp/pre_server: changed"}));
    ASSERT_EQ(ptDir->run({"-s", "-d", "-o", "/tmp/pre_server"}).iStatus, 0);
    sandbox::Result tScriptAgain = check(*ptDir, {"-d", "-s", "-o", "/tmp/pre_server"});
    EXPECT_EQ(lines(tScriptAgain.sOut),
              std::vector<std::string>({"/tmp/pre_server: changed", "/tmp/pre_server: changed"}));
}

// A task file too large to be rendered in memory is compared as it comes.
TEST(CheckOnly, FilePastTheRenderBudget)
{
    // The most a file may take in memory before it is compared as it comes.
    const size_t kRenderBudget = 8u << 20;
    auto ptDir = sandbox::exampleTree();
    std::string sProfiles = "<root>\n";
    // Long names, and as many profiles as the profiles' memory share holds.
    for (int i = 0; i < 14200; i++)
        sProfiles += "<profile><name>p" + std::to_string(i) + std::string(50, 'x') +
                     "</name><i0><enable>1</enable><policy>schedule</policy><begintime>08:00</begintime>"
                     "<endtime>18:30</endtime></i0></profile>\n";
    ptDir->write("big.xml", sProfiles + "</root>\n");
    const std::vector<std::string> asArgs = {"-p", "/big.xml", "-o", "big_task.xml"};
    const std::string sTask = "etc/conf.d/event/task/big_task.xml";
    const std::string sShown = "/" + sTask;
    EXPECT_EQ(lines(check(*ptDir, asArgs).sOut), std::vector<std::string>({sShown + ": new"}));
    ASSERT_EQ(ptDir->run(asArgs).iStatus, 0);
    const std::string sWritten = ptDir->read(sTask);
    ASSERT_GT(sWritten.size(), kRenderBudget + (256u << 10)) << "not past the budget";
    struct {
        const char *pszWhat;
        std::string sOnDisk;
        const char *pszState;
    } atCases[] = {
        {"as written", sWritten, "unchanged"},
        {"one byte other near the end", sWritten.substr(0, sWritten.size() - 100) + "X" +
                                            sWritten.substr(sWritten.size() - 99), "changed"},
        {"one byte other past the budget",
         sWritten.substr(0, kRenderBudget + 100) + "X" + sWritten.substr(kRenderBudget + 101), "changed"},
        {"one byte shorter", sWritten.substr(0, sWritten.size() - 1), "changed"},
        {"one byte longer", sWritten + "\n", "changed"},
    };
    for (auto &c : atCases) {
        SCOPED_TRACE(c.pszWhat);
        ptDir->write(sTask, c.sOnDisk);
        sandbox::Result tRun = check(*ptDir, asArgs);
        EXPECT_EQ(tRun.iStatus, 0) << tRun.sErr;
        EXPECT_EQ(lines(tRun.sOut), std::vector<std::string>({sShown + ": " + c.pszState}));
    }
    // The day/night task then replaces it: compared with what the large one would have left.
    ptDir->write(sTask, sWritten);
    sandbox::Result tBoth = check(*ptDir, {"-p", "/big.xml", "-d", "-o", "big_task.xml"});
    EXPECT_EQ(lines(tBoth.sOut), std::vector<std::string>({sShown + ": unchanged", sShown + ": changed"}));
}

// A run that would leave something out: 1, and standard output still holds
// only the per-file lines; the run's messages go to standard error.
TEST(CheckOnly, InputsNotReadCleanly)
{
    struct {
        const char *pszWhat;
        std::function<void(const Dir &)> fnLayOut;
        std::vector<std::string> asArgs;
        const char *pszMessage;  // on standard error
    } atCases[] = {
        {"event.xml missing", [](const Dir &t) { ASSERT_EQ(unlink(t.abs("etc/conf.d/event/event.xml").c_str()), 0); },
         {"-e"}, "open conf file fail\n"},
        {"a tag broken in event.xml",
         [](const Dir &t) {
             std::string s = t.read("etc/conf.d/event/event.xml");
             s.replace(s.rfind("</"), 2, "</x");
             t.write("etc/conf.d/event/event.xml", s);
         },
         {"-e"}, " at line "},
        {"the profile file missing", [](const Dir &) {}, {"-p", "/nothere.xml", "-o", "p.xml"}, "open conf file fail\n"},
        {"no IR filter configuration",
         [](const Dir &t) { ASSERT_EQ(unlink(t.abs("etc/conf.d/config_duskset.xml").c_str()), 0); }, {"-d"}, ""},
    };
    for (auto &c : atCases) {
        SCOPED_TRACE(c.pszWhat);
        auto ptDir = sandbox::exampleTree();
        c.fnLayOut(*ptDir);
        sandbox::Result tReal;
        {
            auto ptCopy = sandbox::exampleTree();
            c.fnLayOut(*ptCopy);
            tReal = ptCopy->run(c.asArgs);
        }
        sandbox::Result tRun = check(*ptDir, c.asArgs);
        EXPECT_EQ(tRun.iStatus, 1);
        EXPECT_NE(tRun.sErr.find(c.pszMessage), std::string::npos) << tRun.sErr;
        // What the real run prints on standard output moved to standard error.
        EXPECT_NE(tRun.sErr.find(tReal.sOut), std::string::npos) << tRun.sErr;
        for (const std::string &s : lines(tRun.sOut)) {
            bool bState = s.ends_with(": new") || s.ends_with(": changed") || s.ends_with(": unchanged") ||
                          s.find(": cannot be written: ") != std::string::npos;
            EXPECT_TRUE(bState) << s;
        }
    }
}

// A record left out by a rule counts as much as a file not read.
TEST(CheckOnly, RecordLeftOutByARule)
{
    auto ptDir = sandbox::exampleTree();
    ASSERT_TRUE(ptDir->replace("etc/conf.d/event/server.xml", "Gr3en$tar", "Gr3en,tar"));
    sandbox::Result tRun = check(*ptDir, {"-s"});
    EXPECT_EQ(lines(tRun.sOut), std::vector<std::string>({"/tmp/pre_server: new"}));
    EXPECT_EQ(tRun.sErr, "planforge: /etc/conf.d/event/server.xml:20: server i1 left out of /tmp/pre_server: its "
                         "password holds a comma\nplanforge: 1 problem found\n");
    EXPECT_EQ(tRun.iStatus, 1);
}

TEST(CheckOnly, UsageErrorsKeepTheirStatusAndBanner)
{
    const std::vector<std::vector<std::string>> aasArgs = {
        {"-x"}, {"-e", "-o"}, {"-p", std::string(64, 'p')}, {"-o", std::string(64, 'o')}};
    for (const auto &asArgs : aasArgs) {
        SCOPED_TRACE(asArgs[0] + " " + asArgs.back());
        auto ptDir = sandbox::exampleTree();
        sandbox::Result tPlain = ptDir->run(asArgs);
        sandbox::Result tRun = check(*ptDir, withArg(asArgs, "-n"));
        EXPECT_EQ(tRun.iStatus, 255);
        EXPECT_EQ(tPlain.iStatus, 255);
        EXPECT_EQ(tRun.sOut, tPlain.sOut);
        EXPECT_EQ(tRun.sErr, tPlain.sErr);
    }
}

// The daemon is asked just as a real run asks it.
TEST(CheckOnly, AsksTheDaemonAsARealRun)
{
    const std::string kTree = "<root><capability><localstorage><shelverversion><value/>"
                              "<getonce>1.0.9.12</getonce></shelverversion></localstorage></capability></root>";
    std::string asLogs[2];
    for (int i = 0; i < 2; i++) {
        auto ptDir = sandbox::exampleTree();
        ParamDaemon tDaemon(ptDir->path(), kTree);
        sandbox::Result tRun = i == 0 ? ptDir->run({"-n", "-r"}) : ptDir->run({"-r"});
        EXPECT_EQ(tRun.iStatus, 0) << tRun.sErr;
        asLogs[i] = tDaemon.log();
        EXPECT_EQ(tDaemon.stop(), 0);
    }
    EXPECT_NE(asLogs[0], "");
    EXPECT_EQ(asLogs[0], asLogs[1]);
}

// No call that changes the disk, with every kind of output at hand: files
// to replace, a leftover temporary file, a FIFO, names written twice.
TEST(CheckOnly, TraceShowsNoWriteSideCall)
{
#ifdef PLANFORGE_CROSS
    GTEST_SKIP() << "strace cannot trace a program under the emulator";
#else
    auto ptDir = sandbox::exampleTree();
    ParamDaemon tDaemon(ptDir->path(), daemonTree());
    ASSERT_EQ(ptDir->run(kAllJobs).iStatus, 0);
    ptDir->write("etc/conf.d/event/task/event_task.xml", "<old/>");
    ptDir->write("tmp/pre_media.AbCdEfGhIjKl.tmp", "left by a run that was killed");
    ASSERT_EQ(mkfifo(ptDir->abs("fifo").c_str(), 0600), 0);
    std::string sTrace = ptDir->path() + "-trace";
    struct {
        std::vector<std::string> asArgs;
        int iStatus;
    } atRuns[] = {
        {{"-e", "-r", "-s", "-d", "-p", "/profile.xml", "-o", "t.xml"}, 0},
        {{"-e", "-r", "-s", "-d"}, 0},
        {{"-d", "-o", "/fifo"}, 0},
        {{"-d", "-o", "/nothere/t.xml"}, 1},
    };
    for (auto &r : atRuns) {
        SCOPED_TRACE(r.asArgs.back());
        Snapshot tBefore = snapshot(*ptDir);
        std::vector<std::string> asCommand = {"strace", "-f", "-qq", "-o", sTrace, sandbox::kSandboxBin, "-n"};
        asCommand.insert(asCommand.end(), r.asArgs.begin(), r.asArgs.end());
        int iNull = open("/dev/null", O_WRONLY);
        int iStatus = sandbox::spawnAndWait("strace", asCommand, ptDir->path(), 022, iNull, iNull, sandbox::tracedEnvironment());
        close(iNull);
        ASSERT_NE(iStatus, 127) << "strace is needed (scripts/install-deps.sh)";
        EXPECT_EQ(iStatus, r.iStatus);
        EXPECT_TRUE(snapshot(*ptDir) == tBefore);
        std::string sCalls = sandbox::readFile(sTrace);
        unlink(sTrace.c_str());
        EXPECT_NE(sCalls.find("open"), std::string::npos) << "nothing traced";
        int iSeen = 0;
        for (const std::string &sLine : lines(sCalls)) {
            size_t uName = sLine.find_first_not_of("0123456789 ");
            std::string sName = sLine.substr(uName, sLine.find('(', uName) - uName);
            static const char *const kapszWriteSide[] = {
                "rename", "renameat", "renameat2", "unlink", "unlinkat", "rmdir", "fsync", "fdatasync", "sync",
                "syncfs", "mkdir", "mkdirat", "fchmod", "fchmodat", "chmod", "fchown", "fchownat", "chown",
                "lchown", "truncate", "ftruncate", "link", "linkat", "symlink", "symlinkat", "mknod", "mknodat"};
            for (const char *psz : kapszWriteSide)
                EXPECT_NE(sName, psz) << sLine;
            if (sName == "open" || sName == "openat" || sName == "creat") {
                iSeen++;
                for (const char *pszFlag : {"O_WRONLY", "O_RDWR", "O_CREAT", "O_TRUNC"})
                    EXPECT_EQ(sLine.find(pszFlag), std::string::npos) << sLine;
            }
        }
        EXPECT_GT(iSeen, 0);
    }
#endif
}

// A task file bind-mounted in place from another file system, as read-only
// firmware images put theirs: no rename replaces it (EBUSY). -n says so
// with the run's reason, and the run reports it and leaves the mounted file
// as it is.
TEST(CheckOnly, TaskFileThatIsAMountPoint)
{
    auto ptDir = sandbox::exampleTree();
    ASSERT_EQ(ptDir->run({"-e"}).iStatus, 0);
    ptDir->mkdirs("firmware");
    const std::string sTask = ptDir->abs("etc/conf.d/event/task/event_task.xml");
    auto quoted = [](const std::string &sWord) { return "'" + hostile::shellQuoted(sWord) + "'"; };
    std::string sProgram;
    for (const std::string &sWord : sandbox::programCommand(sandbox::kSandboxBin, "planforge"))
        sProgram += quoted(sWord) + " ";
    const std::string sAt = ptDir->path() + "-mount";
    std::string sScript = "mount -t tmpfs tmpfs " + quoted(ptDir->abs("firmware")) + " || exit 99\necho firmware >" +
                          quoted(ptDir->abs("firmware/task.xml")) + "\nmount --bind " +
                          quoted(ptDir->abs("firmware/task.xml")) + " " + quoted(sTask) + " || exit 99\ncd " + quoted(ptDir->path()) + "\n" + sProgram + "-n -e >" +
                          quoted(sAt + ".checkout") + " 2>" + quoted(sAt + ".checkerr") +
                          "; echo $? >" + quoted(sAt + ".checkstatus") + "\n" + sProgram + "-e 2>" +
                          quoted(sAt + ".runerr") + "; echo $? >" + quoted(sAt + ".runstatus") + "\ncat " +
                          quoted(sTask) + " >" + quoted(sAt + ".after") + "\n";
    // As root a mount namespace of its own; as another user within a user namespace.
    std::vector<std::string> asUnshare = {"unshare", geteuid() == 0 ? "-m" : "-rm", "sh", "-c", sScript};
    int iNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    int iStatus = sandbox::spawnAndWait("unshare", asUnshare, "/", 022, iNull, iNull);
    close(iNull);
    if (iStatus != 0)
        GTEST_SKIP() << "no private mount namespace for a bind mount here (unshare " << asUnshare[1] << ": " << iStatus
                     << ")";
    const std::string sShown = "/etc/conf.d/event/task/event_task.xml";
    std::vector<std::string> asCheck = lines(sandbox::readFile(sAt + ".checkout"));
    ASSERT_FALSE(asCheck.empty());
    EXPECT_EQ(asCheck[0], sShown + ": cannot be written: " + strerror(EBUSY));
    EXPECT_EQ(sandbox::readFile(sAt + ".checkstatus"), "1\n");
    EXPECT_NE(sandbox::readFile(sAt + ".checkerr").find("can't write " + sShown + "\n"), std::string::npos);
    EXPECT_EQ(sandbox::readFile(sAt + ".runerr"), "can't write " + sShown + "\n");
    EXPECT_EQ(sandbox::readFile(sAt + ".runstatus"), "0\n");
    EXPECT_EQ(sandbox::readFile(sAt + ".after"), "firmware\n");
    for (const char *pszEnd : {".checkout", ".checkerr", ".checkstatus", ".runerr", ".runstatus", ".after"})
        unlink((sAt + pszEnd).c_str());
}

// Without getrandom (kernels before 3.17, or before the pool is ready) the
// digest's point comes from /dev/urandom, as the temporary names do: a
// fixed, known point would let chosen content pass for the old one.
TEST(CheckOnly, DigestKeyWithoutGetrandomComesFromUrandom)
{
#ifdef PLANFORGE_CROSS
    GTEST_SKIP() << "strace cannot trace a program under the emulator";
#else
    auto ptDir = sandbox::exampleTree();
    std::string sTrace = ptDir->path() + "-trace";
    // Two task files at one -o name: the second is compared by its digest.
    std::vector<std::string> asCommand = {"strace", "-f", "-qq", "-y", "-o", sTrace, "-e", "trace=getrandom,read",
                                          "-e", "inject=getrandom:error=ENOSYS", sandbox::kSandboxBin, "-n", "-e",
                                          "-r", "-o", "/x.xml"};
    int iNull = open("/dev/null", O_WRONLY);
    int iStatus = sandbox::spawnAndWait("strace", asCommand, ptDir->path(), 022, iNull, iNull, sandbox::tracedEnvironment());
    close(iNull);
    ASSERT_NE(iStatus, 127) << "strace is needed (scripts/install-deps.sh)";
    std::string sCalls = sandbox::readFile(sTrace);
    unlink(sTrace.c_str());
    EXPECT_NE(sCalls.find("getrandom("), std::string::npos) << sCalls;
    // The libraries read their own salts there too, a few words at most:
    // the program's pool is the read that asks for more.
    bool bPoint = false;
    for (const std::string &sLine : lines(sCalls)) {
        size_t uAt = sLine.find("read(");
        if (uAt == std::string::npos || sLine.find("</dev/urandom>", uAt) == std::string::npos)
            continue;
        size_t uComma = sLine.rfind(", ");
        size_t uClose = sLine.find(')', uComma);
        if (uComma != std::string::npos && uClose != std::string::npos &&
            std::stoul(sLine.substr(uComma + 2, uClose - uComma - 2)) > 64)
            bPoint = true;
    }
    EXPECT_TRUE(bPoint) << sCalls;
#endif
}

}  // namespace
