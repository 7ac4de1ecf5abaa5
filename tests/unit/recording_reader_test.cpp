// The recording reader: recording.xml texts and the store each one leaves.
#include <string>

#include <gtest/gtest.h>

#include "readers/recording_reader.h"
#include "store/store.h"
#include "support/storeread.h"
#include "support/tempcwd.h"

namespace {

using testsupport::StoreRead;

// Parses one document with the recording schema into a store that starts out empty, so the result,
// the dump and the kept lines in the returned StoreRead come from that document alone.
StoreRead readRecordings(const std::string &sDoc)
{
    return testsupport::readIntoFreshStore(sDoc, recordingSchemaRoot());
}

std::string inRecording(const std::string &sItems)
{
    return "<root><recording>" + sItems + "</recording></root>";
}

// An item's number is read from its element name after the "i", as far as it parses: "i7abc" gives
// 7, "i-2" gives -2 and "i0x5" gives 0, while "item", "x1" and "i" give none and are skipped with
// their leaves. The first item of a number wins, but within an item the later leaf wins. Numbers
// in leaves follow similar rules: " 5x" is 5 and 99999999999 stops at 2147483647.
TEST(RecordingReader, Table)
{
    // Both are longer than what the record keeps: 63 bytes of a name and 255 of a folder. The
    // priority, dest and trigger in the same case are cut to 15.
    const std::string s70(70, 'n'), s300(300, 'f');
    // In the time cases "24:00" becomes 23:59:59, yet "24:30" stays 24:30:00. A lone hour replaces
    // only the hour, so "8:45" followed by "9" gives 09:45:00, and "abc" stores no time.
    struct {
        const char *pszWhat;
        std::string sDoc;
        // One line for each record, in file order. A field that is off or was never stored is left
        // out, so an enable of "0" shows as nothing after the id; an empty string means that no
        // record was made.
        std::string sDump;
    } atCases[] = {
        {"all leaves",
         inRecording("<i3><name>Night</name><enable>1</enable><priority>2</priority><source>1</source>"
                     "<weekday>62</weekday><begintime>20:30</begintime><endtime>6:15</endtime>"
                     "<dest>cf</dest><cffolder>night/cam</cffolder><trigger>schedule</trigger></i3>"),
         "recording id=3 name=\"Night\" enable=1 priority=\"2\" source=1 weekdays=62 begin=20:30:00 "
         "end=06:15:00 dest=\"cf\" cffolder=\"night/cam\" trigger=\"schedule\"\n"},
        {"no recording element", "<root><other><i1><name>x</name></i1></other></root>", ""},
        {"another document element", "<config><recording><i1/></recording></config>", ""},
        {"items in file order, a repeated number left out with its leaves",
         inRecording("<i3><name>a</name></i3><i1><name>b</name></i1><i3><name>c</name></i3>"),
         "recording id=3 name=\"a\"\nrecording id=1 name=\"b\"\n"},
        {"items without a number are skipped with their leaves",
         inRecording("<item><name>a</name></item><x1><name>b</name></x1><i><name>c</name></i>"
                     "<i7abc><name>d</name></i7abc><i-2/><i0x5/>"),
         "recording id=7 name=\"d\"\nrecording id=-2\nrecording id=0\n"},
        {"enable texts",
         inRecording("<i1><enable>1</enable></i1><i2><enable>10</enable></i2><i3><enable>0</enable></i3>"
                     "<i4><enable>true</enable></i4><i5><enable>yes</enable></i5><i6><enable> 1</enable></i6>"
                     "<i7/>"),
         "recording id=1 enable=1\nrecording id=2 enable=1\nrecording id=3\nrecording id=4\n"
         "recording id=5\nrecording id=6\nrecording id=7\n"},
        {"times",
         inRecording("<i1><begintime>24:00</begintime><endtime>24:30</endtime></i1>"
                     "<i2><begintime>7</begintime><endtime>7:5</endtime></i2>"
                     "<i3><begintime>abc</begintime><endtime> 9:07</endtime></i3>"),
         "recording id=1 begin=23:59:59 end=24:30:00\nrecording id=2 begin=07:00:00 end=07:05:00\n"
         "recording id=3 end=09:07:00\n"},
        {"a lone hour keeps the minute read before",
         inRecording("<i1><begintime>8:45</begintime><begintime>9</begintime></i1>"),
         "recording id=1 begin=09:45:00\n"},
        {"long texts are cut",
         inRecording("<i1><name>" + s70 + "</name><cffolder>" + s300 + "</cffolder>"
                     "<priority>0123456789abcdefXYZ</priority><dest>0123456789abcdefXYZ</dest>"
                     "<trigger>networkfailnetworkfail</trigger></i1>"),
         "recording id=1 name=\"" + s70.substr(0, 63) + "\" priority=\"0123456789abcde\" dest=\"0123456789abcde\""
         " cffolder=\"" + s300.substr(0, 255) + "\" trigger=\"networkfailnetw\"\n"},
        {"unknown leaves are ignored",
         inRecording("<i1><foo>1</foo><name>a</name><Name>b</Name><enable2>1</enable2></i1>"),
         "recording id=1 name=\"a\"\n"},
        {"numbers",
         inRecording("<i1><weekday>127</weekday><source>-3</source></i1><i2><weekday>abc</weekday>"
                     "<source>99999999999</source></i2><i3><weekday> 5x</weekday></i3>"),
         "recording id=1 source=-3 weekdays=127\nrecording id=2 source=2147483647\nrecording id=3 weekdays=5\n"},
        {"texts are kept as they stand, entities decoded",
         inRecording("<i1><name> a &amp; b&lt;c </name><cffolder>it's/&quot;x&quot;</cffolder>"
                     "<trigger>NetworkFail</trigger></i1>"),
         "recording id=1 name=\" a & b<c \" cffolder=\"it's/\\\"x\\\"\" trigger=\"NetworkFail\"\n"},
        {"a value followed by a line break is read whole",
         inRecording("<i1>\n  <name>Garage\n</name>\n  <enable>1\n</enable>\n  <weekday>3\n</weekday>\n"
                     "  <begintime>8:30\n</begintime>\n</i1>\n"),
         "recording id=1 name=\"Garage\\n\" enable=1 weekdays=3 begin=08:30:00\n"},
        {"a leaf given twice: the later one counts",
         inRecording("<i1><name>first</name><name>second</name><enable>1</enable><enable>0</enable></i1>"),
         "recording id=1 name=\"second\"\n"},
        {"elements inside a leaf are skipped, their text reaches the leaf",
         inRecording("<i1><name>a<b>inner</b></name><dest><x/>cf</dest></i1>"),
         "recording id=1 name=\"inner\" dest=\"cf\"\n"},
        {"an empty leaf stores nothing", inRecording("<i1><name></name><enable/></i1>"), "recording id=1\n"},
    };
    for (auto &c : atCases) {
        SCOPED_TRACE(c.pszWhat);
        StoreRead tRead = readRecordings(c.sDoc);
        // Skipped items, repeated numbers and unreadable values are no errors: the result is 0 for
        // every row.
        EXPECT_EQ(tRead.iResult, 0);
        EXPECT_EQ(tRead.sDump, c.sDump);
    }
}

// The parse fails at the closing tag that does not match, while i3 is still open. Its name is
// expected all the same, since a leaf's text reaches the record before the item ends.
TEST(RecordingReader, RecordsBeforeAParseErrorStay)
{
    testing::internal::CaptureStderr();
    StoreRead tRead =
        readRecordings("<root><recording><i1><name>kept</name></i1><i2><name>half</name></i2><i3><name>cut</oops>");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "mismatched tag at line 1\n");
    EXPECT_EQ(tRead.iResult, -1);
    EXPECT_EQ(tRead.sDump, "recording id=1 name=\"kept\"\nrecording id=2 name=\"half\"\nrecording id=3 name=\"cut\"\n");
}

TEST(RecordingReader, MissingFile)
{
    testsupport::TempCwd tCwd;
    // The message for a file that cannot be opened goes to standard output, whereas the parse
    // error above is captured from standard error.
    testing::internal::CaptureStdout();
    StoreRead tRead = testsupport::readFileIntoFreshStore("etc/conf.d/event/recording.xml", recordingSchemaRoot());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "open conf file fail\n");
    EXPECT_EQ(tRead.iResult, -1);
    EXPECT_EQ(tRead.sDump, "");
}

// The folder's line is the later folder element's, an empty one's too.
TEST(RecordingReader, KeepsTheLinesOfItsElements)
{
    using testsupport::lineAt;
    StoreRead tRead = readRecordings("<root><recording>\n<i1>\n<cffolder>a</cffolder>\n<name>x</name>\n"
                                     "<cffolder>b</cffolder>\n</i1>\n<i2><cffolder/></i2>\n</recording></root>\n");
    EXPECT_EQ(tRead.iResult, 0);
    EXPECT_EQ(tRead.sLines, "recording i1" + lineAt(kRecordingFolderLine, 5) + " item:2\nrecording i2" +
                                lineAt(kRecordingFolderLine, 7) + " item:7\n");
}

}  // namespace
