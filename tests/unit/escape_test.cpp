#include <stdlib.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "writers/escape.h"

namespace {

std::string esc(int iKind, const char *psz)
{
    char *pszOut = escapeDup(iKind, psz);
    std::string s(pszOut);
    free(pszOut);
    return s;
}

std::string streamed(int iKind, const char *psz)
{
    char *pszOut = nullptr;
    size_t uSize = 0;
    FILE *pf = open_memstream(&pszOut, &uSize);
    writeEscaped(pf, iKind, psz);
    fclose(pf);
    std::string s(pszOut, uSize);
    free(pszOut);
    return s;
}

// One table of hostile texts for every place a text can land.
TEST(Escape, HostileTable)
{
    struct {
        const char *psz;
        const char *pszXml, *pszSq, *pszDq, *pszMap;
    } atCases[] = {
        {"plain", "plain", "plain", "plain", "plain"},
        {"", "", "", "", ""},
        {"R&D <b>", "R&amp;D &lt;b&gt;", "R&D <b>", "R&D <b>", "R\\&D <b>"},
        {"it's", "it's", "it'\\''s", "it's", "it's"},
        {"''", "''", "'\\'''\\''", "''", "''"},
        {"$(rm -rf /)", "$(rm -rf /)", "$(rm -rf /)", "\\$(rm -rf /)", "\\$(rm -rf /)"},
        {"`id`", "`id`", "`id`", "\\`id\\`", "`id`"},
        {"a\"b\\c", "a\"b\\c", "a\"b\\c", "a\\\"b\\\\c", "a\"b\\c"},
        {"x;y|z&w", "x;y|z&amp;w", "x;y|z&w", "x;y|z&w", "x;y|z\\&w"},
        {"line\nbreak", "line\nbreak", "line\nbreak", "line\nbreak", "line\nbreak"},
        {"</description><event>", "&lt;/description&gt;&lt;event&gt;", "</description><event>",
         "</description><event>", "</description><event>"},
        {"\xe9t\xe9", "\xe9t\xe9", "\xe9t\xe9", "\xe9t\xe9", "\xe9t\xe9"},
    };
    for (auto &c : atCases) {
        EXPECT_EQ(esc(kEscXml, c.psz), c.pszXml) << c.psz;
        EXPECT_EQ(esc(kEscShellSq, c.psz), c.pszSq) << c.psz;
        EXPECT_EQ(esc(kEscShellDq, c.psz), c.pszDq) << c.psz;
        EXPECT_EQ(esc(kEscMap, c.psz), c.pszMap) << c.psz;
        for (int iKind : {kEscXml, kEscShellSq, kEscShellDq, kEscMap})
            EXPECT_EQ(streamed(iKind, c.psz), esc(iKind, c.psz)) << c.psz;
    }
}

TEST(Escape, BoundedWriteReportsFullLength)
{
    char sz[6];
    EXPECT_EQ(escapeText(kEscXml, "a&b", sz, sizeof(sz)), 7u);
    EXPECT_STREQ(sz, "a&amp");
    EXPECT_EQ(escapeText(kEscXml, "a&b", nullptr, 0), 7u);
}

TEST(Escape, MapTextNeedsTwiceTheLength)
{
    char sz[2 * 4 + 1];
    escapeMapText("$&$&", sz);
    EXPECT_STREQ(sz, "\\$\\&\\$\\&");
    escapeMapText("", sz);
    EXPECT_STREQ(sz, "");
}

TEST(Escape, BareWords)
{
    const char *apszGood[] = {"goto", "motion", "di", "a-b_c.d", "X9", "a-"};
    const char *apszBad[] = {"", "-h", "--x", "a b", "a;b", "a'b", "a$b", "a/b", "\xe9", "a\nb", "a\tb"};
    for (const char *psz : apszGood)
        EXPECT_EQ(isBareWord(psz), 1) << psz;
    for (const char *psz : apszBad)
        EXPECT_EQ(isBareWord(psz), 0) << psz;
}

TEST(Escape, DotDotComponents)
{
    const char *apszHas[] = {"..", "../x", "a/..", "a/../b", "/..", "../", "a//../b"};
    const char *apszNot[] = {"", "a", "a/b", "...", "..a", "a..", "a/..b/c", ".", "./a"};
    for (const char *psz : apszHas)
        EXPECT_EQ(hasDotDotComponent(psz), 1) << psz;
    for (const char *psz : apszNot)
        EXPECT_EQ(hasDotDotComponent(psz), 0) << psz;
}

}  // namespace
