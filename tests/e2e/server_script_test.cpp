// /tmp/pre_server as the device runs it: written by the sandbox program from
// a server file, then executed by dash and by busybox sh in a private root
// holding the card's map folder and the link folder.
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "support/privroot.h"
#include "support/sandbox.h"

namespace {

using testsupport::PrivateRoot;

// Text goes in unescaped, so callers write the XML entities themselves: "a&#10;b" reaches the
// program as a line feed between a and b, while a bare & or < would break the document. Arguments
// left out still give empty elements, as in item 0, which is expected to mount with sec=none.
std::string item(int iId, const std::string &sLocation, const std::string &sUser = "",
                 const std::string &sPasswd = "", const std::string &sWorkgroup = "")
{
    std::string sId = std::to_string(iId);
    return "<i" + sId + "><name>server " + sId + "</name><type>ns</type><ns><location>" + sLocation +
           "</location><username>" + sUser + "</username><passwd>" + sPasswd + "</passwd><workgroup>" +
           sWorkgroup + "</workgroup></ns></i" + sId + ">\n";
}

// Hostile values in every place a server's text reaches; "boom" is a
// program of the root that records any call.
const std::string kServerFile =
    "<?xml version=\"1.0\"?>\n<root><server>\n" + item(0, "//nas/public/cam1") +
    item(1, "//nas/public", "u$(boom)", "$(boom)", "`boom`") +
    item(2, "\\\\nas\\public\\a\\b", "u", "x&apos;;boom;&apos;") +
    item(3, "//nas/s$(boom)&amp;/$(boom)") +
    item(4, "//nas/a;boom`boom`'q'|boom&gt;x/;boom") +
    item(5, "//nas/public", "u", "a&#10;i9 -fstype=auto :/dev/sda1") +
    item(6, "//nas/x&#10;y") +
    item(7, "//nas/public", "u", "a\"b") +
    item(8, "//nas/public", "u", "\\c") +
    item(9, "//nas/public", "u", "%s%n&amp;&amp;boom") +
    item(10, "//h'x/s") +
    item(11, "//nas/public/a&#10;b") +
    item(12, "//nas/public", "-e", "-n", "-E") +
    item(13, "//nas/public/../../etc") + "</server></root>\n";

// What the automounter must read: $ and & escaped for the map, nothing else changed.
const std::string kExpectedMap =
    "CF -fstype=auto :/dev/localstoragep1\n"
    "i0 -fstype=cifs,sec=ntlm,sec=none ://nas/public\n"
    "i1 -fstype=cifs,sec=ntlm,username=u\\$(boom),workgroup=`boom`,password=\\$(boom) ://nas/public\n"
    "i2 -fstype=cifs,sec=ntlm,username=u,password=x';boom;' ://nas/public\n"
    "i3 -fstype=cifs,sec=ntlm,sec=none ://nas/s\\$(boom)\\&\n"
    "i4 -fstype=cifs,sec=ntlm,sec=none ://nas/a;boom`boom`'q'|boom>x\n"
    "i9 -fstype=cifs,sec=ntlm,username=u,password=%s%n\\&\\&boom ://nas/public\n"
    "i10 -fstype=cifs,sec=ntlm,sec=none ://h'x/s\n"
    "i11 -fstype=cifs,sec=ntlm,sec=none ://nas/public\n"
    "i12 -fstype=cifs,sec=ntlm,username=-e,workgroup=-E,password=-n ://nas/public\n";

// Keys are names in the link folder; a value is "-> " and the target for a symlink, or the content
// of a plain file. The path below the share belongs here, not in the map: //nas/public/cam1 mounts
// //nas/public as i0, and link0 ends in /cam1. Servers 5 to 8 and 13 get neither map line nor
// link, because of a line feed, double quote or backslash in a map value, or a ".." in the path.
// Server 11 keeps both, as its line feed lies in the part that only the link carries.
const std::map<std::string, std::string> kExpectedLinks = {
    {"link0", "-> /mnt/auto/i0/cam1"},
    {"link1", "-> /mnt/auto/i1/"},
    {"link2", "-> /mnt/auto/i2/a/b"},
    {"link3", "-> /mnt/auto/i3/$(boom)"},
    {"link4", "-> /mnt/auto/i4/;boom"},
    {"link9", "-> /mnt/auto/i9/"},
    {"link10", "-> /mnt/auto/i10/"},
    {"link11", "-> /mnt/auto/i11/a\nb"},
    {"link12", "-> /mnt/auto/i12/"},
    {"notes.txt", "not a link\n"},
};

// The checks are EXPECT ones because ASSERT needs a function returning void; after a failed run
// the caller still gets whatever was read.
std::string writeScript(const std::string &sServerFile)
{
    sandbox::Dir tDir;
    tDir.write("etc/conf.d/event/server.xml", sServerFile);
    tDir.mkdirs("tmp");
    sandbox::Result tRun = tDir.run({"-s"});
    EXPECT_EQ(tRun.iStatus, 0);
    EXPECT_EQ(tRun.sOut + tRun.sErr, "");
    return tDir.read("tmp/pre_server");
}

class ServerScript : public ::testing::TestWithParam<PrivateRoot::Shell> {};

TEST_P(ServerScript, RebuildsTheMapAndLinksAndRunsNothing)
{
    // GTEST_SKIP returns from the test body, so nothing below runs for a shell this machine lacks.
    if (!PrivateRoot::available(GetParam()))
        GTEST_SKIP() << PrivateRoot::unavailable(GetParam());
    std::string sScript = writeScript(kServerFile);
    PrivateRoot tRoot(GetParam());
    tRoot.stub("/usr/bin/boom");
    tRoot.write("/tmp/pre_server", sScript, 0700);
    // Leftovers of an earlier run: the CF line names an old device and i7 belongs to a server that
    // is now refused, so the map has to be built anew, not appended to.
    tRoot.write("/mnt/flash/etc/auto.conf", "CF -fstype=auto :/dev/old\ni7 stale\n");
    tRoot.write("/mnt/samba/notes.txt", "not a link\n");
    tRoot.mkdirs("/mnt/auto");
    // The link's own path is mapped into the root, but its target is stored as written, the way
    // the script sees it from inside. link7 must vanish and link0 must be pointed at i0/cam1,
    // while notes.txt stays.
    ASSERT_EQ(symlink("/mnt/auto/i7/old", tRoot.abs("/mnt/samba/link7").c_str()), 0);
    ASSERT_EQ(symlink("/mnt/auto/i0/elsewhere", tRoot.abs("/mnt/samba/link0").c_str()), 0);

    // Starts false, so an empty error text alone is not enough: the helper must also set this.
    bool bOk = false;
    EXPECT_EQ(testsupport::shellSyntaxErrors(GetParam(), tRoot.abs("/tmp/pre_server"), &bOk), "");
    EXPECT_TRUE(bOk);
    sandbox::Result tRun = tRoot.runScript("/tmp/pre_server");
    EXPECT_EQ(tRun.iStatus, 0) << tRun.sErr;
    EXPECT_EQ(tRun.sOut + tRun.sErr, "");

    // The whole text is compared, so the order of the lines counts too.
    EXPECT_EQ(tRoot.read("/mnt/flash/etc/auto.conf"), kExpectedMap);
    EXPECT_EQ(sandbox::listTree(tRoot.abs("/mnt/samba")), kExpectedLinks);
    EXPECT_FALSE(tRoot.exists("/tmp/auto.tmp"));
    // A recorded call of boom would mean that a server's value was run as a command.
    EXPECT_TRUE(tRoot.calls().empty());
    EXPECT_TRUE(sandbox::listTree(tRoot.abs("/mnt/auto")).empty());
}

TEST_P(ServerScript, NoShareLeavesTheCardEntryAlone)
{
    if (!PrivateRoot::available(GetParam()))
        GTEST_SKIP() << PrivateRoot::unavailable(GetParam());
    // The only server is of type ftp, so there is nothing to mount: the map shrinks to its CF
    // line, and link0 goes although server number 0 is still in use.
    std::string sScript = writeScript("<root><server><i0><name>f</name><type>ftp</type></i0></server></root>");
    PrivateRoot tRoot(GetParam());
    tRoot.write("/tmp/pre_server", sScript, 0700);
    tRoot.write("/mnt/flash/etc/auto.conf", "i0 old\n");
    tRoot.mkdirs("/mnt/samba");
    ASSERT_EQ(symlink("/mnt/auto/i0/", tRoot.abs("/mnt/samba/link0").c_str()), 0);
    sandbox::Result tRun = tRoot.runScript("/tmp/pre_server");
    EXPECT_EQ(tRun.iStatus, 0) << tRun.sErr;
    EXPECT_EQ(tRoot.read("/mnt/flash/etc/auto.conf"), "CF -fstype=auto :/dev/localstoragep1\n");
    EXPECT_TRUE(sandbox::listTree(tRoot.abs("/mnt/samba")).empty());
}

INSTANTIATE_TEST_SUITE_P(Shells, ServerScript, ::testing::Values(PrivateRoot::kDash, PrivateRoot::kBusybox),
                         [](const auto &tInfo) {
                             return std::string(tInfo.param == PrivateRoot::kDash ? "dash" : "busybox");
                         });

// The script holds passwords: never readable by others, whatever the umask,
// and an old readable script is replaced rather than rewritten in place.
TEST(ServerScriptMode, OwnerOnlyWhateverTheUmask)
{
    // The extremes matter most: 0000 removes no permission bits, and 0777 removes them all at
    // creation (0700 & ~0777 is 0), so under it the mode has to be set explicitly. Failure
    // messages print the mask in decimal, 0022 as 18.
    for (mode_t uUmask : {0000, 0022, 0077, 0777}) {
        sandbox::Dir tDir;
        tDir.write("etc/conf.d/event/server.xml",
                   "<root><server>" + item(0, "//nas/public", "u", "secret") + "</server></root>");
        tDir.write("tmp/pre_server", "old\n", 0666);
        struct stat tOld;
        // The inode number is taken before the run; a different one afterwards shows that a new
        // file took over the name.
        ASSERT_EQ(stat(tDir.abs("tmp/pre_server").c_str(), &tOld), 0);
        sandbox::Result tRun = tDir.run({"-s"}, sandbox::kSandboxBin, uUmask);
        EXPECT_EQ(tRun.iStatus, 0) << uUmask;
        EXPECT_EQ(tDir.mode("tmp/pre_server"), 0700u) << uUmask;
        struct stat tNew;
        ASSERT_EQ(stat(tDir.abs("tmp/pre_server").c_str(), &tNew), 0);
        EXPECT_NE(tNew.st_ino, tOld.st_ino) << "rewritten in place under umask " << uUmask;
        EXPECT_NE(tDir.read("tmp/pre_server").find("password=secret"), std::string::npos);
        // The two files are server.xml and pre_server.
        EXPECT_EQ(tDir.files().size(), 2u) << "a temporary file was left";
    }
}

}  // namespace
