// The server job's findings and the share mount script writer on stores
// built in the test, so that values the reader can never produce (a
// backslash or slash in a share, a slash in a host) are covered as well.
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "findings/findings.h"
#include "store/store.h"
#include "support/tempcwd.h"
#include "support/written.h"
#include "writers/share_mount_script.h"

namespace {

// Copies s and its terminating NUL into a field of uSize bytes. A text must be shorter than the
// field: "nas" needs at least four bytes. A longer one fails the test and leaves the field as it
// was, because ASSERT_LT returns from this function only and the caller goes on.
void set(char *pszField, size_t uSize, const std::string &s)
{
    ASSERT_LT(s.size(), uSize);
    memcpy(pszField, s.c_str(), s.size() + 1);
}
// The size comes from sizeof, so the field must be a char array; a pointer would give the
// pointer's size instead.
#define SET(field, text) set(field, sizeof(field), text)

// Owns one configuration store for the length of a test. The servers that add returns are read
// through their pointers, so those pointers must not be used once the Store is gone.
struct Store {
    TConfigStore *ptStore = nullptr;
    Store() { createConfigStore(&ptStore); }
    ~Store() { destroyConfigStore(&ptStore); }
    // A share i<iId> on //nas/pub without credentials, then changed by fnChange.
    TServer *add(int iId, const std::function<void(TServer &)> &fnChange = nullptr)
    {
        // Zeroed memory makes each text not set below an empty string and bMounted 0, so a case
        // needs to name just the fields it is about.
        TServer *pt = (TServer *)calloc(1, sizeof(TServer));
        pt->iId = iId;
        SET(pt->szName, "n");
        SET(pt->szType, "ns");
        SET(pt->szHost, "nas");
        SET(pt->szShare, "pub");
        // The change runs after the defaults, so it can replace them, and before the server joins
        // the store. The default nullptr gives an empty function, which tests false.
        if (fnChange)
            fnChange(*pt);
        // The store keeps this very object: the tests read the marks that find() sets through the
        // returned pointer.
        storeAppendServer(ptStore, pt);
        return pt;
    }
    /// The server job's findings, which mark the shares the script mounts.
    void find() { findServerJob(ptStore, "/tmp/pre_server"); }
};

// The whole script around the lines of the written servers.
std::string script(const std::string &sServers)
{
    // The first echo starts the temporary map afresh with a single >, the servers' lines append to
    // it with >>, and the closing mv puts the finished map in place. Old links go first, so that
    // ln -s meets no link of the same name.
    return "#!/bin/sh\n"
           "TMP_FILE='/mnt/flash/etc/auto.conf.tmp'\n"
           "AUTO_FILE='/mnt/flash/etc/auto.conf'\n"
           "rm -f /mnt/samba/link*\n"
           "echo 'CF -fstype=auto :/dev/localstoragep1' > $TMP_FILE\n" +
           sServers + "mv $TMP_FILE $AUTO_FILE\n";
}

// Each row changes one plain share and tells whether it is still mounted. The fields have
// different rules: $ and & refuse a host but not a share, a space refuses a share but not a path,
// and a path is refused for a part that is exactly "..", so "a/.." fails while "..." and "..x/."
// pass. Password and workgroup count only when there is a user, as the last row shows.
TEST(ShareMountScript, WhichServersAreWritten)
{
    struct {
        const char *pszWhat;
        std::function<void(TServer &)> fnChange;
        bool bWritten;
    } atCases[] = {
        {"plain share", nullptr, true},
        {"empty name", [](TServer &t) { SET(t.szName, ""); }, false},
        {"type NS", [](TServer &t) { SET(t.szType, "NS"); }, false},
        {"type with a space", [](TServer &t) { SET(t.szType, "ns "); }, false},
        {"type ftp", [](TServer &t) { SET(t.szType, "ftp"); }, false},
        {"no host", [](TServer &t) { SET(t.szHost, ""); }, false},
        {"no share", [](TServer &t) { SET(t.szShare, ""); }, false},
        {"host with $", [](TServer &t) { SET(t.szHost, "na$s"); }, false},
        {"host with &", [](TServer &t) { SET(t.szHost, "na&s"); }, false},
        {"host with a backslash", [](TServer &t) { SET(t.szHost, "na\\s"); }, false},
        {"host with a double quote", [](TServer &t) { SET(t.szHost, "na\"s"); }, false},
        {"host with a space", [](TServer &t) { SET(t.szHost, "na s"); }, false},
        {"host with a tab", [](TServer &t) { SET(t.szHost, "na\ts"); }, false},
        {"host with DEL", [](TServer &t) { SET(t.szHost, "na\x7fs"); }, false},
        {"host with a slash", [](TServer &t) { SET(t.szHost, "na/s"); }, false},
        {"host with a single quote", [](TServer &t) { SET(t.szHost, "na's"); }, true},
        {"host with colons", [](TServer &t) { SET(t.szHost, "[fe80::1]"); }, true},
        {"host with #", [](TServer &t) { SET(t.szHost, "nas#1"); }, true},
        {"host with non-ASCII", [](TServer &t) { SET(t.szHost, "n\xc3\xa4s"); }, true},
        {"share with $ and &", [](TServer &t) { SET(t.szShare, "p$b&x"); }, true},
        {"share with a space", [](TServer &t) { SET(t.szShare, "p b"); }, false},
        {"share with a newline", [](TServer &t) { SET(t.szShare, "p\nb"); }, false},
        {"share with a backslash", [](TServer &t) { SET(t.szShare, "p\\b"); }, false},
        {"share with a double quote", [](TServer &t) { SET(t.szShare, "p\"b"); }, false},
        {"share with a slash", [](TServer &t) { SET(t.szShare, "p/b"); }, false},
        {"share with a single quote", [](TServer &t) { SET(t.szShare, "it's"); }, true},
        {"share with a comma", [](TServer &t) { SET(t.szShare, "a,b"); }, true},
        {"path ..", [](TServer &t) { SET(t.szPath, ".."); }, false},
        {"path ../x", [](TServer &t) { SET(t.szPath, "../x"); }, false},
        {"path a/../b", [](TServer &t) { SET(t.szPath, "a/../b"); }, false},
        {"path a/..", [](TServer &t) { SET(t.szPath, "a/.."); }, false},
        {"path ...", [](TServer &t) { SET(t.szPath, "..."); }, true},
        {"path ..x/.", [](TServer &t) { SET(t.szPath, "..x/."); }, true},
        {"path with spaces and quotes", [](TServer &t) { SET(t.szPath, "a b/'c\"$(x)"); }, true},
        {"absolute path", [](TServer &t) { SET(t.szPath, "/abs"); }, true},
        {"user and password",
         [](TServer &t) { SET(t.szUsername, "u"); SET(t.szPasswd, "p"); }, true},
        {"user and empty password", [](TServer &t) { SET(t.szUsername, "u"); }, true},
        {"password with $ & ' and =",
         [](TServer &t) { SET(t.szUsername, "u"); SET(t.szPasswd, "$&'=`;"); }, true},
        {"user with a comma", [](TServer &t) { SET(t.szUsername, "u,x"); }, false},
        {"password with a comma",
         [](TServer &t) { SET(t.szUsername, "u"); SET(t.szPasswd, "a,b"); }, false},
        {"password with a space",
         [](TServer &t) { SET(t.szUsername, "u"); SET(t.szPasswd, "a b"); }, false},
        {"password with a newline",
         [](TServer &t) { SET(t.szUsername, "u"); SET(t.szPasswd, "a\nb"); }, false},
        {"password with a double quote",
         [](TServer &t) { SET(t.szUsername, "u"); SET(t.szPasswd, "a\"b"); }, false},
        {"password with a backslash",
         [](TServer &t) { SET(t.szUsername, "u"); SET(t.szPasswd, "a\\nb"); }, false},
        {"user with a tab", [](TServer &t) { SET(t.szUsername, "a\tb"); }, false},
        {"workgroup with a space",
         [](TServer &t) { SET(t.szUsername, "u"); SET(t.szWorkgroup, "W G"); }, false},
        {"workgroup with a backslash",
         [](TServer &t) { SET(t.szUsername, "u"); SET(t.szWorkgroup, "W\\G"); }, false},
        {"no user: password and workgroup unused",
         [](TServer &t) { SET(t.szPasswd, "a,b c\"\\\n"); SET(t.szWorkgroup, "W G,\\"); }, true},
    };
    // A new store for each case keeps the servers apart: all have number 1, and in one shared
    // store a mounted server would keep the later ones from being mounted.
    for (auto &c : atCases) {
        Store tStore;
        TServer *pt = tStore.add(1, c.fnChange);
        tStore.find();
        EXPECT_EQ(pt->bMounted, c.bWritten ? 1 : 0) << c.pszWhat;
    }
}

// Four servers share number 3. The bad share and the ftp type are refused and do not use the
// number up, so the third server gets it; the fourth would be mounted on its own but comes too
// late. Number 4 is not affected.
TEST(ShareMountScript, FirstWrittenServerOfANumberWins)
{
    Store tStore;
    TServer *ptSkipped = tStore.add(3, [](TServer &t) { SET(t.szShare, "bad share"); });
    TServer *ptOtherType = tStore.add(3, [](TServer &t) { SET(t.szType, "ftp"); });
    TServer *ptFirst = tStore.add(3, [](TServer &t) { SET(t.szPath, "first"); });
    TServer *ptSecond = tStore.add(3, [](TServer &t) { SET(t.szPath, "second"); });
    TServer *ptOther = tStore.add(4);
    tStore.find();
    EXPECT_EQ(ptSkipped->bMounted, 0);
    EXPECT_EQ(ptOtherType->bMounted, 0);
    EXPECT_EQ(ptFirst->bMounted, 1);
    EXPECT_EQ(ptSecond->bMounted, 0);
    EXPECT_EQ(ptOther->bMounted, 1);

    // The script's absolute path ends up below this temporary directory, as the reads of
    // "tmp/pre_server" show. The tmp directory has to be made first, since the writer does not
    // create it.
    testsupport::TempCwd tDir;
    tDir.mkdirs("tmp");
    ASSERT_EQ(writeShareMountScript(testsupport::OutRun(), "/tmp/pre_server", tStore.ptStore), 0);
    // The link's target is the mount point, a slash and the path, so a server without a path gets
    // a target that ends in the slash.
    EXPECT_EQ(tDir.read("tmp/pre_server"),
              script("echo 'i3 -fstype=cifs,sec=ntlm,sec=none ://nas/pub' >> $TMP_FILE\n"
                     "ln -s '/mnt/auto/i3/first' /mnt/samba/link3\n"
                     "echo 'i4 -fstype=cifs,sec=ntlm,sec=none ://nas/pub' >> $TMP_FILE\n"
                     "ln -s '/mnt/auto/i4/' /mnt/samba/link4\n"));
    // Only the owner may read, write or run the script.
    EXPECT_EQ(tDir.mode("tmp/pre_server"), 0700u);
}

// Many servers whose numbers repeat and fall on the same places of the
// writer's number table (multiples of large powers of two, negative and
// extreme numbers): the script holds exactly the servers that the rule
// "first written server of a number wins" picks, in list order.
TEST(ShareMountScript, RepeatedNumbersAmongManyServers)
{
    Store tStore;
    const int aiBase[] = {0, -1, 1 << 20, -(1 << 20), 3 << 24, INT_MIN, INT_MAX, 7, 1 << 30};
    std::vector<TServer *> apt;
    for (int k = 0; k < 300; k++) {
        // The sum is made in unsigned arithmetic because INT_MAX plus 64 would overflow an int.
        // For k = 51 the base is INT_MAX (51 % 9 = 6), 51 % 4 is 3 and 51 % 5 is 1, so 64 is added
        // and the number wraps to INT_MIN + 63.
        int iId = (int)((unsigned)aiBase[k % 9] + (k % 4 == 3 ? 64u * (k % 5) : 0u));
        apt.push_back(tStore.add(iId, [k](TServer &t) {
            // The path carries the server's place in the list, so the script shows which of
            // several servers with the same number was picked.
            SET(t.szPath, "s" + std::to_string(k));
            if (k % 7 == 0)
                SET(t.szShare, "bad share");
        }));
    }
    tStore.find();
    // The first server of each number without the bad share, in list order.
    std::string sExpected;
    std::set<int> aiSeen;
    int iWritten = 0;
    for (size_t k = 0; k < apt.size(); k++) {
        TServer *pt = apt[k];
        // The mark is compared before the number is inserted below; the other way round, the first
        // server of a number would already count as seen. A server with the bad share never
        // inserts its number, so it does not block a later one.
        EXPECT_EQ(pt->bMounted, k % 7 != 0 && !aiSeen.count(pt->iId)) << k;
        if (k % 7 != 0 && aiSeen.insert(pt->iId).second) {
            iWritten++;
            std::string sId = std::to_string(pt->iId);
            sExpected += "echo 'i" + sId + " -fstype=cifs,sec=ntlm,sec=none ://nas/pub' >> $TMP_FILE\n" +
                         "ln -s '/mnt/auto/i" + sId + "/" + pt->szPath + "' /mnt/samba/link" + sId + "\n";
        }
    }
    // Nine bases with five possible additions (0, 64, 128, 192, 256) give at most 45 numbers for
    // 300 servers, so most servers are repeats. More than nine written means that numbers beyond
    // the plain bases occur too.
    EXPECT_GT(iWritten, 9);
    EXPECT_LT(iWritten, 60);

    testsupport::TempCwd tDir;
    tDir.mkdirs("tmp");
    ASSERT_EQ(writeShareMountScript(testsupport::OutRun(), "/tmp/pre_server", tStore.ptStore), 0);
    EXPECT_EQ(tDir.read("tmp/pre_server"), script(sExpected));
}

// Map values pass two layers: first a backslash goes before $ and &, then each single quote
// becomes '\'' for the shell's quoted string. The user u'$ turns into u'\$ and then into u'\''\$.
// The link's path is not part of the map and takes the shell layer only, so its $ stays bare. With
// a user, the options name the credentials in place of sec=none.
TEST(ShareMountScript, ValuesReachTheScriptEscapedInnerLayerFirst)
{
    Store tStore;
    tStore.add(-2, [](TServer &t) {
        SET(t.szHost, "o'k");
        SET(t.szShare, "s$'&");
        SET(t.szPath, "p'$x");
        SET(t.szUsername, "u'$");
        SET(t.szWorkgroup, "w&");
        SET(t.szPasswd, "'&'");
    });
    tStore.find();
    testsupport::TempCwd tDir;
    tDir.mkdirs("tmp");
    ASSERT_EQ(writeShareMountScript(testsupport::OutRun(), "/tmp/pre_server", tStore.ptStore), 0);
    EXPECT_EQ(tDir.read("tmp/pre_server"),
              script("echo 'i-2 -fstype=cifs,sec=ntlm,username=u'\\''\\$,workgroup=w\\&,"
                     "password='\\''\\&'\\'' ://o'\\''k/s\\$'\\''\\&' >> $TMP_FILE\n"
                     "ln -s '/mnt/auto/i-2/p'\\''$x' /mnt/samba/link-2\n"));
}

// No tmp directory is made here, so the script cannot be opened: the writer returns -1, reports
// the path on standard error and leaves the directory missing.
TEST(ShareMountScript, ScriptThatCannotBeCreated)
{
    Store tStore;
    tStore.add(1);
    testsupport::TempCwd tDir;
    testing::internal::CaptureStderr();
    EXPECT_EQ(writeShareMountScript(testsupport::OutRun(), "/tmp/pre_server", tStore.ptStore), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "can't open /tmp/pre_server\n");
    EXPECT_FALSE(tDir.exists("tmp"));
}

}  // namespace
