// planforge -r with the configuration daemon stand-in running on the run's
// directory: the storage service version decides the stop command of a
// link rule. Whole files are compared byte for byte.
#include <sys/ipc.h>
#include <unistd.h>

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "support/paramd_run.h"
#include "support/sandbox.h"

namespace {

using sandbox::Dir;
using testsupport::ParamDaemon;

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

std::string versionTree(const std::string &sShelver)
{
    return "<root><capability><localstorage><shelverversion>" + sShelver +
           "</shelverversion></localstorage></capability></root>";
}

void layOut(const Dir &tDir)
{
    tDir.write("etc/conf.d/event/recording.xml", kRecordingXml);
    tDir.mkdirs("etc/conf.d/event/task");
    tDir.mkdirs("tmp");
}

// The files the run leaves besides its input and the daemon's own.
std::map<std::string, std::string> outputs(const Dir &tDir)
{
    std::map<std::string, std::string> m = tDir.files();
    m.erase("etc/conf.d/event/recording.xml");
    m.erase("usr/sbin/paramd");
    m.erase("tmp/paramd");
    return m;
}

std::map<std::string, std::string> wanted(const std::string &sTask,
                                          const std::string &sTaskPath = "etc/conf.d/event/task/recording_task.xml")
{
    return {{sTaskPath, sTask}, {"tmp/pre_recording", kCardScript}};
}

TEST(RecordingWithDaemon, StopCommandFollowsTheStorageVersion)
{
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
        // Given on request: asked over the socket, once per enabled recording.
        {"getonce", "<value/><getonce>1.0.9.12</getonce>", &kTaskAutostop,
         "request \"get Value 99 0\\ncapability_localstorage_shelverversion\"\n"
         "request \"get Value 99 0\\ncapability_localstorage_shelverversion\"\n"},
        {"getonce old", "<value/><getonce>1.0.9.11</getonce>", &kTaskStop,
         "request \"get Value 99 0\\ncapability_localstorage_shelverversion\"\n"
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
        key_t iKey = tDaemon.key();
        EXPECT_EQ(tDaemon.stop(), 0);
        EXPECT_FALSE(testsupport::ipcObjectsExist(iKey));
    }
}

TEST(RecordingWithDaemon, VersionThroughAnAlias)
{
    Dir tDir;
    layOut(tDir);
    ParamDaemon tDaemon(tDir.path(),
                        "<root><system><storage><version><value>2.0.0.0</value></version></storage></system>"
                        "<capability><localstorage><shelverversion><aliasxpath>system_storage_version"
                        "</aliasxpath></shelverversion></localstorage></capability></root>");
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
    ASSERT_EQ(unlink(tDir.abs("tmp/paramd").c_str()), 0);
    sandbox::Result tRun = tDir.run({"-r"});
    EXPECT_EQ(tRun.iStatus, 0);
    EXPECT_EQ(tRun.sOut, "connect failed!connect failed!");
    EXPECT_EQ(tRun.sErr, "");
    EXPECT_EQ(outputs(tDir), wanted(kTaskStop));
}

TEST(RecordingWithDaemon, KeyFileWithoutDaemon)
{
    Dir tDir;
    layOut(tDir);
    tDir.write("usr/sbin/paramd", "");
    if (testsupport::ipcObjectsExist(ftok(tDir.abs("usr/sbin/paramd").c_str(), 99)))
        GTEST_SKIP() << "another daemon's objects happen to share this key";
    sandbox::Result tRun = tDir.run({"-r"});
    EXPECT_EQ(tRun.iStatus, 0);
    EXPECT_EQ(tRun.sOut, "");
    EXPECT_EQ(tRun.sErr, "semget: No such file or directory\nsemget: No such file or directory\n");
    EXPECT_EQ(outputs(tDir), wanted(kTaskStop));
}

}  // namespace
