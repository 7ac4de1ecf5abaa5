// Field tables: the checks a reader's table passes when compiling (each
// holds for a table that fits its record and follows its list, and fails
// for one with a fault the reader would trip on at run time), and the leaf
// reader that stores each kind of field.
#include <stddef.h>
#include <stdio.h>

#include <string>

#include <gtest/gtest.h>

#include "base/diag.h"
#include "readers/reader.h"
#include "store/store.h"
#include "support/tempcwd.h"

namespace {

struct TRec {
    char szA[8];
    int iB;
    int aiLine[2];
};

// List 1 holds the leaves "a" and "b", then "c", which has a row of its own.
constexpr char kszKnown[] = "x\0\0a\0b\0c\0";

static_assert(xmltreeKnownWord(kszKnown, 1, "a") == 2 && xmltreeKnownWord(kszKnown, 1, "c") == 4);
static_assert(xmltreeKnownWord(kszKnown, 1, "x") == -1 && xmltreeKnownWord(kszKnown, 0, "a") == -1);

constexpr TField katGood[] = {
    READER_FIELD(TRec, szA, 1, "a", kFieldText, 1, kRuleBareWord),
    READER_FIELD(TRec, iB, 1, "b", kFieldInt, kNoLine, kRuleNone),
};
static_assert(katGood[0].uOffset == offsetof(TRec, szA) && katGood[0].uSize == 8 && katGood[1].uSize == sizeof(int));
static_assert(readerFieldsFollow(katGood, 0, kszKnown, 1, 1) && readerFieldsFit(katGood, sizeof(TRec), 2));
// "c" left without a field or a row, and "b" taken for the first leaf.
static_assert(!readerFieldsFollow(katGood, 0, kszKnown, 1) && !readerFieldsFollow(katGood, 1, kszKnown, 1, 1));

constexpr TField katSwapped[] = {
    READER_FIELD(TRec, iB, 1, "b", kFieldInt, kNoLine, kRuleNone),
    READER_FIELD(TRec, szA, 1, "a", kFieldText, 1, kRuleBareWord),
};
static_assert(!readerFieldsFollow(katSwapped, 0, kszKnown, 1, 1));

// A record too small for its fields, and a line slot past the record's lines.
static_assert(!readerFieldsFit(katGood, offsetof(TRec, iB) + 2, 2) && !readerFieldsFit(katGood, sizeof(TRec), 1));

// A field of another size than its kind stores: the leaf reader would
// write past it (a number into a short) or leave part of it (a flag into a long).
struct TSized {
    short iShort;
    unsigned char bByte;
    long long llLong;
};
constexpr TField katShortNumber[] = {READER_FIELD(TSized, iShort, 1, "a", kFieldInt, kNoLine, kRuleNone)};
constexpr TField katByteFlag[] = {READER_FIELD(TSized, bByte, 1, "a", kFieldFlag, kNoLine, kRuleNone)};
constexpr TField katLongFlag[] = {READER_FIELD(TSized, llLong, 1, "a", kFieldFlag, kNoLine, kRuleNone)};
static_assert(!readerFieldsFit(katShortNumber, sizeof(TSized), 1) && readerFieldsFit(katByteFlag, sizeof(TSized), 1) &&
              !readerFieldsFit(katLongFlag, sizeof(TSized), 1));

// A record of each kind the readers store, read by readerLeaf through a
// schema of its own: root > item > any leaf.
struct TAll {
    char szText[4];
    char szMarked[4];
    int bFlag;
    int iNumber;
    int bNoDate;
    int iDays;
    TTimeOfDay tTime;
    int aiLine[3];
};
enum { kLineText, kLineNumber, kLineItem, kLines };

constexpr char kszAllKnown[] = "item\0\0text\0marked\0flag\0number\0nodate\0days\0time\0";
constexpr TField katAll[] = {
    {xmltreeKnownWord(kszAllKnown, 1, "text"), kFieldText, kLineText, kRuleNone, offsetof(TAll, szText), 4},
    {xmltreeKnownWord(kszAllKnown, 1, "marked"), kFieldMarked, kNoLine, kRuleNone, offsetof(TAll, szMarked), 4},
    {xmltreeKnownWord(kszAllKnown, 1, "flag"), kFieldFlag, kNoLine, kRuleNone, offsetof(TAll, bFlag), 4},
    {xmltreeKnownWord(kszAllKnown, 1, "number"), kFieldInt, kLineNumber, kRuleNone, offsetof(TAll, iNumber), 4},
    {xmltreeKnownWord(kszAllKnown, 1, "nodate"), kFieldNoDate, kNoLine, kRuleNone, offsetof(TAll, bNoDate), 4},
    {xmltreeKnownWord(kszAllKnown, 1, "days"), kFieldDays, kNoLine, kRuleNone, offsetof(TAll, iDays), 4},
    {xmltreeKnownWord(kszAllKnown, 1, "time"), kFieldTime, kNoLine, kRuleNone, offsetof(TAll, tTime),
     sizeof(TTimeOfDay)},
};
static_assert(readerFieldsFollow(katAll, 0, kszAllKnown, 1) && readerFieldsFit(katAll, sizeof(TAll), kLines));

TAll s_tAll;
// What readerLeaf returned for the marked leaf, the last time.
int s_bMarkedCut = -1;

void allItemStart(TXmlTT *ptxmlTT, const char *pszName, const char **)
{
    readerOf(ptxmlTT)->pvCurrent = &s_tAll;
    readerNameRecord(ptxmlTT, "all", pszName, s_tAll.aiLine, kLineItem);
}

void allLeafStart(TXmlTT *ptxmlTT, const char *pszName, const char **)
{
    int iSel = xmltreeFindWord(ptxmlTT, kszAllKnown + xmltreeKnownOffset(kszAllKnown, 1), pszName);
    readerOf(ptxmlTT)->iSel = iSel;
    if (iSel >= 0)
        readerKeepLine(ptxmlTT, katAll[iSel]);
}

void allLeafText(TXmlTT *ptxmlTT, const char *pchText, int iLen)
{
    int iSel = readerOf(ptxmlTT)->iSel;
    if (iSel < 0)
        return;
    int bCut = readerLeaf(ptxmlTT, katAll[iSel], pchText, iLen);
    if (katAll[iSel].iKind == kFieldMarked)
        s_bMarkedCut = bCut;
}

constexpr char kszAllNames[] = "root\0";
constexpr TXmlStartFn kapfnAllStart[] = {allItemStart, allLeafStart};
constexpr TXmlTextFn kapfnAllText[] = {allLeafText};
enum { kAllRoot, kAllItem, kAllLeaf, kAllRows };
constexpr TXmlRow katAllRows[] = {
    {kAllRoot, {.iName = xmltreeName(kszAllNames, "root"), .iParent = kXmlDocument, .iFirstChild = kAllItem}},
    {kAllItem, {.iParent = kAllRoot, .iFirstChild = kAllLeaf, .iStart = xmltreeHandler(kapfnAllStart, allItemStart),
                .iKnown = xmltreeKnownList(kszAllKnown, 1)}},
    {kAllLeaf, {.iParent = kAllItem, .iStart = xmltreeHandler(kapfnAllStart, allLeafStart),
                .iText = xmltreeHandler(kapfnAllText, allLeafText)}},
};
constexpr auto katAllElems = xmltreeTable<kAllRows>(katAllRows);
const TXmlSchema ktAllSchema = {katAllElems.data(), kszAllNames, xmltreeStartOf<kapfnAllStart>,
                                xmltreeTextOf<kapfnAllText>, kszAllKnown};

// Each kind stored as the readers store it, with their reports; the lines
// kept are those of the leaves that have a slot, and the item's.
TEST(ReaderFields, EachKindIsStoredAndToldAsBefore)
{
    testsupport::TempCwd tCwd;
    {
        FILE *pf = fopen("all.xml", "w");
        ASSERT_NE(pf, nullptr);
        fputs("<root>\n<i0>\n<text>hello</text>\n<marked>abcdef</marked>\n<flag>1x</flag>\n<number>12x</number>\n"
              "<nodate>0</nodate>\n<days>5</days>\n<time>25:00</time>\n<text>ok</text>\n</i0>\n</root>\n",
              pf);
        fclose(pf);
    }
    TConfigStore *ptStore = nullptr;
    ASSERT_EQ(createConfigStore(&ptStore), 0);
    XML_Parser ptParser = xmltreeCreateParser();
    diagSetVerbose(1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(readerParseFile(ptParser, "all.xml", "all.xml", &ktAllSchema, ptStore), 0);
    std::string sErr = testing::internal::GetCapturedStderr();
    diagSetVerbose(0);
    XML_ParserFree(ptParser);
    destroyConfigStore(&ptStore);

    EXPECT_EQ(sErr, "planforge: all.xml:3: all i0: its text is cut to 3 bytes\n"
                    "planforge: all.xml:5: all i0: its flag \"1x\" is read as 1\n"
                    "planforge: all.xml:6: all i0: its number \"12x\" is read as 12\n"
                    "planforge: all.xml:9: all i0: its time \"25:00\" is read as 25:00:00, no time of day\n");
    EXPECT_STREQ(s_tAll.szText, "ok");
    EXPECT_STREQ(s_tAll.szMarked, "abc");
    EXPECT_EQ(s_bMarkedCut, 1);
    EXPECT_EQ(s_tAll.bFlag, 1);
    EXPECT_EQ(s_tAll.iNumber, 12);
    EXPECT_EQ(s_tAll.bNoDate, 1);
    EXPECT_EQ(s_tAll.iDays, 5);
    EXPECT_EQ(s_tAll.tTime.iHour, 25);
    EXPECT_EQ(s_tAll.aiLine[kLineText], 10);
    EXPECT_EQ(s_tAll.aiLine[kLineNumber], 6);
    EXPECT_EQ(s_tAll.aiLine[kLineItem], 2);
}

}  // namespace
