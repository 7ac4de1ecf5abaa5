// The event task writer: condition elements, event elements, media function
// lines and destination masks, on events built in memory.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "event_fixture.h"
#include "store/store.h"
#include "support/tempcwd.h"
#include "support/written.h"
#include "support/xmlcheck.h"
#include "writers/event_task.h"

namespace {

using eventtest::Store;
using testsupport::written;

// Describes one trigger window in short form, so that a table row can hold both windows of an
// event.
struct Window {
    int bEnabled;
    const char *pszSuffix;
    // Bit b stands for status b, so 5 means statuses 0 and 2, and 0xff means all eight.
    int iMask;  // status flags as bits
};

// Gives the event a window table. Without this call ptWindows stays null, which the writer treats
// as a single window with status 0, not as "no window".
void setWindows(TEvent *ptEvent, Window tWin0, Window tWin1)
{
    ptEvent->ptWindows = (TTriggerWindow *)calloc(2, sizeof(TTriggerWindow));
    Window atWin[2] = {tWin0, tWin1};
    for (int w = 0; w < 2; w++) {
        ptEvent->ptWindows[w].bEnabled = atWin[w].bEnabled;
        snprintf(ptEvent->ptWindows[w].szSuffix, sizeof(ptEvent->ptWindows[w].szSuffix), "%s",
                 atWin[w].pszSuffix);
        // Spreads the mask over the eight separate flags that the event keeps.
        for (int b = 0; b < 8; b++)
            ptEvent->ptWindows[w].aiStatus[b] = (atWin[w].iMask >> b) & 1;
    }
}

// One event's trigger settings with the condition elements they must produce. The expected text is
// compared byte for byte, newlines included.
struct ConditionCase {
    const char *pszName;
    const char *pszTrigger;
    const char *pszStatus;
    // The four status text lists, numbered 0 to 3 as in the event's fields.
    const char *apszExt[4];
    // When false, atWin is ignored and the event has no window table.
    bool bTable;
    Window atWin[2];
    std::string sExpected;
    // Checked against the counter and against the condition mask as well, so the findings and the
    // writer must agree on the number.
    int iCount;  // condition elements written
};

// Prints the case by name when a check fails.
void PrintTo(const ConditionCase &tCase, std::ostream *pOut)
{
    *pOut << tCase.pszName;
}

// List 1 in the di case has eight pieces but only p1 to p6 are written: a list gives at most six.
// The default status does not count towards that, as the case with a full list 0 shows.
const std::string kSix = "<status id=\"1\">p1</status><status id=\"1\">p2</status><status id=\"1\">p3</status>"
                         "<status id=\"1\">p4</status><status id=\"1\">p5</status><status id=\"1\">p6</status>";

// Numbers start at 5 because the test's counter does, so a second element has condition 6. Which
// list a status takes depends on the trigger: di uses the list of the status number and has none
// from 4 on, volalarm uses the list of the window, and the other triggers use list 0. An empty
// trigger status becomes "trigger", except for di, which adds nothing. Empty pieces are skipped,
// so ",a,,b," gives a and b. A window whose joined name is a task element, like "stat" with "us",
// is dropped alone and its sibling stays.
const ConditionCase atConditionCases[] = {
    {"implicit window", "motion", "", {"", "", "", ""}, false, {},
     "<motion condition=\"5\"><status id=\"0\">trigger</status></motion>\n", 1},
    {"two windows numbered in turn", "motion", "", {"", "", "", ""}, true, {{1, "", 5}, {1, "0", 2}},
     "<motion condition=\"5\"><status id=\"0\">trigger</status><status id=\"2\">trigger</status></motion>\n"
     "<motion0 condition=\"6\"><status id=\"1\">trigger</status></motion0>\n", 2},
    {"status text pieces and the trigger status last", "pir", "on", {",a,,b,", "x", "", ""}, false, {},
     "<pir condition=\"5\"><status id=\"0\">a</status><status id=\"0\">b</status><status id=\"0\">on</status></pir>\n", 1},
    {"di without status texts", "di", "", {"", "", "", ""}, false, {}, "<di condition=\"5\"></di>\n", 1},
    {"di takes the list of each status number and none from 4 on", "di", "",
     {"zero", "p1,p2,p3,p4,p5,p6,p7,p8", "", "three"}, true, {{1, "", 0xff}, {0, "0", 0}},
     "<di condition=\"5\"><status id=\"0\">zero</status>" + kSix + "<status id=\"3\">three</status></di>\n", 1},
    {"di default status goes to list 0", "di", "hi", {"", "low", "", ""}, true, {{1, "", 3}, {1, "0", 2}},
     "<di condition=\"5\"><status id=\"0\">hi</status><status id=\"1\">low</status></di>\n"
     "<di0 condition=\"6\"><status id=\"1\">low</status></di0>\n", 2},
    {"volalarm takes the list of each window", "volalarm", "", {"l0", "l1", "", ""}, true,
     {{1, "", 1}, {1, "0", 3}},
     "<volalarm condition=\"5\"><status id=\"0\">l0</status></volalarm>\n"
     "<volalarm0 condition=\"6\"><status id=\"0\">l1</status><status id=\"1\">l1</status></volalarm0>\n", 2},
    {"a full list 0 keeps the default status", "motion", "", {"1,2,3,4,5,6,7", "", "", ""}, false, {},
     "<motion condition=\"5\"><status id=\"0\">1</status><status id=\"0\">2</status><status id=\"0\">3</status>"
     "<status id=\"0\">4</status><status id=\"0\">5</status><status id=\"0\">6</status>"
     "<status id=\"0\">trigger</status></motion>\n", 1},
    {"entries keep 49 characters", "motion", "", {"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", "", "", ""},
     false, {},
     "<motion condition=\"5\"><status id=\"0\">xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx</status>"
     "<status id=\"0\">trigger</status></motion>\n", 1},
    {"status texts are XML text", "motion", "a&b", {"</status><x>", "", "", ""}, false, {},
     "<motion condition=\"5\"><status id=\"0\">&lt;/status&gt;&lt;x&gt;</status>"
     "<status id=\"0\">a&amp;b</status></motion>\n", 1},
    {"seq has no condition", "seq", "", {"", "", "", ""}, false, {}, "", 0},
    {"empty trigger has no condition", "", "", {"", "", "", ""}, false, {}, "", 0},
    {"both windows off", "motion", "", {"", "", "", ""}, true, {{0, "", 1}, {0, "0", 1}}, "", 0},
    {"a trigger that is no element name", "x condition=\"0\"/><event id=\"9\">", "", {"", "", "", ""}, false, {},
     "", 0},
    {"a trigger beginning with a digit", "1x", "", {"", "", "", ""}, false, {}, "", 0},
    {"a trigger beginning with a dash", "-x", "", {"", "", "", ""}, false, {}, "", 0},
    {"a trigger with a namespace colon", "a:b", "", {"", "", "", ""}, false, {}, "", 0},
    {"a task element name", "process", "", {"", "", "", ""}, false, {}, "", 0},
    {"a window that would make a task element name", "stat", "", {"", "", "", ""}, true,
     {{1, "", 1}, {1, "us", 1}}, "<stat condition=\"5\"><status id=\"0\">trigger</status></stat>\n", 1},
    {"a window suffix outside ASCII", "motion", "", {"", "", "", ""}, true, {{0, "", 1}, {1, "\xc3\xa4", 1}}, "",
     0},
    {"names with underscore, dot and dash", "_a.b-c", "", {"", "", "", ""}, true, {{1, "", 1}, {1, "-1", 1}},
     "<_a.b-c condition=\"5\"><status id=\"0\">trigger</status></_a.b-c>\n"
     "<_a.b-c-1 condition=\"6\"><status id=\"0\">trigger</status></_a.b-c-1>\n", 2},
};

// Holds nothing between cases; every run builds its own store and event.
class ConditionTest : public ::testing::TestWithParam<ConditionCase> {};

// Runs the findings and then the writer on one event, and checks that the text, the counter and
// the event's marks all tell the same story.
TEST_P(ConditionTest, Elements)
{
    const ConditionCase &c = GetParam();
    Store tStore;
    TEvent *ptEvent = tStore.addEvent(1, c.pszTrigger);
    // Texts go in through the event's fixed-width fields, so a longer one would be cut here before
    // the writer sees it.
    snprintf(ptEvent->szTriggerStatus, sizeof(ptEvent->szTriggerStatus), "%s", c.pszStatus);
    snprintf(ptEvent->szExtTriggerStatus, sizeof(ptEvent->szExtTriggerStatus), "%s", c.apszExt[0]);
    snprintf(ptEvent->szExtTriggerStatus1, sizeof(ptEvent->szExtTriggerStatus1), "%s", c.apszExt[1]);
    snprintf(ptEvent->szExtTriggerStatus2, sizeof(ptEvent->szExtTriggerStatus2), "%s", c.apszExt[2]);
    snprintf(ptEvent->szExtTriggerStatus3, sizeof(ptEvent->szExtTriggerStatus3), "%s", c.apszExt[3]);
    // Leaving the call out is the test of the null table, so rows without a table must not get an
    // empty one instead.
    if (c.bTable)
        setWindows(ptEvent, c.atWin[0], c.atWin[1]);
    // Decides which windows may become conditions, so the event has to be complete by now.
    tStore.find();
    // A start other than 0 shows that the numbers come from the caller's counter, which events
    // share.
    int iCounter = 5;
    EXPECT_EQ(written([&](TOutFile *pf) { writeEventConditions(pf, ptEvent, &iCounter); }), c.sExpected);
    // The counter moves once for each element written. A refused window takes no number, so the
    // numbering has no gaps.
    EXPECT_EQ(iCounter, 5 + c.iCount);
    // The mask has one bit for each usable window, so its bit count is the number of elements.
    EXPECT_EQ(__builtin_popcount(ptEvent->uConditions), c.iCount);
    // An event without conditions stays out of the task, except seq, which runs on its delay and
    // needs none.
    EXPECT_EQ(ptEvent->bInTask, c.iCount > 0 || strcmp(c.pszTrigger, "seq") == 0);
    // Two windows give two top-level elements, which is no XML document by itself, so they are
    // wrapped in a root before checking.
    if (!c.sExpected.empty()) {
        std::string sDoc = "<eventmgr>" + c.sExpected + "</eventmgr>";
        EXPECT_EQ(testsupport::taskVocabularyErrors(sDoc), "");
    }
}

// The case names become test names, so two of them must not turn equal once punctuation is
// replaced.
INSTANTIATE_TEST_SUITE_P(Cases, ConditionTest, ::testing::ValuesIn(atConditionCases),
                         [](const auto &tInfo) { return eventtest::testName(tInfo.param.pszName); });

// The last three arguments are the first condition number, the last one and the schedule number.
// Name and priority are escaped as XML text, so a name with "<lab>" cannot open an element.
TEST(EventElement, ConditionsDelayAndEscapedTexts)
{
    Store tStore;
    TEvent *ptEvent = tStore.addEvent(7, "motion");
    snprintf(ptEvent->szName, sizeof(ptEvent->szName), "R&D <lab>");
    snprintf(ptEvent->szPriority, sizeof(ptEvent->szPriority), "<p>");
    ptEvent->iDelay = 12;
    // An interval must not change the delay of an event that is not seq: 12 is written, not 90.
    ptEvent->iInterval = 90;
    // Conditions 3 to 5 are joined with "or", so any of the event's windows can fire it.
    EXPECT_EQ(written([&](TOutFile *pf) { writeEventElement(pf, ptEvent, tStore.pt->atMedia, 3, 5, 2); }),
              "<event id=\"7\"><description>R&amp;D &lt;lab&gt;</description>\n"
              "<scheduleno>2</scheduleno><condition>c3 or c4 or c5</condition><delay>12</delay>"
              "<trylater>0</trylater><priority>&lt;p&gt;</priority>\n"
              "<process>/tmp/trigger_event7</process>\n</event>\n");
    // When first and last are equal there is a single condition and no "or".
    EXPECT_EQ(written([&](TOutFile *pf) { writeEventElement(pf, ptEvent, tStore.pt->atMedia, 4, 4, 0); }),
              "<event id=\"7\"><description>R&amp;D &lt;lab&gt;</description>\n"
              "<scheduleno>0</scheduleno><condition>c4</condition><delay>12</delay>"
              "<trylater>0</trylater><priority>&lt;p&gt;</priority>\n"
              "<process>/tmp/trigger_event7</process>\n</event>\n");
    // Without a condition of its own nothing is written, so no other event's number is named.
    int iResult = 0;
    // A last number below the first means an empty range.
    EXPECT_EQ(written([&](TOutFile *pf) { iResult = writeEventElement(pf, ptEvent, tStore.pt->atMedia, 4, 3, 0); }), "");
    EXPECT_EQ(iResult, -1);
}

// For seq the delay element carries the interval, and an interval of zero or less is replaced by
// 60.
TEST(EventElement, SeqDelayIsTheInterval)
{
    Store tStore;
    TEvent *ptEvent = tStore.addEvent(2, "seq");
    // Set to a value that must not show up in the output, to prove the event's own delay is
    // ignored.
    ptEvent->iDelay = 12;
    struct {
        int iInterval;
        const char *pszDelay;
    } atCases[] = {{0, "60"}, {-5, "60"}, {90, "90"}};
    for (auto &c : atCases) {
        ptEvent->iInterval = c.iInterval;
        // The range 0 to -1 is empty, which is refused for other triggers but normal for seq. The
        // condition element is then left out altogether.
        EXPECT_EQ(written([&](TOutFile *pf) { writeEventElement(pf, ptEvent, tStore.pt->atMedia, 0, -1, 1); }),
                  std::string("<event id=\"2\"><description></description>\n<scheduleno>1</scheduleno><delay>") +
                      c.pszDelay + "</delay><trylater>0</trylater><priority></priority>\n"
                      "<process>/tmp/trigger_event2</process>\n</event>\n");
    }
}

// Each media slot gets a mask of the destinations that want it, one bit per destination index.
// Slots 0 and 2 hold the same media id, and the first of them takes all of it.
TEST(MediaDest, EnabledDestinationsBySlot)
{
    Store tStore;
    tStore.setMedia(0, 3, kMediaTypeSnapshot, 0, "");
    tStore.setMedia(1, 101, kMediaTypeVideoClip, 1, "");
    tStore.setMedia(2, 3, kMediaTypeSnapshot, 0, "");
    TEvent *ptEvent = tStore.addEvent(1, "motion");
    // An enable of 2 does not count as on, so destination 2 appears in no mask although its media
    // exists.
    int aiEnable[6] = {1, 1, 2, 1, 1, 1};
    int aiMedia[6] = {3, 3, 3, 101, -1, 4};
    for (int k = 0; k < 6; k++) {
        ptEvent->atDest[k].bEnable = aiEnable[k];
        ptEvent->atDest[k].iMedia = aiMedia[k];
    }
    // Only the masks are under test, so they are derived directly and the other findings are not
    // run.
    deriveEventMasks(tStore.pt);
    // Destinations 0 and 1 want media 3, which gives slot 0 the mask 3, and destination 3 wants
    // media 101, which gives slot 1 the mask 8. The last entry collects enabled destinations
    // without a matching slot: 4 has no media and 5 names the unknown id 4, so it is 16 + 32 = 48.
    int aiWant[7] = {1 | 2, 8, 0, 0, 0, 0, 16 | 32};
    for (int s = 0; s < 7; s++)
        EXPECT_EQ(ptEvent->aiMediaDest[s], aiWant[s]) << "slot " << s;
}

// Folders are named by media id and event id, so two events using the same media do not share one.
// The video clip in slot 2 and the system log in slot 3 give no lines.
TEST(MediaFunctions, LinesBySlotType)
{
    Store tStore;
    tStore.setMedia(0, 3, kMediaTypeSnapshot, 7, "snap");
    // The prefix passes through two layers, first as double-quoted shell text and then as XML, so
    // $ gains a backslash and & becomes &amp;. The single quote needs neither.
    tStore.setMedia(1, 101, kMediaTypeVideoClip, 2, "a$b`c&d<e'f");
    tStore.setMedia(2, 4, kMediaTypeVideoClip, 4, "");
    tStore.setMedia(3, 1, kMediaTypeSystemLog, 0, "");
    tStore.pt->atMedia[1].iPreEvent = 5;
    // The length written is this value alone, 20, and the 5 seconds before the event go into
    // pretime and are not added to it.
    tStore.pt->atMedia[1].iPostEvent = 20;
    tStore.pt->atMedia[1].iMaxSize = 1024;
    tStore.pt->atMedia[1].bNoDateSuffix = 1;
    TEvent *ptEvent = tStore.addEvent(9, "motion");
    tStore.find();
    // Every mask is switched on, so a slot without lines is left out because of its media and not
    // for lack of a destination.
    for (int s = 0; s < 7; s++)
        ptEvent->aiMediaDest[s] = 1;
    EXPECT_EQ(written([&](TOutFile *pf) { writeMediaFunctions(pf, ptEvent, tStore.pt->atMedia); }),
              "<function>mkdir /mnt/ramdisk/snapshot_m3_evt9</function>\n"
              "<function>pipecall -p /var/run/framepool/controlfifo.i3 -c \"&lt;control&gt;&lt;snapshotto&gt;"
              "/mnt/ramdisk/snapshot_m3_evt9&lt;/snapshotto&gt;&lt;/control&gt;\"</function>\n"
              "<function>mkdir /mnt/ramdisk/videoclip_m101_evt9</function>\n"
              "<function>pipecall -f -p /tmp/capturepipe -r \"pre-record-write name=videoclip2 pretime=5 length=20 "
              "maxsize=1024 filename=\\\"a\\$b\\`c&amp;d&lt;e'f%03S\\\" location=/mnt/ramdisk/videoclip_m101_evt9 "
              "appname=media_i101\\n\"</function>\n");
}

// The prefix becomes part of a file name inside a quoted command, so a slash, a quote, a backslash
// or a control character drops the media's lines altogether. Nothing is rewritten into an allowed
// form.
TEST(MediaFunctions, PrefixesThatWouldLeaveTheirPlaceGetNoLines)
{
    const char *apszUnsafe[] = {"../x", "a/b", "a\"b", "a\\b", "a\nb", "a\tb", "a\x7f"};
    for (const char *pszPrefix : apszUnsafe) {
        // A new store for each prefix, so the findings of one cannot affect the next.
        Store tStore;
        tStore.setMedia(0, 0, kMediaTypeSnapshot, 0, pszPrefix);
        tStore.setMedia(1, 1, kMediaTypeVideoClip, 0, pszPrefix);
        TEvent *ptEvent = tStore.addEvent(1, "motion");
        tStore.find();
        // Both media have a destination, so the empty output can only come from the prefix.
        ptEvent->aiMediaDest[0] = ptEvent->aiMediaDest[1] = 1;
        EXPECT_EQ(written([&](TOutFile *pf) { writeMediaFunctions(pf, ptEvent, tStore.pt->atMedia); }), "") << pszPrefix;
    }
}

// Mixes events that can fire with ones that cannot, to show that the latter leave no trace in the
// condition and schedule numbers of the others.
TEST(EventTask, EventsShareTheCountersAndUnfireableOnesAreLeftOut)
{
    testsupport::TempCwd tDir;
    // The writer does not create folders, so the path has to exist beforehand.
    tDir.mkdirs("etc/conf.d/event/task");
    Store tStore;
    tStore.setMedia(0, 0, kMediaTypeSnapshot, 0, "");
    TEvent *ptFirst = tStore.addEvent(4, "motion");
    // Two windows use up conditions 0 and 1, which is why event 8 gets c2 further down.
    setWindows(ptFirst, {1, "", 1}, {1, "0", 1});
    ptFirst->atDest[0].bEnable = 1;
    ptFirst->atDest[0].iMedia = 0;
    TEvent *ptOff = tStore.addEvent(5, "motion");
    // Switched off but with a destination set, so its mask would be 1 if the enable were not
    // looked at.
    ptOff->bEnable = 0;
    ptOff->atDest[0].bEnable = 1;
    ptOff->atDest[0].iMedia = 0;
    TEvent *ptNoWindow = tStore.addEvent(6, "motion");
    // A table with both windows off is not the same as no table: here nothing can fire the event.
    setWindows(ptNoWindow, {0, "", 1}, {0, "", 0});
    ptNoWindow->atDest[0].bEnable = 1;
    ptNoWindow->atDest[0].iMedia = 0;
    tStore.addEvent(7, "");
    tStore.addEvent(8, "di");
    TEvent *ptSeq = tStore.addEvent(9, "seq");
    ptSeq->atDest[1].bEnable = 1;
    // Destination 1 is bit 1, which is why the seq event's mask is 2.
    ptSeq->atDest[1].iMedia = 0;

    // Settles which events are in the task; the writer and the mask checks below both rely on it.
    tStore.find();
    // Only events in the task have their masks set.
    EXPECT_EQ(ptFirst->aiMediaDest[0], 1);
    EXPECT_EQ(ptOff->aiMediaDest[0], 0);
    EXPECT_EQ(ptNoWindow->aiMediaDest[0], 0);
    EXPECT_EQ(ptSeq->aiMediaDest[0], 2);
    // Stops the test on failure, because everything after it reads the written file.
    ASSERT_EQ(writeEventTask(testsupport::OutRun(), "/etc/conf.d/event/task/event_task.xml", tStore.pt), 0);
    std::string sTask = tDir.read("etc/conf.d/event/task/event_task.xml");
    EXPECT_EQ(testsupport::taskVocabularyErrors(sTask), "");
    // Events 5, 6 and 7 are missing, and the others keep the order of the list.
    EXPECT_EQ(testsupport::taskEventIds(sTask), (std::vector<std::string>{"4", "8", "9"}));
    EXPECT_NE(sTask.find("<schedule id=\"1\">"), std::string::npos);
    // Three events use schedules 0 to 2. A schedule 3 would mean that a left-out event had taken a
    // number.
    EXPECT_EQ(sTask.find("<schedule id=\"3\">"), std::string::npos);
    EXPECT_NE(sTask.find("<di condition=\"2\"></di>\n<event id=\"8\"><description></description>\n"
                         "<scheduleno>1</scheduleno><condition>c2</condition>"),
              std::string::npos);
    // The third event written has schedule 2, and its unset interval of 0 becomes a delay of 60.
    EXPECT_NE(sTask.find("<scheduleno>2</scheduleno><delay>60</delay>"), std::string::npos);
    // The masks are the task's: the first event's snapshot lines and the seq event's.
    EXPECT_NE(sTask.find("<function>mkdir /mnt/ramdisk/snapshot_m0_evt4</function>"), std::string::npos);
    // Both events use media 0, yet each makes a folder of its own, told apart by the event id.
    EXPECT_NE(sTask.find("<function>mkdir /mnt/ramdisk/snapshot_m0_evt9</function>"), std::string::npos);
}

// The temporary folder lacks the task directory, so opening fails. The message names the path that
// was asked for and not the temporary place, and no partial file is left.
TEST(EventTask, UncreatableFileIsTold)
{
    testsupport::TempCwd tDir;
    Store tStore;
    tStore.addEvent(1, "motion");
    testing::internal::CaptureStderr();
    EXPECT_EQ(writeEventTask(testsupport::OutRun(), "/etc/conf.d/event/task/event_task.xml", tStore.pt), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "can't open /etc/conf.d/event/task/event_task.xml\n");
    EXPECT_TRUE(tDir.files().empty());
}

}  // namespace
