#include <stdio.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "xmltree/xmltree.h"

namespace {

// Every handler appends what it saw to the log held as user data.
std::string &logOf(TXmlTT *ptxmlTT)
{
    return *(std::string *)ptxmlTT->pvUserData;
}

int logStart(TXmlTT *ptxmlTT, const char *pszName, const char **)
{
    logOf(ptxmlTT) += "<" + std::string(pszName) + ">";
    return 0;
}

int logText(TXmlTT *ptxmlTT, const char *pch, int iLen)
{
    logOf(ptxmlTT) += "[" + std::string(pch, (size_t)iLen) + "]";
    return 0;
}

int rejectStart(TXmlTT *ptxmlTT, const char *pszName, const char **ppszAttrs)
{
    logStart(ptxmlTT, pszName, ppszAttrs);
    xmltreeReject(ptxmlTT);
    return 0;
}

int rejectText(TXmlTT *ptxmlTT, const char *pch, int iLen)
{
    logText(ptxmlTT, pch, iLen);
    xmltreeReject(ptxmlTT);
    return 0;
}

struct Parser {
    XML_Parser p = XML_ParserCreate(NULL);
    ~Parser() { XML_ParserFree(p); }
};

std::string parse(TXmlElem *ptRoot, const std::string &sDoc, int *piResult = nullptr)
{
    Parser tParser;
    std::string sLog;
    int iResult = xmltreeParseBuffer(tParser.p, sDoc.data(), (int)sDoc.size(), ptRoot, &sLog);
    if (piResult)
        *piResult = iResult;
    return sLog;
}

std::string tempFile(const std::string &sContent)
{
    char sz[] = "/tmp/xmltree-test.XXXXXX";
    int iFd = mkstemp(sz);
    EXPECT_GE(iFd, 0);
    EXPECT_EQ(write(iFd, sContent.data(), sContent.size()), (ssize_t)sContent.size());
    close(iFd);
    return sz;
}

// root > item (logs starts and text) > leaf (logs text); other elements are not described.
struct Schema {
    TXmlElem tRoot{"root", nullptr, nullptr, nullptr, logStart, nullptr};
    TXmlElem tItem{"item", nullptr, nullptr, nullptr, logStart, logText};
    TXmlElem tAny{nullptr, nullptr, nullptr, nullptr, logStart, logText};
    Schema()
    {
        xmltreeAddChild(&tRoot, &tItem);
        xmltreeAddChild(&tItem, &tAny);
    }
};

TEST(Xmltree, WalksMatchingElementsAndSkipsTheRest)
{
    Schema s;
    EXPECT_EQ(parse(&s.tRoot, "<root><other><item>x</item></other><item>a<b>t</b>c</item></root>"),
              "<root><item>[a]<b>[t][c]");
}

// A static table names children and siblings only, as the readers' tables
// do: each descriptor returns to the one whose child list it was found in.
TEST(Xmltree, TableWithoutParentsReturnsToTheOwnerOfTheChildList)
{
    enum { kRoot, kA, kB, kC, kD, kNodes };
    static TXmlElem atTable[kNodes] = {
        {"root", nullptr, &atTable[kA], nullptr, nullptr, logText},
        {"a", nullptr, &atTable[kB], nullptr, logStart, logText},
        {"b", nullptr, &atTable[kD], &atTable[kC], logStart, logText},
        {"c", nullptr, nullptr, nullptr, logStart, logText},
        {nullptr, nullptr, nullptr, nullptr, logStart, logText},
    };
    const char *pszDoc = "<root><a><b><x>1</x><y>2</y></b>3<c>4</c>5<b>6</b></a>7<a><c/></a></root>";
    const char *pszLog = "<a><b><x>[1]<y>[2][3]<c>[4][5]<b>[6][7]<a><c>";
    // The second walk goes by the parents the first one set.
    EXPECT_EQ(parse(&atTable[kRoot], pszDoc), pszLog);
    EXPECT_EQ(parse(&atTable[kRoot], pszDoc), pszLog);
    EXPECT_EQ(atTable[kD].ptParent, &atTable[kB]);
    EXPECT_EQ(atTable[kC].ptParent, &atTable[kA]);
}

TEST(Xmltree, TopElementOtherThanRootIsIgnored)
{
    Schema s;
    int iResult = -1;
    EXPECT_EQ(parse(&s.tRoot, "<item><item>x</item></item>", &iResult), "");
    EXPECT_EQ(iResult, 0);
}

TEST(Xmltree, NullSchemaIgnoresDocument)
{
    int iResult = -1;
    EXPECT_EQ(parse(nullptr, "<root/>", &iResult), "");
    EXPECT_EQ(iResult, 0);
}

TEST(Xmltree, SkippedElementTextGoesToEnclosingHandler)
{
    TXmlElem tRoot{"root", nullptr, nullptr, nullptr, nullptr, logText};
    TXmlElem tLeaf{"leaf", nullptr, nullptr, nullptr, logStart, logText};
    xmltreeAddChild(&tRoot, &tLeaf);
    // Inside leaf nothing is described: <x> is skipped, its text reaches leaf's handler.
    EXPECT_EQ(parse(&tRoot, "<root><leaf>a<x>b<y>c</y></x>d</leaf><z>e</z></root>"),
              "<leaf>[a][b][c][d][e]");
}

TEST(Xmltree, RejectedElementSkipsChildrenAndTextGoesToParent)
{
    TXmlElem tRoot{"root", nullptr, nullptr, nullptr, nullptr, logText};
    TXmlElem tBad{"bad", nullptr, nullptr, nullptr, rejectStart, logText};
    TXmlElem tGood{"good", nullptr, nullptr, nullptr, logStart, logText};
    TXmlElem tChild{nullptr, nullptr, nullptr, nullptr, logStart, logText};
    xmltreeAddChild(&tRoot, &tBad);
    xmltreeAddChild(&tRoot, &tGood);
    xmltreeAddChild(&tBad, &tChild);
    EXPECT_EQ(parse(&tRoot, "<root><bad>t<c>u</c></bad><good>v</good></root>"),
              "<bad>[t][u]<good>[v]");
}

TEST(Xmltree, TextHandlerMayReject)
{
    TXmlElem tRoot{"root", nullptr, nullptr, nullptr, nullptr, nullptr};
    TXmlElem tItem{"item", nullptr, nullptr, nullptr, logStart, logText};
    TXmlElem tLeaf{nullptr, nullptr, nullptr, nullptr, logStart, rejectText};
    xmltreeAddChild(&tRoot, &tItem);
    xmltreeAddChild(&tItem, &tLeaf);
    EXPECT_EQ(parse(&tRoot, "<root><item><a>1<x/>2</a><b>3</b></item></root>"),
              "<item><a>[1][2]<b>[3]");
}

TEST(Xmltree, NamedChildAfterWildcardNeverMatches)
{
    TXmlElem tRoot{"root", nullptr, nullptr, nullptr, nullptr, nullptr};
    TXmlElem tAny{nullptr, nullptr, nullptr, nullptr, logStart, nullptr};
    TXmlElem tNamed{"named", nullptr, nullptr, nullptr, rejectStart, nullptr};
    xmltreeAddChild(&tRoot, &tAny);
    xmltreeAddChild(&tRoot, &tNamed);
    EXPECT_EQ(parse(&tRoot, "<root><named/><x/></root>"), "<named><x>");
}

TEST(Xmltree, SelfReferencingElementSeesEveryDepth)
{
    TXmlElem tRoot{"root", nullptr, nullptr, nullptr, nullptr, nullptr};
    TXmlElem tAll{nullptr, nullptr, nullptr, nullptr, logStart, nullptr};
    tAll.ptParent = &tAll;
    tAll.ptFirstChild = &tAll;
    xmltreeAddChild(&tRoot, &tAll);
    tAll.ptParent = &tAll;
    EXPECT_EQ(parse(&tRoot, "<root><a><b><c/></b></a><d/></root>"), "<a><b><c><d>");
}

TEST(Xmltree, RedirectContinuesWithOtherDescriptor)
{
    static TXmlElem tTarget{"t", nullptr, nullptr, nullptr, nullptr, logText};
    TXmlElem tRoot{"root", nullptr, nullptr, nullptr, nullptr, nullptr};
    TXmlElem tAll{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    tAll.ptParent = &tAll;
    tAll.ptFirstChild = &tAll;
    tAll.pfnStart = [](TXmlTT *ptxmlTT, const char *pszName, const char **) {
        if (std::string(pszName) == "p")
            xmltreeRedirect(ptxmlTT, &tTarget);
        return 0;
    };
    tTarget.ptParent = &tAll;
    xmltreeAddChild(&tRoot, &tAll);
    tAll.ptParent = &tAll;
    EXPECT_EQ(parse(&tRoot, "<root><x>no</x><p>yes<q>in</q></p><y><p>deep</p></y></root>"),
              "[yes][in][deep]");
}

// A descriptor whose parent stays null (one reached only by a redirect):
// the end of its element stops the program with the C library's assertion,
// in release builds too.
TEST(XmltreeDeathTest, DescriptorWithoutParentStopsAtTheEndOfItsElement)
{
#ifdef PLANFORGE_CROSS
    GTEST_SKIP() << "needs fork, which user-mode emulation does not offer";
#endif
    static TXmlElem tOrphan{"t", nullptr, nullptr, nullptr, nullptr, nullptr};
    TXmlElem tRoot{"root", nullptr, nullptr, nullptr, nullptr, nullptr};
    TXmlElem tItem{"item", nullptr, nullptr, nullptr, nullptr, nullptr};
    tItem.pfnStart = [](TXmlTT *ptxmlTT, const char *, const char **) {
        xmltreeRedirect(ptxmlTT, &tOrphan);
        return 0;
    };
    xmltreeAddChild(&tRoot, &tItem);
    EXPECT_DEATH(parse(&tRoot, "<root><item/></root>"),
                 "xmltree\\.cpp:[0-9]+: .*endElement.*: "
                 "Assertion `ptxmlTT->ptCurrentElem != \\(\\(void \\*\\)0\\)' failed");
}

// Character data between two markup events reaches the handler in one piece.
TEST(Xmltree, TextArrivesWhole)
{
    Schema s;
    struct {
        const char *pszDoc;
        const char *pszLog;
    } atCases[] = {
        {"<root><item>a&amp;b</item></root>", "<root><item>[a&b]"},
        {"<root><item>R&#38;D &lt;1&gt;</item></root>", "<root><item>[R&D <1>]"},
        {"<root><item>1\n</item></root>", "<root><item>[1\n]"},
        {"<root><item>line1\nline2\r\nline3</item></root>", "<root><item>[line1\nline2\nline3]"},
        {"<root><item><![CDATA[x<y]]>z</item></root>", "<root><item>[x<yz]"},
        {"<root><item>a<!-- c -->b</item></root>", "<root><item>[ab]"},
        {"<root><item></item></root>", "<root><item>"},
    };
    for (auto &c : atCases)
        EXPECT_EQ(parse(&s.tRoot, c.pszDoc), c.pszLog) << c.pszDoc;
}

TEST(Xmltree, ValueStraddlingBlockBoundaryArrivesWhole)
{
    Schema s;
    // Place "value-straddling" so that byte 8192 falls inside it.
    std::string sHead = "<root><item>";
    std::string sPad(8192 - sHead.size() - 20, ' ');
    std::string sDoc = sHead + sPad + "</item><item>value-straddling-the-block</item></root>";
    ASSERT_LT(sDoc.find("value"), 8192u);
    ASSERT_GT(sDoc.find("</item></root>"), 8192u);
    std::string sFile = tempFile(sDoc);
    Parser tParser;
    std::string sLog;
    EXPECT_EQ(xmltreeParseFile(tParser.p, sFile.c_str(), &s.tRoot, &sLog), 0);
    EXPECT_EQ(sLog, "<root><item>[" + sPad + "]<item>[value-straddling-the-block]");
    unlink(sFile.c_str());
}

TEST(Xmltree, DocumentOfExactlyOneBlock)
{
    Schema s;
    std::string sDoc = "<root><item>x</item>";
    sDoc += std::string(8192 - sDoc.size() - 7, ' ') + "</root>";
    ASSERT_EQ(sDoc.size(), 8192u);
    std::string sFile = tempFile(sDoc);
    Parser tParser;
    std::string sLog;
    EXPECT_EQ(xmltreeParseFile(tParser.p, sFile.c_str(), &s.tRoot, &sLog), 0);
    EXPECT_EQ(sLog, "<root><item>[x]");
    unlink(sFile.c_str());
}

TEST(Xmltree, MissingFileReportsOnStdout)
{
    Schema s;
    Parser tParser;
    std::string sLog;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(xmltreeParseFile(tParser.p, "/nonexistent/x.xml", &s.tRoot, &sLog), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "open conf file fail\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Xmltree, ParseErrorsReportTextAndLineAndKeepWhatWasRead)
{
    Schema s;
    struct {
        const char *pszDoc;
        const char *pszErr;
        const char *pszLog;
    } atCases[] = {
        {"", "no element found at line 1\n", ""},
        {"<root><item>ab", "no element found at line 1\n", "<root><item>[ab]"},
        {"<root>\n<item>x</item>\n<item>y</itm>", "mismatched tag at line 3\n",
         "<root><item>[x]<item>[y]"},
        {"garbage", "syntax error at line 1\n", ""},
    };
    for (auto &c : atCases) {
        std::string sFile = tempFile(c.pszDoc);
        Parser tParser;
        std::string sLog;
        testing::internal::CaptureStderr();
        EXPECT_EQ(xmltreeParseFile(tParser.p, sFile.c_str(), &s.tRoot, &sLog), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.pszErr) << c.pszDoc;
        EXPECT_EQ(sLog, c.pszLog) << c.pszDoc;
        unlink(sFile.c_str());
    }
}

TEST(Xmltree, ParserIsReusedAcrossFiles)
{
    Schema s;
    Parser tParser;
    std::string sLog;
    std::string sBad = tempFile("<root><item>");
    std::string sGood = tempFile("<root><item>ok</item></root>");
    testing::internal::CaptureStderr();
    EXPECT_EQ(xmltreeParseFile(tParser.p, sBad.c_str(), &s.tRoot, &sLog), -1);
    testing::internal::GetCapturedStderr();
    sLog.clear();
    EXPECT_EQ(xmltreeParseFile(tParser.p, sGood.c_str(), &s.tRoot, &sLog), 0);
    EXPECT_EQ(sLog, "<root><item>[ok]");
    unlink(sBad.c_str());
    unlink(sGood.c_str());
}

TEST(Xmltree, DeepAndLargeFilesWalkWithoutGrowing)
{
    // 200,000 nested undescribed elements and a few MB of text.
    Schema s;
    std::string sDoc = "<root><item>";
    for (int i = 0; i < 200000; i++)
        sDoc += "<d>";
    for (int i = 0; i < 200000; i++)
        sDoc += "</d>";
    sDoc += "</item><item>" + std::string(3 << 20, 'x') + "</item></root>";
    std::string sFile = tempFile(sDoc);
    Parser tParser;
    std::string sLog;
    EXPECT_EQ(xmltreeParseFile(tParser.p, sFile.c_str(), &s.tRoot, &sLog), 0);
    // The long text reaches the handler cut to the longest piece.
    EXPECT_EQ(sLog.size(), std::string("<root><item><d><item>[]").size() + kXmlTextMax);
    unlink(sFile.c_str());
}

}  // namespace
