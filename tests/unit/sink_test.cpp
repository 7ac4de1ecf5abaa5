// The sink's typed calls against the C library's formatting: the same bytes
// for every number, and pieces of every size across the buffer's end.
#include <limits.h>
#include <stdio.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "output/output.h"
#include "support/written.h"

namespace {

using testsupport::written;

std::string printed(const char *pszFormat, int i)
{
    char sz[32];
    snprintf(sz, sizeof(sz), pszFormat, i);
    return sz;
}

TEST(Sink, NumbersAsPrintf)
{
    // Every power of ten and of two with its neighbours, the limits and a
    // spread of other values, negative ones included.
    std::vector<unsigned> auValues = {0u, 7u, 10u, 99999u, (unsigned)INT_MAX, (unsigned)INT_MIN, UINT_MAX};
    unsigned uPower = 1;
    for (int i = 0; i < 10; i++, uPower *= 10)
        for (unsigned uNear : {0u - 1u, 0u, 1u})
            auValues.push_back(uPower + uNear);
    for (int i = 1; i < 32; i++)
        for (unsigned uNear : {0u - 1u, 0u, 1u})
            auValues.push_back((1u << i) + uNear);
    unsigned long long uState = 0x9e3779b97f4a7c15ull;
    for (int i = 0; i < 20000; i++) {
        uState = uState * 6364136223846793005ull + 1442695040888963407ull;
        auValues.push_back((unsigned)(uState >> (i % 40)));
    }
    for (int i = -12; i <= 12; i++)
        auValues.push_back((unsigned)i);
    std::string sExpected;
    for (unsigned u : auValues)
        sExpected += printed("%d", (int)u) + "|" + printed("%02d", (int)u) + "\n";
    // One file of all of them: numbers meet the buffer's end at every offset.
    std::string sGot = written([&](TOutFile *pt) {
        for (unsigned u : auValues) {
            outInt(pt, (int)u);
            outChar(pt, '|');
            outInt2(pt, (int)u);
            outChar(pt, '\n');
        }
    });
    EXPECT_EQ(sGot, sExpected);
}

// Pieces that fit the room left in the buffer and pieces that do not, up to
// several buffers long, of every typed call.
TEST(Sink, PiecesAcrossBufferBoundaries)
{
    std::string sExpected;
    std::string sGot = written([&](TOutFile *pt) {
        for (int i = 0; i < 600; i++) {
            std::string sPiece((size_t)(i * 7919 % (3 * kOutSinkSize + 17)) / (i % 5 == 0 ? 1 : 97),
                               (char)('a' + i % 26));
            outText(pt, sPiece.data(), sPiece.size());
            outStrIntStr(pt, "<", i, ":");
            outStr(pt, sPiece.c_str());
            outLit(pt, ">");
            outEscaped(pt, kEscXml, "&<>");
            outChar(pt, '\n');
            sExpected += sPiece + "<" + std::to_string(i) + ":" + sPiece + ">&amp;&lt;&gt;\n";
        }
    });
    EXPECT_EQ(sGot.size(), sExpected.size());
    EXPECT_TRUE(sGot == sExpected);
}

}  // namespace
