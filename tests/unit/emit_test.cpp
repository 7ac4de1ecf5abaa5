// emitf against the C library's fprintf: the same bytes for every format
// the writers use and for the ones it hands over to the library.
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <vector>

#include <gtest/gtest.h>

#include "support/written.h"
#include "writers/emit.h"

namespace {

using testsupport::written;

#define EXPECT_AS_FPRINTF(...)                                                          \
    EXPECT_EQ(written([&](FILE *pf) { EXPECT_EQ(emitf(pf, __VA_ARGS__), 0); }),         \
              written([&](FILE *pf) { fprintf(pf, __VA_ARGS__); }))                     \
        << #__VA_ARGS__

TEST(Emit, WritesWhatFprintfWrites)
{
    EXPECT_AS_FPRINTF("plain text, no conversion\n");
    EXPECT_AS_FPRINTF("%s", "");
    EXPECT_AS_FPRINTF("<event id=\"%d\"><description>%s</description>%s", 7, "a b", "");
    EXPECT_AS_FPRINTF("%d|%d|%d|%d|%d", 0, -1, 42, INT_MIN, INT_MAX);
    EXPECT_AS_FPRINTF("%02d:%02d:%02d", 0, 5, 59);
    EXPECT_AS_FPRINTF("%02d|%02d|%02d|%03d|%02d", -5, 123, -123, -5, INT_MIN);
    EXPECT_AS_FPRINTF("[%4d][%4d][%1d][%05u]", -5, 12345, 7, 42u);
    EXPECT_AS_FPRINTF("%u|%u", 0u, UINT_MAX);
    EXPECT_AS_FPRINTF("%c%c|100%%|%%d", 'x', '\'');
    EXPECT_AS_FPRINTF("%s%s%s", "a", "bc", "%d");
}

TEST(Emit, HandsOtherConversionsToTheLibrary)
{
    EXPECT_AS_FPRINTF("[%-4s][%5s][%.2s]", "ab", "cd", "efgh");
    EXPECT_AS_FPRINTF("%d %s then %x %ld %.3f %d", 12, "ab", 255u, -7L, 2.5, 9);
    EXPECT_AS_FPRINTF("%+d % d %-3d|", 5, 6, 7);
    EXPECT_AS_FPRINTF("%#o %X %p", 8u, 0xabu, (void *)0);
}

TEST(Emit, NumbersAsPrintf)
{
    // Every power of ten and of two with its neighbours, the limits and a
    // spread of other values, as printf has them, signed and unsigned.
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
    for (unsigned u : auValues)
        EXPECT_AS_FPRINTF("%d|%u|%011d", (int)u, u, (int)u);
}

// Pieces that fit the room left in the stream's buffer and pieces that do
// not, on a small buffer that fills and drains again and again.
TEST(Emit, PiecesAcrossBufferBoundaries)
{
    char szPath[] = "/tmp/emit-test.XXXXXX";
    int iFd = mkstemp(szPath);
    ASSERT_GE(iFd, 0);
    FILE *pf = fdopen(iFd, "w");
    static char achBuf[64];
    setvbuf(pf, achBuf, _IOFBF, sizeof(achBuf));
    std::string sExpected;
    for (int i = 0; i < 500; i++) {
        std::string sPiece((size_t)(i * 7 % 150), (char)('a' + i % 26));
        emitText(pf, sPiece.data(), sPiece.size());
        emitf(pf, "<%d:%s>", i, sPiece.c_str());
        emitChar(pf, '\n');
        sExpected += sPiece + "<" + std::to_string(i) + ":" + sPiece + ">\n";
    }
    ASSERT_EQ(fclose(pf), 0);
    FILE *pfIn = fopen(szPath, "r");
    std::string sGot;
    char ach[4096];
    for (size_t n; (n = fread(ach, 1, sizeof(ach), pfIn)) > 0;)
        sGot.append(ach, n);
    fclose(pfIn);
    unlink(szPath);
    EXPECT_EQ(sGot, sExpected);
}

TEST(Emit, ReportsAFailedStream)
{
    FILE *pf = fopen("/dev/null", "r");
    ASSERT_NE(pf, nullptr);
    setvbuf(pf, nullptr, _IONBF, 0);
    EXPECT_EQ(emitf(pf, "%s %d\n", "text", 1), -1);
    fclose(pf);
}

}  // namespace
