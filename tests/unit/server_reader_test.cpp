// The server reader: each document is read into a fresh store and compared
// with the store's dump, one string per case.
#include <string>

#include <gtest/gtest.h>

#include "readers/server_reader.h"
#include "store/store.h"
#include "support/storeread.h"

namespace {

using testsupport::StoreRead;

// Each call starts with a fresh store, so no record or cut mark carries over from one case to the
// next.
StoreRead readServers(const std::string &sDoc)
{
    return testsupport::readIntoFreshStore(sDoc, serverSchemaRoot());
}

std::string serverFile(const std::string &sItems)
{
    return "<?xml version=\"1.0\"?>\n<root>\n<server>\n" + sItems + "</server>\n</root>\n";
}

// One item i0 named s of type ns, with sNs inside its "ns" element.
std::string nsItem(const std::string &sNs)
{
    return serverFile("<i0><name>s</name><type>ns</type><ns>" + sNs + "</ns></i0>\n");
}

// The start of the dump for the item that nsItem() builds. Fields that are empty do not appear in
// a dump, so a case adds just the parts it expects to be filled.
const std::string kHead = "server id=0 name=\"s\" type=\"ns\"";

struct Case {
    const char *pszWhat;
    std::string sDoc;
    std::string sDump;
};

// A document must be read with result 0 as well as give the expected dump, so input that fails to
// parse needs a test of its own, as further down.
void checkCases(const std::vector<Case> &atCases)
{
    for (const Case &c : atCases) {
        StoreRead tRead = readServers(c.sDoc);
        EXPECT_EQ(tRead.iResult, 0) << c.pszWhat;
        EXPECT_EQ(tRead.sDump, c.sDump) << c.pszWhat;
    }
}

std::string location(const std::string &sText)
{
    return nsItem("<location>" + sText + "</location>");
}

TEST(ServerReader, LocationIsSplitIntoHostSharePath)
{
    // Host, share and path hold 63 characters. A cut host or share is named after cut=, while a
    // cut path leaves no mark, as the case with a long share and path shows.
    const std::string s70(70, 'h'), s63(63, 'h');
    // 12 characters and 288 more make 300, past the 255 that the location keeps. The path is cut
    // to 63 in the same case, and neither cut is marked.
    const std::string sLongPath = "//nas/share/" + std::string(288, 'p');  // 300 characters
    // The split works on the location as cut to 255 characters. Here the slashes come after 260
    // others and are lost, so there is no host. With 250 in front, 255 - 250 leaves room for
    // "//nas": the host is nas, marked as cut because the location ended inside it.
    const std::string sLateSlashes = std::string(260, 'x') + "//nas/share/dir";
    // A later value replaces just the parts it reaches: after "//nas/public/cam1", the value
    // "//other" changes the host and leaves share and path. Text broken up by a nested element
    // counts as several values in turn, so "//nas<b>//inner/x</b>tail" sets the host nas, then
    // inner with the share x, and ends with the location "tail", which has no slashes and changes
    // no part.
    checkCases({
        {"backslashes", location("\\\\nas\\public\\cam1"),
         kHead + " location=\"//nas/public/cam1\" host=\"nas\" share=\"public\" path=\"cam1\"\n"},
        {"host only", location("//nas"), kHead + " location=\"//nas\" host=\"nas\"\n"},
        {"host and slash", location("//nas/"), kHead + " location=\"//nas/\" host=\"nas\"\n"},
        {"empty path", location("//nas/public/"),
         kHead + " location=\"//nas/public/\" host=\"nas\" share=\"public\"\n"},
        {"share without path", location("//nas/public"),
         kHead + " location=\"//nas/public\" host=\"nas\" share=\"public\"\n"},
        {"no two slashes", location("nas/public"), kHead + " location=\"nas/public\"\n"},
        {"two slashes alone", location("//"), kHead + " location=\"//\"\n"},
        {"scheme", location("smb://host/share/a/b"),
         kHead + " location=\"smb://host/share/a/b\" host=\"host\" share=\"share\" path=\"a/b\"\n"},
        {"deep path", location("//nas/public/a/b/c/d/e/"),
         kHead + " location=\"//nas/public/a/b/c/d/e/\" host=\"nas\" share=\"public\" path=\"a/b/c/d/e/\"\n"},
        {"mixed slashes", location("//nas\\pub/x\\y"),
         kHead + " location=\"//nas/pub/x/y\" host=\"nas\" share=\"pub\" path=\"x/y\"\n"},
        {"three slashes", location("///x"), kHead + " location=\"///x\" share=\"x\"\n"},
        {"empty share", location("//nas//x"), kHead + " location=\"//nas//x\" host=\"nas\" path=\"x\"\n"},
        {"long host", location("//" + s70 + "/s"),
         kHead + " location=\"//" + s70 + "/s\" host=\"" + s63 + "\" share=\"s\" cut=host\n"},
        {"long host alone", location("//" + s70),
         kHead + " location=\"//" + s70 + "\" host=\"" + s63 + "\" cut=host\n"},
        {"long share and path", location("//n/" + std::string(70, 's') + "/" + std::string(70, 'p')),
         kHead + " location=\"//n/" + std::string(70, 's') + "/" + std::string(70, 'p') +
             "\" host=\"n\" share=\"" + std::string(63, 's') + "\" path=\"" + std::string(63, 'p') + "\" cut=share\n"},
        {"long share alone", location("//n/" + std::string(70, 's')),
         kHead + " location=\"//n/" + std::string(70, 's') + "\" host=\"n\" share=\"" + std::string(63, 's') +
             "\" cut=share\n"},
        {"300 characters", location(sLongPath),
         kHead + " location=\"" + sLongPath.substr(0, 255) + "\" host=\"nas\" share=\"share\" path=\"" +
             std::string(63, 'p') + "\"\n"},
        {"split after the cut", location(sLateSlashes),
         kHead + " location=\"" + std::string(255, 'x') + "\"\n"},
        {"slashes after the cut begin", location(std::string(250, 'x') + "//nas/share"),
         kHead + " location=\"" + std::string(250, 'x') + "//nas\" host=\"nas\" cut=host\n"},
        {"surrounding white space kept", location("\n  //nas/public\n"),
         kHead + " location=\"\\n  //nas/public\\n\" host=\"nas\" share=\"public\\n\"\n"},
        {"references", location("//nas/a&amp;b/c&#9;d"),
         kHead + " location=\"//nas/a&b/c\\td\" host=\"nas\" share=\"a&b\" path=\"c\\td\"\n"},
        {"later location reaches every part",
         nsItem("<location>//nas/public/cam1</location><location>//h2/s2/p2</location>"),
         kHead + " location=\"//h2/s2/p2\" host=\"h2\" share=\"s2\" path=\"p2\"\n"},
        {"later location keeps parts it does not reach",
         nsItem("<location>//nas/public/cam1</location><location>//other</location>"),
         kHead + " location=\"//other\" host=\"other\" share=\"public\" path=\"cam1\"\n"},
        {"later location without slashes",
         nsItem("<location>//nas/public/cam1</location><location>nowhere</location>"),
         kHead + " location=\"nowhere\" host=\"nas\" share=\"public\" path=\"cam1\"\n"},
        {"last piece decides", location("//nas<b>//inner/x</b>tail"),
         kHead + " location=\"tail\" host=\"inner\" share=\"x\"\n"},
        {"empty location", location(""), kHead + "\n"},
    });
}

// Covers which elements count and how long their values may be. Leaves such as username are read
// inside ns, whatever the item's type, while name and type belong to the item itself. An item is
// an i followed by a number, so i-3 gives id -3 and i7x gives 7, but i, x2 and server1 are passed
// over. A second i0 makes a second record instead of changing the first, and a second server
// element is read like the first.
TEST(ServerReader, ItemsLeavesAndBounds)
{
    // Credentials keep 127 characters, so 130 is cut by three and marked. Name and type are cut
    // too, to 63 and 15, without a mark.
    const std::string s130(130, 'c'), s127(127, 'c');
    checkCases({
        {"credentials", nsItem("<location>//nas/p</location><username>u</username><passwd>p w</passwd>"
                               "<workgroup>WG</workgroup>"),
         kHead + " location=\"//nas/p\" username=\"u\" passwd=\"p w\" workgroup=\"WG\" host=\"nas\" share=\"p\"\n"},
        {"credential bounds", nsItem("<username>" + s130 + "</username><passwd>" + s130 +
                                     "</passwd><workgroup>" + s130 + "</workgroup>"),
         kHead + " username=\"" + s127 + "\" passwd=\"" + s127 + "\" workgroup=\"" + s127 +
             "\" cut=username,passwd,workgroup\n"},
        // The last piece decides the mark as it decides the value.
        {"a cut value read again whole", nsItem("<passwd>" + s130 + "</passwd><passwd>p</passwd><username>" + s130 +
                                                "</username>"),
         kHead + " username=\"" + s127 + "\" passwd=\"p\" cut=username\n"},
        {"a whole location after a cut one",
         nsItem("<location>//" + std::string(70, 'h') + "/" + std::string(70, 's') +
                "</location><location>//h/s</location>"),
         kHead + " location=\"//h/s\" host=\"h\" share=\"s\"\n"},
        {"name and type bounds",
         serverFile("<i5><name>" + std::string(70, 'n') + "</name><type>" + std::string(20, 't') +
                    "</type></i5>"),
         "server id=5 name=\"" + std::string(63, 'n') + "\" type=\"" + std::string(15, 't') + "\"\n"},
        {"unknown leaves are ignored",
         nsItem("<password>x</password><name>n2</name><passwd>ok</passwd><user>y</user>"),
         kHead + " passwd=\"ok\"\n"},
        {"leaves outside ns are skipped",
         serverFile("<i0><location>//a/b/c</location><username>u</username><name>s</name></i0>"),
         "server id=0 name=\"s\"\n"},
        {"element nested in a leaf", nsItem("<username>ab<b>zz</b>cd</username>"),
         kHead + " username=\"cd\"\n"},
        {"attributes ignored", serverFile("<i0 a=\"1\"><name x=\"y\">s</name><type>ns</type>"
                                          "<ns q=\"r\"><location k=\"v\">//h/s</location></ns></i0>"),
         kHead + " location=\"//h/s\" host=\"h\" share=\"s\"\n"},
        {"text between elements dropped",
         serverFile("<i0>junk<name>s</name>more<type>ns</type><ns>x<passwd>p</passwd>y</ns>z</i0>"),
         kHead + " passwd=\"p\"\n"},
        {"item without type", serverFile("<i2><name>s</name></i2>"), "server id=2 name=\"s\"\n"},
        {"other type read in full",
         serverFile("<i3><name>f</name><type>ftp</type><ns><location>//h/s</location></ns></i3>"),
         "server id=3 name=\"f\" type=\"ftp\" location=\"//h/s\" host=\"h\" share=\"s\"\n"},
        {"item names",
         serverFile("<i0><name>a</name></i0><server1><name>x</name></server1><i1><name>b</name></i1>"
                    "<i><name>y</name></i><x2><name>z</name></x2><i0><name>c</name></i0>"
                    "<i-3><name>d</name></i-3><i7x><name>e</name></i7x>"),
         "server id=0 name=\"a\"\nserver id=1 name=\"b\"\nserver id=0 name=\"c\"\n"
         "server id=-3 name=\"d\"\nserver id=7 name=\"e\"\n"},
        {"other elements at levels 1 and 2",
         "<root><other><i0><name>no</name></i0></other><server><i1><name>yes</name></i1></server>"
         "<server><i2><name>again</name></i2></server></root>",
         "server id=1 name=\"yes\"\nserver id=2 name=\"again\"\n"},
        {"other document element", "<config><server><i0><name>no</name></i0></server></config>", ""},
        {"no items", serverFile(""), ""},
    });
}

// What was stored before the error stays, even in an item that was never finished: the text of
// type in i1 is taken before the wrong closing tag is met. The caller therefore has to look at the
// result of -1, not at whether the store holds records.
TEST(ServerReader, RecordsBeforeAParseErrorStay)
{
    testing::internal::CaptureStderr();
    StoreRead tRead = readServers("<root><server><i0><name>a</name><ns><passwd>p</passwd></ns></i0>"
                                   "<i1><name>b</name><type>ns</oops></i1></server></root>");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "mismatched tag at line 1\n");
    EXPECT_EQ(tRead.iResult, -1);
    EXPECT_EQ(tRead.sDump, "server id=0 name=\"a\" passwd=\"p\"\nserver id=1 name=\"b\" type=\"ns\"\n");
}

// Each leaf of "ns" keeps its own line, an empty one's too.
TEST(ServerReader, KeepsTheLinesOfItsElements)
{
    using testsupport::lineAt;
    StoreRead tRead = readServers("<root><server>\n<i0>\n<name>s</name>\n<ns>\n<location>//h/s</location>\n"
                                  "<username>u</username>\n<passwd>p</passwd>\n<workgroup>w</workgroup>\n</ns>\n"
                                  "</i0>\n<i1><ns><passwd/></ns></i1>\n</server></root>\n");
    EXPECT_EQ(tRead.iResult, 0);
    EXPECT_EQ(tRead.sLines, "server i0" + lineAt(kServerLocationLine, 5) + lineAt(kServerUserLine, 6) +
                                lineAt(kServerPasswdLine, 7) + lineAt(kServerWorkgroupLine, 8) +
                                " item:2\nserver i1" + lineAt(kServerPasswdLine, 11) + " item:11\n");
}

}  // namespace
