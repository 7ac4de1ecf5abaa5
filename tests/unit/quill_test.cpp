// The XML value reader library, called through its shared object.
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include <quill.h>

#include "support/sandbox.h"

namespace {

const char *const kNull = "(null)";

struct QuillTest : ::testing::Test {
    sandbox::Dir tDir;

    std::string read(const std::string &sDoc, const std::string &sPath)
    {
        tDir.write("c.xml", sDoc);
        return readFile(tDir.abs("c.xml"), sPath);
    }
    static std::string readFile(const std::string &sFile, const std::string &sPath)
    {
        const char *psz = Quill_ReadContent(sFile.c_str(), sPath.c_str());
        return psz == nullptr ? kNull : psz;
    }
};

const char kDusk[] =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
    "<root>\n"
    "  <dusksetting>\n"
    "    <mode>auto</mode>\n"
    "    <daymodebegintime>6:00</daymodebegintime>\n"
    "    <daymodeendtime>18:00</daymodeendtime>\n"
    "  </dusksetting>\n"
    "  <other><daymodebegintime>9:99</daymodebegintime></other>\n"
    "</root>\n";

TEST_F(QuillTest, ElementPaths)
{
    struct {
        const char *pszDoc;
        const char *pszPath;
        const char *pszText;
    } atCases[] = {
        {kDusk, "/root/dusksetting/daymodebegintime", "6:00"},
        {kDusk, "/root/dusksetting/daymodeendtime", "18:00"},
        {kDusk, "/root/other/daymodebegintime", "9:99"},
        {kDusk, "/root/dusksetting/nosuch", kNull},
        {kDusk, "/root/dusksetting/mode/deeper", kNull},
        {kDusk, "/root/daymodebegintime", kNull},
        {kDusk, "/config/dusksetting/daymodebegintime", kNull},
        {kDusk, "/dusksetting/daymodebegintime", kNull},
        {kDusk, "/root/dusksetting/mod", kNull},
        {kDusk, "/root/dusksetting/modes", kNull},
        // The first element in document order wins, whichever parent holds it.
        {"<root><s><t>1</t></s><s><t>2</t><u>3</u></s></root>", "/root/s/t", "1"},
        {"<root><s><t>1</t></s><s><t>2</t><u>3</u></s></root>", "/root/s/u", "3"},
        {"<root><x><s><t>no</t></s></x><s><t>yes</t></s></root>", "/root/s/t", "yes"},
        {"<root><t>first</t><t>second</t></root>", "/root/t", "first"},
        {"<root><s></s><x><t>no</t></x><s><t>yes</t></s></root>", "/root/s/t", "yes"},
        // An element with child elements: its own character data only, joined.
        {"<root><a>x<b>inner</b>y<!-- c -->z<?pi d?></a></root>", "/root/a", "xyz"},
        {"<root><a>x<b>inner</b>y</a></root>", "/root/a/b", "inner"},
        {"<root><t><t>in</t>out</t></root>", "/root/t", "out"},
        {"<root><t><t>in</t>out</t></root>", "/root/t/t", "in"},
        {"<root><a><b>1</b></a></root>", "/root", ""},
        {"<root><e/></root>", "/root/e", ""},
        {"<root><e></e></root>", "/root/e", ""},
        // Text whole: references, CDATA, white space and line breaks.
        {"<root><v>a&amp;b&lt;&gt;&#65;&#x42;&quot;&apos;</v></root>", "/root/v", "a&b<>AB\"'"},
        {"<root><v>1<![CDATA[<2>&amp;]]>3</v></root>", "/root/v", "1<2>&amp;3"},
        {"<!DOCTYPE root [<!ENTITY t \"06:15\">]><root><v>&t;</v></root>", "/root/v", "06:15"},
        {"<root><v>\n  6:00\r\n  </v></root>", "/root/v", "\n  6:00\n  "},
        {"<root><v a=\"7:00\">6:00</v></root>", "/root/v", "6:00"},
        // The document's encoding is honoured; the text comes back in UTF-8.
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><root><v>\xe9t\xe9</v></root>", "/root/v",
         "\xc3\xa9t\xc3\xa9"},
        // A prefix is part of the name.
        {"<root xmlns:q=\"urn:q\"><q:v>1</q:v></root>", "/root/q:v", "1"},
        {"<root xmlns:q=\"urn:q\"><q:v>1</q:v></root>", "/root/v", kNull},
    };
    // Each case parsed after another document, then answered again after a
    // call on the same bytes with another path.
    for (auto &c : atCases) {
        SCOPED_TRACE(std::string(c.pszDoc) + " " + c.pszPath);
        EXPECT_EQ(read("<other/>", "/other"), "");
        EXPECT_EQ(read(c.pszDoc, c.pszPath), c.pszText);
        EXPECT_EQ(read(c.pszDoc, "/nosuch"), kNull);
        EXPECT_EQ(read(c.pszDoc, c.pszPath), c.pszText);
    }
}

// A second call on a file is answered from the first call's document only
// while the file holds the same bytes, whatever its times, name or size say.
TEST_F(QuillTest, SecondCallSeesWhatTheFileHoldsNow)
{
    const std::string sFile = tDir.abs("c.xml");
    const std::string sDoc = "<root><v>06:30</v><w>18:45</w></root>";
    tDir.write("c.xml", sDoc);
    EXPECT_EQ(readFile(sFile, "/root/v"), "06:30");
    struct stat tBefore;
    ASSERT_EQ(stat(sFile.c_str(), &tBefore), 0);
    // Changed in place, same size, its modification time put back.
    int iFd = open(sFile.c_str(), O_WRONLY);
    ASSERT_GE(iFd, 0);
    ASSERT_EQ(pwrite(iFd, "07:15", 5, (off_t)sDoc.find("18:45")), 5);
    struct timespec atTimes[2] = {tBefore.st_atim, tBefore.st_mtim};
    ASSERT_EQ(futimens(iFd, atTimes), 0);
    close(iFd);
    EXPECT_EQ(readFile(sFile, "/root/w"), "07:15");
    EXPECT_EQ(readFile(sFile, "/root/v"), "06:30");
    // Another file of the same bytes gives the same answers.
    tDir.write("d.xml", tDir.read("c.xml"));
    EXPECT_EQ(readFile(tDir.abs("d.xml"), "/root/w"), "07:15");
    // Made malformed at the end: no answer, however well it began.
    tDir.write("c.xml", "<root><v>06:30</v><w>07:15</w></root><");
    EXPECT_EQ(readFile(sFile, "/root/v"), kNull);
    EXPECT_EQ(readFile(sFile, "/root/w"), kNull);
    unlink(sFile.c_str());
    EXPECT_EQ(readFile(sFile, "/root/v"), kNull);
}

// Around the size that a document may have to be kept, and past the bound
// of what is kept of it: every answer is the parser's, call after call.
TEST_F(QuillTest, LargeDocumentsAreReadRightEachTime)
{
    auto padded = [](size_t uSize) {
        std::string sHead = "<root><v>1</v><p>", sTail = "</p><w>2</w></root>";
        return sHead + std::string(uSize - sHead.size() - sTail.size(), ' ') + sTail;
    };
    // An entity of 100 bytes named 300 times: 30,000 bytes of text from a small file.
    std::string sMany = "<!DOCTYPE root [<!ENTITY e \"" + std::string(100, 'e') + "\">]><root><v>1</v><p>";
    for (int i = 0; i < 300; i++)
        sMany += "&e;";
    sMany += "</p><w>2</w></root>";
    for (const std::string &sDoc : {padded(4095), padded(4096), padded(4097), padded(9000), sMany}) {
        SCOPED_TRACE(sDoc.size());
        tDir.write("c.xml", sDoc);
        for (int i = 0; i < 2; i++) {
            EXPECT_EQ(readFile(tDir.abs("c.xml"), "/root/v"), "1");
            EXPECT_EQ(readFile(tDir.abs("c.xml"), "/root/w"), "2");
        }
    }
    EXPECT_EQ(read(sMany, "/root/p"), std::string(kQuillTextMax, 'e'));
}

TEST_F(QuillTest, MalformedDocumentsGiveNull)
{
    const char *apszDocs[] = {
        "",
        "6:00",
        "<root><v>1</v>",
        "<root><v>1</w></root>",
        "<root><v>1</v></root><second/>",
        "<root><v>1</v></root>&amp;",
        "<root><v>1 & 2</v></root>",
        "<root><v>&undefined;</v></root>",
        "<root><v>1</v><broken</root>",
        "<?xml version=\"1.0\" encoding=\"no-such-encoding\"?><root><v>1</v></root>",
    };
    for (const char *pszDoc : apszDocs)
        EXPECT_EQ(read(pszDoc, "/root/v"), kNull) << pszDoc;
}

TEST_F(QuillTest, PathsOfTheWrongFormGiveNull)
{
    tDir.write("c.xml", kDusk);
    const std::string sFile = tDir.abs("c.xml");
    const char *apszPaths[] = {
        "", "/", "//", "root", "root/dusksetting/mode", "//root/dusksetting/mode",
        "/root//dusksetting/mode", "/root/dusksetting/mode/", "/root/", " /root",
    };
    for (const char *pszPath : apszPaths)
        EXPECT_EQ(readFile(sFile, pszPath), kNull) << "'" << pszPath << "'";
    EXPECT_EQ(readFile(sFile, "/root/dusksetting/mode"), "auto");
    EXPECT_EQ(Quill_ReadContent(sFile.c_str(), nullptr), nullptr);
    EXPECT_EQ(Quill_ReadContent(nullptr, "/root/dusksetting/mode"), nullptr);
}

TEST_F(QuillTest, PathLimits)
{
    // kQuillDepthMax names deep is found; one more is refused even when present.
    std::string sDoc, sClose, sPath;
    for (int i = 0; i <= kQuillDepthMax; i++) {
        sDoc += "<e>";
        sClose = "</e>" + sClose;
    }
    sDoc += "deepest" + sClose;
    for (int i = 0; i < kQuillDepthMax; i++)
        sPath += "/e";
    EXPECT_EQ(read(sDoc, sPath), "");
    EXPECT_EQ(read(sDoc, sPath + "/e"), kNull);

    // A path of kQuillPathMax bytes is read; one byte more is refused.
    std::string sLongest(kQuillPathMax - 1, 'n');
    std::string sTooLong(kQuillPathMax, 'n');
    EXPECT_EQ(read("<" + sLongest + ">a</" + sLongest + ">", "/" + sLongest), "a");
    EXPECT_EQ(read("<" + sTooLong + ">a</" + sTooLong + ">", "/" + sTooLong), kNull);
}

TEST_F(QuillTest, MissingOrUnreadableFileGivesNull)
{
    EXPECT_EQ(readFile(tDir.abs("absent.xml"), "/root/v"), kNull);
    tDir.mkdirs("dir.xml");
    EXPECT_EQ(readFile(tDir.abs("dir.xml"), "/root/v"), kNull);
    EXPECT_EQ(readFile("", "/root/v"), kNull);
}

TEST_F(QuillTest, ValueAcrossReadBlocks)
{
    // The file is read in blocks of 4096 bytes: values laid across the first
    // two block ends, from the start tag to the closing tag.
    for (size_t uBoundary : {4096u, 8192u}) {
        for (size_t uBefore = 0; uBefore <= 24; uBefore++) {
            std::string sHead = "<root><pad>";
            std::string sTail = "</pad><v>12:34&amp;56</v></root>";
            size_t uTarget = uBoundary - uBefore;  // where "<v>" begins
            std::string sDoc = sHead + std::string(uTarget - sHead.size() - 6, ' ') + sTail;
            ASSERT_EQ(sDoc.find("<v>"), uTarget);
            EXPECT_EQ(read(sDoc, "/root/v"), "12:34&56") << uTarget;
        }
    }
}

TEST_F(QuillTest, LongTextIsCutAtACharacterBoundary)
{
    EXPECT_EQ(read("<v>" + std::string(5000, 'a') + "</v>", "/v"), std::string(kQuillTextMax, 'a'));
    EXPECT_EQ(read("<v>" + std::string(kQuillTextMax, 'b') + "</v>", "/v"),
              std::string(kQuillTextMax, 'b'));
    std::string sE;  // "é" is two bytes in UTF-8, so the cut lands inside one
    for (int i = 0; i < 3000; i++)
        sE += "\xc3\xa9";
    std::string sCut = read("<v>" + sE + "</v>", "/v");
    EXPECT_EQ(sCut.size(), (size_t)kQuillTextMax - 1);
    EXPECT_EQ(sCut, sE.substr(0, kQuillTextMax - 1));
    EXPECT_EQ(read("<v>a" + sE + "</v>", "/v"), "a" + sE.substr(0, kQuillTextMax - 1));
    // Text past the cut in later pieces is dropped too.
    EXPECT_EQ(read("<v>" + std::string(kQuillTextMax, 'c') + "&amp;d</v>", "/v"),
              std::string(kQuillTextMax, 'c'));
}

TEST_F(QuillTest, TextStaysValidUntilTheNextCall)
{
    tDir.write("a.xml", "<root><v>18:00 and a longer text</v></root>");
    tDir.write("b.xml", "<root><v>6</v></root>");
    const char *pszFirst = Quill_ReadContent(tDir.abs("a.xml").c_str(), "/root/v");
    ASSERT_NE(pszFirst, nullptr);
    // The text is the library's own copy: the file may change or go away.
    tDir.write("a.xml", "<root><v>changed</v></root>");
    unlink(tDir.abs("a.xml").c_str());
    EXPECT_STREQ(pszFirst, "18:00 and a longer text");
    // The next call's text is whole and alone, whatever came before it.
    EXPECT_EQ(readFile(tDir.abs("b.xml"), "/root/v"), "6");
    EXPECT_EQ(readFile(tDir.abs("a.xml"), "/root/v"), kNull);
    EXPECT_EQ(readFile(tDir.abs("b.xml"), "/root/v"), "6");
}

}  // namespace
