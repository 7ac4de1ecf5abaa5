// The profile tasks of the golden cases, read back by a real XML parser:
// well-formed, only task vocabulary, event ids counting from 0, every
// schedule and condition an event names defined in the file.
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/sandbox.h"
#include "support/xmlcheck.h"

namespace {

using testsupport::XmlNode;

// One golden case and what its task file must hold. The counts are exact, so a golden file that
// gains or loses an event or a schedule needs its row changed too.
struct Case {
    const char *pszCase;
    const char *pszFile;  // below the case's out/
    size_t uEvents;
    size_t uSchedules;
};

const Case atCases[] = {
    {"profile-worked-example", "etc/conf.d/event/task/t.xml", 7, 1},
    {"profile-absolute-output", "x.xml", 7, 1},
    {"profile-unsafe-names", "etc/conf.d/event/task/t.xml", 7, 1},
    {"profile-empty-list", "etc/conf.d/event/task/t.xml", 0, 0},
    {"profile-missing-file", "etc/conf.d/event/task/t.xml", 0, 0},
    {"profile-only-disabled", "etc/conf.d/event/task/t.xml", 3, 0},
    {"profile-two-schedules", "etc/conf.d/event/task/t.xml", 4, 2},
    {"profile-night-policies", "etc/conf.d/event/task/t.xml", 12, 0},
    {"profile-nested-path", "etc/conf.d/event/task/t.xml", 5, 0},
    {"profile-parse-error", "etc/conf.d/event/task/t.xml", 5, 0},
};

// Splits at runs of whitespace and never yields an empty word, which is why an empty policy in a
// command line shortens the result instead of leaving a gap.
std::vector<std::string> words(const std::string &s)
{
    std::vector<std::string> as;
    std::istringstream tIn(s);
    for (std::string sWord; tIn >> sWord;)
        as.push_back(sWord);
    return as;
}

// Gives the text of the first child of that name, as a pointer into tNode that lasts only as long
// as the node. Null means no such child, which differs from a child with empty text.
const std::string *childText(const XmlNode &tNode, const std::string &sName)
{
    for (const XmlNode &tChild : tNode.atChildren)
        if (tChild.sName == sName)
            return &tChild.sText;
    return nullptr;
}

TEST(ProfileTaskFiles, ParseAndReferToWhatTheyDefine)
{
    for (const Case &c : atCases) {
        SCOPED_TRACE(c.pszCase);
        std::string sDoc = sandbox::readFile(std::string(sandbox::kSourceDir) + "/tests/golden/" +
                                             c.pszCase + "/out/" + c.pszFile);
        // A failed ASSERT leaves the whole test, so the cases after this one in the table are then
        // not checked.
        ASSERT_EQ(testsupport::taskVocabularyErrors(sDoc), "");
        std::vector<std::string> asIds = testsupport::taskEventIds(sDoc);
        ASSERT_EQ(asIds.size(), c.uEvents);
        for (size_t u = 0; u < asIds.size(); u++)
            EXPECT_EQ(asIds[u], std::to_string(u));

        testsupport::XmlDoc tDoc = testsupport::parseXml(sDoc);
        EXPECT_EQ(tDoc.tRoot.mAttrs["version"], "0102");
        std::set<std::string> sSchedules, sConditions;
        // Definitions are collected in a pass of their own, so an event may stand before the
        // schedule or condition it names.
        for (const XmlNode &tNode : tDoc.tRoot.atChildren) {
            if (tNode.sName == "schedule")
                sSchedules.insert(tNode.mAttrs.at("id"));
            // Events name a condition by its number with a c in front: condition 2 is stored as
            // c2.
            if (tNode.sName == "daymode")
                sConditions.insert("c" + tNode.mAttrs.at("condition"));
        }
        // The set drops repeated ids, so two schedules sharing one id would count as one and miss
        // the expected figure.
        EXPECT_EQ(sSchedules.size(), c.uSchedules);
        for (const XmlNode &tNode : tDoc.tRoot.atChildren) {
            if (tNode.sName != "event")
                continue;
            const std::string *psProcess = childText(tNode, "process");
            ASSERT_NE(psProcess, nullptr);
            std::vector<std::string> asArgs = words(*psProcess);
            // The profile program with a name, 0, a policy and a state; an
            // empty policy leaves one word fewer.
            ASSERT_GE(asArgs.size(), 4u) << *psProcess;
            EXPECT_EQ(asArgs[0], "/usr/bin/vexa_profile");
            EXPECT_EQ(asArgs[2], "0");
            EXPECT_TRUE(asArgs.back() == "0" || asArgs.back() == "1") << *psProcess;
            // A leading ! is cut off before the lookup, so !0 looks for schedule 0. Empty text is
            // looked up as it is and fails as undefined.
            if (const std::string *ps = childText(tNode, "scheduleno")) {
                EXPECT_EQ(sSchedules.count(ps->substr((*ps)[0] == '!' ? 1 : 0)), 1u) << *ps;
            }
            // The whole text must be one defined name; a compound expression such as (c0 and c2)
            // would not be found here.
            if (const std::string *ps = childText(tNode, "condition")) {
                EXPECT_EQ(sConditions.count(*ps), 1u) << *ps;
            }
        }
    }
}

}  // namespace
