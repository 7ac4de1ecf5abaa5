#include <limits.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "base/textval.h"
#include "base/timeofday.h"
#include "store/store.h"

namespace {

int toInt(const std::string &s)
{
    return textToInt(s.data(), (int)s.size());
}

TEST(TextVal, LeadingIntegerLikeAtoiBoundedAndSaturating)
{
    struct {
        const char *psz;
        int iValue;
    } atCases[] = {
        {"127", 127}, {"  42x", 42}, {"\t\n-7", -7}, {"+5", 5}, {"abc", 0}, {"", 0}, {"-", 0},
        {"2147483647", INT_MAX}, {"2147483648", INT_MAX}, {"99999999999999999999", INT_MAX},
        {"-2147483648", INT_MIN}, {"-99999999999999999999", INT_MIN}, {"007", 7},
    };
    for (auto &c : atCases)
        EXPECT_EQ(toInt(c.psz), c.iValue) << c.psz;
    // Only the given length is read.
    EXPECT_EQ(textToInt("1234", 2), 12);
}

TEST(TextVal, Enable)
{
    EXPECT_EQ(textToEnable("1", 1), 1);
    EXPECT_EQ(textToEnable("10", 2), 1);
    EXPECT_EQ(textToEnable("0", 1), 0);
    EXPECT_EQ(textToEnable("true", 4), 0);
    EXPECT_EQ(textToEnable(" 1", 2), 0);
    EXPECT_EQ(textToEnable("1", 0), 0);
}

// A cut keeps whole UTF-8 sequences: it backs up to the start of the one
// it would split, by at most three bytes.
TEST(TextVal, CopyCutsAtCapKeepingWholeCharacters)
{
    struct {
        const char *pszText;
        const char *pszKept;  // in 8 bytes
        int bCut;
    } atCases[] = {
        {"abcdefghij", "abcdefg", 1},
        {"ab", "ab", 0},
        {"", "", 0},
        {"abcdefg", "abcdefg", 0},
        {"abcdef\xc3\xa9", "abcdef", 1},                  // é split after its first byte
        {"abcde\xc3\xa9x", "abcde\xc3\xa9", 1},            // é whole before the cut
        {"abcde\xe2\x82\xac", "abcde", 1},                // € split after two of its three
        {"abcd\xe2\x82\xacx", "abcd\xe2\x82\xac", 1},
        {"abcd\xf0\x9f\x93\xb7", "abcd", 1},              // a four-byte character split after three
        {"a\xf0\x9f\x93\xb7\xb7\xb7\xb7", "a\xf0\x9f\x93", 1},  // no sequence: backs up three at most
    };
    for (const auto &c : atCases) {
        SCOPED_TRACE(c.pszText);
        char sz[8];
        memset(sz, 'x', sizeof(sz));
        EXPECT_EQ(textCopy(sz, sizeof(sz), c.pszText, (int)strlen(c.pszText)), c.bCut);
        EXPECT_STREQ(sz, c.pszKept);
    }
}

TEST(TextVal, TimeOfDay)
{
    struct {
        const char *psz;
        TTimeOfDay tBefore;
        TTimeOfDay tAfter;
    } atCases[] = {
        {"24:00", {0, 0, 0}, {23, 59, 59}},
        {"24:30", {0, 0, 0}, {24, 30, 0}},
        {"7", {0, 0, 0}, {7, 0, 0}},
        {"7", {1, 45, 0}, {7, 45, 0}},  // a lone hour keeps the minute
        {"7:5", {0, 0, 0}, {7, 5, 0}},
        {"abc", {3, 4, 0}, {3, 4, 0}},
        {" 8: 30", {0, 0, 0}, {8, 30, 0}},
        {"8 :30", {0, 0, 0}, {8, 0, 0}},
        {"24", {0, 0, 0}, {23, 59, 59}},
        {"99999999999:1", {0, 0, 0}, {INT_MAX, 1, 0}},
    };
    for (auto &c : atCases) {
        TTimeOfDay t = c.tBefore;
        textToTime(c.psz, (int)strlen(c.psz), &t);
        EXPECT_EQ(t.iHour, c.tAfter.iHour) << c.psz;
        EXPECT_EQ(t.iMin, c.tAfter.iMin) << c.psz;
        EXPECT_EQ(t.iSec, c.tAfter.iSec) << c.psz;
    }
}

TEST(TextVal, ItemNames)
{
    struct {
        const char *psz;
        int bOk;
        int iId;
    } atCases[] = {
        {"i0", 1, 0}, {"i101", 1, 101}, {"i7abc", 1, 7}, {"i-1", 1, -1}, {"i+3", 1, 3},
        {"i04", 1, 4}, {"i", 0, 0}, {"ix", 0, 0}, {"x1", 0, 0}, {"rule", 0, 0}, {"I1", 0, 0},
        {"i99999999999", 1, INT_MAX},
    };
    for (auto &c : atCases) {
        int iId = 0;
        EXPECT_EQ(scanItemName(c.psz, &iId), c.bOk) << c.psz;
        if (c.bOk) {
            EXPECT_EQ(iId, c.iId) << c.psz;
        }
    }
}

}  // namespace

// A word list: each name found at its place, nothing else found; a word
// that is the start of another, or another's start, is not that word.
TEST(TextVal, WordListLookupBothWays)
{
    static constexpr char kszWords[] = "name\0enable\0nam\0names\0e\0";
    struct {
        const char *pszName;
        int iIndex;
    } atCases[] = {
        {"name", 0}, {"enable", 1}, {"nam", 2}, {"names", 3}, {"e", 4},
        {"na", -1}, {"Name", -1}, {"x", -1}, {"enabled", -1}, {"", -1}, {"namesake", -1},
    };
    for (auto &c : atCases) {
        EXPECT_EQ(findWord(kszWords, c.pszName), c.iIndex) << c.pszName;
        if (c.iIndex >= 0) {
            EXPECT_STREQ(wordAt(kszWords, c.iIndex), c.pszName);
        }
    }
}

TEST(TextVal, PrefixOfTheWholeText)
{
    struct {
        const char *psz;
        const char *pszPrefix;
        bool bPrefix;
    } atCases[] = {
        {"exttriggerstatus1", "exttriggerstatus", true}, {"mdwin", "", true}, {"mdwin", "mdwin", true},
        {"mdwi", "mdwin", false}, {"", "m", false}, {"valevel", "mdwin", false}, {"mdwin0", "mdwin", true},
    };
    for (auto &c : atCases)
        EXPECT_EQ(hasPrefix(c.psz, c.pszPrefix) != 0, c.bPrefix) << c.psz << " / " << c.pszPrefix;
}

// A near miss: an edit distance of at most 0, 1 or 2 (by the word's length),
// letters compared without case, neighbours swapped counting once.
TEST(TextVal, NearMiss)
{
    const std::string sLong(33, 'a');
    const std::string sWord(32, 'a');
    struct {
        const char *pszName;
        const char *pszWord;
        int bNear;
    } atCases[] = {
        {"password", "passwd", 1},   // two insertions
        {"pasword", "passwd", 0},    // three away: the s added, o and r dropped
        {"passwrd", "passwd", 1},
        {"passw", "passwd", 1},
        {"pass", "passwd", 1},
        {"pas", "passwd", 0},        // three away
        {"enabel", "enable", 1},     // a swap is one edit
        {"nmae", "name", 1},
        {"naem", "name", 1},
        {"mane", "name", 0},         // two away from a four-letter word
        {"Passwd", "passwd", 1},     // case only
        {"NS", "ns", 1},
        {"fc", "cf", 0},             // a two-letter word takes case differences only
        {"ftp", "type", 0},
        {"smtp", "name", 0},
        {"profiles", "profile", 1},
        {"cfolder", "cffolder", 1},
        {"exttriggerstatus4", "exttriggerstatus1", 1},
        {"mdwin0", "enable", 0},
        {"", "ns", 0},
        {sLong.c_str(), sWord.c_str(), 0},  // past 32 bytes: no near miss of anything
    };
    for (const auto &c : atCases) {
        SCOPED_TRACE(std::string(c.pszName) + " / " + c.pszWord);
        EXPECT_EQ(textNearMiss(c.pszName, strlen(c.pszName), c.pszWord), c.bNear);
    }
}
