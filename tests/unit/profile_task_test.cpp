/*
 * Fills a store with profiles, has writeProfileTask write it as an XML task file and checks the
 * text, event ids, conditions and process lines of that file. Tests describe profiles as P values
 * and pass them to writeTask, which builds a new store for each call and returns the file's
 * content. All these writes go to the same path in one directory shared by the suite, so each call
 * removes the file of the call before.
 */
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "findings/findings.h"
#include "store/store.h"
#include "support/tempcwd.h"
#include "support/written.h"
#include "support/xmlcheck.h"
#include "writers/profile_task.h"

namespace {

using testsupport::TempCwd;

struct P {
    std::string sName;
    int bEnable;
    std::string sPolicy;
    // The times may be left out of an initializer and are then midnight. The members are filled by
    // position, so their order matters to every list below.
    TTimeOfDay tBegin{0, 0, 0};
    TTimeOfDay tEnd{0, 0, 0};
};

// One working directory for all writes of the suite, removed after it.
TempCwd *ptSharedDir = nullptr;

// Valid only while the suite runs, between SetUpTestSuite and TearDownTestSuite.
TempCwd &sharedDir()
{
    return *ptSharedDir;
}

struct ProfileTask : ::testing::Test {
    static void SetUpTestSuite()
    {
        ptSharedDir = new TempCwd;
        // The writer does not create this directory: without it the write fails, as
        // FileThatCannotBeCreated shows.
        ptSharedDir->mkdirs("task");
    }
    static void TearDownTestSuite()
    {
        delete ptSharedDir;
        ptSharedDir = nullptr;
    }
};

// Writes the profiles as a task file; returns its content.
std::string writeTask(const std::vector<P> &atProfiles, int *piResult = nullptr)
{
    TempCwd &tDir = sharedDir();
    // Without this, a write that fails would return the content of an earlier call instead of
    // "(none)". The first call finds no file, which does no harm.
    unlink(tDir.abs("task/t.xml").c_str());
    TConfigStore *ptStore = nullptr;
    EXPECT_EQ(createConfigStore(&ptStore), 0);
    for (const P &p : atProfiles) {
        // Fields not set below stay zero. The record goes to the store and is not freed here.
        TProfile *pt = (TProfile *)calloc(1, sizeof(TProfile));
        snprintf(pt->szName, sizeof(pt->szName), "%s", p.sName.c_str());
        snprintf(pt->szPolicy, sizeof(pt->szPolicy), "%s", p.sPolicy.c_str());
        pt->bEnable = p.bEnable;
        pt->tBegin = p.tBegin;
        pt->tEnd = p.tEnd;
        storeAppendProfile(ptStore, pt);
    }
    findProfileJob(ptStore, "/task/t.xml");
    int iResult = writeProfileTask(testsupport::OutRun(), "/task/t.xml", ptStore);
    if (piResult)
        *piResult = iResult;
    destroyConfigStore(&ptStore);
    return tDir.exists("task/t.xml") ? tDir.read("task/t.xml") : "(none)";
}

// The search resumes one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
size_t countOf(const std::string &s, const std::string &sPart)
{
    size_t n = 0;
    for (size_t u = s.find(sPart); u != std::string::npos; u = s.find(sPart, u + 1))
        n++;
    return n;
}

const char kszDayMode[] = "<daymode condition=\"0\">";

// A profile that cannot stand on the profile program's command line is left
// out whole: the file is the same byte for byte as without it.
TEST_F(ProfileTask, UnsafeProfilesAreSkippedWithoutTakingIds)
{
    // Bad names appear on enabled and disabled profiles alike, as the name is examined either way.
    // The bad policies are all on enabled ones, since the policy of a disabled profile is not
    // examined.
    const P atSkipped[] = {
        {"a b", 1, "day"},          {"a;b", 0, ""},           {"-h", 0, ""},
        {"", 1, "day"},             {"x$(reboot)", 1, "day"}, {"q\"<", 0, ""},
        {"ok", 1, "-h"},            {"ok", 1, "day;reboot"},  {"ok", 1, "night time"},
        {"ok", 1, "a&b"},           {"ok", 1, "sched\nule"},  {"n\xc3\xa4me", 1, "day"},
    };
    const std::vector<P> atBase = {{"first", 0, ""}, {"sched", 1, "schedule", {8, 0, 0}, {9, 0, 0}},
                                   {"last", 1, "day"}};
    const std::string sBase = writeTask(atBase);
    ASSERT_EQ(testsupport::taskVocabularyErrors(sBase), "");
    for (const P &tBad : atSkipped) {
        // The upper bound is included, so the profile is also tried after the last one: four
        // places for a base of three.
        for (size_t uAt = 0; uAt <= atBase.size(); uAt++) {
            std::vector<P> at = atBase;
            at.insert(at.begin() + (long)uAt, tBad);
            // Equality covers the ids as well: a skipped profile at place 0 that took an id would
            // move "first" from 0 to 1.
            EXPECT_EQ(writeTask(at), sBase) << "name [" << tBad.sName << "] policy [" << tBad.sPolicy
                                            << "] at " << uAt;
        }
        // Alone it does not bring in the day mode block either.
        EXPECT_EQ(countOf(writeTask({tBad}), kszDayMode), 0u) << tBad.sName;
    }
}

TEST_F(ProfileTask, PolicyOfADisabledProfileIsNotExamined)
{
    std::string s = writeTask({{"off", 0, "a b;c"}});
    // The word disable stands in place of the policy, and the "<" proves that the process text
    // ends there.
    EXPECT_NE(s.find("/usr/bin/vexa_profile off 0 disable 0<"), std::string::npos) << s;
    EXPECT_EQ(testsupport::taskEventIds(s), std::vector<std::string>{"0"});
}

TEST_F(ProfileTask, DayModeBlockOnceBeforeTheFirstEnabledProfile)
{
    for (const char *pszPolicy : {"schedule", "day", "night", ""}) {
        std::string s = writeTask({{"off", 0, ""}, {"one", 1, pszPolicy}, {"two", 1, "day"}});
        EXPECT_EQ(testsupport::taskVocabularyErrors(s), "") << pszPolicy;
        EXPECT_EQ(countOf(s, kszDayMode), 1u) << pszPolicy;
        size_t uBlock = s.find(kszDayMode);
        // Its own line, after the disable event and before the first enabled profile.
        EXPECT_EQ(s[uBlock - 1], '\n');
        EXPECT_LT(s.find("vexa_profile off "), uBlock);
        EXPECT_GT(s.find("vexa_profile one "), uBlock);
        size_t uEnd = s.find('\n', uBlock);
        // The added 1 counts the newline: 254 characters and the line end make 255.
        EXPECT_EQ(uEnd - uBlock + 1, 255u) << "the block is one line of 255 characters";
    }
}

TEST_F(ProfileTask, EventIdsRunOnOverAllProfiles)
{
    std::string s = writeTask({{"d", 0, ""}, {"s", 1, "schedule"}, {"n", 1, "night"}, {"d2", 0, ""},
                               {"day", 1, "day"}, {"s2", 1, "schedule"}});
    std::vector<std::string> as = testsupport::taskEventIds(s);
    // One event for a disabled profile, two for schedule and four for any other policy here, in
    // the order of the list: 14 events with ids 0 to 13.
    ASSERT_EQ(as.size(), 1u + 2 + 4 + 1 + 4 + 2);
    for (size_t u = 0; u < as.size(); u++)
        EXPECT_EQ(as[u], std::to_string(u));
}

// The policy is compared exactly: only "schedule" and "day" have cases of
// their own, and the word itself goes into every process line.
TEST_F(ProfileTask, PolicyCases)
{
    struct {
        const char *pszPolicy;
        const char *pszOnLevel, *pszOffLevel, *pszOnEdge, *pszOffEdge;
    } atCases[] = {
        {"day", "c0", "c1", "c2", "c3"},   {"night", "c1", "c0", "c3", "c2"},
        {"Day", "c1", "c0", "c3", "c2"},   {"", "c1", "c0", "c3", "c2"},
        {"day.", "c1", "c0", "c3", "c2"},  {"Schedule", "c1", "c0", "c3", "c2"},
    };
    // Comparing whole lists also proves that each profile gives exactly four events' worth of
    // conditions and processes. "Schedule" with a capital gets four, not the two of "schedule".
    for (const auto &c : atCases) {
        std::string s = writeTask({{"p", 1, c.pszPolicy}});
        testsupport::XmlDoc tDoc = testsupport::parseXml(s);
        ASSERT_TRUE(tDoc.bOk) << tDoc.sError;
        std::vector<std::string> asConditions, asProcesses;
        for (const auto &tNode : tDoc.tRoot.atChildren) {
            if (tNode.sName != "event")
                continue;
            for (const auto &tChild : tNode.atChildren) {
                if (tChild.sName == "condition")
                    asConditions.push_back(tChild.sText);
                if (tChild.sName == "process")
                    asProcesses.push_back(tChild.sText);
            }
        }
        std::vector<std::string> asWant = {c.pszOnLevel, c.pszOffLevel, c.pszOnEdge, c.pszOffEdge};
        EXPECT_EQ(asConditions, asWant) << c.pszPolicy;
        // An empty policy leaves two spaces between the 0 and the last number.
        std::string sWord = std::string("/usr/bin/vexa_profile p 0 ") + c.pszPolicy + " ";
        std::vector<std::string> asProcWant = {sWord + "1", sWord + "0", sWord + "1", sWord + "0"};
        EXPECT_EQ(asProcesses, asProcWant) << c.pszPolicy;
    }
}

TEST_F(ProfileTask, FileThatCannotBeCreated)
{
    // Takes the place of the shared directory for this write; there the task directory exists and
    // the file could be created.
    TempCwd tDir;  // no task directory in it
    TConfigStore *ptStore = nullptr;
    ASSERT_EQ(createConfigStore(&ptStore), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(writeProfileTask(testsupport::OutRun(), "/task/t.xml", ptStore), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "can't open /task/t.xml\n");
    EXPECT_FALSE(tDir.exists("task"));
    destroyConfigStore(&ptStore);
}

TEST_F(ProfileTask, WrittenFileReturnsZero)
{
    // Starts at -1 so that the 0 must come from the writer. An empty list still gives a valid
    // file, with no events.
    int iResult = -1;
    std::string s = writeTask({}, &iResult);
    EXPECT_EQ(iResult, 0);
    EXPECT_EQ(testsupport::taskVocabularyErrors(s), "");
    EXPECT_TRUE(testsupport::taskEventIds(s).empty());
}

}  // namespace
