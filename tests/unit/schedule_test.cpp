/*
 * Checks how a recording's time window becomes a schedule element, from the clock values and the
 * weekday mask to the finished text. The window tests go through schedule(), which runs
 * writeSchedule() on an output file and returns what was written, so they compare whole strings.
 * The id comes from a counter that the caller owns and the writer advances, so calls sharing one
 * counter get consecutive ids.
 */
#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

#include "base/timeofday.h"
#include "support/written.h"
#include "writers/schedule.h"

namespace {

// Takes the numbers without a range check, so that the tables can hold times such as 24:30 or
// -1:00.
TTimeOfDay tod(int h, int m, int s = 0)
{
    return TTimeOfDay{h, m, s};
}

// With no counter given, a local one starting at 0 is used, which is why the window table can
// expect id 0 in each case. A result other than 0 from the writer fails the calling test.
std::string schedule(int iMask, TTimeOfDay tBegin, TTimeOfDay tEnd, int *piCounter = nullptr)
{
    int iCounter = 0;
    if (piCounter == nullptr)
        piCounter = &iCounter;
    return testsupport::written(
        [&](TOutFile *pf) { EXPECT_EQ(writeSchedule(pf, iMask, &tBegin, &tEnd, piCounter), 0); });
}

// 24:00 becomes 23:59:59 with result 1, whatever its seconds; 24:30 stays as it is with result 0.
TEST(NormalizeTime24, OnlyExactly24Hundred)
{
    struct {
        TTimeOfDay tIn;
        int iResult;
        TTimeOfDay tOut;
    } atCases[] = {
        {tod(24, 0), 1, tod(23, 59, 59)},
        {tod(24, 30), 0, tod(24, 30)},
        {tod(24, 0, 5), 1, tod(23, 59, 59)},  // seconds are not examined
        {tod(0, 0), 0, tod(0, 0)},
        {tod(23, 59), 0, tod(23, 59)},
    };
    for (auto &c : atCases) {
        TTimeOfDay t = c.tIn;
        EXPECT_EQ(normalizeTime24(&t), c.iResult);
        EXPECT_EQ(t.iHour, c.tOut.iHour);
        EXPECT_EQ(t.iMin, c.tOut.iMin);
        EXPECT_EQ(t.iSec, c.tOut.iSec);
    }
}

// The bits run against the day numbers: 64 is day 0 and 1 is day 6. So 42 = 32 + 8 + 2 gives days
// 1, 3 and 5. Bits above 64 are ignored, which makes 128 an empty list and 255 the same as 127.
TEST(WeekdayList, Masks)
{
    struct {
        int iMask;
        const char *pszList;
    } atCases[] = {
        {127, "0,1,2,3,4,5,6"}, {3, "5,6"}, {0, ""}, {128, ""}, {255, "0,1,2,3,4,5,6"},
        {64, "0"}, {1, "6"}, {42, "1,3,5"},
    };
    for (auto &c : atCases) {
        // The longest list, seven digits and six commas, takes 14 bytes with its closing null.
        char sz[16];
        weekdayList(c.iMask, sz);
        EXPECT_STREQ(sz, c.pszList) << c.iMask;
    }
}

// A window whose begin is later than its end is split at midnight, and its second part moves to
// the following days: mask 65 is days 0 and 6, so the part after midnight falls on 1 and, past the
// end of the week, 0. A part whose begin equals its end is written as a single time, as in 22:00
// to 00:00, where the second part is just 00:00:00. An empty mask still writes its durations, and
// 24:30 is written as given.
TEST(WriteSchedule, Windows)
{
    struct {
        int iMask;
        TTimeOfDay tBegin, tEnd;
        const char *pszBody;  // between <schedule id="0"><duration> and </duration></schedule>
    } atCases[] = {
        {127, tod(8, 0), tod(18, 0), "<weekday>0,1,2,3,4,5,6</weekday><time>08:00:00-18:00:00</time>"},
        {0, tod(8, 0), tod(18, 0), "<weekday></weekday><time>08:00:00-18:00:00</time>"},
        {0, tod(22, 0), tod(6, 0),
         "<weekday></weekday><time>22:00:00-23:59:59</time></duration><duration><weekday></weekday>"
         "<time>00:00:00-06:00:00</time>"},
        {127, tod(0, 0), tod(0, 0), "<weekday>0,1,2,3,4,5,6</weekday><time>00:00:00</time>"},
        {127, tod(7, 15), tod(7, 15), "<weekday>0,1,2,3,4,5,6</weekday><time>07:15:00</time>"},
        {127, tod(0, 0), tod(23, 59, 59), "<weekday>0,1,2,3,4,5,6</weekday><time>00:00:00-23:59:59</time>"},
        {127, tod(22, 0), tod(0, 0),
         "<weekday>0,1,2,3,4,5,6</weekday><time>22:00:00-23:59:59</time></duration><duration>"
         "<weekday>0,1,2,3,4,5,6</weekday><time>00:00:00</time>"},
        {127, tod(23, 59, 59), tod(6, 0),
         "<weekday>0,1,2,3,4,5,6</weekday><time>23:59:59</time></duration><duration>"
         "<weekday>0,1,2,3,4,5,6</weekday><time>00:00:00-06:00:00</time>"},
        {65, tod(22, 0), tod(6, 0),
         "<weekday>0,6</weekday><time>22:00:00-23:59:59</time></duration><duration>"
         "<weekday>0,1</weekday><time>00:00:00-06:00:00</time>"},
        {42, tod(22, 0), tod(6, 0),
         "<weekday>1,3,5</weekday><time>22:00:00-23:59:59</time></duration><duration>"
         "<weekday>2,4,6</weekday><time>00:00:00-06:00:00</time>"},
        {1, tod(22, 0), tod(6, 0),
         "<weekday>6</weekday><time>22:00:00-23:59:59</time></duration><duration>"
         "<weekday>0</weekday><time>00:00:00-06:00:00</time>"},
        {127, tod(24, 30), tod(6, 0),
         "<weekday>0,1,2,3,4,5,6</weekday><time>24:30:00-23:59:59</time></duration><duration>"
         "<weekday>0,1,2,3,4,5,6</weekday><time>00:00:00-06:00:00</time>"},
        // A negative total compares as later than every non-negative one.
        {127, tod(-1, 0), tod(6, 0),
         "<weekday>0,1,2,3,4,5,6</weekday><time>-1:00:00-23:59:59</time></duration><duration>"
         "<weekday>0,1,2,3,4,5,6</weekday><time>00:00:00-06:00:00</time>"},
        {127, tod(100, 5), tod(123, 0), "<weekday>0,1,2,3,4,5,6</weekday><time>100:05:00-123:00:00</time>"},
    };
    for (auto &c : atCases) {
        std::string sWant = std::string("<schedule id=\"0\"><duration>") + c.pszBody +
                            "</duration></schedule>\n";
        EXPECT_EQ(schedule(c.iMask, c.tBegin, c.tEnd), sWant);
    }
}

// Both halves of the split window share id 4, so the counter moves by one and not by two. Days 5
// and 6 become 6 and 0, listed in rising order as 0,6.
TEST(WriteSchedule, WorkedExampleAdvancesCounter)
{
    int iCounter = 4;
    EXPECT_EQ(schedule(3, tod(22, 0), tod(6, 30), &iCounter),
              "<schedule id=\"4\"><duration><weekday>5,6</weekday><time>22:00:00-23:59:59</time>"
              "</duration><duration><weekday>0,6</weekday><time>00:00:00-06:30:00</time></duration>"
              "</schedule>\n");
    EXPECT_EQ(iCounter, 5);
}

TEST(WriteSchedule, CounterRunsOneEachCall)
{
    // One counter serves a plain, a split and a single-time window. The 16 characters compared
    // reach just past the closing quote of a one-digit id.
    int iCounter = 0;
    EXPECT_EQ(schedule(127, tod(1, 0), tod(2, 0), &iCounter).substr(0, 16), "<schedule id=\"0\"");
    EXPECT_EQ(schedule(127, tod(5, 0), tod(2, 0), &iCounter).substr(0, 16), "<schedule id=\"1\"");
    EXPECT_EQ(schedule(127, tod(2, 0), tod(2, 0), &iCounter).substr(0, 16), "<schedule id=\"2\"");
    EXPECT_EQ(iCounter, 3);
}

TEST(WriteSchedule, HugeNumbersDoNotOverflow)
{
    // Saturated readings wrap in 32-bit arithmetic, with no undefined behaviour.
    std::string s = schedule(127, tod(2147483647, 2147483647, 0), tod(0, 0));
    // The begin must appear with the numbers it was given, not with values changed by the wrapped
    // total.
    EXPECT_NE(s.find("2147483647:2147483647:00"), std::string::npos);
}

}  // namespace
