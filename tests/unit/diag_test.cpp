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

TEST(DiagBounds, FiveOfAKindInAFileAndTwoHundredInARun)
{
    REQUIRE_FRESH_PROCESS();
    const char *pszFile = "/etc/a.xml";
    const char *pszOther = "/etc/b.xml";
    EXPECT_EQ(takeAll(pszFile, g_aachKinds[0], 10), kKindLines);
    // The same text about another file is another kind.
    EXPECT_EQ(takeAll(pszOther, g_aachKinds[0], 10), kKindLines);
    int iTaken = 0;
    for (int i = 1; i < 50; i++)
        iTaken += takeAll(pszFile, g_aachKinds[i], 6);
    EXPECT_EQ(iTaken, kRunLines - 2 * kKindLines);
    // Past the run's bound even a new kind is only counted.
    EXPECT_EQ(diagTake(pszOther, g_aachKinds[60]), 0);
    EXPECT_EQ(diagCount(), 20 + 49 * 6 + 1);
    diagSetVerbose(1);
    testing::internal::CaptureStderr();
    diagFinish();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "planforge: ... and " + std::to_string(diagCount() - kRunLines) + " more found\n");
    diagSetVerbose(0);
}

// The table keeps 64 kinds; the kinds past it count as one.
TEST(DiagBounds, KindsPastTheTableShareOneBound)
{
    REQUIRE_FRESH_PROCESS();
    const char *pszFile = "/etc/a.xml";
    EXPECT_EQ(takeAll(pszFile, g_aachKinds[0], 1), 1);
    int iTaken = 0;
    for (int i = 1; i < 64; i++)
        iTaken += takeAll(pszFile, g_aachKinds[i], 1);
    EXPECT_EQ(iTaken, 63);
    iTaken = 0;
    for (int i = 64; i < 74; i++)
        iTaken += takeAll(pszFile, g_aachKinds[i], 1);
    EXPECT_EQ(iTaken, kKindLines);
    EXPECT_EQ(diagCount(), 74);
    // A kind in the table still has its own five.
    EXPECT_EQ(takeAll(pszFile, g_aachKinds[3], 10), kKindLines - 1);
}

// Nothing left out: no line at the end.
TEST(DiagBounds, NothingLeftOutTellsNothing)
{
    REQUIRE_FRESH_PROCESS();
    EXPECT_EQ(takeAll("/etc/a.xml", g_aachKinds[0], 5), 5);
    diagSetVerbose(1);
    testing::internal::CaptureStderr();
    diagFinish();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    diagSetVerbose(0);
}

}  // namespace
