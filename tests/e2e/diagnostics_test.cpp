// What a run leaves out, cuts or cannot do, as -v tells it on standard error
// and every run tells the system log: one line for each finding, at the
// input file and line it is about, checked from one table of broken
// configurations (the example configuration with one change each, or a
// small file of its own). Each row runs three times: with -v, plainly (whose
// streams and files are those of the -v run minus the lines, and whose files
// show what the finding says), and with -n, which exits 1 after counting the
// findings. The log lines are received on a real socket at the sandbox's dev/log.
#include <errno.h>
#include <expat.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/hostile.h"
#include "support/paramd_run.h"
#include "support/sandbox.h"

namespace {

using sandbox::Dir;

// Replaces the first sFrom in a file of the tree.
void change(const Dir &tDir, const std::string &sFile, const std::string &sFrom, const std::string &sTo)
{
    // A row whose text is no longer in the example files fails here and names the file and the
    // text, instead of running on an unchanged tree and then lacking its finding. The fatal
    // assertion returns from this helper alone, so the set-up that called it goes on with its next
    // step.
    ASSERT_TRUE(tDir.replace(sFile, sFrom, sTo)) << sFile << " has no " << sFrom;
}

// Gives the item element sFrom (its first one) the name sTo.
void renumber(const Dir &tDir, const std::string &sFile, const std::string &sFrom, const std::string &sTo)
{
    // Both tags are changed so that the file stays well formed; one alone would end in a tag
    // mismatch. Each replacement takes the first match, so sFrom must be a name whose first
    // closing tag belongs to its first opening tag. With i2 and i01, <i2>...</i2> becomes
    // <i01>...</i01>, which the reader takes for number 1 again: the duplicate the table's rows
    // are after.
    change(tDir, sFile, "<" + sFrom + ">", "<" + sTo + ">");
    change(tDir, sFile, "</" + sFrom + ">", "</" + sTo + ">");
}

// These paths are relative to the tree of a run and have no leading slash, as the tree's own calls
// take them. The report lines name the same files with the slash, which is why the kAt texts below
// are spelt out and not built from these.
const std::string kEvent = "etc/conf.d/event/event.xml";
const std::string kMedia = "etc/conf.d/event/media.xml";
const std::string kRecording = "etc/conf.d/event/recording.xml";
const std::string kServer = "etc/conf.d/event/server.xml";
const std::string kEventTask = "etc/conf.d/event/task/event_task.xml";
// How the lines begin: the program, then the input file as the device names it.
const std::string kAtEvent = "planforge: /etc/conf.d/event/event.xml:";
// The text stops at the colon before the line number, so a row adds the number and the rest:
// kAtMedia + "9: media i0...". Those numbers are lines of the example files, after the row's own
// change. A line put into an example above such a place shifts what the rows must expect.
const std::string kAtMedia = "planforge: /etc/conf.d/event/media.xml:";
const std::string kAtRecording = "planforge: /etc/conf.d/event/recording.xml:";
const std::string kAtServer = "planforge: /etc/conf.d/event/server.xml:";
// No folder here: the rows pass "profile.xml" to -p as a relative name, and the report shows that
// name as it was given, not the /etc/conf.d form of the files the program finds by itself.
const std::string kAtProfile = "planforge: profile.xml:";
// Starts with a blank, because it follows straight after the record or condition it is about, as
// in "event i0" + kOutTask + ": its trigger ...".
const std::string kOutTask = " left out of /etc/conf.d/event/task/event_task.xml";
const std::string kBare = "is not a bare word (letters, digits, _ - . only)";
const std::string kPrefix = "its prefix holds a slash, double quote, backslash or control character";
// The C library's own wording, so the expected lines need no copy of it. It has to be defined
// before kFtok, which is built from it: globals of one source file are initialised in the order
// they are written.
const std::string kNoEntry = strerror(ENOENT);
// The line a run with -r adds when no configuration daemon was started in its tree. The table's
// recording rows have none, so they list it beside their own finding, and it counts as one more
// problem in the number -n reports.
const std::string kFtok = "planforge: paramd: ftok: " + kNoEntry;

// What the plain run's files show of a finding: file sFile holds sText, or
// does not; an empty sFile for a row whose finding no output file shows.
struct Effect {
    // A path in the tree. The test reads a file that does not exist as empty text, so an effect
    // with bHolds false is also met when the run made no such file, as for the row in which the -p
    // file is gone and p.xml may not be there.
    std::string sFile;
    std::string sText;
    bool bHolds;
};
// Its empty sFile is what makes the test skip the look into the files; the other two members then
// play no part.
const Effect kNoEffect = {"", "", false};

// One row of the table. EachFindingIsTold... runs every row in three trees, and the log test picks
// four of them by name, so a change to a row can show in both.
struct Case {
    // Becomes the last part of the test's name, so it must be unique and made of letters and
    // digits, as googletest demands. EveryRunSendsTheLinesAsUserWarnings looks four rows up by
    // this text and uses what it finds without a check: a new name for one of them has to be
    // entered there too.
    const char *pszName;
    // Called once for each tree a row is run in. It must make the same change each time, because
    // the files of the plain run and the -v run are compared with each other afterwards.
    std::function<void(const Dir &)> fnSetUp;
    std::vector<std::string> asArgs;
    // Whole lines, with the leading "planforge: ". Both sides are sorted before they are compared,
    // so order is free but a line told twice must be listed twice. The size of this list is also
    // the number expected in the last line of the -n run.
    std::vector<std::string> asLines;  // every finding of the run, in any order
    // 1 in the rows that list a finding and 0 in those that list none; the plain and the -v run
    // are expected to exit with 0 in either case.
    int iCheckStatus;                  // the exit status of the same run with -n
    Effect tEffect;
};

// The table is built at the first call and then shared, so a reference to a row stays good to the
// end of the program. The log test also relies on begin() and end() of two separate calls
// belonging to the same vector.
const std::vector<Case> &cases()
{
    static const std::vector<Case> at = {
        {"ServerPasswordComma", [](const Dir &d) { change(d, kServer, "Gr3en$tar&amp;Co", "Gr3en,tar"); },
         {"-s"}, {kAtServer + "20: server i1 left out of /tmp/pre_server: its password holds a comma"}, 1,
         {"tmp/pre_server", "echo 'i1 ", false}},
        {"ServerUserSpace", [](const Dir &d) { change(d, kServer, "camera01", "camera 01"); }, {"-s"},
         {kAtServer + "19: server i1 left out of /tmp/pre_server: its user name holds a space"}, 1,
         {"tmp/pre_server", "echo 'i1 ", false}},
        {"ServerNoHost", [](const Dir &d) { change(d, kServer, "//nas-lobby/public", "nas-lobby/public"); },
         {"-s"}, {kAtServer + "8: server i0 left out of /tmp/pre_server: its host is empty"}, 1,
         {"tmp/pre_server", "echo 'i0 ", false}},
        {"ServerDollarHost", [](const Dir &d) { change(d, kServer, "//nas-lobby/", "//nas$lobby/"); },
         {"-s"}, {kAtServer + "8: server i0 left out of /tmp/pre_server: its host holds a dollar sign"}, 1,
         {"tmp/pre_server", "echo 'i0 ", false}},
        {"ServerDotDotFolder", [](const Dir &d) { change(d, kServer, "backup/cam/2015", "backup/cam/../x"); },
         {"-s"}, {kAtServer + "28: server i2 left out of /tmp/pre_server: its folder holds \"..\""}, 1,
         {"tmp/pre_server", "echo 'i2 ", false}},
        {"ServerNoName", [](const Dir &d) { change(d, kServer, "<name>Public archive</name>", "<name></name>"); },
         {"-s"}, {kAtServer + "4: server i0 left out of /tmp/pre_server: it has no name"}, 1,
         {"tmp/pre_server", "echo 'i0 ", false}},
        {"ServerDuplicateNumber", [](const Dir &d) { renumber(d, kServer, "i2", "i01"); }, {"-s"},
         {kAtServer + "24: server i01 left out of /tmp/pre_server: an earlier server has the same number"}, 1,
         {"tmp/pre_server", "192.168.1.20", false}},
        {"EventDuplicateNumber", [](const Dir &d) { renumber(d, kEvent, "i2", "i01"); }, {"-e"},
         {kAtEvent + "77: event i01 left out: an earlier event has the same number"}, 1,
         {kEventTask, "Hourly clip", false}},
        {"RecordingDuplicateNumber", [](const Dir &d) { renumber(d, kRecording, "i3", "i1"); }, {"-r"},
         {kAtRecording + "40: recording i1 left out: an earlier recording has the same number", kFtok}, 1,
         {"etc/conf.d/event/task/recording_task.xml", "Night &amp; weekend", false}},
        {"EventTriggerNotName", [](const Dir &d) { change(d, kEvent, ">motion<", ">motion detect<"); }, {"-e"},
         {kAtEvent + "9: event i0" + kOutTask + ": its trigger \"motion detect\" is not a condition name"}, 1,
         {kEventTask, "Front door motion", false}},
        {"EventTriggerEmpty", [](const Dir &d) { change(d, kEvent, ">motion<", "><"); }, {"-e"},
         {kAtEvent + "9: event i0" + kOutTask + ": its trigger \"\" is empty"}, 1,
         {kEventTask, "Front door motion", false}},
        {"EventWindowNotName", [](const Dir &d) { change(d, kEvent, "<mdwin0>1</mdwin0>", "<mdwin0:a>1</mdwin0:a>"); },
         {"-e"}, {kAtEvent + "14: event i0: condition \"motion0:a\"" + kOutTask + ": not a name"}, 1,
         {kEventTask, "motion0", false}},
        {"ActionNotBareWord",
         [](const Dir &d) { change(d, kEvent, "<goto>", "<run:x><enable>1</enable></run:x><goto>"); }, {"-e"},
         {kAtEvent + "27: event i0: action \"run:x\" left out of /tmp/trigger_event0: its name " + kBare}, 1,
         {"tmp/trigger_event0", "run:x", false}},
        {"MediaPrefixUnsafe", [](const Dir &d) { change(d, kMedia, "<prefix>Door_", "<prefix>Do/or_"); }, {"-e"},
         {kAtMedia + "9: media i0" + kOutTask + " for event i0: " + kPrefix,
          kAtMedia + "9: media i0 left out of /tmp/pre_media: " + kPrefix},
         1, {"tmp/pre_media", "$FRAMEPOOL_PROG -i i0", false}},
        {"MediaNumberOutOfRange", [](const Dir &d) { renumber(d, kMedia, "i101", "i07"); }, {"-e"},
         {kAtMedia + "27: media i07 left out: its number is not 0 to 4 or 101",
          kAtEvent + "128: event i4: media 101 is not in /etc/conf.d/event/media.xml"},
         1, {"tmp/trigger_event4", "media_i101", false}},
        {"MediaSeventh", [](const Dir &d) { change(d, kMedia, "<i0>", "<i2/><i3/><i4/><i4/><i0>"); }, {"-e"},
         {kAtMedia + "27: media i101 left out: six media are read already",
          kAtEvent + "128: event i4: media 101 is not in /etc/conf.d/event/media.xml"},
         1,
         {"tmp/trigger_event4", "media_i101", false}},
        {"EventSixthAction",
         [](const Dir &d) {
             // The example's event i0 brings two actions of its own, goto and do. With a1, a2 and
             // a3 put before goto, the five places are taken by a1, a2, a3, goto and do, so a6,
             // put after do, is the sixth and the one left out.
             change(d, kEvent, "<goto>", "<a1/><a2/><a3/><goto>");
             change(d, kEvent, "</do>", "</do><a6/>");
         },
         {"-e"}, {kAtEvent + "38: event i0: action \"a6\" left out: five actions are read already"}, 1, kNoEffect},
        {"ProfileNameNotBareWord", [](const Dir &d) { change(d, "profile.xml", "office_hours", "office hours"); },
         {"-p", "profile.xml", "-o", "profile_task.xml"},
         {kAtProfile + "13: profile \"office hours\" left out of /etc/conf.d/event/task/profile_task.xml: its name "
                       "\"office hours\" " + kBare},
         1, {"etc/conf.d/event/task/profile_task.xml", "office", false}},
        {"ProfilePolicyNotBareWord",
         [](const Dir &d) { change(d, "profile.xml", "<policy>night</policy>", "<policy>ni;ght</policy>"); },
         {"-p", "profile.xml", "-o", "/p.xml"},
         {kAtProfile + "37: profile \"yard_night\" left out of /p.xml: its policy \"ni;ght\" " + kBare}, 1,
         {"p.xml", "yard_night", false}},
        {"RecordingDotDotFolderAndNoDaemon",
         [](const Dir &d) { change(d, kRecording, ">holiday<", ">../holiday<"); }, {"-r"},
         {kAtRecording + "37: recording i2 left out of /tmp/pre_recording: its folder holds \"..\"", kFtok},
         1, {"tmp/pre_recording", "holiday", false}},
        {"RecordingNoName", [](const Dir &d) { change(d, kRecording, "<name>Holiday watch</name>", "<name/>"); },
         {"-r"},
         {kAtRecording + "28: recording i2 left out of /tmp/pre_recording: it has no name", kFtok}, 1,
         {"tmp/pre_recording", "holiday", false}},
        {"DocumentElementUnknown",
         [](const Dir &d) {
             // Both tags are renamed to keep the file well formed. With one of them the parser
             // would stop at a tag mismatch, and that line would be told in place of the one about
             // the top element.
             change(d, kEvent, "<root>", "<config>");
             change(d, kEvent, "</root>", "</config>");
         },
         {"-e"}, {kAtEvent + "2: nothing read: its top element is <config>, not <root>"}, 1,
         {kEventTask, "<event ", false}},
        {"ConfigMissing", [](const Dir &d) { unlink(d.abs(kEvent).c_str()); }, {"-e"},
         {"planforge: /etc/conf.d/event/event.xml: not read: " + kNoEntry}, 1, {kEventTask, "<event ", false}},
        {"ConfigIsADirectory",
         [](const Dir &d) {
             // The file has to go first, since a directory cannot be made under a name that a file
             // holds. After this the path exists but is no regular file, which the report tells
             // apart from the "no such file" case of the row before.
             unlink(d.abs(kEvent).c_str());
             d.mkdirs(kEvent);
         },
         {"-e"}, {"planforge: /etc/conf.d/event/event.xml: not read: not a regular file"}, 1,
         {kEventTask, "<event ", false}},
        {"ParseError", [](const Dir &d) { change(d, kEvent, "</priority>", "</prio>"); }, {"-e"},
         {kAtEvent + "7: " + std::string(XML_ErrorString(XML_ERROR_TAG_MISMATCH)) + ": the rest is not read",
          // The event read up to the break has no trigger yet.
          kAtEvent + "4: event i0" + kOutTask + ": its trigger \"\" is empty"},
         1, {kEventTask, "<event ", false}},
        {"ProfileMissingRelative", [](const Dir &d) { unlink(d.abs("profile.xml").c_str()); },
         {"-p", "profile.xml", "-o", "/p.xml"}, {"planforge: profile.xml: not read: " + kNoEntry}, 1,
         {"p.xml", "<event ", false}},
        {"OutputPathCut", [](const Dir &) {}, {"-d", "-o", "camera01_daynight_task_for_inspection_2026.xml"},
         {"planforge: /etc/conf.d/event/task/camera01_daynight_task_for_inspection_2: -o path cut from "
          "/etc/conf.d/event/task/camera01_daynight_task_for_inspection_2026.xml"},
         1, {"etc/conf.d/event/task/camera01_daynight_task_for_inspection_2", "Day mode", true}},
        {"OutputDirectoryMissing", [](const Dir &d) { sandbox::removeTree(d.abs("tmp")); }, {"-s"},
         {"planforge: /tmp/pre_server: cannot be written: " + kNoEntry}, 1, kNoEffect},
        // Findings are made between the reads and the writes: an event left
        // out of a task file that cannot be made is still told.
        {"EventLeftOutOfATaskThatCannotBeWritten",
         [](const Dir &d) {
             // Two findings in one run: the trigger is no condition name, and the task file has no
             // folder to be made in. The task file cannot show that the event was left out, so the
             // row's effect looks into the event's trigger script.
             change(d, kEvent, ">motion<", ">motion detect<");
             // Just the folder of the output goes. The input files one level up stay, so the event
             // is still read and judged.
             sandbox::removeTree(d.abs("etc/conf.d/event/task"));
         },
         {"-e"},
         {kAtEvent + "9: event i0" + kOutTask + ": its trigger \"motion detect\" is not a condition name",
          "planforge: /etc/conf.d/event/task/event_task.xml: cannot be written: " + kNoEntry},
         1, {"tmp/trigger_event0", "vexa_dispatch", false}},
        {"OutputIsADirectory", [](const Dir &d) { d.mkdirs("etc/conf.d/event/task/daynight_task.xml"); }, {"-d"},
         {"planforge: /etc/conf.d/event/task/daynight_task.xml: cannot be written: " + std::string(strerror(EISDIR))},
         1, kNoEffect},
        {"DayNightConfigMissing", [](const Dir &d) { unlink(d.abs("etc/conf.d/config_duskset.xml").c_str()); },
         {"-d"},
         {"planforge: /etc/conf.d/config_duskset.xml: not read: " + kNoEntry,
          "planforge: /etc/conf.d/config_duskset.xml: no day mode times: "
          "/etc/conf.d/event/task/daynight_task.xml not written"},
         1, {"etc/conf.d/event/task/daynight_task.xml", "<eventmgr", false}},
        {"DayNightConfigIsADirectory",
         [](const Dir &d) {
             // As with event.xml above, the file must give way before a directory can take its
             // name. This one input yields two lines: that it was not read, and that without day
             // mode times the task file was not written.
             unlink(d.abs("etc/conf.d/config_duskset.xml").c_str());
             d.mkdirs("etc/conf.d/config_duskset.xml");
         },
         {"-d"},
         {"planforge: /etc/conf.d/config_duskset.xml: not read: not a regular file",
          "planforge: /etc/conf.d/config_duskset.xml: no day mode times: "
          "/etc/conf.d/event/task/daynight_task.xml not written"},
         1, {"etc/conf.d/event/task/daynight_task.xml", "<eventmgr", false}},
        // Cut texts: each cut is told; a cut never splits a character; a
        // share whose credential, host or share would be cut is not mounted.
        {"ServerPasswordCut", [](const Dir &d) { change(d, kServer, "Gr3en$tar&amp;Co", std::string(154, 'p')); },
         {"-s"}, {kAtServer + "20: server i1 left out of /tmp/pre_server: its password is longer than 127 bytes"}, 1,
         {"tmp/pre_server", "echo 'i1 ", false}},
        {"ServerUserCut",
         [](const Dir &d) { change(d, kServer, "camera01", std::string(128, 'u')); }, {"-s"},
         {kAtServer + "19: server i1 left out of /tmp/pre_server: its user name is longer than 127 bytes"}, 1,
         {"tmp/pre_server", "echo 'i1 ", false}},
        {"ServerHostCut", [](const Dir &d) { change(d, kServer, "nas-lobby", std::string(64, 'n')); }, {"-s"},
         {kAtServer + "8: server i0 left out of /tmp/pre_server: its host is longer than 63 bytes"}, 1,
         {"tmp/pre_server", "echo 'i0 ", false}},
        {"ServerShareCutByTheLocation",
         [](const Dir &d) { change(d, kServer, "//nas-lobby/public", "//nas-lobby/" + std::string(300, 's')); },
         {"-s"}, {kAtServer + "8: server i0 left out of /tmp/pre_server: its share is longer than 63 bytes"}, 1,
         {"tmp/pre_server", "echo 'i0 ", false}},
        {"ServerFolderCut",
         [](const Dir &d) { change(d, kServer, "backup/cam/2015", "backup/" + std::string(70, 'f')); }, {"-s"},
         {kAtServer + "28: server i2: its folder is cut to 63 bytes"}, 1,
         {"tmp/pre_server", "'/mnt/auto/i2/" + std::string(63, 'f') + "'", true}},
        {"EventNameCutBeforeACharacter",
         [](const Dir &d) { change(d, kEvent, "Front door motion", std::string(254, 'a') + "\xc3\xa9" + "b"); },
         {"-e"}, {kAtEvent + "5: event i0: its name is cut to 254 bytes"}, 1,
         {kEventTask, "<description>" + std::string(254, 'a') + "</description>", true}},
        {"EventActionValueCutByTheReader",
         [](const Dir &d) { change(d, kEvent, "Entrance", std::string(9000, 'x')); }, {"-e"},
         {kAtEvent + "29: event i0: its value is cut to 8192 bytes"}, 1,
         {"tmp/trigger_event0", "'" + std::string(8192, 'x') + "'", true}},
        {"EventActionNameCut",
         [](const Dir &d) { renumber(d, kEvent, "objtrack", "objtrack" + std::string(30, 'o')); }, {"-e"},
         {kAtEvent + "130: event i4: its action name is cut to 31 bytes"}, 1,
         {"tmp/trigger_event4", "/usr/bin/vexa_objtrack" + std::string(23, 'o') + " 4 ", true}},
        {"EventStatusPieceCut",
         [](const Dir &d) { change(d, kEvent, "low,falling", "low," + std::string(60, 'f')); }, {"-e"},
         {kAtEvent + "48: event i1: its exttriggerstatus1 piece \"" + std::string(49, 'f') + "\" is cut to 49 bytes"},
         1, {kEventTask, ">" + std::string(49, 'f') + "<", true}},
        {"EventSeventhStatusPiece", [](const Dir &d) { change(d, kEvent, ">high<", ">a,b,c,d,e,f,g<"); }, {"-e"},
         {kAtEvent + "47: event i1: its exttriggerstatus piece \"g\" is left out: the task takes 6"}, 1,
         {kEventTask, ">g<", false}},
        // What would shape a terminal's line shows as one '?' a character:
        // NEL (U+0085), CSI (U+009B), DEL, the line separator, the bidi
        // override and isolate; other text beyond ASCII stays.
        {"StatusPieceControls",
         [](const Dir &d) {
             change(d, kEvent, ">high<", ">a,b,c,d,e,f,x&#x85;y&#x9B;31m&#x7F;&#x2028;&#x202E;&#x2069;&#xE9;z<");
         },
         {"-e"},
         {kAtEvent + "47: event i1: its exttriggerstatus piece \"x?y?31m????\xC3\xA9z\" is left out: the task takes 6"},
         1, kNoEffect},
        // An ISO-8859-1 file's byte 0x85 is NEL too once libexpat reads it.
        {"Latin1FileC1Control",
         [](const Dir &d) {
             // The declared encoding must change as well: under UTF-8 a lone byte 0x85 is
             // malformed, and the run would tell a parse error instead.
             change(d, kEvent, "encoding=\"UTF-8\"", "encoding=\"ISO-8859-1\"");
             // As ISO-8859-1 the bytes 0x85 and 0xE9 are the characters U+0085 and U+00E9. The
             // parser hands them on in UTF-8, so the first shows as '?' and the second as C3 A9.
             // In the literal each hex escape ends at the next character that is no hex digit,
             // here '[' and '<'; a letter from a to f there would be swallowed.
             change(d, kEvent, ">high<", ">a,b,c,d,e,f,\x85[2J\xE9<");
         },
         {"-e"}, {kAtEvent + "47: event i1: its exttriggerstatus piece \"?[2J\xC3\xA9\" is left out: the task takes 6"},
         1, kNoEffect},
        {"RecordingNameCut", [](const Dir &d) { change(d, kRecording, "Business hours", std::string(70, 'b')); },
         {"-r"}, {kAtRecording + "5: recording i0: its name is cut to 63 bytes", kFtok}, 1,
         {"etc/conf.d/event/task/recording_task.xml", "start " + std::string(63, 'b') + "<", true}},
        {"MediaPrefixCut", [](const Dir &d) { change(d, kMedia, "Door_", std::string(40, 'D')); }, {"-e"},
         {kAtMedia + "9: media i0: its prefix is cut to 31 bytes"}, 1,
         {"tmp/pre_media", "-n '" + std::string(31, 'D') + "%Y", true}},
        {"ProfileNameCut", [](const Dir &d) { change(d, "profile.xml", "maintenance", std::string(70, 'm')); },
         {"-p", "profile.xml", "-o", "/p.xml"},
         {kAtProfile + "4: profile \"" + std::string(63, 'm') + "\": its name is cut to 63 bytes"}, 1,
         {"p.xml", "vexa_profile " + std::string(63, 'm') + " 0 disable", true}},
        // Near misses: a name the reader knows there, misspelt, in a record
        // without it. Other unknown names stay silent.
        {"NearMissPassword",
         [](const Dir &d) {
             // The tags are changed one at a time, each with a bit of the password beside it, so
             // that the match falls on this server and not on another one's element. The share is
             // still written, with nothing after "password=", and the near miss is the one line
             // that says why.
             change(d, kServer, "<passwd>Gr3en", "<password>Gr3en");
             change(d, kServer, "Co</passwd>", "Co</password>");
         },
         {"-s"}, {kAtServer + "20: <password> is not read here; did you mean <passwd>?"}, 1,
         {"tmp/pre_server", "password= ://fileserver/cameras", true}},
        {"NearMissEnable", [](const Dir &d) { change(d, kEvent, "<enable>1</enable>", "<enabel>1</enabel>"); },
         {"-e"}, {kAtEvent + "6: <enabel> is not read here; did you mean <enable>?"}, 1,
         {kEventTask, "Front door motion", false}},
        {"NearMissCfFolder",
         [](const Dir &d) { change(d, kRecording, "<cffolder>business</cffolder>", "<cfolder>business</cfolder>"); },
         {"-r"}, {kAtRecording + "13: <cfolder> is not read here; did you mean <cffolder>?", kFtok},
         1, {"tmp/pre_recording", "KVRA/business", false}},
        {"NearMissCardLeaf", [](const Dir &d) { change(d, kEvent, "<media>0</media>", "<meida>0</meida>"); },
         {"-e"}, {kAtEvent + "18: <meida> is not read here; did you mean <media>?"}, 1,
         {"tmp/trigger_event0", "default default motion cf\n", true}},
        {"NearMissMediaField",
         [](const Dir &d) { change(d, kMedia, "<preevent>2</preevent>", "<prevent>2</prevent>"); }, {"-e"},
         {kAtMedia + "11: <prevent> is not read here; did you mean <preevent>?"}, 1,
         {"tmp/pre_media", " -b 0 -e 1", true}},
        {"NearMissProfileLeaf",
         [](const Dir &d) { change(d, "profile.xml", "<policy>schedule</policy>\n      <begintime>08:00",
                                   "<polcy>schedule</polcy>\n      <begintime>08:00"); },
         {"-p", "profile.xml", "-o", "/p.xml"}, {kAtProfile + "16: <polcy> is not read here; did you mean <policy>?"},
         1, {"p.xml", "office_hours 0  1", true}},
        {"NearMissListElement",
         [](const Dir &d) {
             // The near miss is the sole line expected. It stands in for "holds no <event>", which
             // ListElementMissing gets because <shares> resembles no name the reader wants there.
             change(d, kEvent, "<event>", "<evnet>");
             change(d, kEvent, "</event>", "</evnet>");
         },
         {"-e"}, {kAtEvent + "3: <evnet> is not read here; did you mean <event>?"}, 1, {kEventTask, "<event ", false}},
        {"NearMissCaseOnly",
         [](const Dir &d) {
             change(d, kServer, "<ns>", "<NS>");
             change(d, kServer, "</ns>", "</NS>");
         },
         {"-s"},
         {kAtServer + "7: <NS> is not read here; did you mean <ns>?",
          kAtServer + "4: server i0 left out of /tmp/pre_server: its host is empty"},
         1, {"tmp/pre_server", "echo 'i0 ", false}},
        {"NearMissBesideTheRealName",
         [](const Dir &d) { change(d, kServer, "<passwd>Gr3en", "<password>x</password><passwd>Gr3en"); }, {"-s"},
         {}, 0, {"tmp/pre_server", "password=Gr3en\\$tar\\&Co", true}},
        {"UnknownNamesStaySilent",
         [](const Dir &d) {
             // <pasword> is one letter short of a known name, yet no line is expected: it stands
             // inside <ftp>, not inside <ns> where the near misses of the other rows are told. The
             // comment, note and x elements resemble nothing closely enough to be asked about.
             change(d, kServer, "<type>ns</type>", "<type>ns</type><comment>x</comment><ftp><pasword/></ftp>");
             change(d, kEvent, "<delay>10</delay>", "<delay>10</delay><note>x</note><x/>");
         },
         {"-e", "-s"}, {}, 0, kNoEffect},
        // Values the reader cannot read whole, each told with what it was read as.
        {"WeekdayWord", [](const Dir &d) { change(d, kEvent, "<weekday>127</weekday>", "<weekday>Mon-Fri</weekday>"); },
         {"-e"},
         {kAtEvent + "10: event i0: its weekday \"Mon-Fri\" is read as 0",
          kAtEvent + "10: event i0: never armed: its weekday mask 0 names no day"},
         1, {kEventTask, "<weekday></weekday>", true}},
        {"EndTimeWithSuffix", [](const Dir &d) { change(d, kRecording, ">18:00<", ">6:00pm<"); }, {"-r"},
         {kAtRecording + "11: recording i0: its endtime \"6:00pm\" is read as 06:00:00", kFtok}, 1,
         {"etc/conf.d/event/task/recording_task.xml", "<time>08:00:00-18:00:00</time>", false}},
        {"HourPast24", [](const Dir &d) { change(d, kEvent, "<begintime>08:00", "<begintime>25:00"); }, {"-e"},
         {kAtEvent + "85: event i2: its begintime \"25:00\" is read as 25:00:00, no time of day"}, 1,
         {kEventTask, "25:00:00", true}},
        {"MinutePast59", [](const Dir &d) { change(d, "profile.xml", ">18:30<", ">18:75<"); },
         {"-p", "profile.xml", "-o", "/p.xml"},
         {kAtProfile + "18: profile \"office_hours\": its endtime \"18:75\" is read as 18:75:00, no time of day"}, 1,
         {"p.xml", "18:75:00", true}},
        {"EnableYes",
         [](const Dir &d) { change(d, kRecording, "weekend</name>\n      <enable>1", "weekend</name>\n      <enable>yes"); },
         {"-r"}, {kAtRecording + "42: recording i3: its enable \"yes\" is read as 0", kFtok}, 1,
         {"etc/conf.d/event/task/recording_task.xml", "Night &amp; weekend", false}},
        {"DelayWithUnit", [](const Dir &d) { change(d, kEvent, "<delay>10</delay>", "<delay>10s</delay>"); }, {"-e"},
         {kAtEvent + "8: event i0: its delay \"10s\" is read as 10"}, 1, {kEventTask, "<delay>10</delay>", true}},
        {"DestinationMediaWord", [](const Dir &d) { change(d, kEvent, "<media>0</media>", "<media>zero</media>"); },
         {"-e"}, {kAtEvent + "18: event i0: its value \"zero\" is read as 0"}, 1,
         {"tmp/trigger_event0", "media_i0 snapshot motion cf server_i0", true}},
        {"MediaTypeUnknown", [](const Dir &d) { change(d, kMedia, ">snapshot<", ">snapshots<"); }, {"-e"},
         {kAtMedia + "6: media i0: its type \"snapshots\" is read as \"default\""}, 1,
         {"tmp/pre_media", "$FRAMEPOOL_PROG", false}},
        {"RecordingTriggerSpelling", [](const Dir &d) { change(d, kRecording, ">networkfail<", ">NetworkFail<"); },
         {"-r"},
         {kAtRecording + "26: recording i1: its trigger \"NetworkFail\" is read as a schedule; did you mean "
                         "\"networkfail\"?",
          kFtok},
         1, {"etc/conf.d/event/task/recording_task.xml", "linkstatus", false}},
        {"EventTriggerSpelling", [](const Dir &d) { change(d, kEvent, ">motion<", ">Motion<"); }, {"-e"},
         {kAtEvent + "9: event i0: its trigger \"Motion\" is taken for a trigger of its own; did you mean \"motion\"?"},
         1, {kEventTask, "<Motion condition=", true}},
        {"ProfilePolicySpelling", [](const Dir &d) { change(d, "profile.xml", ">day<", ">Day<"); },
         {"-p", "profile.xml", "-o", "/p.xml"},
         {kAtProfile + "28: profile \"yard_day\": its policy \"Day\" is taken for a night profile; did you mean "
                       "\"day\"?"},
         1, {"p.xml", "<condition>c1</condition><delay>-1</delay><priority>1</priority><process>/usr/bin/vexa_profile "
                      "yard_day 0 Day 1", true}},
        {"MediaSourceOutOfRange", [](const Dir &d) { change(d, kMedia, "<source>0</source>", "<source>4</source>"); },
         {"-e"}, {kAtMedia + "8: media i0: its source 4 is no video source (0 to 3): nothing prepares it"}, 1,
         {"tmp/pre_media", "$FRAMEPOOL_PROG -i i0", false}},
        {"ActionSourceOutOfRange",
         [](const Dir &d) {
             // The file holds many <i0> elements, so the match runs on over the next lines to
             // <state>, line breaks and indentation included. Re-indenting the example breaks the
             // match, and change() then fails the row. i5 is the first number past the range i0 to
             // i4.
             change(d, kEvent, "<i0>\n            <enable>1</enable>\n            <state>",
                    "<i5>\n            <enable>1</enable>\n            <state>");
             change(d, kEvent, "</state>\n          </i0>", "</state>\n          </i5>");
         },
         {"-e"}, {kAtEvent + "34: event i0: source <i5> left out: they are i0 to i4"}, 1,
         {"tmp/trigger_event0", "vexa_do 0 0", false}},
        {"DestinationOutOfRange",
         [](const Dir &d) {
             // The parent <server> tag is part of both matches to pick the destination and not
             // another i0. In this state the script of the event must no longer name server_i0,
             // since a destination out of range is dropped whole.
             change(d, kEvent, "<server>\n          <i0>", "<server>\n          <i7>");
             change(d, kEvent, "</i0>\n        </server>", "</i7>\n        </server>");
         },
         {"-e"}, {kAtEvent + "22: event i0: destination <i7> left out: they are i0 to i4"}, 1,
         {"tmp/trigger_event0", "server_i0", false}},
        // Enabled records that can never act.
        {"BeginEqualsEnd", [](const Dir &d) { change(d, kRecording, ">18:00<", ">08:00<"); }, {"-r"},
         {kAtRecording + "11: recording i0: never armed: it begins and ends at 08:00:00", kFtok}, 1,
         {"etc/conf.d/event/task/recording_task.xml", "<time>08:00:00</time>", true}},
        {"ProfileBeginEqualsEnd", [](const Dir &d) { change(d, "profile.xml", ">18:30<", ">08:00<"); },
         {"-p", "profile.xml", "-o", "/p.xml"},
         {kAtProfile + "18: profile \"office_hours\": never armed: it begins and ends at 08:00:00"}, 1,
         {"p.xml", "<time>08:00:00</time>", true}},
        {"EventDoesNothing",
         [](const Dir &d) {
             change(d, kEvent, "<enable>1</enable>\n            <media>1</media>\n          </i1>\n        </server>\n"
                               "      </action>\n    </i2>",
                    "<enable>0</enable>\n            <media>1</media>\n          </i1>\n        </server>\n"
                    "      </action>\n    </i2>");
         },
         {"-e"}, {kAtEvent + "77: event i2: does nothing: it has no enabled destination or action"}, 1,
         {"tmp/trigger_event2", "vexa_dispatch", false}},
        {"EveryWindowOff",
         [](const Dir &d) { change(d, kEvent, "<mdwin>1</mdwin>\n      <mdwin0>1</mdwin0>", "<mdwin1>1</mdwin1>"); },
         {"-e"}, {kAtEvent + "9: event i0" + kOutTask + ": its trigger \"motion\" has no enabled window"}, 1,
         {kEventTask, "Front door motion", false}},
        {"RecordingWithoutDest", [](const Dir &d) { change(d, kRecording, "<dest>cf</dest>", "<dest></dest>"); },
         {"-r"}, {kAtRecording + "4: recording i0: records nowhere: it has no dest", kFtok}, 1,
         {"tmp/pre_recording", "link0", false}},
        // A file that holds nothing where the reader looks.
        {"ListElementMissing",
         [](const Dir &d) {
             // <shares> is far enough from <server> to be no near miss, so the line about the
             // empty file is the one told. Its number, 2, is that of the <root> element, because
             // there is no list to point at.
             change(d, kServer, "<server>", "<shares>");
             change(d, kServer, "</server>", "</shares>");
         },
         {"-s"}, {kAtServer + "2: nothing read: <root> holds no <server>"}, 1, {"tmp/pre_server", "echo 'i0", false}},
        {"ProfileFileWithoutProfile", [](const Dir &d) { d.write("profile.xml", "<root>\n<site><office/></site>\n</root>\n"); },
         {"-p", "profile.xml", "-o", "/p.xml"}, {kAtProfile + "1: nothing read: <root> holds no <profile>"}, 1,
         {"p.xml", "<event ", false}},
        {"ItemBesideTheList",
         [](const Dir &d) {
             change(d, kRecording, "  </recording>\n", "");
             change(d, kRecording, "    <i3>", "  </recording>\n    <i3>");
         },
         {"-r"}, {kAtRecording + "41: <i3> is not read here: items belong in <recording>", kFtok}, 1,
         {"etc/conf.d/event/task/recording_task.xml", "Night", false}},
        // References the run can resolve and does not find; one it cannot
        // (server.xml not read) says nothing.
        {"MediaReferenceDangling",
         [](const Dir &d) { change(d, kEvent, "<media>0</media>\n          <folder>", "<media>3</media>\n          <folder>"); },
         {"-e"}, {kAtEvent + "18: event i0: media 3 is not in /etc/conf.d/event/media.xml"}, 1,
         {"tmp/trigger_event0", "event_i0 default default motion cf\n", true}},
        {"ServerReferenceDangling", [](const Dir &d) { renumber(d, kServer, "i0", "i7"); }, {"-e", "-s"},
         {kAtEvent + "22: event i0: server i0 is not in /etc/conf.d/event/server.xml"}, 1,
         {"tmp/trigger_event0", "server_i0", true}},
        {"ServerReferenceWithoutServerFile", [](const Dir &d) { renumber(d, kServer, "i0", "i7"); }, {"-e"}, {}, 0,
         {"tmp/trigger_event0", "server_i0", true}},
        {"NothingLeftOut", [](const Dir &) {}, {"-e", "-s", "-d", "-p", "profile.xml", "-o", "/p.xml"}, {}, 0,
         kNoEffect},
    };
    return at;
}

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of Case. It
// makes a failing row print its name instead of a dump of the object's bytes.
void PrintTo(const Case &c, std::ostream *pos)
{
    *pos << c.pszName;
}

// Splits a run's standard error in two: the program's report lines are returned in the order they
// came, the remaining lines go to *psRest, which must not be null. Callers compare the rest with
// the standard error of a plain run, so nothing may be dropped between the two.
std::vector<std::string> diagLines(const std::string &sErr, std::string *psRest)
{
    std::vector<std::string> as;
    std::istringstream tIn(sErr);
    std::string sLine;
    // Callers use one string for several runs, so what an earlier call left in it must go.
    psRest->clear();
    // getline takes the line break off, and the rest gets it back: "planforge: a\nb\n" gives the
    // one line "planforge: a" and the rest "b\n".
    while (std::getline(tIn, sLine)) {
        if (sLine.rfind("planforge: ", 0) == 0)
            as.push_back(sLine);
        else
            *psRest += sLine + "\n";
    }
    return as;
}

// Takes a copy, so the caller's list keeps its order. Comparing two sorted lists frees a check
// from the order of the lines while still noticing a line that comes once too often.
std::vector<std::string> sorted(std::vector<std::string> as)
{
    std::sort(as.begin(), as.end());
    return as;
}

// What -n ends with: the number of findings, when it found any.
std::string countLine(size_t uFound)
{
    // For 1 this is "1 problem found", for 6 "6 problems found". The line has the same start as a
    // finding, so diagLines returns it among them; the tests therefore check the last line against
    // this and take it off before they compare the rest. A run without findings prints no such
    // line, and callers do not ask for it then.
    return "planforge: " + std::to_string(uFound) + (uFound == 1 ? " problem found" : " problems found");
}

// Holds no state of its own; it is there to give the test below a row of the table as its
// parameter.
class Diagnostics : public ::testing::TestWithParam<Case> {};

// Compares three runs of one row. The -v run gives the lines, the plain run must match it in
// streams, status and files, the -n run must find the same and add their number, and last the
// plain run's files must show the effect.
TEST_P(Diagnostics, EachFindingIsToldAtItsLineCountedByTheCheckAndShownByTheFiles)
{
    const Case &c = GetParam();
    // A tree for each run, because a run writes into it. With one shared tree the second run would
    // start from the files of the first, and the comparison of files would hold even if it had
    // written nothing.
    auto ptVerbose = sandbox::exampleTree();
    auto ptQuiet = sandbox::exampleTree();
    auto ptCheck = sandbox::exampleTree();
    c.fnSetUp(*ptVerbose);
    c.fnSetUp(*ptQuiet);
    c.fnSetUp(*ptCheck);
    std::vector<std::string> asArgs = {"-v"};
    asArgs.insert(asArgs.end(), c.asArgs.begin(), c.asArgs.end());
    sandbox::Result tVerbose = ptVerbose->run(asArgs);
    sandbox::Result tQuiet = ptQuiet->run(c.asArgs);
    // The mode option was put at index 0 for this: swapping it turns the -v command into the check
    // while the job options after it stay as they were.
    asArgs[0] = "-n";
    sandbox::Result tCheck = ptCheck->run(asArgs);

    std::string sRest;
    EXPECT_EQ(sorted(diagLines(tVerbose.sErr, &sRest)), sorted(c.asLines)) << tVerbose.sErr;
    // What the -v run printed beside its findings must be exactly what the plain run printed, so
    // -v adds lines and changes none.
    EXPECT_EQ(tQuiet.sErr, sRest);
    EXPECT_EQ(tQuiet.sOut, tVerbose.sOut);
    EXPECT_EQ(tQuiet.iStatus, tVerbose.iStatus);
    // The equality above would also hold for two runs that fail alike. This pins both to 0: a
    // finding does not make a run fail unless it is a check with -n.
    EXPECT_EQ(tQuiet.iStatus, 0);
    // Compares the set of files as well as their contents, so a file that one of the two runs made
    // or left out on its own shows here.
    EXPECT_EQ(ptQuiet->files(), ptVerbose->files());

    // The check finds the same and ends with their number, or with no line at all.
    std::string sCheckRest;
    // A row without findings goes round the block below, and the comparison after it then demands
    // that the check printed no report line whatever, its count included.
    std::vector<std::string> asFound = diagLines(tCheck.sErr, &sCheckRest);
    std::vector<std::string> asExpected = c.asLines;
    if (!asExpected.empty()) {
        // Fatal, because back() on an empty vector is undefined: a check that printed nothing must
        // stop the test here.
        ASSERT_FALSE(asFound.empty());
        EXPECT_EQ(asFound.back(), countLine(c.asLines.size()));
        asFound.pop_back();
    }
    EXPECT_EQ(sorted(asFound), sorted(asExpected)) << tCheck.sErr;
    EXPECT_EQ(tCheck.iStatus, c.iCheckStatus);

    // The plain run's tree is looked at, so this shows what the program did and not what it said.
    // A file that was not written counts as empty text: the row passes if its text was to be
    // absent and fails if it was to be there.
    if (!c.tEffect.sFile.empty()) {
        std::string sFile = ptQuiet->exists(c.tEffect.sFile) ? ptQuiet->read(c.tEffect.sFile) : "";
        EXPECT_EQ(sFile.find(c.tEffect.sText) != std::string::npos, c.tEffect.bHolds)
            << c.tEffect.sFile << ":\n" << sFile;
    }
}

// The third argument names each test after its row, so one row can be run alone by its name in
// --gtest_filter, and a failure says which change it was.
INSTANTIATE_TEST_SUITE_P(EachRule, Diagnostics, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case> &t) { return std::string(t.param.pszName); });

// The example configuration is clean: every job, each of its files read,
// the configuration daemon up; the check finds nothing, prints no report and
// no count, and exits with 0.
TEST(Diagnostics, TheExamplesGiveNoFinding)
{
    auto ptDir = sandbox::exampleTree();
    testsupport::ParamDaemon tDaemon(ptDir->path(),
                                     sandbox::readFile(std::string(sandbox::kSourceDir) + "/examples/paramd-tree.xml"));
    sandbox::Result tRun = ptDir->run({"-n", "-e", "-r", "-s", "-d", "-p", "profile.xml", "-o", "/p.xml"});
    EXPECT_EQ(tRun.sErr, "");
    EXPECT_EQ(tRun.iStatus, 0);
}

// The near-miss check costs no more than reading the elements it looks at:
// 100,000 unknown names, 100,000 near misses (each word told once, at its
// first line) and a name of a megabyte. The times are shown, not asserted.
TEST(DiagnosticsNearMiss, ItsCostStaysWithinReadingTheFile)
{
    // (libexpat keeps every distinct name, within its bound: a few names repeat.)
    const char *const apszUnknown[] = {"comment", "port", "address", "x"};
    const char *const apszMisses[] = {"passwrd", "usrname", "locaton", "workgrop"};
    std::string sUnknown, sMisses;
    // One element to a line, so that the line numbers in the report say which repetition was told:
    // 100,000 lines of each kind, 25,000 for each name.
    for (int i = 0; i < 100000; i++) {
        sUnknown += "<" + std::string(apszUnknown[i % 4]) + "/>\n";
        sMisses += "<" + std::string(apszMisses[i % 4]) + "/>\n";
    }
    struct {
        const char *pszWhat;
        std::string sInside;  // inside "ns", from line 2 on
        std::vector<std::string> asLines;
    } atCases[] = {
        {"100,000 unknown names", sUnknown, {}},
        // The server has a location: its near miss stays silent.
        {"100,000 near misses", sMisses,
         {kAtServer + "2: <passwrd> is not read here; did you mean <passwd>?",
          kAtServer + "3: <usrname> is not read here; did you mean <username>?",
          kAtServer + "5: <workgrop> is not read here; did you mean <workgroup>?"}},
        {"a name of 1 MB", "<" + std::string(1 << 20, 'p') + "/>\n", {}},
    };
    std::string sFigures;
    for (auto &c : atCases) {
        SCOPED_TRACE(c.pszWhat);
        auto ptDir = sandbox::exampleTree();
        ptDir->write(kServer, "<root><server><i0><name>s</name><type>ns</type><ns><location>//h/s</location>\n" +
                                  c.sInside + "</ns></i0></server></root>\n");
        // One run with -n gives the lines, the count and the exit status together. The limit turns
        // a cost that grows out of hand into a failure rather than a test that hangs.
        hostile::Measured tRun = hostile::runMeasured(ptDir->path(), {"-n", "-s"}, 120);
        ASSERT_FALSE(tRun.bTimedOut);
        std::string sRest;
        std::vector<std::string> asFound = diagLines(tRun.sErr, &sRest);
        if (!c.asLines.empty()) {
            ASSERT_FALSE(asFound.empty());
            EXPECT_EQ(asFound.back(), countLine(c.asLines.size()));
            asFound.pop_back();
        }
        // Not sorted here: the three near misses have to come in the order of their lines, and
        // each of them once although its name is repeated 25,000 times.
        EXPECT_EQ(asFound, c.asLines);
        EXPECT_EQ(tRun.iStatus, c.asLines.empty() ? 0 : 1);
        char szTime[32];
        snprintf(szTime, sizeof(szTime), "%.2f s", tRun.dSeconds);
        sFigures += std::string(sFigures.empty() ? "" : ", ") + c.pszWhat + " " + szTime;
    }
    // The figures of the three inputs go out as one line, for a reader to compare the unknown
    // names with the near misses.
    hostile::reportFigure("near-miss check, -n -s: " + sFigures);
}

// The configuration daemon's failures, with the daemon stand-in running in
// the tree: the example's three enabled recordings ask for the version once.
TEST(DiagnosticsDaemon, EachFailureIsTold)
{
    // The start shared by the rows in which an answer came but could not be used. The rows below
    // it fail earlier, at the connection, the semaphore or the receive, and name that step
    // instead.
    const std::string kKey = "planforge: paramd: capability_localstorage_shelverversion: ";
    struct {
        const char *pszWhat;
        std::string sShelver;  // the children of the version's node
        std::vector<std::string> asOptions;
        bool bUnlinkSocket;
        std::vector<std::string> asLines;
    } atCases[] = {
        {"no value", "<other>1</other>", {}, false, {kKey + "no value"}},
        {"value too long", "<value>" + std::string(70, '1') + "</value>", {}, false,
         {kKey + "value too long"}},
        {"reply too long", "<value/><getonce>" + std::string(70, '1') + "</getonce>", {}, false,
         {kKey + "reply too long"}},
        {"not listening", "<value/><getonce>1</getonce>", {}, true,
         {"planforge: paramd: connect: " + kNoEntry}},
        {"semaphore held", "<value>1</value>", {"-H"}, false, {"planforge: paramd: semop: timed out after 2 s"}},
        {"never answers", "<value/><getonce>1</getonce>", {"-S"}, false,
         {"planforge: paramd: recv: timed out after 2 s"}},
    };
    for (auto &c : atCases) {
        SCOPED_TRACE(c.pszWhat);
        std::vector<sandbox::Result> atRuns;
        // The order is relied on below: atRuns[0] is the run with -v, atRuns[1] the plain one.
        for (bool bVerbose : {true, false}) {
            auto ptDir = sandbox::exampleTree();
            // A new tree and a new daemon for each of the two runs. The daemon is declared after
            // the tree, so it is destroyed before it and does not outlive the folder it works in.
            testsupport::ParamDaemon tDaemon(ptDir->path(), "<root><capability><localstorage><shelverversion>" +
                                                                c.sShelver +
                                                                "</shelverversion></localstorage></capability></root>",
                                             c.asOptions);
            if (c.bUnlinkSocket) {
                // The daemon stays up and just the name of its socket goes, so the run gets past
                // ftok and fails at connect, unlike a run with no daemon at all. That unlink
                // succeeds also proves that the socket was there before.
                ASSERT_EQ(unlink(ptDir->abs("tmp/paramd").c_str()), 0);
            }
            std::vector<std::string> asArgs = {"-r"};
            if (bVerbose)
                asArgs.insert(asArgs.begin(), "-v");
            atRuns.push_back(ptDir->run(asArgs));
        }
        std::string sRest;
        // Three enabled recordings want the version, yet one line is expected. A failure that was
        // asked for again and told per recording would show here as extra lines.
        EXPECT_EQ(sorted(diagLines(atRuns[0].sErr, &sRest)), sorted(c.asLines)) << atRuns[0].sErr;
        EXPECT_EQ(atRuns[1].sErr, sRest);
        EXPECT_EQ(atRuns[1].sOut, atRuns[0].sOut);
        EXPECT_EQ(atRuns[1].iStatus, 0);
    }
}

// A socket bound at dev/log in the tree: a datagram one, or a stream one
// that listens (its queue held full by a connection of its own when asked).
class LogSocket {
public:
    // Sets the socket up and keeps the outcome instead of asserting, since googletest's fatal
    // assertions cannot be used in a constructor. A test has to ask bound() before it trusts the
    // socket, and has to create this before the run that is to find it.
    explicit LogSocket(const Dir &tDir, int iRcvBuf = 0, int iType = SOCK_DGRAM, bool bQueueFull = false)
        : m_iType(iType)
    {
        // Not blocking: take() reads what is there and no more.
        m_iFd = socket(AF_UNIX, iType | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        // The name is made inside the tree, where the sandboxed program looks for its log socket;
        // the folder has to exist before bind can put the name there.
        tDir.mkdirs("dev");
        if (iRcvBuf > 0)
            setsockopt(m_iFd, SOL_SOCKET, SO_RCVBUF, &iRcvBuf, sizeof(iRcvBuf));
        m_iBound = sandbox::bindLocal(m_iFd, tDir.abs("dev/log"));
        // Each step runs if the one before it succeeded and leaves its own result in m_iBound, so
        // the value tested at the end is that of the first step that failed, or 0.
        if (m_iBound == 0 && iType == SOCK_STREAM)
            m_iBound = listen(m_iFd, bQueueFull ? 0 : 16);
        if (m_iBound == 0 && bQueueFull) {
            // With a backlog of 0, one connection that nobody accepts is enough to fill the queue.
            // The next connect finds no room and would wait if its socket were a blocking one,
            // which is the state the test wants. The filler must stay open until the destructor,
            // or its place could come free.
            m_iFiller = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            m_iBound = sandbox::connectLocal(m_iFiller, tDir.abs("dev/log"));
        }
    }
    ~LogSocket()
    {
        close(m_iFd);
        // m_iFiller is still -1 unless a full queue was asked for and the socket was bound.
        if (m_iFiller >= 0)
            close(m_iFiller);
    }
    // True when the socket was made and every step asked for after it succeeded.
    bool bound() const { return m_iFd >= 0 && m_iBound == 0; }
    // Every line waiting now: each datagram, or each zero-ended piece of
    // the streams of the connections (a piece without its zero is kept
    // with the mark "unended: ").
    std::vector<std::string> take()
    {
        // Empties the socket: a line is handed out once, and a second call gives what has come
        // since. Called after the run has ended, it waits for nothing and still misses nothing, as
        // all the run sent is queued by then.
        std::vector<std::string> as;
        // Well above the 512 bytes a report line can have. A datagram longer than the buffer would
        // be cut by recv without a word.
        char ach[2048];
        if (m_iType == SOCK_DGRAM) {
            for (;;) {
                ssize_t n = recv(m_iFd, ach, sizeof(ach), MSG_DONTWAIT);
                // Below zero means nothing is waiting. A length of 0 is an empty datagram and is
                // kept as an empty line, so that the comparison with the expected lines notices
                // it.
                if (n < 0)
                    break;
                as.emplace_back(ach, (size_t)n);
            }
            return as;
        }
        for (;;) {
            // The flags are given again because an accepted connection does not take them over
            // from the listening socket on Linux. A run may connect more than once, so connections
            // are taken until none is waiting.
            int iConn = accept4(m_iFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (iConn < 0)
                break;
            std::string sStream;
            // Stops at 0, the end of the stream, as well as at an error such as nothing waiting. A
            // line may be spread over two reads, so the pieces are joined before they are split.
            for (ssize_t n; (n = recv(iConn, ach, sizeof(ach), MSG_DONTWAIT)) > 0;)
                sStream.append(ach, (size_t)n);
            close(iConn);
            // Takes one line off the front at a time. For "a\0b\0c" it yields "a" and "b" and
            // leaves "c", which is then kept with its mark, so that a line sent without its zero
            // cannot pass for a whole one.
            for (size_t u; (u = sStream.find('\0')) != std::string::npos; sStream.erase(0, u + 1))
                as.push_back(sStream.substr(0, u));
            if (!sStream.empty())
                as.push_back("unended: " + sStream);
        }
        return as;
    }

private:
    int m_iType;
    int m_iFd;
    // 0 once bind, and listen and the filler's connect where they were asked for, have succeeded.
    int m_iBound;
    int m_iFiller = -1;
};

// A log daemon may listen on a datagram or a stream socket: the lines are
// the same, on a stream each ended by a zero.
TEST(DiagnosticsLog, EveryRunSendsTheLinesAsUserWarnings)
{
    // No time stamp: the log daemon stamps a line as it arrives.
    static const std::regex kHead(R"re(<12>planforge\[([0-9]+)\]: (.*))re");
    // Four rows, chosen by name, with both kinds of socket and with and without -v. The expected
    // lines are the same in all of these runs: -v adds standard error and takes nothing from the
    // log.
    for (int iType : {SOCK_DGRAM, SOCK_STREAM}) {
        for (const char *pszCase :
             {"ServerPasswordComma", "RecordingDotDotFolderAndNoDaemon", "ParseError", "StatusPieceControls"}) {
            // The result is used without comparing it with end(), so each name in the list above
            // must be a row of the table.
            const Case &c = *std::find_if(cases().begin(), cases().end(),
                                          [&](const Case &t) { return std::string(t.pszName) == pszCase; });
            for (bool bVerbose : {false, true}) {
                SCOPED_TRACE(std::string(pszCase) + (bVerbose ? " -v" : "") +
                             (iType == SOCK_STREAM ? " stream" : " datagram"));
                auto ptDir = sandbox::exampleTree();
                c.fnSetUp(*ptDir);
                // Bound after the row's change and before the run, so that the first line the run
                // sends already finds it.
                LogSocket tLog(*ptDir, 0, iType);
                ASSERT_TRUE(tLog.bound());
                std::vector<std::string> asArgs = c.asArgs;
                if (bVerbose)
                    asArgs.insert(asArgs.begin(), "-v");
                sandbox::Result tRun = ptDir->run(asArgs);
                EXPECT_EQ(tRun.iStatus, 0);
                std::vector<std::string> asGot;
                std::string sPid;
                for (const std::string &s : tLog.take()) {
                    std::smatch m;
                    // The number in angle brackets is the syslog priority, facility times 8 plus
                    // severity: 12 is 1 * 8 + 4, user and warning. The first group of the match is
                    // the process number, the second the text.
                    ASSERT_TRUE(std::regex_match(s, m, kHead)) << s;
                    // The first line sets the number and the later ones must repeat it; a line
                    // sent by another process would differ.
                    EXPECT_TRUE(sPid.empty() || sPid == m[1].str()) << "one run, one pid";
                    sPid = m[1].str();
                    // Put back into the form standard error has, so that the row's own list serves
                    // for the log as well.
                    asGot.push_back("planforge: " + m[2].str());
                }
                EXPECT_EQ(sorted(asGot), sorted(c.asLines));
            }
        }
    }
}

// A log socket that is full (its reader never reads) or missing loses the
// lines; the run is the same and ends as it would without one.
TEST(DiagnosticsLog, AFullOrMissingSocketChangesNothing)
{
    // Many servers, each left out, for five reasons (five lines of each are
    // told): more lines than the small buffer holds.
    std::string sServers = "<?xml version=\"1.0\"?>\n<root><server>\n";
    // Indexed by i % 5, so the 400 servers make 80 of each: a comma in the password, an empty
    // name, a user name of 200 bytes where 127 fit, the number i0 once more, and <passwrd> in
    // place of <passwd>. Several kinds are needed because a single kind is told five times and
    // then summed up, which gives too few lines to fill anything.
    const std::string asWhy[] = {"<username>u</username><passwd>a,b</passwd>", "",
                                 "<username>" + std::string(200, 'u') + "</username>", "<username>u</username>",
                                 "<username>u</username><passwrd>x</passwrd>"};
    for (int i = 0; i < 400; i++) {
        // No name; a number given before; a near miss.
        std::string sItem = i % 5 == 3 ? "i0" : "i" + std::to_string(i);
        sServers += "<" + sItem + "><name>" + (i % 5 == 1 ? "" : "s") +
                    "</name><type>ns</type><ns><location>//h/s</location>" + asWhy[i % 5] + "</ns></" + sItem + ">\n";
    }
    sServers += "</server></root>\n";
    auto ptMissing = sandbox::exampleTree();
    ptMissing->write(kServer, sServers);
    // The measure for the two runs below: this tree has no dev/log at all, and its streams and
    // files are what the other runs must equal.
    sandbox::Result tMissing = ptMissing->run({"-s", "-e"});

    auto ptFull = sandbox::exampleTree();
    ptFull->write(kServer, sServers);
    LogSocket tLog(*ptFull, 1);
    ASSERT_TRUE(tLog.bound());
    // Nothing reads from tLog while this runs, so what does not fit has nowhere to go. The run has
    // to drop those lines and carry on.
    sandbox::Result tFull = ptFull->run({"-s", "-e"});

    EXPECT_EQ(tFull.iStatus, 0);
    EXPECT_EQ(tFull.sOut, tMissing.sOut);
    EXPECT_EQ(tFull.sErr, tMissing.sErr);
    std::map<std::string, std::string> mFull = ptFull->files();
    // The test put this name there itself and the tree compared with has none, so it is taken out
    // of the map before the comparison.
    mFull.erase("dev/log");
    EXPECT_EQ(mFull, ptMissing->files());
    std::vector<std::string> asGot = tLog.take();
    auto ptTold = sandbox::exampleTree();
    ptTold->write(kServer, sServers);
    std::string sRest;
    // The same input with -v, to learn how many lines a run tells. That is the number the socket
    // would have held had none been lost.
    size_t uTold = diagLines(ptTold->run({"-v", "-s", "-e"}).sErr, &sRest).size();
    EXPECT_GT(asGot.size(), 0u);
    // Together with the check above, this shows that the socket took some lines and lost others.
    // If it had held them all, the comparisons would say nothing about a full one.
    EXPECT_LT(asGot.size(), uTold) << "the buffer held every line: the socket was never full";

    // A stream log socket whose queue of connections is full: connecting
    // must not wait for it.
    auto ptQueueFull = sandbox::exampleTree();
    ptQueueFull->write(kServer, sServers);
    LogSocket tStream(*ptQueueFull, 0, SOCK_STREAM, true);
    ASSERT_TRUE(tStream.bound());
    // Run under a time limit, since the failure looked for is a run that stands still in connect.
    // Without the limit the test would hang together with it.
    hostile::Measured tQueueFull = hostile::runMeasured(ptQueueFull->path(), {"-s", "-e"}, 60);
    ASSERT_FALSE(tQueueFull.bTimedOut) << "the run waited for the log socket";
    EXPECT_EQ(tQueueFull.iStatus, 0);
    EXPECT_EQ(tQueueFull.sOut, tMissing.sOut);
    EXPECT_EQ(tQueueFull.sErr, tMissing.sErr);
    std::map<std::string, std::string> mQueueFull = ptQueueFull->files();
    mQueueFull.erase("dev/log");
    EXPECT_EQ(mQueueFull, ptMissing->files());
}

// The lines a log socket got, each as standard error shows it; a datagram
// that is no user warning of the program shows as itself.
std::vector<std::string> loggedLines(LogSocket &tLog)
{
    // The same pattern as in the test above, without a group for the process number: group 1 is
    // the text.
    static const std::regex kHead(R"re(<12>planforge\[[0-9]+\]: (.*))re");
    std::vector<std::string> as;
    for (const std::string &sGot : tLog.take()) {
        std::smatch m;
        // A datagram that does not fit the pattern is passed on unchanged and not skipped, so it
        // turns up as a difference when the caller compares.
        as.push_back(std::regex_match(sGot, m, kHead) ? "planforge: " + m[1].str() : sGot);
    }
    return as;
}

// The report lines of planforge-sandbox -v -e in the tree, which a log
// socket there gets as well, datagram for datagram.
std::vector<std::string> toldAndLogged(const Dir &tDir)
{
    // The socket has to be there before the run starts. The checks in this function are of the
    // non-fatal kind because it returns a value, which googletest's fatal ones do not allow.
    LogSocket tLog(tDir);
    EXPECT_TRUE(tLog.bound());
    sandbox::Result tRun = tDir.run({"-v", "-e"});
    EXPECT_EQ(tRun.iStatus, 0);
    std::string sRest;
    std::vector<std::string> asLines = diagLines(tRun.sErr, &sRest);
    // Compared without sorting: the log must get the lines in the order standard error shows them,
    // and a cut line must be cut in the same place in both.
    EXPECT_EQ(loggedLines(tLog), asLines) << "the log's datagrams are not the lines told";
    return asLines;
}

// Whole UTF-8 characters only: no sequence cut short, no stray continuation byte.
bool wholeUtf8(const std::string &s)
{
    for (size_t u = 0; u < s.size();) {
        unsigned char c = (unsigned char)s[u];
        // The first byte of a character gives its length: C3 stands for 2 bytes, E2 for 3, F0 for
        // 4. A length of 0 marks a byte that cannot start one: 80 to BF are continuation bytes,
        // and C0, C1 and F5 upward do not occur in UTF-8.
        size_t uBytes = c < 0x80 ? 1 : c >= 0xc2 && c < 0xe0 ? 2 : c >= 0xe0 && c < 0xf0 ? 3 : c >= 0xf0 && c < 0xf5 ? 4 : 0;
        // The length is checked against the end before the bytes that follow are read. A text that
        // ends in a lone C3 wants 2 bytes, has 1, and fails here.
        if (uBytes == 0 || u + uBytes > s.size())
            return false;
        // A continuation byte has 10 as its top two bits: A9 & C0 is 80 and passes, while a letter
        // such as 62 gives 40 and fails.
        for (size_t i = 1; i < uBytes; i++)
            if (((unsigned char)s[u + i] & 0xc0) != 0x80)
                return false;
        u += uBytes;
    }
    return true;
}

// A value long enough to push the reason past the report's buffer: the
// value loses its middle, the line keeps its start and its reason, is cut
// between characters and fits the 512 bytes of a report, on standard error
// and in the log alike.
TEST(DiagnosticsLog, ALongValueIsCutAndTheReasonStays)
{
    // Two bytes long on purpose: a cut made by counting bytes has a good chance of falling in the
    // middle of one, which wholeUtf8 then finds.
    const std::string sE9 = "\xC3\xA9";
    std::string sAccents;
    for (int i = 0; i < 150; i++)
        sAccents += sE9;
    // The single byte in front puts the two-byte characters at odd offsets, where those of
    // sAccents start at the beginning of their piece. The whole name has 1 + 400 * 2 = 801 bytes.
    std::string sAction = "a";
    for (int i = 0; i < 400; i++)
        sAction += sE9;
    // With "i" before it and "7" after it this makes a name of 1002 bytes whose number is still 7,
    // and so outside 0 to 4 and 101.
    const std::string sZeros(1000, '0');
    struct {
        const char *pszWhat;
        std::function<void(const Dir &)> fnSetUp;
        // Start and end are given, and the middle is not, because the middle is what a cut takes.
        // Both contain a bit of the value itself, so the line must keep the value's first and last
        // characters and not merely the words around it.
        std::string sStart;  // what the line begins with
        std::string sEnd;    // and ends with
    } atCases[] = {
        // Cut in the reader's text of 256 bytes.
        {"a status piece of 300 bytes",
         [&](const Dir &d) { change(d, kEvent, ">high<", ">a,b,c,d,e,f," + sAccents + "<"); },
         kAtEvent + "47: event i1: its exttriggerstatus piece \"" + sE9 + sE9, sE9 + "\" is left out: the task takes 6"},
        // Cut in the line of 512 bytes: an action's and an item's element names.
        {"an action name of 801 bytes",
         [&](const Dir &d) {
             // Fills the five places as in EventSixthAction, so that the action with the long name
             // is the one left out and gets quoted.
             change(d, kEvent, "<goto>", "<a1/><a2/><a3/><goto>");
             change(d, kEvent, "</do>", "</do><" + sAction + "/>");
         },
         kAtEvent + "38: event i0: action \"a" + sE9, sE9 + "\" left out: five actions are read already"},
        {"an item name of 1002 bytes", [&](const Dir &d) { renumber(d, kMedia, "i101", "i" + sZeros + "7"); },
         kAtMedia + "27: media i000", "007 left out: its number is not 0 to 4 or 101"},
    };
    for (auto &c : atCases) {
        SCOPED_TRACE(c.pszWhat);
        auto ptDir = sandbox::exampleTree();
        c.fnSetUp(*ptDir);
        // This also holds the log to the same lines, so the checks on the line below count for the
        // datagram too.
        std::vector<std::string> asLines = toldAndLogged(*ptDir);
        std::vector<std::string> asFound;
        for (const std::string &sLine : asLines)
            if (sLine.rfind(c.sStart, 0) == 0)
                asFound.push_back(sLine);
        // Fatal, because the line is taken from the list right after. It also rules out that the
        // long value was told twice or broken into two lines.
        ASSERT_EQ(asFound.size(), 1u);
        const std::string &sLine = asFound[0];
        EXPECT_GE(sLine.size(), c.sEnd.size());
        // The min guards the subtraction: the check before it is not fatal, and for a line shorter
        // than the expected end the unsigned difference would wrap and substr would throw.
        EXPECT_EQ(sLine.substr(sLine.size() - std::min(sLine.size(), c.sEnd.size())), c.sEnd);
        // 511 bytes and the ending zero make up the 512 of the report.
        EXPECT_LE(sLine.size(), 511u);
        EXPECT_GT(sLine.size(), 200u) << "more was cut than the value's excess";
        EXPECT_TRUE(wholeUtf8(sLine)) << sLine;
        // The values hold no control characters, so nothing in them should show as '?'. One here
        // would come from the cut and not from the value.
        EXPECT_EQ(sLine.find('?'), std::string::npos) << sLine;
    }
}

// A hostile file that holds one finding over and over costs about what
// reading it costs: of each kind of finding in a file the first five are
// told, then one line says how many more were found, on standard error and
// in the log alike; -n still counts every finding.
TEST(DiagnosticsBound, AFindingRepeatedAMillionTimesIsToldFiveTimes)
{
    // Each repetition has its own line, so the findings differ in their line numbers and cannot be
    // taken for one and the same.
    std::string sItems, sDelays;
    for (int i = 0; i < 2000000; i++)
        sItems += "<i1/>\n";
    for (int i = 0; i < 600000; i++)
        sDelays += "<delay>x</delay>\n";
    struct {
        const char *pszWhat;
        // For the items, sTo keeps the closing tag and puts them after it, outside the list. For
        // the delays, it replaces the single good value, so that each of the 600,000 elements is a
        // finding.
        std::string sFrom, sTo;  // the change to event.xml
        std::regex tLine;        // each line told
        int iFound;
    } atCases[] = {
        {"2,000,000 items beside the list", "  </event>\n", "  </event>\n" + sItems,
         std::regex("planforge: /etc/conf.d/event/event.xml:[0-9]+: <i1> is not read here: items belong in <event>"),
         2000000},
        {"600,000 delays that are no number", "<delay>10</delay>", sDelays,
         std::regex("planforge: /etc/conf.d/event/event.xml:[0-9]+: event i0: its delay \"x\" is read as 0"), 600000},
    };
    for (auto &c : atCases) {
        SCOPED_TRACE(c.pszWhat);
        auto ptDir = sandbox::exampleTree();
        change(*ptDir, kEvent, c.sFrom, c.sTo);
        std::vector<std::string> asLines = toldAndLogged(*ptDir);
        // Five lines and the one that sums up. The message shows just the last line, as a list
        // without a bound would flood the output.
        ASSERT_EQ(asLines.size(), 6u) << (asLines.empty() ? "" : asLines.back());
        for (int i = 0; i < 5; i++)
            EXPECT_TRUE(std::regex_match(asLines[i], c.tLine)) << asLines[i];
        // The five already told are not counted again: 2,000,000 found gives "and 1999995 more",
        // 600,000 gives "and 599995 more".
        EXPECT_EQ(asLines[5], "planforge: ... and " + std::to_string(c.iFound - 5) +
                                  " more like this in /etc/conf.d/event/event.xml");
        std::string sRest;

        // The check can use the same tree, since what it reads there is still as the change left
        // it.
        sandbox::Result tCheck = ptDir->run({"-n", "-e"});
        EXPECT_EQ(tCheck.iStatus, 1);
        std::vector<std::string> asChecked = diagLines(tCheck.sErr, &sRest);
        // The six lines of the -v run and the count. The text shown on failure is limited because
        // it could run to millions of lines.
        ASSERT_EQ(asChecked.size(), 7u) << tCheck.sErr.substr(0, 2000);
        EXPECT_EQ(std::vector<std::string>(asChecked.begin(), asChecked.end() - 1), asLines);
        // The number found, not the number of lines printed: 2,000,000 for the items, though the
        // run shows five of them.
        EXPECT_EQ(asChecked.back(), countLine((size_t)c.iFound));
    }
}

// The bound is of one kind of finding in one file: outputs of one kind of
// failure, each trigger script its own file, are each told, although the
// program names them from one buffer in turn.
TEST(DiagnosticsBound, EachFileOfAFailureIsToldOnce)
{
    // Starts as an empty tree, which the generator fills with a configuration of 12 events. That
    // is enough to go well past the five lines after which repeated findings are summed up.
    sandbox::Dir tDir;
    ASSERT_EQ(sandbox::generateTree(12, tDir.path()), 0);
    std::vector<std::string> asWant;
    for (int i = 0; i < 12; i++) {
        // bench_gen leaves every tenth event disabled, which has no script.
        std::string sScript = "tmp/trigger_event" + std::to_string(i);
        // A directory under the name of the script makes writing it fail with EISDIR. Event 9 gets
        // one too, but as it has no script, no line is expected for it: 11 lines for the 12
        // events.
        tDir.mkdirs(sScript);
        if (i % 10 != 9)
            asWant.push_back("planforge: /" + sScript + ": cannot be written: " + strerror(EISDIR));
    }
    std::vector<std::string> asLines = toldAndLogged(tDir);
    std::vector<std::string> asFailed;
    for (const std::string &sLine : asLines)
        if (sLine.find(": cannot be written: ") != std::string::npos)
            asFailed.push_back(sLine);
    // Not sorted, so the failures have to be told in the order of the events: 0 to 8, then 10 and
    // 11. Comparing the names also shows that each line holds its own file's name, not that of a
    // later one written over it.
    EXPECT_EQ(asFailed, asWant);
    // Looks through all the lines and not just the failures, because a summing-up line has other
    // words and was not picked into asFailed.
    for (const std::string &sLine : asLines)
        EXPECT_EQ(sLine.find("more like this"), std::string::npos) << sLine;
}

}  // namespace
