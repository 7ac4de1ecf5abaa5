/*
 * Checks the text rules and escapers by running one table of awkward inputs through all of them,
 * so a text's treatment in every output context can be read off a single row. Each text is escaped
 * in four ways, once into a heap string and once straight to a stream, and the two results have to
 * agree. The same text then goes through the yes-or-no checks that decide whether it may stand
 * unescaped. Smaller tests cover names built from two parts, caller-chosen forbidden characters,
 * and the buffer sizes the bounded and map escapers work with.
 */
#include <stdlib.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "support/written.h"
#include "base/textrules.h"
#include "output/escape.h"

namespace {

// Copies the result into a std::string before releasing it with free, so callers can compare by
// value and own nothing.
std::string esc(int iKind, const char *psz)
{
    char *pszOut = escapeDup(iKind, psz);
    std::string s(pszOut);
    free(pszOut);
    return s;
}

// Captures what the streaming escaper writes, for comparison with the heap form from esc.
std::string streamed(int iKind, const char *psz)
{
    return testsupport::written([&](TOutFile *pf) { outEscaped(pf, iKind, psz); });
}

// One table of hostile texts for every place a text can land, and for every
// check of a text that may only stand somewhere as it is: a bare word, a
// folder below a fixed one, a media prefix, name text, a credential of a map
// entry (no comma, double quote or backslash), a condition element name.
TEST(Escape, HostileTable)
{
    // Rows fill the members in declaration order, so a new check needs its column at the same
    // place in every row.
    struct {
        const char *psz;
        // XML changes only &, < and >; quotes stay. Single-quoted shell text turns ' into '\''.
        // Double-quoted text puts a backslash before $, `, " and \. Map text does so only before $
        // and &, so R&D becomes R\&D.
        const char *pszXml, *pszSq, *pszDq, *pszMap;
        // The flags are compared as exact integers, so the checks must return 1 for yes and not
        // merely something nonzero. The empty text shows how they differ: it is no bare word, yet
        // it passes as a prefix, as name text and as a plain value.
        int bBare, bDotDot, bPrefix, bName, bPlain, bCondition;
    } atCases[] = {
        {"plain", "plain", "plain", "plain", "plain", 1, 0, 1, 1, 1, 1},
        {"", "", "", "", "", 0, 0, 1, 1, 1, 0},
        {"R&D <b>", "R&amp;D &lt;b&gt;", "R&D <b>", "R&D <b>", "R\\&D <b>", 0, 0, 1, 0, 0, 0},
        {"it's", "it's", "it'\\''s", "it's", "it's", 0, 0, 1, 0, 1, 0},
        {"''", "''", "'\\'''\\''", "''", "''", 0, 0, 1, 0, 1, 0},
        {"$(rm -rf /)", "$(rm -rf /)", "$(rm -rf /)", "\\$(rm -rf /)", "\\$(rm -rf /)", 0, 0, 0, 0, 0, 0},
        {"`id`", "`id`", "`id`", "\\`id\\`", "`id`", 0, 0, 1, 0, 1, 0},
        {"a\"b\\c", "a\"b\\c", "a\"b\\c", "a\\\"b\\\\c", "a\"b\\c", 0, 0, 0, 0, 0, 0},
        {"x;y|z&w", "x;y|z&amp;w", "x;y|z&w", "x;y|z&w", "x;y|z\\&w", 0, 0, 1, 0, 1, 0},
        {"line\nbreak", "line\nbreak", "line\nbreak", "line\nbreak", "line\nbreak", 0, 0, 0, 0, 0, 0},
        {"</description><event>", "&lt;/description&gt;&lt;event&gt;", "</description><event>", "</description><event>", "</description><event>", 0, 0, 0, 0, 1, 0},
        {"\xe9t\xe9", "\xe9t\xe9", "\xe9t\xe9", "\xe9t\xe9", "\xe9t\xe9", 0, 0, 1, 0, 1, 0},
        {"goto", "goto", "goto", "goto", "goto", 1, 0, 1, 1, 1, 1},
        {"motion", "motion", "motion", "motion", "motion", 1, 0, 1, 1, 1, 1},
        {"di", "di", "di", "di", "di", 1, 0, 1, 1, 1, 1},
        {"a-b_c.d", "a-b_c.d", "a-b_c.d", "a-b_c.d", "a-b_c.d", 1, 0, 1, 1, 1, 1},
        {"X9", "X9", "X9", "X9", "X9", 1, 0, 1, 1, 1, 1},
        {"a-", "a-", "a-", "a-", "a-", 1, 0, 1, 1, 1, 1},
        {"_x", "_x", "_x", "_x", "_x", 1, 0, 1, 1, 1, 1},
        {"schedule", "schedule", "schedule", "schedule", "schedule", 1, 0, 1, 1, 1, 0},
        {"event", "event", "event", "event", "event", 1, 0, 1, 1, 1, 0},
        {"1abc", "1abc", "1abc", "1abc", "1abc", 1, 0, 1, 1, 1, 0},
        {"user,name", "user,name", "user,name", "user,name", "user,name", 0, 0, 1, 0, 0, 0},
        {"p@ss", "p@ss", "p@ss", "p@ss", "p@ss", 0, 0, 1, 0, 1, 0},
        {"-h", "-h", "-h", "-h", "-h", 0, 0, 1, 1, 1, 0},
        {"--x", "--x", "--x", "--x", "--x", 0, 0, 1, 1, 1, 0},
        {"a b", "a b", "a b", "a b", "a b", 0, 0, 1, 0, 0, 0},
        {"a;b", "a;b", "a;b", "a;b", "a;b", 0, 0, 1, 0, 1, 0},
        {"a'b", "a'b", "a'\\''b", "a'b", "a'b", 0, 0, 1, 0, 1, 0},
        {"a$b", "a$b", "a$b", "a\\$b", "a\\$b", 0, 0, 1, 0, 1, 0},
        {"a/b", "a/b", "a/b", "a/b", "a/b", 0, 0, 0, 0, 1, 0},
        {"\xe9", "\xe9", "\xe9", "\xe9", "\xe9", 0, 0, 1, 0, 1, 0},
        {"a\nb", "a\nb", "a\nb", "a\nb", "a\nb", 0, 0, 0, 0, 0, 0},
        {"a\tb", "a\tb", "a\tb", "a\tb", "a\tb", 0, 0, 0, 0, 0, 0},
        {"a\x7f", "a\x7f", "a\x7f", "a\x7f", "a\x7f", 0, 0, 0, 0, 0, 0},
        {"..", "..", "..", "..", "..", 1, 1, 1, 1, 1, 0},
        {"../x", "../x", "../x", "../x", "../x", 0, 1, 0, 0, 1, 0},
        {"a/..", "a/..", "a/..", "a/..", "a/..", 0, 1, 0, 0, 1, 0},
        {"a/../b", "a/../b", "a/../b", "a/../b", "a/../b", 0, 1, 0, 0, 1, 0},
        {"/..", "/..", "/..", "/..", "/..", 0, 1, 0, 0, 1, 0},
        {"../", "../", "../", "../", "../", 0, 1, 0, 0, 1, 0},
        {"a//../b", "a//../b", "a//../b", "a//../b", "a//../b", 0, 1, 0, 0, 1, 0},
        {"...", "...", "...", "...", "...", 1, 0, 1, 1, 1, 0},
        {"..a", "..a", "..a", "..a", "..a", 1, 0, 1, 1, 1, 0},
        {"a..", "a..", "a..", "a..", "a..", 1, 0, 1, 1, 1, 1},
        {"a/..b/c", "a/..b/c", "a/..b/c", "a/..b/c", "a/..b/c", 0, 0, 0, 0, 1, 0},
        {".", ".", ".", ".", ".", 1, 0, 1, 1, 1, 0},
        {"./a", "./a", "./a", "./a", "./a", 0, 0, 0, 0, 1, 0},
        {"Door_", "Door_", "Door_", "Door_", "Door_", 1, 0, 1, 1, 1, 1},
        {"it's $(x) `y`; -z", "it's $(x) `y`; -z", "it'\\''s $(x) `y`; -z", "it's \\$(x) \\`y\\`; -z", "it's \\$(x) `y`; -z", 0, 0, 1, 0, 0, 0},
        {"a.b-c&<>", "a.b-c&amp;&lt;&gt;", "a.b-c&<>", "a.b-c&<>", "a.b-c\\&<>", 0, 0, 1, 0, 1, 0},
    };
    // Each failure prints the input text, since the loop gives no row number.
    for (auto &c : atCases) {
        EXPECT_EQ(esc(kEscXml, c.psz), c.pszXml) << c.psz;
        EXPECT_EQ(esc(kEscShellSq, c.psz), c.pszSq) << c.psz;
        EXPECT_EQ(esc(kEscShellDq, c.psz), c.pszDq) << c.psz;
        EXPECT_EQ(esc(kEscMap, c.psz), c.pszMap) << c.psz;
        // The stream form is held against the heap form, which the four lines above have already
        // tied to the table.
        for (int iKind : {kEscXml, kEscShellSq, kEscShellDq, kEscMap})
            EXPECT_EQ(streamed(iKind, c.psz), esc(iKind, c.psz)) << c.psz;
        EXPECT_EQ(isBareWord(c.psz), c.bBare) << c.psz;
        EXPECT_EQ(hasDotDotComponent(c.psz), c.bDotDot) << c.psz;
        EXPECT_EQ(isSafeMediaPrefix(c.psz), c.bPrefix) << c.psz;
        EXPECT_EQ(isNameText(c.psz), c.bName) << c.psz;
        // Spaces and control characters fail here although the caller's set holds only comma,
        // double quote and backslash, as the "a b" and "a\tb" rows show.
        EXPECT_EQ(isPlainValue(c.psz, ",\"\\"), c.bPlain) << c.psz;
        // With an empty suffix the trigger alone is the element name. That refuses "event" and
        // "schedule", and "1abc" for its leading digit.
        EXPECT_EQ(isConditionName(c.psz, ""), c.bCondition) << c.psz;
    }
    // A condition element is named by the trigger and a window suffix together.
    struct {
        // The rule applies to the joined name: "sched" and "ule" pass apart but make the refused
        // "schedule", while an empty trigger with suffix "x" is accepted.
        const char *pszTrigger, *pszSuffix;
        int bCondition;
    } atNames[] = {
        {"mdwin", "", 1},
        {"mdwin", "0", 1},
        {"valevel", "-1", 1},
        {"", "x", 1},
        {"", "1", 0},
        {"sched", "ule", 0},
        {"even", "t", 0},
        {"motion", "!", 0},
        {"di", "a b", 0},
    };
    for (auto &c : atNames)
        EXPECT_EQ(isConditionName(c.pszTrigger, c.pszSuffix), c.bCondition) << c.pszTrigger << c.pszSuffix;
    // The forbidden characters of a value are the caller's.
    EXPECT_EQ(isPlainValue("a$b", "$&"), 0);
    // A slash is refused only because the set names it; the next line accepts the same text with
    // an empty set.
    EXPECT_EQ(isPlainValue("a/b", "\"\\/"), 0);
    EXPECT_EQ(isPlainValue("a/b", ""), 1);
}

TEST(Escape, BoundedWriteReportsFullLength)
{
    // Room for five characters and the terminator. The full text "a&amp;b" has seven, so it is cut
    // to "a&amp" while the return value still says 7, which tells a caller how much room is
    // needed.
    char sz[6];
    EXPECT_EQ(escapeText(kEscXml, "a&b", sz, sizeof(sz)), 7u);
    EXPECT_STREQ(sz, "a&amp");
    // A null buffer of size zero only measures, so a caller can ask for the length first.
    EXPECT_EQ(escapeText(kEscXml, "a&b", nullptr, 0), 7u);
}

TEST(Escape, MapTextNeedsTwiceTheLength)
{
    // The worst case doubles every character: four characters become eight, plus the terminator.
    char sz[2 * 4 + 1];
    escapeMapText("$&$&", sz);
    EXPECT_STREQ(sz, "\\$\\&\\$\\&");
    // Even an empty text must write its terminator, or the previous result would still be in the
    // buffer.
    escapeMapText("", sz);
    EXPECT_STREQ(sz, "");
}

}  // namespace
