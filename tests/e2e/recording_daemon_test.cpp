// planforge -r with the configuration daemon stand-in running on the run's
// directory: the storage service version decides the stop command of a
// link rule. Whole files are compared byte for byte.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "support/hostile.h"
#include "support/paramd_run.h"
#include "support/sandbox.h"
#include "support/xmlcheck.h"

namespace {

using sandbox::Dir;
using testsupport::ParamDaemon;

// One recording on a weekly schedule and one link rule. Only the link rule's stop command depends
// on the storage version, so the first also shows what must stay the same.
const char kRecordingXml[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<root>\n"
    "  <recording>\n"
    "    <i1><name>Daily</name><enable>1</enable><priority>1</priority><weekday>127</weekday>"
    "<begintime>8:00</begintime><endtime>20:00</endtime><dest>cf</dest><cffolder>daily</cffolder></i1>\n"
    "    <i2><name>Link lost</name><enable>1</enable><priority>2</priority><trigger>networkfail</trigger>"
    "<dest>cf</dest><cffolder>lost</cffolder></i2>\n"
    "  </recording>\n"
    "</root>\n";

// Everything in the task file that does not depend on the version, up to the link rule's start
// event. The wanted files below add event 3 and the closing tag. The weekday mask 127 has seven
// bits set and becomes days 0 to 6; 8:00 is padded to 08:00:00.
const char kTaskHead[] =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><eventmgr version=\"0102\"><maxprocess>2</maxprocess>\n"
    "<schedule id=\"0\"><duration><weekday>0,1,2,3,4,5,6</weekday><time>08:00:00-20:00:00</time></duration></schedule>\n"
    "<event id=\"0\"><description>start Daily</description><scheduleno>0</scheduleno><delay>-2</delay>"
    "<priority>1</priority><trylater>0</trylater><process>/usr/bin/reelctl recording_i1 start 0</process></event>\n"
    "<event id=\"1\"><description>stop Daily</description><scheduleno>!0</scheduleno><delay>-2</delay>"
    "<priority>1</priority><trylater>0</trylater><process>/usr/bin/reelctl recording_i1 stop</process></event>\n"
    "<boot condition=\"0\"><status id=\"0\">trigger</status></boot><linkstatus condition=\"1\"><status id=\"0\">up"
    "</status></linkstatus><linkstatus condition=\"2\"><status id=\"0\">down</status></linkstatus><linkstatus "
    "condition=\"3\"><status id=\"0\">up~down</status></linkstatus><linkstatus condition=\"4\"><status id=\"0\">"
    "down~up</status></linkstatus><event id=\"2\"><description>start Link lost</description><condition>(c0 and c2)"
    " or c3</condition><delay>0</delay><priority>2</priority><trylater>0</trylater><process>/usr/bin/reelctl "
    "recording_i2 start 1</process></event>\n";

// The wanted file for a version that has autostop. It differs from kTaskStop in the last word of
// event 3 alone.
const std::string kTaskAutostop =
    std::string(kTaskHead) +
    "<event id=\"3\"><description>stop Link lost</description><condition>(c0 and c1) or c4</condition><delay>0"
    "</delay><priority>2</priority><trylater>0</trylater><process>/usr/bin/reelctl recording_i2 autostop"
    "</process></event>\n"
    "</eventmgr>\n";

const std::string kTaskStop =
    std::string(kTaskHead) +
    "<event id=\"3\"><description>stop Link lost</description><condition>(c0 and c1) or c4</condition><delay>0"
    "</delay><priority>2</priority><trylater>0</trylater><process>/usr/bin/reelctl recording_i2 stop"
    "</process></event>\n"
    "</eventmgr>\n";

// The card script is the same for every version. Each recording has its own link, link1 for i1 and
// link2 for i2, replaced only when it points elsewhere.
const char kCardScript[] =
    "#!/bin/sh\n"
    "cf_destpath='KVRA/daily'\n"
    "cf_olddestpath=\"`ls /mnt/CF/link1 -l | sed 's/^.*-> //g'`\"\n"
    "cd /mnt/auto/CF/ 2>/dev/null && mkdir -p \"$cf_destpath\"\n"
    "[ ! \"$cf_olddestpath\" = \"/mnt/auto/CF/$cf_destpath\" ] && rm -f /mnt/CF/link1 && ln -s "
    "\"/mnt/auto/CF/$cf_destpath\" /mnt/CF/link1\n"
    "cf_destpath='KVRA/lost'\n"
    "cf_olddestpath=\"`ls /mnt/CF/link2 -l | sed 's/^.*-> //g'`\"\n"
    "cd /mnt/auto/CF/ 2>/dev/null && mkdir -p \"$cf_destpath\"\n"
    "[ ! \"$cf_olddestpath\" = \"/mnt/auto/CF/$cf_destpath\" ] && rm -f /mnt/CF/link2 && ln -s "
    "\"/mnt/auto/CF/$cf_destpath\" /mnt/CF/link2\n";

// The argument goes in as markup, not as escaped text, so a case can pass a value, a getonce or an
// unrelated child.
std::string versionTree(const std::string &sShelver)
{
    return "<root><capability><localstorage><shelverversion>" + sShelver +
           "</shelverversion></localstorage></capability></root>";
}

// Makes the input and both output directories. The daemon's socket lies in tmp as well, so this
// comes before any daemon or socket peer is set up.
void layOut(const Dir &tDir)
{
    tDir.write("etc/conf.d/event/recording.xml", kRecordingXml);
    tDir.mkdirs("etc/conf.d/event/task");
    tDir.mkdirs("tmp");
}

// The files the run leaves besides its input and the daemon's own.
std::map<std::string, std::string> outputs(const Dir &tDir)
{
    // Erasing a name that is not there does nothing, so this also serves tests without a daemon.
    // Whatever else remains, such as a forgotten temporary file, makes the comparison with
    // wanted() fail.
    std::map<std::string, std::string> m = tDir.files();
    m.erase("etc/conf.d/event/recording.xml");
    m.erase("usr/sbin/paramd");
    m.erase("tmp/paramd");
    return m;
}

// Both files are always expected, since a run without a version still writes them. Another task
// path moves only the task file; the card script stays in tmp.
std::map<std::string, std::string> wanted(const std::string &sTask,
                                          const std::string &sTaskPath = "etc/conf.d/event/task/recording_task.xml")
{
    return {{sTaskPath, sTask}, {"tmp/pre_recording", kCardScript}};
}

TEST(RecordingWithDaemon, StopCommandFollowsTheStorageVersion)
{
    // An empty log means the answer came from the shared segment with no request on the socket.
    // The three-part 1.0.10 and the two-part 1.1 are expected to give the plain stop, although
    // their numbers look higher than 1.0.9.12. The overlong value has 69 characters and must count
    // as no usable version, not as its first part.
    struct {
        const char *pszWhat;
        std::string sShelver;  // the children of the version's node
        const std::string *psTask;
        std::string sLog;  // the daemon's record of the requests
    } atCases[] = {
        {"1.0.9.12", "<value>1.0.9.12</value>", &kTaskAutostop, ""},
        {"2.0.0.0", "<value>2.0.0.0</value>", &kTaskAutostop, ""},
        {"1.0.9.11", "<value>1.0.9.11</value>", &kTaskStop, ""},
        {"1.0.10", "<value>1.0.10</value>", &kTaskStop, ""},
        {"1.1", "<value>1.1</value>", &kTaskStop, ""},
        {"empty", "<value></value>", &kTaskStop, ""},
        {"no value", "<other>1.0.9.12</other>", &kTaskStop, ""},
        {"too long for the buffer", "<value>1.0.9.12." + std::string(60, '0') + "</value>", &kTaskStop, ""},
        // Given on request: asked over the socket, once for both recordings.
        {"getonce", "<value/><getonce>1.0.9.12</getonce>", &kTaskAutostop,
         "request \"get Value 99 0\\ncapability_localstorage_shelverversion\"\n"},
        {"getonce old", "<value/><getonce>1.0.9.11</getonce>", &kTaskStop,
         "request \"get Value 99 0\\ncapability_localstorage_shelverversion\"\n"},
    };
    for (auto &c : atCases) {
        SCOPED_TRACE(c.pszWhat);
        Dir tDir;
        layOut(tDir);
        ParamDaemon tDaemon(tDir.path(), versionTree(c.sShelver));
        sandbox::Result tRun = tDir.run({"-r"});
        EXPECT_EQ(tRun.iStatus, 0);
        EXPECT_EQ(tRun.sOut, "");
        EXPECT_EQ(tRun.sErr, "");
        EXPECT_EQ(outputs(tDir), wanted(*c.psTask));
        EXPECT_EQ(tDaemon.log(), c.sLog);
        // The key is kept to look for the semaphore set and the segment once the daemon has
        // stopped, when neither may be left.
        key_t iKey = tDaemon.key();
        EXPECT_EQ(tDaemon.stop(), 0);
        EXPECT_FALSE(testsupport::ipcObjectsExist(iKey));
    }
}

TEST(RecordingWithDaemon, VersionThroughAnAlias)
{
    Dir tDir;
    layOut(tDir);
    // The version's node holds only an alias. Its underscores separate the path's steps, so
    // system_storage_version leads to system, storage, version and the value 2.0.0.0.
    ParamDaemon tDaemon(tDir.path(),
                        "<root><system><storage><version><value>2.0.0.0</value></version></storage></system>"
                        "<capability><localstorage><shelverversion><aliasxpath>system_storage_version"
                        "</aliasxpath></shelverversion></localstorage></capability></root>");
    // The absolute output path is taken below the run's directory: /rec.xml appears as rec.xml in
    // the tree.
    sandbox::Result tRun = tDir.run({"-r", "-o", "/rec.xml"});
    EXPECT_EQ(tRun.iStatus, 0);
    EXPECT_EQ(tRun.sErr, "");
    EXPECT_EQ(outputs(tDir), wanted(kTaskAutostop, "rec.xml"));
}

TEST(RecordingWithDaemon, DaemonNotListening)
{
    Dir tDir;
    layOut(tDir);
    ParamDaemon tDaemon(tDir.path(), versionTree("<value/><getonce>1.0.9.12</getonce>"));
    // Only the socket's name goes; the daemon and its shared objects stay. The run therefore still
    // finds the getonce in the segment and fails at the connect, which costs it the version but
    // not its exit status.
    ASSERT_EQ(unlink(tDir.abs("tmp/paramd").c_str()), 0);
    sandbox::Result tRun = tDir.run({"-r"});
    EXPECT_EQ(tRun.iStatus, 0);
    EXPECT_EQ(tRun.sOut, "connect failed!");
    EXPECT_EQ(tRun.sErr, "");
    EXPECT_EQ(outputs(tDir), wanted(kTaskStop));
}

TEST(RecordingWithDaemon, KeyFileWithoutDaemon)
{
    Dir tDir;
    layOut(tDir);
    tDir.write("usr/sbin/paramd", "");
    // ftok builds the key from a few low bits of the file's device and inode numbers, so two files
    // can share one. With foreign objects under the key, semget would not fail as this test
    // expects.
    if (testsupport::ipcObjectsExist(ftok(tDir.abs("usr/sbin/paramd").c_str(), 99)))
        GTEST_SKIP() << "another daemon's objects happen to share this key";
    sandbox::Result tRun = tDir.run({"-r"});
    EXPECT_EQ(tRun.iStatus, 0);
    EXPECT_EQ(tRun.sOut, "");
    EXPECT_EQ(tRun.sErr, "semget: No such file or directory\n");
    EXPECT_EQ(outputs(tDir), wanted(kTaskStop));
}

// ---------------------------------------------------------------- one question per run

// Recordings i0 to iN-1: every third a link rule, every fifth disabled
// (all of them without bEnabled).
bool enabled(int i, bool bEnabled)
{
    // Disables i3, i8, i13 and so on. Recording i0 is enabled whenever bEnabled is set, so even a
    // file of one recording has a reason to ask for the version.
    return bEnabled && i % 5 != 3;
}

// Link rules are i1, i4, i7 and so on. They carry the schedule's fields as well, so the trigger
// alone must decide which kind a recording is.
std::string recordings(int iCount, bool bEnabled)
{
    std::string s = "<?xml version=\"1.0\"?>\n<root><recording>\n";
    for (int i = 0; i < iCount; i++) {
        std::string sItem = "i" + std::to_string(i);
        s += "<" + sItem + "><name>R" + std::to_string(i) + "</name><enable>" + (enabled(i, bEnabled) ? "1" : "0") +
             "</enable><priority>1</priority><weekday>127</weekday><begintime>8:00</begintime>"
             "<endtime>20:00</endtime>" + (i % 3 == 1 ? "<trigger>networkfail</trigger>" : "") +
             "<dest>cf</dest><cffolder>f</cffolder></" + sItem + ">\n";
    }
    return s + "</recording></root>\n";
}

// What each enabled recording's two processes end with, the link rules'
// stop being autostop.
std::vector<std::string> processEnds(int iCount, bool bEnabled)
{
    // In file order, start before stop. For four recordings i3 is disabled, which leaves six
    // entries: start 0 and stop for i0, start 1 and autostop for i1, start 0 and stop for i2.
    std::vector<std::string> as;
    for (int i = 0; i < iCount; i++) {
        if (!enabled(i, bEnabled))
            continue;
        std::string sRec = "/usr/bin/reelctl recording_i" + std::to_string(i);
        as.push_back(sRec + (i % 3 == 1 ? " start 1" : " start 0"));
        as.push_back(sRec + (i % 3 == 1 ? " autostop" : " stop"));
    }
    return as;
}

// Collects the commands in document order. Children without a process, such as schedules and
// conditions, are passed over. With nothing enabled the list is empty, but the task file must
// still parse.
std::vector<std::string> processesOf(const std::string &sTask)
{
    std::vector<std::string> as;
    testsupport::XmlDoc tDoc = testsupport::parseXml(sTask);
    EXPECT_TRUE(tDoc.bOk) << tDoc.sError;
    for (const testsupport::XmlNode &tEvent : tDoc.tRoot.atChildren)
        if (const testsupport::XmlNode *ptProcess = testsupport::childNamed(tEvent, "process"))
            as.push_back(ptProcess->sText);
    return as;
}

#ifndef PLANFORGE_CROSS
// The calls of a trace by name, the daemon's and the socket's that is.
std::map<std::string, int> daemonCalls(const std::string &sTrace)
{
    std::map<std::string, int> m;
    size_t uStart = 0;
    while (uStart < sTrace.size()) {
        size_t uEnd = sTrace.find('\n', uStart);
        // A last line without a newline ends at the end of the text; uStart then lies past it and
        // the loop stops.
        if (uEnd == std::string::npos)
            uEnd = sTrace.size();
        std::string sLine = sTrace.substr(uStart, uEnd - uStart);
        uStart = uEnd + 1;
        // With -f, strace puts the process id before each call, so digits and spaces are skipped
        // to reach the name. The second half of an interrupted call starts with <... and matches
        // no name below, so such a call is counted once.
        size_t uName = sLine.find_first_not_of("0123456789 ");
        if (uName == std::string::npos)
            continue;
        std::string sName = sLine.substr(uName, sLine.find('(', uName) - uName);
        // semop is semtimedop on some machines: one name for both.
        if (sName == "semtimedop")
            sName = "semop";
        // An entry is made only when a call is seen. A run that never asks gives an empty map,
        // which can be compared with the cleared mWant.
        if (sName == "semget" || sName == "semop" || sName == "shmget" || sName == "shmat" || sName == "connect")
            m[sName]++;
    }
    return m;
}
#endif

// However many recordings are enabled, the version is read once: one take
// of the semaphore and one attachment of the segment, and when the value
// is given on request, one request on the socket. None without an enabled
// recording.
TEST(RecordingWithDaemon, OneQuestionForEveryRecordingOfTheFile)
{
    // The daemon's record shows the request escaped: the doubled backslash stands for a backslash
    // and an n in the log, not for a line break.
    const std::string kRequest = "request \"get Value 99 0\\ncapability_localstorage_shelverversion\"\n";
    struct {
        const char *pszWhere;
        std::string sShelver;
        bool bOnRequest;
    } atWays[] = {
        {"in the shared tree", "<value>1.0.9.12</value>", false},
        {"on request", "<value/><getonce>1.0.9.12</getonce>", true},
    };
    // One, four and sixty recordings must cost the same calls. The last size has recordings but
    // none enabled, and must cost none.
    struct {
        int iCount;
        bool bEnabled;
    } atSizes[] = {{1, true}, {4, true}, {60, true}, {4, false}};
    for (auto &w : atWays)
        for (auto &z : atSizes) {
            SCOPED_TRACE(std::string(w.pszWhere) + ", recordings: " + std::to_string(z.iCount) +
                         (z.bEnabled ? "" : ", none enabled"));
            Dir tDir;
            tDir.write("etc/conf.d/event/recording.xml", recordings(z.iCount, z.bEnabled));
            tDir.mkdirs("etc/conf.d/event/task");
            tDir.mkdirs("tmp");
            ParamDaemon tDaemon(tDir.path(), versionTree(w.sShelver));
            bool bAsked = z.bEnabled;
#ifdef PLANFORGE_CROSS
            // strace would see the emulator's calls: the daemon's record alone.
            sandbox::Result tRun = tDir.run({"-r"});
#else
            // The trace lies beside the tree, not in it, so it has to be removed by hand.
            std::string sTrace = tDir.path() + "-trace";
            std::vector<std::string> asCommand = {"strace", "-f", "-qq", "-o", sTrace, sandbox::kSandboxBin, "-r"};
            sandbox::Result tRun =
                sandbox::runCaptured("strace", asCommand, tDir.path(), 022, sandbox::tracedEnvironment());
            ASSERT_NE(tRun.iStatus, 127) << "strace is needed (scripts/install-deps.sh)";
            // Two semop calls make one turn on the semaphore: taking it and giving it back. The
            // maps are compared whole, so a connect fails the case when the value is already in
            // the shared tree.
            std::map<std::string, int> mWant = {{"semget", 1}, {"semop", 2}, {"shmget", 1}, {"shmat", 1}};
            if (w.bOnRequest)
                mWant["connect"] = 1;
            if (!bAsked)
                mWant.clear();
            EXPECT_EQ(daemonCalls(sandbox::readFile(sTrace)), mWant);
            unlink(sTrace.c_str());
#endif
            EXPECT_EQ(tRun.iStatus, 0);
            EXPECT_EQ(tRun.sErr, "");
            EXPECT_EQ(tDaemon.log(), w.bOnRequest && bAsked ? kRequest : "");
            EXPECT_EQ(processesOf(tDir.read("etc/conf.d/event/task/recording_task.xml")),
                      processEnds(z.iCount, z.bEnabled));
        }
}

// ---------------------------------------------------------------- hostile objects

const char kVersionKey[] = "capability_localstorage_shelverversion";

// Semaphore set and segment made under the tree's key by the test helper;
// removed again when the object goes.
class MadeObjects {
public:
    MadeObjects(const Dir &tDir, const std::vector<std::string> &asArgs)
    {
        // ftok needs an existing file, so the file is written before the key is made. The helper
        // gets the same path to reach the same key; its own arguments follow.
        tDir.write("usr/sbin/paramd", "");
        m_iKey = ftok(tDir.abs("usr/sbin/paramd").c_str(), 99);
        std::vector<std::string> asCommand =
            sandbox::programCommand(std::string(sandbox::kBuildDir) + "/hostile_segment", "hostile_segment");
        std::string sPath = asCommand[0];
        asCommand.push_back(tDir.abs("usr/sbin/paramd"));
        asCommand.insert(asCommand.end(), asArgs.begin(), asArgs.end());
        m_iStatus = sandbox::spawnAndWait(sPath, asCommand, tDir.path(), 022, 1, 2);
    }
    // System V objects outlive the processes that made them, so they must be removed explicitly.
    // Without IPC_CREAT the calls only look up what exists, a size of 0 accepts a segment of any
    // size, and an object that was never made is skipped.
    ~MadeObjects()
    {
        int iSem = semget(m_iKey, 1, 0);
        if (iSem != -1)
            semctl(iSem, 0, IPC_RMID);
        int iShm = shmget(m_iKey, 0, 0);
        if (iShm != -1)
            shmctl(iShm, IPC_RMID, nullptr);
    }
    int status() const { return m_iStatus; }

private:
    key_t m_iKey;
    int m_iStatus;
};

// The run's one lookup walks the hostile segment as far as its allowance:
// the run's time stays that of a few passes over 4 MiB.
TEST(RecordingWithDaemon, HostileSegmentsCostAFewPassesAtMost)
{
    // Seen only with -v. The run itself succeeds and falls back to the plain stop.
    const std::string kNoValue = std::string("planforge: paramd: ") + kVersionKey + ": no value\n";
    struct {
        const char *pszKind;
        const std::string *psTask;
        std::string sErr;  // with -v
    } atCases[] = {
        // The helper's tree read as it should be: the hostile ones differ only where they say.
        {"good", &kTaskAutostop, ""},
        {"loop", &kTaskStop, kNoValue},
        {"alias", &kTaskStop, kNoValue},
    };
    for (auto &c : atCases) {
        SCOPED_TRACE(c.pszKind);
        Dir tDir;
        layOut(tDir);
        // 4 << 20 is 4194304 bytes, the 4 MiB named in the report.
        MadeObjects tObjects(tDir, {c.pszKind, std::to_string(4 << 20)});
        ASSERT_EQ(tObjects.status(), 0);
        // The 120 s only catch a run that hangs. The goal of under 1 s is printed with the
        // measured time and not asserted, so a slow machine does not fail the test.
        hostile::Measured tRun = hostile::runMeasured(tDir.path(), {"-v", "-r"}, 120);
        ASSERT_FALSE(tRun.bTimedOut);
        EXPECT_EQ(tRun.iStatus, 0);
        EXPECT_EQ(tRun.sOut, "");
        EXPECT_EQ(tRun.sErr, c.sErr);
        EXPECT_EQ(outputs(tDir), wanted(*c.psTask));
        char szFigure[128];
        snprintf(szFigure, sizeof(szFigure), "daemon segment of 4 MiB, %s: -r in %.3f s (goal: under 1 s)",
                 c.pszKind, tRun.dSeconds);
        hostile::reportFigure(szFigure);
    }
}

// Anyone may make the objects under the daemon's key before it starts;
// those of another user than root or the running one give no value.
TEST(RecordingWithDaemon, ObjectsOfAnotherUserAreNotTrusted)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "making IPC objects of another user needs root";
    // The semaphore is judged before the segment: when both belong to the other user, only this
    // message is expected.
    const std::string kSem = "planforge: paramd: semaphore not trusted: it belongs to uid 4321\n";
    const std::string kShm = "planforge: paramd: segment not trusted: it belongs to uid 4321\n";
    struct {
        const char *pszWhat;
        std::vector<std::string> asOptions;
        std::string sErr;  // with -v
    } atCases[] = {
        {"semaphore given away", {"-s", "4321"}, kSem},
        {"segment given away", {"-m", "4321"}, kShm},
        {"both made by the user", {"-c", "4321"}, kSem},
        {"root's own", {}, ""},
    };
    for (auto &c : atCases) {
        SCOPED_TRACE(c.pszWhat);
        Dir tDir;
        layOut(tDir);
        // The owner options come before the kind and the size, giving for example -s 4321 good
        // 4096. The tree itself is good in every case, so only ownership can cost the value.
        std::vector<std::string> asArgs = c.asOptions;
        asArgs.insert(asArgs.end(), {"good", "4096"});
        MadeObjects tObjects(tDir, asArgs);
        ASSERT_EQ(tObjects.status(), 0);
        sandbox::Result tRun = tDir.run({"-v", "-r"});
        EXPECT_EQ(tRun.iStatus, 0);
        EXPECT_EQ(tRun.sOut, "");
        EXPECT_EQ(tRun.sErr, c.sErr);
        // A message and a used value exclude each other: without a complaint the version must have
        // been read, with one the stop command falls back.
        EXPECT_EQ(outputs(tDir), wanted(c.sErr.empty() ? kTaskAutostop : kTaskStop));
    }
}

// ---------------------------------------------------------------- stop and continue

void nap(int iMs)
{
    // The time is split because the nanosecond part must stay below one second: 1500 ms become 1 s
    // and 500000000 ns. A signal may cut the nap short; it is not resumed.
    struct timespec t = {iMs / 1000, (iMs % 1000) * 1000L * 1000L};
    nanosleep(&t, nullptr);
}

// What a job control stop does to a waiting run: stopped, held a moment, continued.
void stopAndContinue(pid_t iPid)
{
    // SIGSTOP can be neither caught nor ignored. On Linux a waiting semop, or a socket read with a
    // timeout, can return EINTR after such a stop even without a signal handler, so the run has to
    // take up its wait again.
    kill(iPid, SIGSTOP);
    nap(200);
    kill(iPid, SIGCONT);
    nap(200);
}

TEST(RecordingWithDaemon, AStopAndContinueDuringTheSemaphoreWaitKeepsTheAnswer)
{
    Dir tDir;
    layOut(tDir);
    // With -H the daemon keeps the semaphore held, so the run is sure to block on it.
    ParamDaemon tDaemon(tDir.path(), versionTree("<value>1.0.9.12</value>"), {"-H"});
    int iSem = semget(tDaemon.key(), 1, 0);
    ASSERT_NE(iSem, -1);
    auto ptRun = tDir.start({"-r"});
    bool bWaiting = false;
    for (int i = 0; i < 400 && !bWaiting; i++) {
        // GETNCNT counts the processes waiting for the semaphore to rise. Stopping the run before
        // it is counted here would test nothing, so this polls every 5 ms, up to 400 times.
        bWaiting = semctl(iSem, 0, GETNCNT) == 1;
        if (!bWaiting)
            nap(5);
    }
    ASSERT_TRUE(bWaiting) << "the run did not wait on the semaphore";
    stopAndContinue(ptRun->pid());
    // The daemon lets go, well within the run's limit of 2 s.
    struct sembuf tRelease = {0, 1, 0};
    // The test adds the 1 itself in the daemon's place, on semaphore 0 of the set. The run's
    // pending take can then succeed.
    ASSERT_EQ(semop(iSem, &tRelease, 1), 0);
    sandbox::Result tResult = ptRun->finish();
    EXPECT_EQ(tResult.iStatus, 0);
    EXPECT_EQ(tResult.sErr, "");
    EXPECT_EQ(outputs(tDir), wanted(kTaskAutostop));
}

// ---------------------------------------------------------------- the daemon's socket

// A stand-in for the daemon's request socket at tmp/paramd, served by this
// process (no thread: user-mode emulation does not run one).
class SocketPeer {
public:
    // Takes over the path from the real daemon, so it must be made after the ParamDaemon, which
    // still supplies the semaphore and the segment. It must also be listening before the run
    // starts, or the connect fails.
    explicit SocketPeer(const Dir &tDir) : m_sPath(tDir.abs("tmp/paramd"))
    {
        // Binding to a path that already exists fails, so the daemon's socket name is removed
        // first.
        unlink(m_sPath.c_str());
        m_iFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (sandbox::bindLocal(m_iFd, m_sPath) != 0 || listen(m_iFd, 8) != 0)
            throw std::runtime_error("socket peer");
    }
    ~SocketPeer()
    {
        close(m_iFd);
        unlink(m_sPath.c_str());
    }
    /// Serves each connection with fnServe until the run ends; its result.
    sandbox::Result serve(sandbox::Started &tRun, const std::function<void(int iClient, pid_t iPid)> &fnServe)
    {
        // Each idle round waits 10 ms, so a run that never ends is given up after about 20 s and
        // left to finish().
        for (int i = 0; i < 2000; i++) {
            struct pollfd t = {m_iFd, POLLIN, 0};
            if (poll(&t, 1, 10) == 1) {
                int iClient = accept(m_iFd, nullptr, nullptr);
                if (iClient >= 0) {
                    fnServe(iClient, tRun.pid());
                    close(iClient);
                }
            } else {
                // WNOWAIT leaves an ended run unreaped, so finish() can still collect its status.
                // With WNOHANG a run that is still going leaves si_pid at 0, which is why the
                // structure starts zeroed.
                siginfo_t tInfo = {};
                if (waitid(P_PID, (id_t)tRun.pid(), &tInfo, WEXITED | WNOHANG | WNOWAIT) != 0 || tInfo.si_pid != 0)
                    break;
            }
        }
        return tRun.finish();
    }

private:
    std::string m_sPath;
    int m_iFd;
};

// Waits until the request is there, without reading it.
void awaitRequest(int iClient)
{
    struct pollfd t = {iClient, POLLIN, 0};
    poll(&t, 1, 5000);
}

// A single read is enough for the short request. Taking it out of the socket also matters for the
// close that follows: with nothing left unread, the run sees an end of stream and not a reset.
std::string takeRequest(int iClient)
{
    awaitRequest(iClient);
    char ach[256];
    ssize_t n = read(iClient, ach, sizeof(ach));
    return n > 0 ? std::string(ach, (size_t)n) : std::string();
}

void reply(int iClient, const std::string &s)
{
    // ASSERT can only be used in a function returning void, so a failed write is recorded here and
    // the caller goes on.
    ASSERT_EQ(write(iClient, s.data(), s.size()), (ssize_t)s.size());
}

TEST(RecordingWithDaemon, WhatTheSocketGives)
{
    // The wording comes from the C library, so it is built with strerror instead of being written
    // out.
    const std::string kReset = "recv: " + std::string(strerror(ECONNRESET)) + "\n";
    struct {
        const char *pszWhat;
        std::function<void(int, pid_t)> fnServe;
        std::string sErr;
        const std::string *psTask;
    } atCases[] = {
        {"a reply", [](int i, pid_t) {
             takeRequest(i);
             reply(i, "1.0.9.12");
         }, "", &kTaskAutostop},
        // The reply comes while the run is stopped; continued, it still reads it.
        {"a stop and continue while the reply is awaited",
         [](int i, pid_t iPid) {
             takeRequest(i);
             // Gives the run time to enter its read, so that the stop hits the wait for the reply
             // and not the sending of the request.
             nap(100);
             stopAndContinue(iPid);
             reply(i, "1.0.9.12");
         },
         "", &kTaskAutostop},
        // End of stream: the empty value.
        {"closed after the request", [](int i, pid_t) { takeRequest(i); }, "", &kTaskStop},
        // Closed with the request unread: the run's read fails.
        {"reset", [](int i, pid_t) { awaitRequest(i); }, kReset, &kTaskStop},
    };
    for (auto &c : atCases) {
        SCOPED_TRACE(c.pszWhat);
        Dir tDir;
        layOut(tDir);
        // The value is empty and a getonce stands beside it, which sends the run to the socket.
        // There the peer answers instead of the daemon, so the reply in the table decides the
        // result.
        ParamDaemon tDaemon(tDir.path(), versionTree("<value/><getonce>1.0.9.12</getonce>"));
        SocketPeer tPeer(tDir);
        auto ptRun = tDir.start({"-r"});
        sandbox::Result tResult = tPeer.serve(*ptRun, c.fnServe);
        EXPECT_EQ(tResult.iStatus, 0);
        EXPECT_EQ(tResult.sOut, "");
        EXPECT_EQ(tResult.sErr, c.sErr);
        EXPECT_EQ(outputs(tDir), wanted(*c.psTask));
    }
}

}  // namespace
