// Hostile input files: binary garbage, 100 MB files, a nesting 100,000
// elements deep and an entity amplification attack, each in place of one
// input of a run of every job. The run ends in bounded time and memory,
// with the reader's parse error message where the file is not well-formed
// (the library read for the day/night task reports nothing), and leaves
// every file as a run would in which that input held no configuration: the
// other jobs go on as usual.
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/hostile.h"
#include "support/sandbox.h"

namespace {

struct Input {
    const char *pszPath;               // relative to the device root
    std::vector<std::string> asArgs;   // the options that read it
    bool bReportsErrors;               // read by the program's own reader
};

// Every input file of the program; a run reads them all.
const std::vector<Input> &inputs()
{
    static const std::vector<Input> at = {
        {"etc/conf.d/event/event.xml", {"-e"}, true},
        {"etc/conf.d/event/media.xml", {"-e"}, true},
        {"etc/conf.d/event/recording.xml", {"-r"}, true},
        {"etc/conf.d/event/server.xml", {"-s"}, true},
        {"profile.xml", {"-p", "profile.xml"}, true},
        {"etc/conf.d/config_duskset.xml", {"-d"}, false},
    };
    return at;
}

std::vector<std::string> runArgs()
{
    std::vector<std::string> as;
    for (const Input &t : inputs())
        if (std::find(as.begin(), as.end(), t.asArgs[0]) == as.end())
            as.insert(as.end(), t.asArgs.begin(), t.asArgs.end());
    return as;
}

#if defined(PLANFORGE_CROSS)
constexpr long kExtraMemoryKb = 64 << 10;  // the emulator's own memory counts
constexpr double kTimeLimit = 240;
#elif defined(PLANFORGE_SANITIZED)
constexpr long kExtraMemoryKb = 96 << 10;  // red zones and the quarantine of freed blocks
constexpr double kTimeLimit = 120;
#else
constexpr long kExtraMemoryKb = 24 << 10;
constexpr double kTimeLimit = 30;
#endif

enum Shape { kGarbage, kHugeText, kHugeToken, kDeep, kLaughs };

const char *shapeName(Shape e)
{
    switch (e) {
    case kGarbage: return "garbage";
    case kHugeText: return "huge_text";
    case kHugeToken: return "huge_token";
    case kDeep: return "deep";
    case kLaughs: return "laughs";
    }
    return "?";
}

// The message the program's reader gives for the shape; empty for none.
std::string expectedError(Shape e)
{
    switch (e) {
    case kGarbage: return "(not well-formed \\(invalid token\\)|[a-z ()]+) at line [0-9]+\n";
    case kHugeText: return "";
    case kHugeToken:
    case kDeep: return "out of memory at line 1\n";
    case kLaughs: return "limit on input amplification factor \\(from DTD and entities\\) breached at line [0-9]+\n";
    }
    return "";
}

constexpr size_t kHuge = 100u << 20;
// The most the program's XML parser may hold.
constexpr int kParserBound = 8 << 20;

// Writes a file of at least kHuge bytes: the head, the filler repeated, the tail.
void writeHuge(const std::string &sPath, const std::string &sHead, const std::string &sFiller,
               const std::string &sTail)
{
    FILE *pf = fopen(sPath.c_str(), "w");
    ASSERT_NE(pf, nullptr);
    fputs(sHead.c_str(), pf);
    for (size_t u = 0; u < kHuge; u += sFiller.size())
        fwrite(sFiller.data(), 1, sFiller.size(), pf);
    fputs(sTail.c_str(), pf);
    ASSERT_EQ(fclose(pf), 0);
}

// Lays the hostile file of the shape at sPath (a link to one shared copy
// for the huge shapes, which take long to write).
void layHostile(Shape e, const sandbox::Dir &tShared, const std::string &sPath)
{
    std::string sContent;
    switch (e) {
    case kGarbage: {
        hostile::Rng r(20150612);
        for (int i = 0; i < 65536; i++)
            sContent += (char)r.below(256);
        break;
    }
    case kHugeText:
    case kHugeToken: {
        // Many elements no reader describes, or one attribute value.
        std::string sShared = tShared.abs(shapeName(e));
        if (!tShared.exists(shapeName(e))) {
            if (e == kHugeText)
                writeHuge(sShared, "<root>\n", "<x>" + std::string(1000, 't') + "</x>\n", "</root>\n");
            else
                writeHuge(sShared, "<root a=\"", std::string(1024, 'a'), "\"/>\n");
        }
        unlink(sPath.c_str());
        ASSERT_EQ(symlink(sShared.c_str(), sPath.c_str()), 0);
        return;
    }
    case kDeep:
        // Open-element records of at least 80 bytes each (32-bit systems
        // too) need twice the parser's bound, whatever libexpat's version.
        sContent = "<root>";
        for (int i = 0; i < kParserBound / 40; i++)
            sContent += "<a>";
        for (int i = 0; i < kParserBound / 40; i++)
            sContent += "</a>";
        sContent += "</root>\n";
        break;
    case kLaughs: {
        sContent = "<?xml version=\"1.0\"?>\n<!DOCTYPE root [\n<!ENTITY l0 \"laugh\">\n";
        for (int i = 1; i <= 12; i++) {
            sContent += "<!ENTITY l" + std::to_string(i) + " \"";
            for (int k = 0; k < 10; k++)
                sContent += "&l" + std::to_string(i - 1) + ";";
            sContent += "\">\n";
        }
        sContent += "]>\n<root>&l12;</root>\n";
        break;
    }
    }
    sandbox::writeFile(sPath, sContent);
}

// A fresh device tree from the examples, with the input at iInput replaced.
std::unique_ptr<sandbox::Dir> deviceTree()
{
    auto ptDir = std::make_unique<sandbox::Dir>();
    sandbox::copyTree(std::string(sandbox::kSourceDir) + "/examples", ptDir->path());
    ptDir->mkdirs("etc/conf.d/event/task");
    ptDir->mkdirs("tmp");
    return ptDir;
}

// Every file of the tree but the inputs.
std::map<std::string, std::string> outputs(const sandbox::Dir &tDir)
{
    std::map<std::string, std::string> m = tDir.files();
    for (const Input &t : inputs())
        m.erase(t.pszPath);
    return m;
}

class HostileFiles : public ::testing::TestWithParam<Shape> {};

TEST_P(HostileFiles, EndBoundedAndTheOtherJobsGoOn)
{
    sandbox::Dir tShared;
    double dLongest = 0;
    long lMostKb = 0;
    for (const Input &tInput : inputs()) {
        SCOPED_TRACE(std::string(shapeName(GetParam())) + " in " + tInput.pszPath);
        // What the run leaves when this input holds no configuration.
        auto ptBlank = deviceTree();
        ptBlank->write(tInput.pszPath, "<root/>\n");
        hostile::Measured tBlank = hostile::runMeasured(ptBlank->path(), runArgs(), kTimeLimit);
        ASSERT_EQ(tBlank.iStatus, 0) << tBlank.sErr;

        auto ptDir = deviceTree();
        layHostile(GetParam(), tShared, ptDir->abs(tInput.pszPath));
        hostile::Measured tRun = hostile::runMeasured(ptDir->path(), runArgs(), kTimeLimit);
        EXPECT_FALSE(tRun.bTimedOut) << "still running after " << kTimeLimit << " s";
        EXPECT_EQ(tRun.iStatus, 0) << tRun.sErr;
        // The reader's message, then what the writers say in any case (the
        // recording task finds no configuration daemon here).
        std::string sError = tInput.bReportsErrors ? expectedError(GetParam()) : "";
        bool bTail = tRun.sErr.size() >= tBlank.sErr.size() &&
                     tRun.sErr.compare(tRun.sErr.size() - tBlank.sErr.size(), std::string::npos, tBlank.sErr) == 0;
        EXPECT_TRUE(bTail && std::regex_match(tRun.sErr.substr(0, tRun.sErr.size() - tBlank.sErr.size()),
                                              std::regex(sError)))
            << tRun.sErr;
        EXPECT_EQ(tRun.sOut, tBlank.sOut);
        EXPECT_LE(tRun.lMaxRssKb, tBlank.lMaxRssKb + kExtraMemoryKb)
            << "peak memory " << tRun.lMaxRssKb << " kB, without the file " << tBlank.lMaxRssKb << " kB";
        EXPECT_EQ(outputs(*ptDir), outputs(*ptBlank));
        dLongest = std::max(dLongest, tRun.dSeconds);
        lMostKb = std::max(lMostKb, tRun.lMaxRssKb);
    }
    char szFigure[160];
    snprintf(szFigure, sizeof(szFigure), "hostile file %s: %zu inputs, the longest run %.2f s, at most %ld MB",
             shapeName(GetParam()), inputs().size(), dLongest, lMostKb / 1024);
    hostile::reportFigure(szFigure);
}

INSTANTIATE_TEST_SUITE_P(Shapes, HostileFiles, ::testing::Values(kGarbage, kHugeText, kHugeToken, kDeep, kLaughs),
                         [](const auto &tInfo) { return std::string(shapeName(tInfo.param)); });

}  // namespace
