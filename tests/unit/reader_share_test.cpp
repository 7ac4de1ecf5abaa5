// A reader whose list has spent its memory share stops its file as the
// parser stops at its own bound: "out of memory at line N" on standard
// error, the result -1, and every record read before that line kept whole.
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "readers/event_reader.h"
#include "readers/profile_reader.h"
#include "readers/recording_reader.h"
#include "readers/server_reader.h"
#include "support/storeread.h"
#include "support/tempcwd.h"

namespace {

struct Case {
    const char *pszWhat;
    const TXmlSchema *(*pfnSchema)(void);
    const char *pszList;
    // Item i, on a line of its own; the dump shows its record as the record's first line.
    std::string (*pfnItem)(int i);
    std::string (*pfnRecord)(int i);
};

std::string numberedItem(const std::string &sContent, int i)
{
    return "<i" + std::to_string(i) + ">" + sContent + "</i" + std::to_string(i) + ">";
}

const Case katCases[] = {
    {"events, with texts of their own", eventSchemaRoot, "event",
     [](int i) { return numberedItem("<name>e</name><action><cf><folder>" + std::string(200, 'f') + "</folder></cf></action>", i); },
     [](int i) { return "event id=" + std::to_string(i) + " name=\"e\""; }},
    {"recordings", recordingSchemaRoot, "recording",
     [](int i) { return numberedItem("<name>r</name>", i); },
     [](int i) { return "recording id=" + std::to_string(i) + " name=\"r\""; }},
    {"servers, the same number each", serverSchemaRoot, "server",
     [](int) { return numberedItem("<name>s</name>", 3); },
     [](int) { return std::string("server id=3 name=\"s\""); }},
    {"profiles", profileSchemaRoot, "profiles",
     [](int i) { return "<profile><name>p" + std::to_string(i) + "</name></profile>"; },
     [](int i) { return "profile name=\"p" + std::to_string(i) + "\""; }},
};

// The first line of each record in a dump: a line that is not indented.
std::vector<std::string> recordLines(const std::string &sDump)
{
    std::vector<std::string> as;
    std::istringstream tIn(sDump);
    for (std::string sLine; std::getline(tIn, sLine);)
        if (!sLine.empty() && sLine[0] != ' ')
            as.push_back(sLine);
    return as;
}

TEST(ReaderShare, StopsTheFileAndKeepsWhatWasRead)
{
    // Far more items than any share holds: 200,000 records of at least 100 bytes.
    constexpr int kItems = 200000;
    for (const Case &tCase : katCases) {
        SCOPED_TRACE(tCase.pszWhat);
        std::string sDoc = std::string("<root><") + tCase.pszList + ">\n";
        for (int i = 0; i < kItems; i++)
            sDoc += tCase.pfnItem(i) + "\n";
        sDoc += std::string("</") + tCase.pszList + "></root>\n";

        // From a file, in blocks: the parser would not take the whole document in one piece.
        testsupport::TempCwd tCwd;
        tCwd.write("list.xml", sDoc);
        testing::internal::CaptureStderr();
        testsupport::StoreRead tRead = testsupport::readFileIntoFreshStore(tCwd.abs("list.xml").c_str(), tCase.pfnSchema());
        std::string sErr = testing::internal::GetCapturedStderr();
        EXPECT_EQ(tRead.iResult, -1);
        std::smatch tMatch;
        ASSERT_TRUE(std::regex_match(sErr, tMatch, std::regex("out of memory at line ([0-9]+)\n"))) << sErr;
        // Item i stands on line i + 2: the items before the line are the records.
        int iStopItem = std::stoi(tMatch[1]) - 2;
        ASSERT_GT(iStopItem, 1000);
        ASSERT_LT(iStopItem, kItems);
        std::vector<std::string> asRecords = recordLines(tRead.sDump);
        ASSERT_EQ(asRecords.size(), (size_t)iStopItem);
        EXPECT_EQ(asRecords.front(), tCase.pfnRecord(0));
        EXPECT_EQ(asRecords.back(), tCase.pfnRecord(iStopItem - 1));
    }
}

}  // namespace
