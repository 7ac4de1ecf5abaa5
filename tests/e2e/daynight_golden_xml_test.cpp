// Every day/night task among the expected golden outputs parses as a task
// file: one all-week schedule 0, the day event on it, the night event off it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/sandbox.h"
#include "support/xmlcheck.h"

namespace {

using testsupport::XmlNode;

// A missing child gives the marker "(absent)" instead of "", so a failed comparison tells a
// missing element from an empty one: a duration without a weekday shows "(absent)" against
// "0,1,2,3,4,5,6".
std::string childText(const XmlNode &tNode, const std::string &sName)
{
    const XmlNode *pt = testsupport::childNamed(tNode, sName);
    return pt != nullptr ? pt->sText : "(absent)";
}

TEST(DayNightGolden, TasksAreWellFormedTaskFiles)
{
    const std::string sRoot = std::string(sandbox::kSourceDir) + "/tests/golden/";
    const char *apszCases[] = {
        "daynight-day-window", "daynight-end-2400", "daynight-begin-2400",
        "daynight-begin-2430", "daynight-begin-lone-hour", "daynight-over-midnight",
        "daynight-output-absolute", "daynight-output-relative",
    };
    for (const char *pszCase : apszCases) {
        auto mOut = sandbox::listTree(sRoot + pszCase + "/out");
        // Makes begin() valid on the next line. A case with no output file, or with two, ends the
        // whole test, so the cases after it are not looked at.
        ASSERT_EQ(mOut.size(), 1u) << pszCase;
        const std::string &sTask = mOut.begin()->second;
        EXPECT_EQ(testsupport::taskVocabularyErrors(sTask), "") << pszCase;
        // The tail is 12 characters, a newline and the 11 of the tag, so nothing may follow it,
        // not even a last newline. With fewer than 12 characters the subtraction would wrap and
        // substr would throw.
        EXPECT_EQ(sTask.substr(sTask.size() - 12), "\n</eventmgr>") << pszCase;

        testsupport::XmlDoc tDoc = testsupport::parseXml(sTask);
        ASSERT_TRUE(tDoc.bOk) << pszCase << ": " << tDoc.sError;
        EXPECT_EQ(childText(tDoc.tRoot, "maxprocess"), "2") << pszCase;
        std::vector<std::string> asKinds, asScheduleIds, asEventRefs;
        for (const XmlNode &t : tDoc.tRoot.atChildren) {
            asKinds.push_back(t.sName);
            if (t.sName == "schedule") {
                // count() comes first because at() throws on a missing key; a schedule without an
                // id is kept as "" and then fails the comparison with "0" below.
                asScheduleIds.push_back(t.mAttrs.count("id") ? t.mAttrs.at("id") : "");
                for (const XmlNode &tDuration : t.atChildren)
                    EXPECT_EQ(childText(tDuration, "weekday"), "0,1,2,3,4,5,6") << pszCase;
            }
            if (t.sName == "event")
                asEventRefs.push_back(childText(t, "scheduleno") + " " + childText(t, "process"));
        }
        EXPECT_EQ(asKinds, (std::vector<std::string>{"maxprocess", "schedule", "event", "event"}))
            << pszCase;
        EXPECT_EQ(asScheduleIds, std::vector<std::string>{"0"}) << pszCase;
        EXPECT_EQ(testsupport::taskEventIds(sTask), (std::vector<std::string>{"0", "1"})) << pszCase;
        EXPECT_EQ(asEventRefs, (std::vector<std::string>{"0 /usr/sbin/duskgate -d",
                                                         "!0 /usr/sbin/duskgate -e"}))
            << pszCase;
    }
}

}  // namespace
