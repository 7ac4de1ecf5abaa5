// The event reader: element layouts of event.xml and the records they leave.
#include <string>

#include <gtest/gtest.h>

#include "readers/event_reader.h"
#include "event_fixture.h"
#include "store/store.h"
#include "support/storeread.h"
#include "support/tempcwd.h"

namespace {

// Parses the text into a new store, so no case sees events of an earlier one, and returns the
// store's dump. The reader's result goes to piResult only when the caller passes a pointer.
std::string readDocument(const std::string &sDoc, int *piResult = nullptr)
{
    testsupport::StoreRead tRead = testsupport::readIntoFreshStore(sDoc, eventSchemaRoot());
    if (piResult != nullptr)
        *piResult = tRead.iResult;
    return tRead.sDump;
}

// Builds texts longer than a field, so the width cases can name both the length put in and the
// length kept.
std::string rep(char c, int n)
{
    return std::string((size_t)n, c);
}

// One document fragment and the exact dump it must leave. The dump names just the fields that were
// set, so a bare "event id=5" also proves that nothing else was stored.
struct Case {
    // Also becomes the test's name once other characters are replaced by '_', so two cases must
    // still differ after that replacement.
    const char *pszName;
    // A std::string and not a plain pointer, because some rows are put together with rep.
    std::string sItems;  // the content of the event element
    std::string sDump;
};

// Repeated elements do not all combine alike. Intervals add up: 2 minutes and 30 seconds give 150,
// negative parts count for nothing, and a sum too large stops at 2147483647. Window masks are
// joined: 5 and then 2 give statuses 0, 1 and 2, while 256 lies above the eight flags and sets
// none. A begin time of 7:30 followed by 8 keeps its minutes and becomes 08:30, and hour 24
// becomes 23:59:59 for a begin time but not for an end time. Server item iN fills destination N+1,
// so i4 is dest5 and i5 is dropped.
const Case atCases[] = {
    {"item names and order, a repeated number left out",
     "<i3/><i1/><i3/><rule><name>r</name></rule><x1><name>x</name></x1><i/><i7abc/><i-2/>",
     "event id=3\nevent id=1\nevent id=7\nevent id=-2\n"},
    {"enable texts",
     "<i0><enable>1</enable></i0><i1><enable>10</enable></i1><i2><enable>0</enable></i2>"
     "<i3><enable>true</enable></i3><i4><enable> 1</enable></i4><i5/>",
     "event id=0 enable=1\nevent id=1 enable=1\nevent id=2\nevent id=3\nevent id=4\nevent id=5\n"},
    {"times and the 24:00 rule",
     "<i0><begintime>24:00</begintime><endtime>24:30</endtime></i0>"
     "<i1><begintime>7</begintime><endtime>7:5</endtime></i1>"
     "<i2><begintime>abc</begintime><endtime>6:30</endtime><endtime>x</endtime></i2>"
     "<i3><begintime>7:30</begintime><begintime>8</begintime></i3>"
     "<i4><begintime>24</begintime></i4>",
     "event id=0 begin=23:59:59 end=24:30:00\nevent id=1 begin=07:00:00 end=07:05:00\n"
     "event id=2 end=06:30:00\nevent id=3 begin=08:30:00\nevent id=4 begin=23:59:59\n"},
    {"numbers", "<i0><weekday>62</weekday><delay>-5</delay></i0><i1><weekday> 3x</weekday><delay>x</delay></i1>",
     "event id=0 delay=-5 weekdays=62\nevent id=1 weekdays=3\n"},
    {"interval sums",
     "<i0><inter>2</inter><intersecond>30</intersecond></i0>"
     "<i1><inter>-1</inter><inter>0</inter><intersecond>-5</intersecond></i1>"
     "<i2><intersecond>10</intersecond><intersecond>10</intersecond></i2>"
     "<i3><inter>99999999999</inter><intersecond>5</intersecond></i3>",
     "event id=0 interval=150\nevent id=1\nevent id=2 interval=20\nevent id=3 interval=2147483647\n"},
    {"text fields are cut to their width",
     "<i0><name>" + rep('n', 300) + "</name><priority>" + rep('p', 20) + "</priority><trigger>" +
         rep('t', 40) + "</trigger><triggerstatus>" + rep('s', 40) + "</triggerstatus><exttriggerstatus>" +
         rep('e', 300) + "</exttriggerstatus><exttriggerstatus1>one</exttriggerstatus1>"
         "<exttriggerstatus2>two</exttriggerstatus2><exttriggerstatus3>three</exttriggerstatus3></i0>",
     "event id=0 name=\"" + rep('n', 255) + "\" priority=\"" + rep('p', 15) + "\" trigger=\"" + rep('t', 31) +
         "\" status=\"" + rep('s', 31) + "\" ext0=\"" + rep('e', 255) +
         "\" ext1=\"one\" ext2=\"two\" ext3=\"three\"\n"},
    {"text arrives whole",
     "<i0><name>R&amp;D</name></i0><i1><name>a\nb\nc</name></i1><i2><name>a<b>x</b>c</name></i2>",
     "event id=0 name=\"R&D\"\nevent id=1 name=\"a\\nb\\nc\"\nevent id=2 name=\"c\"\n"},
    {"motion windows",
     "<i0><trigger>motion</trigger><mdwin>5</mdwin><mdwin>2</mdwin><mdwin0>256</mdwin0></i0>"
     "<i1><trigger>motion</trigger><mdwinA>1</mdwinA><mdwin-1>1</mdwin-1></i1>"
     "<i2><trigger>motion</trigger><mdwin1>1</mdwin1><mdwin-2>1</mdwin-2><other>1</other></i2>"
     "<i3><trigger>motion</trigger><other>1</other></i3>"
     "<i4><trigger>motion</trigger><mdwin>-1</mdwin><mdwinABCDEFGHIJKLMNOPQRST>8</mdwinABCDEFGHIJKLMNOPQRST></i4>",
     "event id=0 trigger=\"motion\"\n  window0 on status=0,1,2\n  window1 on suffix=\"0\"\n"
     "event id=1 trigger=\"motion\"\n  window0 on suffix=\"-1\" status=0\n  window1 on suffix=\"A\" status=0\n"
     "event id=2 trigger=\"motion\"\n  window0 off\n  window1 off\n"
     "event id=3 trigger=\"motion\"\n"
     "event id=4 trigger=\"motion\"\n  window0 on status=0,1,2,3,4,5,6,7\n"
     "  window1 on suffix=\"ABCDEFGHIJKLMNO\" status=3\n"},
    {"di and volalarm windows",
     "<i0><trigger>di</trigger><di>3</di><di0>16</di0><di1>1</di1></i0>"
     "<i1><trigger>volalarm</trigger><valevel>1</valevel><valevel0>2</valevel0><volalarm>1</volalarm></i1>",
     "event id=0 trigger=\"di\"\n  window0 on status=0,1\n  window1 on suffix=\"0\" status=4\n"
     "event id=1 trigger=\"volalarm\"\n  window0 on status=0\n  window1 on suffix=\"0\" status=1\n"},
    {"window elements before the trigger",
     "<i0><foo>1</foo><mdwin>2</mdwin><trigger>motion</trigger><mdwin>4</mdwin></i0>",
     "event id=0 trigger=\"motion\"\n  window0 on status=2\n  window1 on suffix=\"mdwin\" status=0,1\n"},
    {"card and server destinations",
     "<i0><action><cf><enable>1</enable><media>2</media><folder>door</folder><other>9</other></cf></action></i0>"
     "<i1><action><cf><enable>2</enable></cf><server><i0><enable>1</enable><media>3</media><folder>f</folder></i0>"
     "<i4><media>101</media></i4><i5><enable>1</enable><media>1</media></i5><host><enable>1</enable></host>"
     "</server></action></i1>"
     "<i2><action><cf><enable>1</enable></cf></action></i2>",
     "event id=0\n  dest0 enable=1 media=2 folder=\"door\"\nevent id=1\n  dest0 enable=2\n"
     "  dest1 enable=1 media=3\n  dest5 media=101\nevent id=2\n  dest0 enable=1\n"},
    {"five action slots",
     "<i0><action><a1/><a2/><snapshot/><snapshot/><a5/><a6><enable>1</enable></a6></action></i0>"
     "<i1><action><" + rep('a', 40) + "><enable>1</enable></" + rep('a', 40) + "></action></i1>",
     "event id=0\n  action0 name=\"a1\"\n  action1 name=\"a2\"\n  action2 name=\"snapshot\"\n"
     "  action3 name=\"snapshot\"\n  action4 name=\"a5\"\n"
     "event id=1\n  action0 name=\"" + rep('a', 31) + "\" enable=1\n"},
    {"action leaves and per-source items",
     "<i0><action><goto><enable>1</enable><preset>A</preset><media>B</media><sync>0</sync></goto>"
     "<do><i2>\n <enable>1</enable>\n <preset>3</preset>\n</i2><i1><media>m</media><folder>f</folder></i1>"
     "<i5><enable>1</enable></i5><i4x><enable>1</enable></i4x></do>"
     "<speaker><file>A<x>B</x>C</file></speaker></action></i0>",
     "event id=0\n  action0 name=\"goto\" enable=1 value=\"B\" sync=\"0\"\n  action1 name=\"do\"\n"
     "    source1 value=\"f\"\n    source2 enable=1 value=\"3\"\n    source4 enable=1\n"
     "  action2 name=\"speaker\" value=\"A\"\n"},
};

// Found by googletest through its name and argument types; without it a failing case would be
// printed as raw bytes.
void PrintTo(const Case &tCase, std::ostream *pOut)
{
    *pOut << tCase.pszName;
}

// Needs no state of its own, since readDocument makes a new store for each case.
class EventReaderCase : public ::testing::TestWithParam<Case> {};

// Wraps the fragment in the root and event elements that the reader looks for, so the rows hold
// only event items.
TEST_P(EventReaderCase, Dump)
{
    // The reader reports 0 or -1, so starting at -2 shows when no result was passed back at all.
    int iResult = -2;
    EXPECT_EQ(readDocument("<root><event>" + GetParam().sItems + "</event></root>", &iResult), GetParam().sDump);
    // Odd values such as "abc" for a time are skipped without failing the read, so each layout
    // must end with 0.
    EXPECT_EQ(iResult, 0);
}

// Googletest accepts only letters, digits and underscores in a test name, hence the conversion of
// the readable case names.
INSTANTIATE_TEST_SUITE_P(Layouts, EventReaderCase, ::testing::ValuesIn(atCases),
                         [](const auto &tInfo) { return eventtest::testName(tInfo.param.pszName); });

// A document that parses but has no events where the reader looks is a success with an empty list,
// not an error.
TEST(EventReader, DocumentsWithoutEvents)
{
    int iResult = -2;
    // An item shaped like an event does not count when its parent is some other element.
    EXPECT_EQ(readDocument("<root><other><i0><enable>1</enable></i0></other></root>", &iResult), "");
    EXPECT_EQ(iResult, 0);
    // An event element does not count either when the document's root has another name.
    EXPECT_EQ(readDocument("<config><event><i0/></event></config>", &iResult), "");
    EXPECT_EQ(iResult, 0);
}

// The document ends inside event 2. Its enable element was already closed, so that value is kept
// along with the whole of event 1, and only the result tells the caller that the read broke off.
TEST(EventReader, EventsBeforeAParseErrorStay)
{
    // Starts at the success value because this read has to change it to -1.
    int iResult = 0;
    // Capturing has to begin before the read, since the parser's message is printed during it.
    testing::internal::CaptureStderr();
    std::string sDump = readDocument("<root><event><i1><name>a</name></i1><i2><enable>1</enable>", &iResult);
    std::string sErr = testing::internal::GetCapturedStderr();
    EXPECT_EQ(sDump, "event id=1 name=\"a\"\nevent id=2 enable=1\n");
    EXPECT_EQ(iResult, -1);
    EXPECT_EQ(sErr, "no element found at line 1\n");
}

// A missing file gives the same -1 as a parse error, but its message goes to standard output and
// not to standard error.
TEST(EventReader, MissingFileLeavesTheListEmpty)
{
    // An empty working folder makes sure that the relative name below finds no file left by
    // something else.
    testsupport::TempCwd tDir;
    testing::internal::CaptureStdout();
    testsupport::StoreRead tRead = testsupport::readFileIntoFreshStore("event.xml", eventSchemaRoot());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "open conf file fail\n");
    EXPECT_EQ(tRead.iResult, -1);
    EXPECT_EQ(tRead.sDump, "");
}

// Each element on a line of its own: the lines the event keeps for its
// reports are those of the elements that gave its values, the later one of
// a leaf given twice, an empty trigger element's too.
TEST(EventReader, KeepsTheLinesOfItsElements)
{
    using testsupport::lineAt;
    // The expected numbers count the newlines in this text, so adding or removing one shifts every
    // number after it.
    const std::string sDoc = "<root>\n<event>\n<i3>\n<trigger></trigger>\n<name>n</name>\n"  // 1-5
                             "<trigger>motion</trigger>\n<mdwin>1</mdwin>\n<mdwin0>2</mdwin0>\n"  // 6-8
                             "<action>\n<cf>\n<media>1</media>\n</cf>\n<server>\n<i1>\n"  // 9-14
                             "<media>0</media>\n</i1>\n</server>\n<snap>\n</snap>\n</action>\n"  // 15-20
                             "</i3>\n<i4><trigger/></i4>\n</event>\n</root>\n";  // 21-24
    testsupport::StoreRead tRead = testsupport::readIntoFreshStore(sDoc, eventSchemaRoot());
    EXPECT_EQ(tRead.iResult, 0);
    EXPECT_EQ(tRead.sLines, "event i3" + lineAt(kEventTriggerLine, 6) +
                                " item:3 window0:7 window1:8 dest0:10 dest0media:11 dest2:14 dest2media:15 action0:18\n"
                                "event i4" + lineAt(kEventTriggerLine, 22) + " item:22\n");
}

}  // namespace
