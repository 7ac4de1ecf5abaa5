// The task file checker the writers' tests rely on must catch injected markup.
#include <gtest/gtest.h>

#include "support/xmlcheck.h"

namespace {

using testsupport::taskVocabularyErrors;

// An empty result means the text was accepted; anything else describes errors.
TEST(XmlCheck, AcceptsTaskVocabulary)
{
    EXPECT_EQ(taskVocabularyErrors("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><eventmgr version=\"0102\">"
                                   "<maxprocess>3</maxprocess>\n<motion condition=\"0\"><status id=\"0\">t"
                                   "</status></motion>\n<event id=\"1\"><description>a</description>"
                                   "<process>/tmp/x</process></event>\n</eventmgr>\n"),
              "");
    // Only the ids of event elements are returned, as text and in document order; the element x
    // between them adds nothing.
    EXPECT_EQ(testsupport::taskEventIds("<eventmgr><event id=\"1\"/><x condition=\"0\"/><event id=\"7\"/></eventmgr>"),
              (std::vector<std::string>{"1", "7"}));
}

// The samples fail in different ways: an unknown element inside an event, a missing end tag, an
// unknown element under the root, and a wrong root.
TEST(XmlCheck, RejectsInjectedOrBrokenMarkup)
{
    EXPECT_NE(taskVocabularyErrors("<eventmgr><event id=\"1\"><evil/></event></eventmgr>"), "");
    EXPECT_NE(taskVocabularyErrors("<eventmgr><event id=\"1\"></eventmgr>"), "");
    EXPECT_NE(taskVocabularyErrors("<eventmgr><foo/></eventmgr>"), "");
    EXPECT_NE(taskVocabularyErrors("<other/>"), "");
}

}  // namespace
