// The memory of a run is bounded whatever its inputs: every input file at
// once holds one hostile shape (many small items of one number or of many,
// huge texts, deep nesting), and a run of every job stays within a fixed
// peak, each reader that runs out of its share stopping its own file with
// "out of memory at line N" while the other jobs go on. A configuration of
// 5,000 records in each list is still read whole in one run of every job.
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/hostile.h"
#include "support/sandbox.h"
#include "support/xmlcheck.h"

namespace {

using testsupport::XmlNode;

#if defined(PLANFORGE_CROSS)
constexpr long kExtraMemoryKb = 64 << 10;  // the emulator's own memory counts
constexpr double kTimeLimit = 600;
#elif defined(PLANFORGE_SANITIZED)
constexpr long kExtraMemoryKb = 192 << 10;  // shadow memory, red zones, the quarantine
constexpr double kTimeLimit = 300;
#else
constexpr long kExtraMemoryKb = 0;
constexpr double kTimeLimit = 120;
#endif
// The goal is 64 MiB; the ceiling leaves room for the C library's own ways.
constexpr long kCeilingKb = (96 << 10) + kExtraMemoryKb;

const char kszProfile[] = "profile.xml";
const char kszDuskFile[] = "etc/conf.d/config_duskset.xml";
const std::vector<std::string> kasEveryJob = {"-e", "-r", "-s", "-d", "-p", kszProfile, "-o", "/out.xml"};

struct Input {
    const char *pszPath;  // relative to the device root
    const char *pszList;  // the element that holds the items
    bool bNamedItems;     // items are "profile" elements, not "iN"
};

const Input katInputs[] = {
    {"etc/conf.d/event/event.xml", "event", false},
    {"etc/conf.d/event/media.xml", "media", false},
    {"etc/conf.d/event/recording.xml", "recording", false},
    {"etc/conf.d/event/server.xml", "server", false},
    {kszProfile, "profiles", true},
    {kszDuskFile, "dusksetting", false},
};

enum Shape { kOneNumber, kManyNumbers, kHugeTexts, kDeep };

struct ShapeCase {
    Shape eShape;
    const char *pszWhat;
    int iLeastStops;  // the files whose reader runs out of memory
    int iMostStops;
};

// One number: only the server and profile lists keep every item. Many
// numbers: every list of records; the media file too when the parser keeps
// each new element name (libexpat does) up to its own bound. Huge texts:
// only events own their texts. Deep nesting: the parser's own bound, in
// each of the five files it reads.
const ShapeCase katShapes[] = {
    {kOneNumber, "one number", 2, 2},
    {kManyNumbers, "many numbers", 4, 5},
    {kHugeTexts, "huge texts", 1, 1},
    {kDeep, "deep nesting", 5, 5},
};

constexpr int kItems = 200000;
constexpr int kDepth = 300000;
// Longer than the longest text piece a handler receives.
const std::string ksHugeText(9 << 10, 't');

std::string itemName(const Input &tInput, int i)
{
    return tInput.bNamedItems ? "profile" : "i" + std::to_string(i);
}

// An event whose every text field owns a copy of a huge text.
std::string hugeEvent()
{
    std::string s = "<enable>0</enable><trigger>motion</trigger><mdwin>1</mdwin><action><cf><folder>" +
                    ksHugeText + "</folder></cf>";
    for (const char *pszAction : {"goto", "speaker", "notify", "ptz", "output"}) {
        s += std::string("<") + pszAction + "><value>" + ksHugeText + "</value><sync>" + ksHugeText + "</sync>";
        for (int k = 0; k < 5; k++)
            s += "<i" + std::to_string(k) + "><value>" + ksHugeText + "</value></i" + std::to_string(k) + ">";
        s += std::string("</") + pszAction + ">";
    }
    return s + "</action>";
}

std::string hugeFields()
{
    std::string s;
    for (const char *pszLeaf : {"name", "priority", "cffolder", "type"})
        s += std::string("<") + pszLeaf + ">" + ksHugeText + "</" + pszLeaf + ">";
    return s + "<ns><location>//" + ksHugeText + "</location><username>" + ksHugeText + "</username></ns>";
}

void layShape(const sandbox::Dir &tDir, const Input &tInput, Shape eShape)
{
    std::string sList = tInput.pszList;
    std::string s = "<root><" + sList + ">";
    switch (eShape) {
    case kOneNumber:
        for (int i = 0; i < kItems; i++)
            s += "<" + itemName(tInput, 0) + "/>";
        break;
    case kManyNumbers:
        for (int i = 0; i < kItems; i++)
            s += "<" + itemName(tInput, i) + "/>";
        break;
    case kHugeTexts: {
        bool bEvent = sList == "event";
        std::string sContent = bEvent ? hugeEvent() : hugeFields();
        // Events: more than their share; others: far more text than a record holds.
        for (int i = 0; i < (bEvent ? 80 : 200); i++)
            s += "<" + itemName(tInput, i) + ">" + sContent + "</" + itemName(tInput, i) + ">\n";
        break;
    }
    case kDeep: {
        std::string sOpen = "<" + itemName(tInput, 0) + ">";
        std::string sClose = "</" + itemName(tInput, 0) + ">";
        for (int i = 0; i < kDepth; i++)
            s += sOpen;
        for (int i = 0; i < kDepth; i++)
            s += sClose;
        break;
    }
    }
    tDir.write(tInput.pszPath, s + "</" + sList + "></root>\n");
}

std::unique_ptr<sandbox::Dir> emptyDevice()
{
    auto ptDir = std::make_unique<sandbox::Dir>();
    ptDir->mkdirs("etc/conf.d/event/task");
    ptDir->mkdirs("tmp");
    return ptDir;
}

// Standard error without the lines of readers that ran out of memory, and their count.
std::string withoutMemoryStops(const std::string &sErr, int *piStops)
{
    static const std::regex kreStop("out of memory at line [0-9]+");
    std::istringstream tIn(sErr);
    std::string sLine, sRest;
    *piStops = 0;
    while (std::getline(tIn, sLine)) {
        if (std::regex_match(sLine, kreStop))
            ++*piStops;
        else
            sRest += sLine + "\n";
    }
    return sRest;
}

long mib(long lKb)
{
    return lKb / 1024;
}

TEST(BoundedMemory, EveryInputHostileAtOnce)
{
    auto ptBlank = emptyDevice();
    for (const Input &tInput : katInputs)
        ptBlank->write(tInput.pszPath, "<root/>\n");
    hostile::Measured tBlank = hostile::runUnderTime(ptBlank->path(), kasEveryJob, kTimeLimit);
    ASSERT_EQ(tBlank.iStatus, 0) << tBlank.sErr;

    std::string sFigure = "bounded memory, every job with every input hostile: peak";
    long lMostKb = 0;
    for (const ShapeCase &tShape : katShapes) {
        SCOPED_TRACE(tShape.pszWhat);
        auto ptDir = emptyDevice();
        for (const Input &tInput : katInputs)
            layShape(*ptDir, tInput, tShape.eShape);
        hostile::Measured tRun = hostile::runUnderTime(ptDir->path(), kasEveryJob, kTimeLimit);
        ASSERT_FALSE(tRun.bTimedOut) << "still running after " << kTimeLimit << " s";
        EXPECT_EQ(tRun.iStatus, 0) << tRun.sErr;
        int iStops = 0;
        EXPECT_EQ(withoutMemoryStops(tRun.sErr, &iStops), tBlank.sErr);
        EXPECT_GE(iStops, tShape.iLeastStops) << tRun.sErr;
        EXPECT_LE(iStops, tShape.iMostStops) << tRun.sErr;
        // The jobs after a stopped reader still write their files.
        for (const char *pszFile : {"tmp/pre_media", "tmp/pre_recording", "tmp/pre_server", "out.xml"})
            EXPECT_TRUE(ptDir->exists(pszFile)) << pszFile;
        EXPECT_LE(tRun.lMaxRssKb, kCeilingKb) << "peak resident memory " << tRun.lMaxRssKb << " KiB";
        sFigure += std::string(" ") + tShape.pszWhat + " " + std::to_string(mib(tRun.lMaxRssKb)) + " MiB,";
        lMostKb = std::max(lMostKb, tRun.lMaxRssKb);
    }
    sFigure += " at most " + std::to_string(mib(lMostKb)) + " MiB (goal 64 MiB; without configuration " +
               std::to_string(mib(tBlank.lMaxRssKb)) + " MiB)";
    hostile::reportFigure(sFigure);
}

std::string leafText(const XmlNode &tNode, const std::string &sName)
{
    const XmlNode *ptLeaf = testsupport::childNamed(tNode, sName);
    return ptLeaf != nullptr ? ptLeaf->sText : "";
}

// The items of a list in an input file whose leaf sLeaf begins with sValue.
std::set<std::string> itemsWith(const sandbox::Dir &tDir, const char *pszFile, const char *pszList,
                                const std::string &sLeaf, const std::string &sValue)
{
    testsupport::XmlDoc tDoc = testsupport::parseXml(tDir.read(pszFile));
    EXPECT_TRUE(tDoc.bOk) << pszFile << ": " << tDoc.sError;
    std::set<std::string> as;
    if (const XmlNode *ptList = testsupport::childNamed(tDoc.tRoot, pszList))
        for (const XmlNode &tItem : ptList->atChildren)
            if (leafText(tItem, sLeaf).compare(0, sValue.size(), sValue) == 0)
                as.insert(tItem.sName);
    return as;
}

// The first group of each match of kreBefore in sText, after sPrefix.
std::set<std::string> wordsAfter(const std::string &sText, const std::regex &kreBefore, const std::string &sPrefix)
{
    std::set<std::string> as;
    for (std::sregex_iterator it(sText.begin(), sText.end(), kreBefore), itEnd; it != itEnd; ++it)
        as.insert(sPrefix + (*it)[1].str());
    return as;
}

TEST(BoundedMemory, FiveThousandRecordsOfEachListReadWhole)
{
    sandbox::Dir tDir;
    ASSERT_EQ(sandbox::generateTree(5000, tDir.path()), 0);
    // Without the IR filter file the day/night job writes nothing, so that
    // the -o file keeps the task of the profiles, written before it.
    ASSERT_EQ(unlink(tDir.abs(kszDuskFile).c_str()), 0);

    hostile::Measured tRun = hostile::runUnderTime(tDir.path(), kasEveryJob, kTimeLimit);
    ASSERT_FALSE(tRun.bTimedOut);
    ASSERT_EQ(tRun.iStatus, 0);
    EXPECT_EQ(tRun.sErr.find("out of memory"), std::string::npos) << tRun.sErr.substr(0, 2000);

    // Events: a trigger script for each enabled one.
    std::set<std::string> asScripts;
    for (const auto &[sPath, sContent] : tDir.files())
        if (sPath.compare(0, 17, "tmp/trigger_event") == 0)
            asScripts.insert("i" + sPath.substr(17));
    std::set<std::string> asEvents = itemsWith(tDir, "etc/conf.d/event/event.xml", "event", "enable", "1");
    EXPECT_GE(asEvents.size(), 4000u);
    EXPECT_EQ(asScripts, asEvents);

    // Recordings: a card link for each one with the card as destination.
    std::set<std::string> asRecordings = itemsWith(tDir, "etc/conf.d/event/recording.xml", "recording", "dest", "cf");
    EXPECT_GE(asRecordings.size(), 5000u);
    EXPECT_EQ(wordsAfter(tDir.read("tmp/pre_recording"), std::regex("ln -s \"[^\"]*\" /mnt/CF/link([0-9]+)\n"), "i"),
              asRecordings);

    // Servers: a map entry for each network share.
    std::set<std::string> asShares = itemsWith(tDir, "etc/conf.d/event/server.xml", "server", "type", "ns");
    EXPECT_GE(asShares.size(), 4000u);
    EXPECT_EQ(wordsAfter(tDir.read("tmp/pre_server"), std::regex("\necho '(i[0-9]+) -fstype=cifs"), ""), asShares);

    // Profiles: each one switched to by the profile task.
    testsupport::XmlDoc tProfiles = testsupport::parseXml(tDir.read(kszProfile));
    std::set<std::string> asProfiles;
    if (const XmlNode *ptList = testsupport::childNamed(tProfiles.tRoot, "profiles"))
        for (const XmlNode &tProfile : ptList->atChildren)
            asProfiles.insert(leafText(tProfile, "name"));
    EXPECT_GE(asProfiles.size(), 5000u);
    EXPECT_EQ(wordsAfter(tDir.read("out.xml"), std::regex("/usr/bin/vexa_profile ([^ ]+) "), ""), asProfiles);

    EXPECT_LE(tRun.lMaxRssKb, kCeilingKb);
    hostile::reportFigure("bounded memory, every job on 5,000 records in each list: peak " +
                          std::to_string(mib(tRun.lMaxRssKb)) + " MiB, every record read");
}

// The worst case of a boot run on a camera: every list filled to its share,
// the IR filter file nested as deep as the value library's parser goes, and
// the run repeated on the same configuration, so that every old file (the
// event task past 8 MiB among them) is compared with what is rendered.
// Every buffer, both parsers and the allocator's overhead stay within 64 MiB.
TEST(BoundedMemory, FullSharesDeepFilterFileAndAnUnchangedRerun)
{
    sandbox::Dir tDir;
    ASSERT_EQ(sandbox::generateTree(20000, tDir.path()), 0);
    // Names the task writes five times as long: the event task past 8 MiB.
    const char kszEvents[] = "etc/conf.d/event/event.xml";
    std::string sAmps;
    for (int i = 0; i < 200; i++)
        sAmps += "&amp;";
    tDir.write(kszEvents, std::regex_replace(tDir.read(kszEvents), std::regex("<name>[^<]*</name>"),
                                             "<name>" + sAmps + "</name>"));
    std::string sDusk = "<root><dusksetting>";
    for (int i = 0; i < kDepth; i++)
        sDusk += "<d>";
    for (int i = 0; i < kDepth; i++)
        sDusk += "</d>";
    tDir.write(kszDuskFile, sDusk + "</dusksetting></root>\n");
    const std::vector<std::string> kasBoot = {"-e", "-r", "-s", "-d"};
    hostile::Measured tFirst = hostile::runUnderTime(tDir.path(), kasBoot, kTimeLimit);
    ASSERT_FALSE(tFirst.bTimedOut);
    ASSERT_EQ(tFirst.iStatus, 0);
    // Each list was filled: its reader stopped at its share.
    int iStops = 0;
    withoutMemoryStops(tFirst.sErr, &iStops);
    EXPECT_EQ(iStops, 3) << tFirst.sErr.substr(0, 2000);
    EXPECT_GT(tDir.read("etc/conf.d/event/task/event_task.xml").size(), 8u << 20);
    hostile::Measured tAgain = hostile::runUnderTime(tDir.path(), kasBoot, kTimeLimit);
    ASSERT_FALSE(tAgain.bTimedOut);
    ASSERT_EQ(tAgain.iStatus, 0);
    long lPeakKb = std::max(tFirst.lMaxRssKb, tAgain.lMaxRssKb);
    EXPECT_LE(lPeakKb, (64 << 10) + kExtraMemoryKb) << "peak resident memory " << lPeakKb << " KiB";
#if !defined(PLANFORGE_CROSS) && !defined(PLANFORGE_SANITIZED)
    hostile::reportFigure("bounded memory, boot run with every list full, the filter file nested " +
                          std::to_string(kDepth) + " deep and an unchanged re-run: peak " +
                          std::to_string(mib(lPeakKb)) + " MiB (goal 64 MiB)");
#endif
}

}  // namespace
