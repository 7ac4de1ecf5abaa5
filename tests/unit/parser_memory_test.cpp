// The XML readers' memory is bounded, whatever the file: a huge token or a
// very deep nesting fails as a parse error instead of taking memory in
// proportion to the file, and a freed parser gives all of it back.
#include <stdio.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include <quill.h>

#include "support/sandbox.h"
#include "xmltree/xmltree.h"

namespace {

int countStart(TXmlTT *ptxmlTT, const char *, const char **)
{
    (*(int *)ptxmlTT->pvUserData)++;
    return 0;
}

// root > any element at any depth, each counted.
struct CountingSchema {
    TXmlElem tRoot{"root", nullptr, nullptr, nullptr, nullptr, nullptr};
    TXmlElem tAny{nullptr, nullptr, nullptr, nullptr, countStart, nullptr};
    CountingSchema()
    {
        tRoot.ptFirstChild = &tAny;
        tAny.ptParent = &tAny;
        tAny.ptFirstChild = &tAny;
    }
};

std::string nested(int iDepth)
{
    std::string s = "<root>";
    for (int i = 0; i < iDepth; i++)
        s += "<a>";
    for (int i = 0; i < iDepth; i++)
        s += "</a>";
    return s + "</root>";
}

struct BoundedParser : ::testing::Test {
    sandbox::Dir tDir;
    CountingSchema tSchema;

    // Parses with a parser of its own, freed afterwards.
    int parse(const std::string &sDoc, int *piStarts, std::string *psErr)
    {
        tDir.write("f.xml", sDoc);
        *piStarts = 0;
        XML_Parser ptParser = xmltreeCreateParser();
        testing::internal::CaptureStderr();
        int iResult = xmltreeParseFile(ptParser, tDir.abs("f.xml").c_str(), &tSchema.tRoot, piStarts);
        *psErr = testing::internal::GetCapturedStderr();
        XML_ParserFree(ptParser);
        return iResult;
    }
};

TEST_F(BoundedParser, HugeTokenAndDeepNestingFail)
{
    const std::string asHostile[] = {
        "<root><a x=\"" + std::string(6 << 20, 'x') + "\"/></root>",
        "<root><" + std::string(6 << 20, 'n') + "/></root>",
        "<root><!--" + std::string(6 << 20, '.') + "--></root>",
        nested(100000),
    };
    // Rounds enough that memory the failed parses kept would show: the
    // nesting that follows needs most of what a parser may hold.
    for (int iRound = 0; iRound < 3; iRound++) {
        for (const std::string &sDoc : asHostile) {
            int iStarts = 0;
            std::string sErr;
            EXPECT_EQ(parse(sDoc, &iStarts, &sErr), -1);
            EXPECT_EQ(sErr, "out of memory at line 1\n");
        }
        int iStarts = 0;
        std::string sErr;
        ASSERT_EQ(parse(nested(40000), &iStarts, &sErr), 0) << sErr;
        EXPECT_EQ(iStarts, 40000);
    }
}

TEST_F(BoundedParser, LongTextStreamsWithoutLimit)
{
    int iStarts = 0;
    std::string sErr;
    EXPECT_EQ(parse("<root><a>" + std::string(24 << 20, 't') + "</a><b/></root>", &iStarts, &sErr), 0) << sErr;
    EXPECT_EQ(iStarts, 2);
}

// One parser serves the files of a run: kept after an ordinary file, and
// replaced after a file that made it take much, so that the later files
// still have the whole bound.
TEST_F(BoundedParser, RenewedParserKeptAfterAnOrdinaryFile)
{
    XML_Parser ptParser = xmltreeCreateParser();
    tDir.write("f.xml", "<root><a><b/></a><c/></root>");
    int iStarts = 0;
    ASSERT_EQ(xmltreeParseFile(ptParser, tDir.abs("f.xml").c_str(), &tSchema.tRoot, &iStarts), 0);
    EXPECT_EQ(xmltreeRenewParser(ptParser), ptParser);
    XML_ParserFree(ptParser);
}

// A reset parser would keep the buffers of the large attribute, and the
// deep nesting that follows would run out of memory.
TEST_F(BoundedParser, RenewedParserReplacedAfterAFileThatTookMuch)
{
    XML_Parser ptParser = xmltreeCreateParser();
    tDir.write("a.xml", "<root><a x=\"" + std::string(3 << 19, 'x') + "\"/></root>");
    tDir.write("b.xml", nested(40000));
    int iStarts = 0;
    ASSERT_EQ(xmltreeParseFile(ptParser, tDir.abs("a.xml").c_str(), &tSchema.tRoot, &iStarts), 0);
    ptParser = xmltreeRenewParser(ptParser);
    ASSERT_NE(ptParser, nullptr);
    iStarts = 0;
    testing::internal::CaptureStderr();
    int iResult = xmltreeParseFile(ptParser, tDir.abs("b.xml").c_str(), &tSchema.tRoot, &iStarts);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(iResult, 0);
    EXPECT_EQ(iStarts, 40000);
    XML_ParserFree(ptParser);
}

TEST(BoundedQuill, HugeTokenAndDeepNestingGiveNull)
{
    sandbox::Dir tDir;
    const std::string sGood = "<root><dusksetting><daymodebegintime>6:00</daymodebegintime></dusksetting></root>";
    const char *const pszPath = "/root/dusksetting/daymodebegintime";
    const std::string asHostile[] = {
        "<root><dusksetting x=\"" + std::string(3 << 20, 'x') + "\"><daymodebegintime>6:00</daymodebegintime>"
        "</dusksetting></root>",
        "<root><dusksetting><daymodebegintime>6:00</daymodebegintime></dusksetting>" + nested(100000) + "</root>",
    };
    for (int iRound = 0; iRound < 4; iRound++) {
        for (const std::string &sDoc : asHostile) {
            tDir.write("c.xml", sDoc);
            EXPECT_EQ(Quill_ReadContent(tDir.abs("c.xml").c_str(), pszPath), nullptr);
        }
        tDir.write("c.xml", sGood);
        const char *psz = Quill_ReadContent(tDir.abs("c.xml").c_str(), pszPath);
        ASSERT_NE(psz, nullptr);
        EXPECT_STREQ(psz, "6:00");
    }
}

}  // namespace
