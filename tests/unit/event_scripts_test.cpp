// Action and dispatch lines, and how the script writer copes with files it
// cannot create.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "event_fixture.h"
#include "store/store.h"
#include "support/tempcwd.h"
#include "support/written.h"
#include "writers/event_scripts.h"

namespace {

using eventtest::Store;

// Fills one action slot as the reader would leave it. The value and sync are heap copies because
// the fields are plain pointers; null is stored as null, since strdup cannot take it.
void setAction(TEvent *ptEvent, int iSlot, const char *pszName, int bEnable, const char *pszValue,
               const char *pszSync = nullptr)
{
    TEventAction &tAction = ptEvent->atAction[iSlot];
    snprintf(tAction.szName, sizeof(tAction.szName), "%s", pszName);
    tAction.bEnable = bEnable;
    tAction.pszValue = pszValue ? strdup(pszValue) : nullptr;
    tAction.pszSync = pszSync ? strdup(pszSync) : nullptr;
}

// Enables one source of an action. It leaves the action's own enable and value alone, so a test
// can set the two levels apart.
void setSource(TEvent *ptEvent, int iSlot, int iSource, const char *pszValue)
{
    ptEvent->atAction[iSlot].atSource[iSource].bEnable = 1;
    ptEvent->atAction[iSlot].atSource[iSource].pszValue = pszValue ? strdup(pszValue) : nullptr;
}

// Returns the action and dispatch lines as one string, using the store's media slots to look up
// destinations. The suffix follows the value but comes before a sync argument, as in: vexa_goto
// "door" S "1".
std::string actionLines(const Store &tStore, const TEvent *ptEvent, const char *pszPrefix = "",
                        const char *pszSuffix = "", char cQuote = '\'')
{
    return testsupport::written(
        [&](TOutFile *pf) { writeActionLines(pf, ptEvent, tStore.pt->atMedia, pszPrefix, pszSuffix, cQuote); });
}

// An enabled goto passes value and sync, objtrack drops its value, and autofocus becomes a pipe
// message. Other names, like do, get the event id and then the value.
TEST(ActionLines, FormsByNameAndEnable)
{
    Store tStore;
    TEvent *ptEvent = tStore.addEvent(3, "motion");
    setAction(ptEvent, 0, "goto", 1, "door", "1");
    setAction(ptEvent, 1, "objtrack", 1, "ignored");
    setAction(ptEvent, 2, "autofocus", 1, nullptr);
    setAction(ptEvent, 3, "do", 2, "it's");
    // The action itself is off, so its "unused" texts must not appear, but its enabled sources
    // still give one line each with event id, source number and value.
    setAction(ptEvent, 4, "goto", 0, "unused", "unused");
    setSource(ptEvent, 4, 1, "gate");
    // A null value must come out as an empty quoted argument, so the argument count stays the
    // same.
    setSource(ptEvent, 4, 4, nullptr);
    // Marks the actions the writer may use, so it has to run after the slots are filled.
    tStore.find();
    EXPECT_EQ(actionLines(tStore, ptEvent),
              "/usr/bin/vexa_goto 'door' '1'\n"
              "/usr/bin/vexa_objtrack\n"
              "/usr/bin/pipecall -p /tmp/LensDriveFIFO -e '<message><autofocus>trigger</autofocus></message>'\n"
              "/usr/bin/vexa_do 3 'it'\\''s'\n"
              "/usr/bin/vexa_goto 3 1 'gate'\n"
              "/usr/bin/vexa_goto 3 4 ''\n");
    // Prefix, suffix and a double quote as the quote character.
    EXPECT_EQ(actionLines(tStore, ptEvent, "P ", " S", '"'),
              "P /usr/bin/vexa_goto \"door\" S \"1\"\n"
              "P /usr/bin/vexa_objtrack S\n"
              "P /usr/bin/pipecall -p /tmp/LensDriveFIFO -e \"<message><autofocus>trigger</autofocus></message>\" S\n"
              "P /usr/bin/vexa_do 3 \"it's\" S\n"
              "P /usr/bin/vexa_goto 3 1 \"gate\" S\n"
              "P /usr/bin/vexa_goto 3 4 \"\" S\n");
}

// The name becomes part of a program path without quotes, so a colon, a non-ASCII letter, a
// leading dash or a space rules the action out.
TEST(ActionLines, NamesThatAreNoBareWordGetNoLine)
{
    Store tStore;
    TEvent *ptEvent = tStore.addEvent(3, "motion");
    setAction(ptEvent, 0, "a:b", 1, "x");
    setAction(ptEvent, 1, "g\xc3\xb6to", 1, "x");
    setAction(ptEvent, 2, "-rf", 1, "x");
    setAction(ptEvent, 3, "a b", 0, "x");
    // An enabled source does not bring back an action whose name was refused.
    setSource(ptEvent, 3, 0, "x");
    setAction(ptEvent, 4, "ok_1.a-b", 1, "x");
    tStore.find();
    // One bit per action slot: only slot 4 has a usable name, so the mask is 16.
    EXPECT_EQ(ptEvent->uActions, 1u << 4);
    EXPECT_EQ(actionLines(tStore, ptEvent), "/usr/bin/vexa_ok_1.a-b 3 'x'\n");
}

// An event of trigger pszTrigger delivering media 2 to the card and server
// i1, media 101 to server i4 and media 7, which no slot holds, to server i0.
TEvent *addDelivering(Store &tStore, const char *pszTrigger)
{
    tStore.setMedia(0, 2, kMediaTypeSnapshot, 0, "");
    tStore.setMedia(1, 101, kMediaTypeVideoClip, 0, "");
    TEvent *ptEvent = tStore.addEvent(4, pszTrigger);
    // Index 0 is the card and index k is server i(k-1), so the 101 at index 5 belongs to
    // server_i4. -1 means no media.
    const int aiMedia[kDestCount] = {2, 7, 2, -1, -1, 101};
    for (int k = 0; k < kDestCount; k++) {
        ptEvent->atDest[k].bEnable = aiMedia[k] >= 0;
        ptEvent->atDest[k].iMedia = aiMedia[k];
    }
    // Has to follow the destinations, because the masks are worked out from them.
    tStore.find();
    return ptEvent;
}

// Destinations are grouped by media, so the card and server_i1 share one line. Media 7 matches no
// slot and comes last, as "default default".
TEST(DispatchLines, MediaWordsAndDestinations)
{
    Store tStore;
    TEvent *ptEvent = addDelivering(tStore, "di");
    EXPECT_EQ(actionLines(tStore, ptEvent, "", " x"),
              "/usr/bin/vexa_dispatch event_i4 media_i2 snapshot di cf server_i1 x\n"
              "/usr/bin/vexa_dispatch event_i4 media_i101 videoclip di server_i4 x\n"
              "/usr/bin/vexa_dispatch event_i4 default default di server_i0 x\n");
    // A trigger text that is no bare word, the empty one included, keeps the
    // event out of the task, and so gets no dispatch line.
    for (const char *pszTrigger : {"", "-x", "a b", "$(id)", "a;b", "a\nb"}) {
        // A store of its own for each trigger keeps earlier events out of the findings.
        Store tOther;
        EXPECT_EQ(actionLines(tOther, addDelivering(tOther, pszTrigger)), "") << pszTrigger;
    }
}

// The temporary folder has no tmp directory, so the media script fails first. The event's own
// script must then not be attempted.
TEST(EventScripts, MediaScriptThatCannotBeCreatedStopsEverything)
{
    testsupport::TempCwd tDir;
    Store tStore;
    tStore.addEvent(1, "motion");
    testing::internal::CaptureStderr();
    EXPECT_EQ(writeEventScripts(testsupport::OutRun(), "/tmp/pre_media", tStore.pt), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "can't open /tmp/pre_media\n");
    EXPECT_TRUE(tDir.files().empty());
}

TEST(EventScripts, AnEventWhoseScriptCannotBeCreatedDeliversNothing)
{
    testsupport::TempCwd tDir;
    tDir.mkdirs("tmp/trigger_event1");  // a folder where the script should go
    Store tStore;
    tStore.setMedia(0, 0, kMediaTypeSnapshot, 0, "");
    tStore.setMedia(1, 1, kMediaTypeVideoClip, 0, "");
    TEvent *ptFirst = tStore.addEvent(1, "motion");
    TEvent *ptSecond = tStore.addEvent(2, "motion");
    tStore.find();
    // Set by hand after find, as these events have no destinations to derive masks from. Bit 0 is
    // the card, which is the "cf" in the expected line.
    ptFirst->aiMediaDest[0] = 1;
    ptSecond->aiMediaDest[1] = 1;
    testing::internal::CaptureStderr();
    // One event's failure is reported but leaves the result at 0, and the next event still gets
    // its script.
    EXPECT_EQ(writeEventScripts(testsupport::OutRun(), "/tmp/pre_media", tStore.pt), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "can't open /tmp/trigger_event1\n");
    EXPECT_EQ(tDir.read("tmp/trigger_event2"),
              "#!/bin/sh\ntrap \"rm -rf /mnt/ramdisk/*_evt2;exit 1\" INT TERM\n"
              "/usr/bin/vexa_dispatch event_i2 media_i1 videoclip motion cf\n");
    // The first event alone used the snapshot in slot 0. With its script missing, the media script
    // must not start that source, while the second event's video clip is still recorded.
    std::string sMedia = tDir.read("tmp/pre_media");
    EXPECT_EQ(sMedia.find("$FRAMEPOOL_PROG"), std::string::npos);
    EXPECT_NE(sMedia.find("echo \"pre-record-start name=videoclip0 "), std::string::npos);
}

}  // namespace
