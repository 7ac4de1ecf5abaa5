// The event job end to end on hostile configuration text: the task file is
// parsed by a real XML parser, and the generated scripts and function lines
// are run by dash and busybox sh against stub device programs.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/privroot.h"
#include "support/sandbox.h"
#include "support/xmlcheck.h"

namespace {

using testsupport::PrivateRoot;
using Calls = std::vector<std::vector<std::string>>;

// Each hostile value is written with entities, so this document is well-formed and the markup
// appears only once a parser has decoded it. Event i5 has a plain trigger and hostile text in its
// other fields, while i6 carries the injection in the trigger itself. The raw literal ends at the
// first closing parenthesis followed directly by a double quote, so no value added here may
// contain that pair.
const char kEventXml[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<root><event>
<i5>
<name>R&amp;D &lt;lab&gt; ]]&gt; "x" '$(touch /pwned)'</name>
<enable>1</enable>
<priority>&lt;/priority&gt;&lt;x&gt;</priority>
<trigger>motion</trigger>
<triggerstatus>&lt;/status&gt;&lt;event id="8"&gt;</triggerstatus>
<exttriggerstatus>a&lt;/status&gt;,b&amp;c</exttriggerstatus>
<weekday>127</weekday>
<action>
<cf><enable>1</enable><media>0</media></cf>
<server>
<i0><enable>1</enable><media>2</media></i0>
<i1><enable>1</enable><media>3</media></i1>
<i2><enable>1</enable><media>1</media></i2>
</server>
<goto><enable>1</enable><preset>it's $(touch /pwned) `touch /pwned2`; touch /pwned3</preset><sync>-f
x</sync></goto>
<do><enable>0</enable><i3><enable>1</enable><v>-rf</v></i3><i4><enable>1</enable><v>a'b'"c"\d $HOME</v></i4></do>
<bad:name><enable>1</enable><v>x</v></bad:name>
<speaker><enable>1</enable><file>$(touch /pwned4)&amp;&amp;`id`|;</file></speaker>
</action>
</i5>
<i6>
<name>Injected</name>
<enable>1</enable>
<trigger>x condition="0"/&gt;&lt;event id="9"&gt;&lt;process&gt;/bin/evil&lt;/process&gt;</trigger>
<weekday>127</weekday>
<action><cf><enable>1</enable><media>0</media></cf><autofocus><enable>1</enable></autofocus></action>
</i6>
</event></root>
)";

// The entries are chosen to differ: i0 and i2 are snapshots on sources 0 and 1, i1 and i3 are
// videoclips on sources 2 and 3, and only i0 and i1 set a preevent. The expected calls in the
// tests below depend on these indexes, sources and numbers, so change them together.
const char kMediaXml[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<root><media>
<i0><name>s</name><type>snapshot</type><snapshot><source>0</source><prefix>it's$(touch pwned)`x`;-</prefix><preevent>2</preevent><postevent>3</postevent></snapshot></i0>
<i1><name>v</name><type>videoclip</type><videoclip><source>2</source><prefix>a$b`c'd&amp;e&lt;;</prefix><preevent>5</preevent><maxduration>20</maxduration><maxsize>1024</maxsize></videoclip></i1>
<i2><name>u</name><type>snapshot</type><snapshot><source>1</source><prefix>../up</prefix></snapshot></i2>
<i3><name>q</name><type>videoclip</type><videoclip><source>3</source><prefix>q"r</prefix></videoclip></i3>
</media></root>
)";

// Paths are relative to the sandbox. The script for event 6 is listed too, because it is generated
// even though that event is left out of the task file.
const char *const kScripts[] = {"tmp/trigger_event5", "tmp/trigger_event6", "tmp/pre_media"};

// Runs planforge -e on the hostile configuration.
void runEventJob(const sandbox::Dir &tDir)
{
    // Both inputs must be in place before the run, since the actions of event.xml refer by index
    // to the media entries of media.xml.
    tDir.write("etc/conf.d/event/event.xml", kEventXml);
    tDir.write("etc/conf.d/event/media.xml", kMediaXml);
    tDir.mkdirs("etc/conf.d/event/task");
    tDir.mkdirs("tmp");
    // The ASSERT macros require a function returning void. A failure here leaves only this helper,
    // but when SetUp is the caller, gtest does not go on to the test body.
    sandbox::Result tRun = tDir.run({"-e"});
    ASSERT_EQ(tRun.iStatus, 0);
    ASSERT_EQ(tRun.sOut, "");
    ASSERT_EQ(tRun.sErr, "");
}

// Looks at direct children only and returns the first match, or null when there is none. The
// pointer refers into tNode, so the parsed document must outlive it.
const testsupport::XmlNode *child(const testsupport::XmlNode &tNode, const std::string &sName)
{
    for (const testsupport::XmlNode &tChild : tNode.atChildren)
        if (tChild.sName == sName)
            return &tChild;
    return nullptr;
}

// Keeps document order and returns an empty vector when nothing matches, so one comparison checks
// the number, order and decoded text of the elements.
std::vector<std::string> texts(const testsupport::XmlNode &tNode, const std::string &sName)
{
    std::vector<std::string> as;
    for (const testsupport::XmlNode &tChild : tNode.atChildren)
        if (tChild.sName == sName)
            as.push_back(tChild.sText);
    return as;
}

// Parses the generated task file and compares decoded text with the configured values, so a value
// that broke out of its element would show up as an extra node or as shortened text.
TEST(EventTaskFile, HostileTextAddsNoElement)
{
    sandbox::Dir tDir;
    runEventJob(tDir);
    std::string sTask = tDir.read("etc/conf.d/event/task/event_task.xml");
    EXPECT_EQ(testsupport::taskVocabularyErrors(sTask), "");
    // The injected trigger names no element: that event is not in the task at all.
    EXPECT_EQ(testsupport::taskEventIds(sTask), std::vector<std::string>{"5"});
    testsupport::XmlDoc tDoc = testsupport::parseXml(sTask);
    ASSERT_TRUE(tDoc.bOk) << tDoc.sError;
    EXPECT_EQ(tDoc.tRoot.atChildren.size(), 4u);  // maxprocess, schedule, motion, event
    const testsupport::XmlNode *ptCondition = child(tDoc.tRoot, "motion");
    ASSERT_NE(ptCondition, nullptr);
    // The extended status is split at its comma into two entries, and the plain trigger status
    // follows them. The decoded "a</status>,b&c" therefore gives "a</status>" and "b&c", each
    // still whole.
    EXPECT_EQ(texts(*ptCondition, "status"),
              (std::vector<std::string>{"a</status>", "b&c", "</status><event id=\"8\">"}));
    const testsupport::XmlNode *ptEvent = child(tDoc.tRoot, "event");
    ASSERT_NE(ptEvent, nullptr);
    EXPECT_EQ(texts(*ptEvent, "description"),
              std::vector<std::string>{"R&D <lab> ]]> \"x\" '$(touch /pwned)'"});
    EXPECT_EQ(texts(*ptEvent, "priority"), std::vector<std::string>{"</priority><x>"});
    EXPECT_EQ(texts(*ptEvent, "process"), std::vector<std::string>{"/tmp/trigger_event5"});
    EXPECT_EQ(texts(*ptEvent, "function").size(), 4u);
}

// Runs each test once per shell. The job writes its output into m_tDir, while the scripts run
// inside a separate PrivateRoot that each test sets up for itself.
class EventShell : public ::testing::TestWithParam<PrivateRoot::Shell> {
protected:
    void SetUp() override
    {
        // The skip returns from SetUp before the job runs, and gtest then leaves out the test body
        // as well.
        if (!PrivateRoot::available(GetParam()))
            GTEST_SKIP() << PrivateRoot::unavailable(GetParam());
        runEventJob(m_tDir);
    }
    // Copies a generated file into the root at the same device path.
    void install(const PrivateRoot &tRoot, const std::string &sRel) const
    {
        // The relative sandbox path gains a leading slash, so tmp/trigger_event5 becomes
        // /tmp/trigger_event5, the path the task file names as the process.
        tRoot.write("/" + sRel, m_tDir.read(sRel), 0744);
    }
    sandbox::Dir m_tDir;
};

TEST_P(EventShell, ScriptsPassTheSyntaxCheck)
{
    for (const char *pszScript : kScripts) {
        // Starts false, so the test passes only if the checker sets it as well as reporting no
        // error text.
        bool bOk = false;
        EXPECT_EQ(testsupport::shellSyntaxErrors(GetParam(), m_tDir.abs(pszScript), &bOk), "") << pszScript;
        EXPECT_TRUE(bOk) << pszScript;
    }
}

// Stubs record the argument list of each call. Comparing whole lists catches a value that the
// shell split, expanded or joined to its neighbour.
TEST_P(EventShell, TriggerScriptsHandEachValueOverWhole)
{
    PrivateRoot tRoot(GetParam());
    for (const char *pszProgram : {"/usr/bin/vexa_goto", "/usr/bin/vexa_do", "/usr/bin/vexa_speaker",
                                   "/usr/bin/vexa_dispatch", "/usr/bin/pipecall"})
        tRoot.stub(pszProgram);
    install(tRoot, "tmp/trigger_event5");
    install(tRoot, "tmp/trigger_event6");

    sandbox::Result tRun = tRoot.runScript("/tmp/trigger_event5");
    EXPECT_EQ(tRun.iStatus, 0) << tRun.sErr;
    EXPECT_EQ(tRun.sErr, "");
    // Actions come first, then the dispatches in media order rather than in server order: server
    // i2 uses media 1, so it comes before i0 with media 2 and i1 with media 3. The do entries i3
    // and i4 run although their parent has enable 0, and the bad:name entry gives no call.
    Calls aasWant = {
        {"/usr/bin/vexa_goto", "it's $(touch /pwned) `touch /pwned2`; touch /pwned3", "-f\nx"},
        {"/usr/bin/vexa_do", "5", "3", "-rf"},
        {"/usr/bin/vexa_do", "5", "4", "a'b'\"c\"\\d $HOME"},
        {"/usr/bin/vexa_speaker", "5", "$(touch /pwned4)&&`id`|;"},
        {"/usr/bin/vexa_dispatch", "event_i5", "media_i0", "snapshot", "motion", "cf"},
        {"/usr/bin/vexa_dispatch", "event_i5", "media_i1", "videoclip", "motion", "server_i2"},
        {"/usr/bin/vexa_dispatch", "event_i5", "media_i2", "snapshot", "motion", "server_i0"},
        {"/usr/bin/vexa_dispatch", "event_i5", "media_i3", "videoclip", "motion", "server_i1"},
    };
    EXPECT_EQ(tRoot.calls(), aasWant);

    // The event whose trigger is no name is not in the task: its script
    // runs its actions but dispatches nothing.
    tRoot.clearCalls();
    // The recorded calls were cleared just before, so the comparison below sees this script alone.
    tRun = tRoot.runScript("/tmp/trigger_event6");
    EXPECT_EQ(tRun.iStatus, 0) << tRun.sErr;
    EXPECT_EQ(tRoot.calls(), (Calls{{"/usr/bin/pipecall", "-p", "/tmp/LensDriveFIFO", "-e",
                                     "<message><autofocus>trigger</autofocus></message>"}}));
    // These are the files that the touch commands in the configuration would create if a shell
    // ever ran them. The check comes last so that it covers both scripts.
    for (const char *pszPlanted : {"/pwned", "/pwned2", "/pwned3", "/pwned4"})
        EXPECT_FALSE(tRoot.exists(pszPlanted)) << pszPlanted;
}

// Takes the function texts after XML decoding and gives them to a shell, so both layers of quoting
// have to be right for the arguments to match.
TEST_P(EventShell, FunctionLinesRunAsWritten)
{
    std::string sTask = m_tDir.read("etc/conf.d/event/task/event_task.xml");
    testsupport::XmlDoc tDoc = testsupport::parseXml(sTask);
    ASSERT_TRUE(tDoc.bOk) << tDoc.sError;
    const testsupport::XmlNode *ptEvent = child(tDoc.tRoot, "event");
    ASSERT_NE(ptEvent, nullptr);
    std::string sLines;
    // Each element becomes one line of a single script, in document order, so the calls are
    // recorded in that order too.
    for (const std::string &sLine : texts(*ptEvent, "function"))
        sLines += sLine + "\n";

    PrivateRoot tRoot(GetParam());
    tRoot.stub("/usr/bin/pipecall");
    // The function lines leave their results under this directory, so it has to exist before they
    // run.
    tRoot.mkdirs("/mnt/ramdisk");
    tRoot.write("/tmp/functions", sLines, 0744);
    sandbox::Result tRun = tRoot.runScript("/tmp/functions");
    EXPECT_EQ(tRun.iStatus, 0) << tRun.sErr;
    // The videoclip call draws on media i1: source 2 gives videoclip2, and pretime, length and
    // maxsize come from its 5, 20 and 1024. In the paths, m1 is the media index and evt5 the
    // event. The final argument ends in a literal backslash and n, not a newline.
    EXPECT_EQ(tRoot.calls(),
              (Calls{{"/usr/bin/pipecall", "-p", "/var/run/framepool/controlfifo.i0", "-c",
                      "<control><snapshotto>/mnt/ramdisk/snapshot_m0_evt5</snapshotto></control>"},
                     {"/usr/bin/pipecall", "-f", "-p", "/tmp/capturepipe", "-r",
                      "pre-record-write name=videoclip2 pretime=5 length=20 maxsize=1024 "
                      "filename=\"a$b`c'd&e<;%Y%M%D_%h%m%s\" location=/mnt/ramdisk/videoclip_m1_evt5 "
                      "appname=media_i1\\n"}}));
    EXPECT_TRUE(tRoot.exists("/mnt/ramdisk/snapshot_m0_evt5"));
    EXPECT_TRUE(tRoot.exists("/mnt/ramdisk/videoclip_m1_evt5"));
}

// Shell assignments for the stubbed device library. Every value differs by source and by audio or
// video, so a script that picked the wrong variable would produce a visibly wrong path.
std::vector<std::string> deviceLibrary()
{
    std::vector<std::string> as = {
        "FRAMEPOOL_PROG=/usr/bin/framepool", "PARAMSET_PROG=/usr/bin/paramset", "FIFO_PROG=/usr/bin/fifoctl",
        "RECORDER_FIFO=/tmp/recorder.fifo", "RECORDER_ID=rec7",
    };
    for (int i = 0; i < 4; i++) {
        std::string s = std::to_string(i);
        as.push_back("VIDEO_" + s + "_SOCKET=/tmp/vs" + s);
        as.push_back("AUDIO_" + s + "_SOCKET=/tmp/as" + s);
        as.push_back("AUDIO_" + s + "_FIFO=/tmp/a" + s + ".fifo");
        as.push_back("VIDEO_" + s + "_FIFO=/tmp/v" + s + ".fifo");
    }
    return as;
}

// Sources count from 0 but streams from 1: maxDgopCall(2, 0) expects /tmp/v2.fifo with stream 3
// and maxdgop 0. The FIFO path and the id rec7 must match deviceLibrary().
std::vector<std::string> maxDgopCall(int iSource, int iValue)
{
    return {"/usr/bin/fifoctl", "-n", "-p", "/tmp/v" + std::to_string(iSource) + ".fifo", "-c",
            "<control id=\"rec7\" stream=\"" + std::to_string(iSource + 1) + "\"><maxdgop>" +
                std::to_string(iValue) + "</maxdgop></control>"};
}

TEST_P(EventShell, MediaScriptDrivesTheDevicePrograms)
{
    PrivateRoot tRoot(GetParam());
    for (const char *pszProgram : {"/usr/bin/framepool", "/usr/bin/paramset", "/usr/bin/fifoctl"})
        tRoot.stub(pszProgram);
    tRoot.stubLibrary("/etc/vexa_functions", deviceLibrary());
    // Has to be a real FIFO for the run below. Opening it read-write on descriptor 3 does not wait
    // for a peer and keeps written lines buffered. Descriptor 4 is opened before 3 is closed, so
    // those lines survive, and closing 3 removes the last writer, which lets cat reach end of
    // file.
    ASSERT_EQ(mkfifo(tRoot.abs("/tmp/recorder.fifo").c_str(), 0666), 0);
    install(tRoot, "tmp/pre_media");
    // The FIFO is held open while the script runs, then drained into a log.
    sandbox::Result tRun = tRoot.run(
        {"/bin/sh", "-c",
         "exec 3<>/tmp/recorder.fifo; /bin/sh /tmp/pre_media; s=$?; exec 4</tmp/recorder.fifo 3>&-; "
         "cat <&4 > /tmp/recorder.log; exit $s"});
    EXPECT_EQ(tRun.iStatus, 0) << tRun.sErr;
    EXPECT_EQ(tRun.sErr, "");
    // Only media i0 is a snapshot with a preevent, so framepool runs once, with its 2 and 3 after
    // -b and -a, and only source 0 gets snapshot=1. Sources 2 and 3, used by the videoclips, get
    // maxdgop 0, and the other two get -1.
    Calls aasWant = {
        {"/usr/bin/framepool", "-i", "i0", "-s", "1", "-n", "it's$(touch pwned)`x`;-%Y%M%D_%h%m%s", "-b", "2",
         "-e", "1", "-a", "3", "-d", "1"},
        {"/usr/bin/paramset", "-p", "99", "-s",
         "videoin_c0_s0_snapshot=1&videoin_c0_s1_snapshot=0&videoin_c0_s2_snapshot=0&videoin_c0_s3_snapshot=0&"},
        maxDgopCall(0, -1),
        maxDgopCall(1, -1),
        maxDgopCall(2, 0),
        maxDgopCall(3, 0),
    };
    EXPECT_EQ(tRoot.calls(), aasWant);
    EXPECT_FALSE(tRoot.exists("/pwned"));

    std::string sLog = tRoot.read("/tmp/recorder.log");
    std::string sStart;
    std::string sRunCmds;
    // Covers the two videoclip sources. For source 2 the commands use /tmp/a2.fifo and
    // /tmp/v2.fifo with stream 3.
    for (int a = 2; a <= 3; a++) {
        std::string s = std::to_string(a), sStream = std::to_string(a + 1);
        sStart += "pre-record-start name=videoclip" + s + " videosocket=/tmp/vs" + s + " audiosocket=/tmp/as" +
                  s + "\n";
        std::string sAudio = "/usr/bin/fifoctl -n -p /tmp/a" + s + ".fifo -c '<control id=\"rec7\" stream=\"" +
                             sStream + "\"><forceCI/><output>start</output></control>'";
        // The video command has two spaces before stream where the audio one has a single space.
        // The log is compared byte for byte, so the difference must stay.
        std::string sVideo = "/usr/bin/fifoctl -n -p /tmp/v" + s + ".fifo -c '<control id=\"rec7\"  stream=\"" +
                             sStream + "\"><forceCI/><output>start</output></control>'";
        sStart += "runcmd " + sAudio + "\nruncmd " + sVideo + "\n";
        // Holds the same commands without the runcmd prefix, ready to be run as a script further
        // down.
        sRunCmds += sAudio + "\n" + sVideo + "\n";
    }
    // The stops for the sources without a videoclip come before every start.
    EXPECT_EQ(sLog, "pre-record-stop name=videoclip0\npre-record-stop name=videoclip1\n" + sStart);

    // The recorder runs what follows runcmd: each command reaches its program whole.
    tRoot.clearCalls();
    tRoot.write("/tmp/runcmds", sRunCmds, 0744);
    tRun = tRoot.runScript("/tmp/runcmds");
    EXPECT_EQ(tRun.iStatus, 0) << tRun.sErr;
    // The shell removes the single quotes, so the whole control element arrives as one argument
    // with its double quotes and spacing intact. Audio precedes video for each source, as in
    // sRunCmds.
    Calls aasRun;
    for (int a = 2; a <= 3; a++)
        for (const char *pszKind : {"a", "v"})
            aasRun.push_back({"/usr/bin/fifoctl", "-n", "-p", "/tmp/" + std::string(pszKind) + std::to_string(a) +
                                                              ".fifo", "-c",
                              std::string("<control id=\"rec7\"") + (pszKind[0] == 'v' ? "  " : " ") +
                                  "stream=\"" + std::to_string(a + 1) +
                                  "\"><forceCI/><output>start</output></control>"});
    EXPECT_EQ(tRoot.calls(), aasRun);
}

INSTANTIATE_TEST_SUITE_P(Shells, EventShell, ::testing::Values(PrivateRoot::kDash, PrivateRoot::kBusybox),
                         [](const auto &tInfo) {
                             // The name becomes part of the test name and must be unique. Anything
                             // other than dash is called busybox, so a third shell would need its
                             // own case here.
                             return std::string(tInfo.param == PrivateRoot::kDash ? "dash" : "busybox");
                         });

}  // namespace
