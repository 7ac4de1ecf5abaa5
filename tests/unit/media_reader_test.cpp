// The media reader: element layouts of media.xml and the slots they fill.
#include <string>

#include <gtest/gtest.h>

#include "readers/media_reader.h"
#include "event_fixture.h"
#include "store/store.h"
#include "support/storeread.h"

namespace {

// The dump of the slots and the slot count after reading one document.
std::string readMedia(const std::string &sDoc, int *piResult = nullptr)
{
    // A path on each call: the text is read against the media schema into a store of its own, so
    // slot numbers start at media0 in each case.
    testsupport::StoreRead tRead = testsupport::readIntoFreshStore(sDoc, mediaSchemaRoot());
    if (piResult != nullptr)
        *piResult = tRead.iResult;
    // The slot count closes the dump as a line of its own, so each expected text ends in "count=N"
    // and a surplus or missing slot shows there too.
    return tRead.sDump + "count=" + std::to_string(tRead.iMediaSlots) + "\n";
}

// One row of the table. sSlots is placed between the media tags, and sDump must match the result
// byte for byte, newlines and the count line included.
struct Case {
    const char *pszName;
    std::string sSlots;  // the content of the media element
    std::string sDump;
};

// Fields the dump leaves out are unset. Unknown slot names such as i5 or x1 take no slot, while
// i04 gives id 4 and i3x gives id 3. A type counts only after a non-empty name: in "name before
// type", i0 has its type first, so the type stays unset and the videoclip block is passed over
// too. An unknown type text clears an earlier one. Later prefix and datesuffix values replace
// earlier ones, and forty characters of prefix are cut to 31. In a videoclip maxduration fills
// post, so 9 followed by 20 dumps post=20.
const Case atCases[] = {
    {"six slots in document order", "<i0/><i1/><i2/><i3/><i4/><i101/><i0><name>x</name></i0>",
     "media0 id=0\nmedia1 id=1\nmedia2 id=2\nmedia3 id=3\nmedia4 id=4\nmedia5 id=101\ncount=6\n"},
    {"slot names", "<i5/><i100/><i-1/><x1/><i/><i04><name>n</name></i04><i3x/>",
     "media0 id=4 hasname=1\nmedia1 id=3\ncount=2\n"},
    {"name before type",
     "<i0><type>videoclip</type><name>n</name><videoclip><source>2</source></videoclip></i0>"
     "<i1><type>snapshot</type><snapshot><source>1</source></snapshot><prefix>p</prefix>"
     "<datesuffix>0</datesuffix></i1>"
     "<i2><name/><type>snapshot</type></i2><i3><name> </name><type>snap</type></i3>",
     "media0 id=0 hasname=1\nmedia1 id=1 prefix=\"p\" nodate=1\nmedia2 id=2\nmedia3 id=3 type=2 hasname=1\n"
     "count=4\n"},
    {"type texts",
     "<i0><name>n</name><type>snap</type></i0><i1><name>n</name><type>s</type></i1>"
     "<i2><name>n</name><type>video</type></i2><i3><name>n</name><type>recordmsgs</type></i3>"
     "<i4><name>n</name><type>snapshot\n</type></i4><i101><name>n</name><type>temperaturemsg</type></i101>",
     "media0 id=0 type=2 hasname=1\nmedia1 id=1 type=1 hasname=1\nmedia2 id=2 type=3 hasname=1\n"
     "media3 id=3 hasname=1\nmedia4 id=4 hasname=1\nmedia5 id=101 type=5 hasname=1\ncount=6\n"},
    {"type texts are exact and the last one counts",
     "<i0><name>n</name><type>Snapshot</type></i0><i1><name>n</name><type>videoclip</type><type>bogus</type></i1>"
     "<i2><name>n</name><type>bogus</type><type>videoclip</type></i2>",
     "media0 id=0 hasname=1\nmedia1 id=1 hasname=1\nmedia2 id=2 type=3 hasname=1\ncount=3\n"},
    {"prefix and date suffix",
     "<i0><prefix>" + std::string(40, 'p') + "</prefix><datesuffix>0</datesuffix></i0>"
     "<i1><datesuffix>off</datesuffix></i1><i2><datesuffix>0</datesuffix><datesuffix>1</datesuffix></i2>"
     "<i3><name>n</name><type>snapshot</type><prefix>a</prefix><snapshot><prefix>b</prefix>"
     "<datesuffix>0</datesuffix></snapshot><datesuffix>7</datesuffix></i3>"
     "<i4><name>n</name><type>videoclip</type><videoclip><prefix>c</prefix></videoclip><prefix>d</prefix></i4>",
     "media0 id=0 prefix=\"" + std::string(31, 'p') + "\" nodate=1\nmedia1 id=1 nodate=1\nmedia2 id=2\n"
     "media3 id=3 type=2 hasname=1 prefix=\"b\"\nmedia4 id=4 type=3 hasname=1 prefix=\"d\"\ncount=5\n"},
    {"snapshot fields",
     "<i0><name>n</name><type>snapshot</type><snapshot><source>3</source><preevent>4</preevent><foo>9</foo>"
     "<postevent>5</postevent><maxsize>6</maxsize><maxduration>7</maxduration></snapshot></i0>",
     "media0 id=0 type=2 hasname=1 source=3 pre=4 post=5\ncount=1\n"},
    {"videoclip fields",
     "<i1><name>n</name><type>videoclip</type><videoclip><source>2</source><preevent>4</preevent>"
     "<postevent>9</postevent><maxduration>20</maxduration><maxsize>1024</maxsize><datesuffix>0</datesuffix>"
     "</videoclip></i1>",
     "media0 id=1 type=3 hasname=1 source=2 nodate=1 pre=4 post=20 maxsize=1024\ncount=1\n"},
    {"detail blocks that do not fit the slot",
     "<i0><name>n</name><snapshot><source>1</source></snapshot><type>snapshot</type></i0>"
     "<i1><name>n</name><type>videoclip</type><snapshot><source>1</source></snapshot>"
     "<extra><source>2</source></extra></i1>"
     "<i2><name>n</name><type>systemlog</type><snapshot><source>3</source></snapshot></i2>",
     "media0 id=0 type=2 hasname=1\nmedia1 id=1 type=3 hasname=1\nmedia2 id=2 type=1 hasname=1\ncount=3\n"},
    {"nested elements in detail fields",
     "<i0><name>n</name><type>snapshot</type><snapshot><source><x>2</x></source>"
     "<preevent>3<y/></preevent></snapshot></i0>",
     "media0 id=0 type=2 hasname=1 source=2 pre=3\ncount=1\n"},
};

// GoogleTest finds this overload by the type of its argument and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const Case &tCase, std::ostream *pOut)
{
    *pOut << tCase.pszName;
}

// Holds no state: each case reads its own document through readMedia.
class MediaReaderCase : public ::testing::TestWithParam<Case> {};

TEST_P(MediaReaderCase, Dump)
{
    // Starts at a value that differs from the expected 0, so a result that was not stored fails
    // the check below.
    int iResult = -2;
    EXPECT_EQ(readMedia("<root><media>" + GetParam().sSlots + "</media></root>", &iResult), GetParam().sDump);
    EXPECT_EQ(iResult, 0);
}

// GoogleTest accepts only letters, digits and underscores in these names, while pszName contains
// spaces, hence the conversion.
INSTANTIATE_TEST_SUITE_P(Layouts, MediaReaderCase, ::testing::ValuesIn(atCases),
                         [](const auto &tInfo) { return eventtest::testName(tInfo.param.pszName); });

// The document ends inside i1. That slot is still counted, so a slot is taken when its element
// starts, not when it is closed.
TEST(MediaReader, SlotsBeforeAParseErrorStay)
{
    int iResult = 0;
    // Captured only to keep the parse error out of the test log; the text itself is not compared.
    testing::internal::CaptureStderr();
    std::string sDump = readMedia("<root><media><i0><name>n</name></i0><i1>", &iResult);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(sDump, "media0 id=0 hasname=1\nmedia1 id=1\ncount=2\n");
    EXPECT_EQ(iResult, -1);
}

// The prefix's line is that of the prefix read last, in the slot or in
// its detail block.
TEST(MediaReader, KeepsTheLinesOfItsValues)
{
    using testsupport::lineAt;
    testsupport::StoreRead tRead = testsupport::readIntoFreshStore(
        "<root><media>\n<i0>\n<name>a</name>\n<type>snapshot</type>\n<prefix>p</prefix>\n<snapshot>\n"
        "<prefix>q</prefix>\n</snapshot>\n</i0>\n<i1><prefix>r</prefix></i1>\n<i2>\n<datesuffix>0</datesuffix>\n"
        "</i2>\n</media></root>\n",
        mediaSchemaRoot());
    EXPECT_EQ(tRead.iResult, 0);
    EXPECT_EQ(tRead.sLines, "media0 i0" + lineAt(kMediaPrefixLine, 7) + " item:2\nmedia1 i1" +
                                lineAt(kMediaPrefixLine, 10) + " item:10\nmedia2 i2 item:11\n");
}

}  // namespace
