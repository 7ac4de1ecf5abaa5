// The XML readers' memory is bounded, whatever the file: a huge token or a
// very deep nesting fails as a parse error instead of taking memory in
// proportion to the file, and a freed parser gives all of it back.
#include <fcntl.h>
#include <limits.h>
#include <link.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include <quill.h>

#include "support/hostile.h"
#include "base/textval.h"
#include "support/sandbox.h"
#include "xmltree/xmltree.h"

namespace {

void countStart(TXmlTT *ptxmlTT, const char *, const char **)
{
    (*(int *)ptxmlTT->pvUserData)++;
}

// root > any element at any depth, each counted.
enum { kRoot, kAny };
constexpr char kszNames[] = "root\0";
constexpr TXmlStartFn kapfnStart[] = {countStart};
constexpr TXmlElem katCounting[] = {
    {.iName = xmltreeName(kszNames, "root"), .iParent = kXmlDocument, .iFirstChild = kAny},
    {.iParent = kAny, .iFirstChild = kAny, .iStart = xmltreeHandler(kapfnStart, countStart)},
};
const TXmlSchema ktCountingSchema = {katCounting, kszNames, xmltreeStartOf<kapfnStart>, nullptr};

std::string nested(int iDepth)
{
    std::string s = "<root>";
    for (int i = 0; i < iDepth; i++)
        s += "<a>";
    for (int i = 0; i < iDepth; i++)
        s += "</a>";
    return s + "</root>";
}

// What a document must fail with, whatever libexpat's own buffering: one
// token larger than the bound itself (the parser holds a token whole), or a
// nesting whose open-element records alone exceed it (libexpat keeps a tag
// record and a name buffer of at least 80 bytes per open element, on 32-bit
// systems too, so kBound / 40 levels need twice the bound). What must pass
// stays far below it.
std::string hugeText(size_t uBound, char ch)
{
    return std::string(uBound + uBound / 2, ch);
}

int deepLevels(size_t uBound)
{
    return (int)(uBound / 40);
}

int modestLevels(size_t uBound)
{
    return (int)(uBound / 1024);
}

struct BoundedParser : ::testing::Test {
    sandbox::Dir tDir;

    // Parses with a parser of its own, freed afterwards.
    int parse(const std::string &sDoc, int *piStarts, std::string *psErr)
    {
        tDir.write("f.xml", sDoc);
        *piStarts = 0;
        XML_Parser ptParser = xmltreeCreateParser();
        testing::internal::CaptureStderr();
        int iResult = xmltreeParseFile(ptParser, tDir.abs("f.xml").c_str(), &ktCountingSchema, piStarts);
        *psErr = testing::internal::GetCapturedStderr();
        XML_ParserFree(ptParser);
        return iResult;
    }
};

TEST_F(BoundedParser, HugeTokenAndDeepNestingFail)
{
    const std::string asHostile[] = {
        "<root><a x=\"" + hugeText(kXmlMemoryMax, 'x') + "\"/></root>",
        "<root><" + hugeText(kXmlMemoryMax, 'n') + "/></root>",
        "<root><!--" + hugeText(kXmlMemoryMax, '.') + "--></root>",
        nested(deepLevels(kXmlMemoryMax)),
    };
    // Twice: the failed parses leave the next one the whole bound.
    for (int iRound = 0; iRound < 2; iRound++) {
        for (const std::string &sDoc : asHostile) {
            int iStarts = 0;
            std::string sErr;
            EXPECT_EQ(parse(sDoc, &iStarts, &sErr), -1);
            EXPECT_EQ(sErr, "out of memory at line 1\n");
            // A freed parser gives back all it took, failed parse or not.
            EXPECT_EQ(xmltreeMemoryHeld(), 0u);
        }
        int iStarts = 0;
        std::string sErr;
        ASSERT_EQ(parse(nested(modestLevels(kXmlMemoryMax)), &iStarts, &sErr), 0) << sErr;
        EXPECT_EQ(iStarts, modestLevels(kXmlMemoryMax));
        EXPECT_EQ(xmltreeMemoryHeld(), 0u);
    }
}

TEST_F(BoundedParser, LongTextStreamsWithoutLimit)
{
    int iStarts = 0;
    std::string sErr;
    EXPECT_EQ(parse("<root><a>" + std::string(3 * kXmlMemoryMax, 't') + "</a><b/></root>", &iStarts, &sErr), 0)
        << sErr;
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
    ASSERT_EQ(xmltreeParseFile(ptParser, tDir.abs("f.xml").c_str(), &ktCountingSchema, &iStarts), 0);
    EXPECT_LE(xmltreeMemoryHeld(), (size_t)kXmlKeptMax);
    EXPECT_EQ(xmltreeRenewParser(ptParser), ptParser);
    XML_ParserFree(ptParser);
}

// A reset parser would keep the buffer of the large attribute: the renewed
// one holds no more than a new parser does, and reads the next file whole.
TEST_F(BoundedParser, RenewedParserReplacedAfterAFileThatTookMuch)
{
    XML_Parser ptParser = xmltreeCreateParser();
    tDir.write("a.xml", "<root><a x=\"" + std::string(4 * kXmlKeptMax, 'x') + "\"/></root>");
    tDir.write("b.xml", nested(modestLevels(kXmlMemoryMax)));
    int iStarts = 0;
    ASSERT_EQ(xmltreeParseFile(ptParser, tDir.abs("a.xml").c_str(), &ktCountingSchema, &iStarts), 0);
    ASSERT_GT(xmltreeMemoryHeld(), (size_t)kXmlKeptMax);
    ptParser = xmltreeRenewParser(ptParser);
    ASSERT_NE(ptParser, nullptr);
    EXPECT_LE(xmltreeMemoryHeld(), (size_t)kXmlKeptMax);
    iStarts = 0;
    testing::internal::CaptureStderr();
    int iResult = xmltreeParseFile(ptParser, tDir.abs("b.xml").c_str(), &ktCountingSchema, &iStarts);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(iResult, 0);
    EXPECT_EQ(iStarts, modestLevels(kXmlMemoryMax));
    XML_ParserFree(ptParser);
    EXPECT_EQ(xmltreeMemoryHeld(), 0u);
}

TEST(BoundedQuill, HugeTokenAndDeepNestingGiveNull)
{
    // The most libquill's parser may hold.
    const size_t kQuillBound = 8 << 20;
    sandbox::Dir tDir;
    const std::string sGood = "<root><dusksetting><daymodebegintime>6:00</daymodebegintime></dusksetting></root>";
    const char *const pszPath = "/root/dusksetting/daymodebegintime";
    const std::string asHostile[] = {
        "<root><dusksetting x=\"" + hugeText(kQuillBound, 'x') + "\"><daymodebegintime>6:00</daymodebegintime>"
        "</dusksetting></root>",
        "<root><dusksetting><daymodebegintime>6:00</daymodebegintime></dusksetting>" +
            nested(deepLevels(kQuillBound)) + "</root>",
    };
    // Rounds: a call that failed on its bound leaves the next one the whole bound.
    for (int iRound = 0; iRound < 2; iRound++) {
        for (const std::string &sDoc : asHostile) {
            tDir.write("c.xml", sDoc);
            EXPECT_EQ(Quill_ReadContent(tDir.abs("c.xml").c_str(), pszPath), nullptr);
        }
        tDir.write("c.xml", "<root><dusksetting><daymodebegintime>6:00</daymodebegintime></dusksetting>" +
                                nested(modestLevels(kQuillBound)) + "</root>");
        const char *psz = Quill_ReadContent(tDir.abs("c.xml").c_str(), pszPath);
        ASSERT_NE(psz, nullptr);
        EXPECT_STREQ(psz, "6:00");
    }
    tDir.write("c.xml", sGood);
    const char *psz = Quill_ReadContent(tDir.abs("c.xml").c_str(), pszPath);
    ASSERT_NE(psz, nullptr);
    EXPECT_STREQ(psz, "6:00");
}

// The file of the libexpat this process loaded, as the dynamic loader names it.
int findExpat(struct dl_phdr_info *ptInfo, size_t, void *pvPath)
{
    if (ptInfo->dlpi_name != nullptr && strstr(ptInfo->dlpi_name, "/libexpat.so") != nullptr)
        *(std::string *)pvPath = ptInfo->dlpi_name;
    return 0;
}

// What a command prints on standard output; empty on failure.
std::string output(const sandbox::Dir &tDir, const std::vector<std::string> &asArgv)
{
    sandbox::Result tRun = sandbox::runCaptured(asArgv[0], asArgv, tDir.path(), 022);
    return tRun.iStatus == 0 ? tRun.sOut : "";
}

std::string realPath(const std::string &sPath)
{
    char szReal[PATH_MAX];
    return realpath(sPath.c_str(), szReal) == nullptr ? "" : szReal;
}

// The Debian package that holds the file, with its version: "libexpat1:amd64 2.5.0-1+deb12u5".
std::string debianPackageOf(const std::string &sFile)
{
    sandbox::Dir tDir;
    std::string sReal = realPath(sFile);
    if (sReal.empty())
        return "";
    // Lines "libexpat1:amd64: /usr/lib/x86_64-linux-gnu/libexpat.so.1.8.10";
    // the name is searched, as usrmerge may list the file under /lib or /usr/lib.
    std::string sList = output(tDir, {"dpkg-query", "-S", "*/" + sReal.substr(sReal.rfind('/') + 1)});
    for (size_t uAt = 0; uAt < sList.size();) {
        size_t uEnd = sList.find('\n', uAt);
        std::string sLine = sList.substr(uAt, uEnd == std::string::npos ? std::string::npos : uEnd - uAt);
        uAt = uEnd == std::string::npos ? sList.size() : uEnd + 1;
        size_t uColon = sLine.find(": ");
        if (uColon == std::string::npos || realPath(sLine.substr(uColon + 2)) != sReal)
            continue;
        std::string sPackage = sLine.substr(0, uColon);
        std::string sVersion = output(tDir, {"dpkg-query", "-W", "-f=${Version}", sPackage});
        return sVersion.empty() ? "" : sPackage + " " + sVersion;
    }
    return "";
}

// The memory bounds above assume a libexpat from 2.4 on; the library the
// tests ran against is among make test's figures, with its Debian package.
TEST(Libexpat, LoadedLibraryIsTheOneBuiltAgainst)
{
    XML_Expat_Version tLoaded = XML_ExpatVersionInfo();
    int iLoaded = tLoaded.major * 10000 + tLoaded.minor * 100 + tLoaded.micro;
    EXPECT_GE(iLoaded, XML_MAJOR_VERSION * 10000 + XML_MINOR_VERSION * 100 + XML_MICRO_VERSION)
        << "the loaded library is older than the header the tests were built with";
    EXPECT_GE(iLoaded, 20400);
    std::string sFile;
    dl_iterate_phdr(findExpat, &sFile);
    ASSERT_FALSE(sFile.empty()) << "libexpat is not among the loaded objects";
    std::string sPackage = debianPackageOf(sFile);
    hostile::reportFigure(std::string("libexpat: ") + XML_ExpatVersion() + " loaded from " + sFile +
                          ", Debian package " + (sPackage.empty() ? "unknown" : sPackage));
}

}  // namespace
