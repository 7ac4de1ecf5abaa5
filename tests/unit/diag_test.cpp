// The bounds on a run's reports, on diagTake itself. Each test needs the
// reports of a process of its own, as ctest runs each test alone.
#include <gtest/gtest.h>

#include <string>

#include "base/diag.h"

namespace {

#define REQUIRE_FRESH_PROCESS()                                                             \
    if (diagCount() != 0)                                                                   \
    GTEST_SKIP() << "this process reported before: run the test alone (ctest does)"

// Kinds are told apart by the address of their format text.
char g_aachKinds[80][4];

int takeAll(const char *pszFile, const char *pszKind, int iTimes)
{
    int iTaken = 0;
    for (int i = 0; i < iTimes; i++)
        iTaken += diagTake(pszFile, pszKind);
    return iTaken;
}

// The lines diagFinish tells, as -v shows them.
std::string finishLines(void)
{
    diagSetVerbose(1);
    testing::internal::CaptureStderr();
    diagFinish();
    std::string s = testing::internal::GetCapturedStderr();
    diagSetVerbose(0);
    return s;
}

TEST(DiagBounds, FiveOfAKindInAFileAndTwoHundredInARun)
{
    REQUIRE_FRESH_PROCESS();
    const char *pszFile = "/etc/a.xml";
    const char *pszOther = "/etc/b.xml";
    EXPECT_EQ(takeAll(pszFile, g_aachKinds[0], 10), kKindLines);
    // The same text about another file is another kind.
    EXPECT_EQ(takeAll(pszOther, g_aachKinds[0], 7), kKindLines);
    int iTaken = 0;
    for (int i = 1; i < 50; i++)
        iTaken += takeAll(pszFile, g_aachKinds[i], 6);
    EXPECT_EQ(iTaken, kRunLines - 2 * kKindLines);
    // Past the run's bound even a new kind is only counted.
    EXPECT_EQ(diagTake(pszOther, g_aachKinds[60]), 0);
    EXPECT_EQ(diagCount(), 17 + 49 * 6 + 1);
    // The 38 kinds told five times each before the bound have one more each;
    // the 11 after it and the new kind were not told at all.
    std::string sWant = "planforge: ... and 5 more like this in /etc/a.xml\n"
                        "planforge: ... and 2 more like this in /etc/b.xml\n";
    for (int i = 1; i <= 38; i++)
        sWant += "planforge: ... and 1 more like this in /etc/a.xml\n";
    sWant += "planforge: ... and " + std::to_string(11 * 6 + 1) + " more found in this run\n";
    EXPECT_EQ(finishLines(), sWant);
}

// The table keeps 64 kinds; the kinds past it count as one, told at the end
// with what the run's bound leaves out.
TEST(DiagBounds, KindsPastTheTableShareOneBound)
{
    REQUIRE_FRESH_PROCESS();
    const char *pszFile = "/etc/a.xml";
    int iTaken = 0;
    for (int i = 0; i < 64; i++)
        iTaken += takeAll(pszFile, g_aachKinds[i], 1);
    EXPECT_EQ(iTaken, 64);
    iTaken = 0;
    for (int i = 64; i < 74; i++)
        iTaken += takeAll(pszFile, g_aachKinds[i], 1);
    EXPECT_EQ(iTaken, kKindLines);
    EXPECT_EQ(diagCount(), 74);
    // A kind in the table still has its own five.
    EXPECT_EQ(takeAll(pszFile, g_aachKinds[3], 10), kKindLines - 1);
    EXPECT_EQ(finishLines(), "planforge: ... and 6 more like this in /etc/a.xml\n"
                             "planforge: ... and 5 more found in this run\n");
}

// Nothing left out: no line at the end.
TEST(DiagBounds, NothingLeftOutTellsNothing)
{
    REQUIRE_FRESH_PROCESS();
    EXPECT_EQ(takeAll("/etc/a.xml", g_aachKinds[0], 5), 5);
    EXPECT_EQ(finishLines(), "");
}

}  // namespace
