// store: the one in-memory record of a run.
// Owns the event, recording, server and profile lists, the six media slots
// and the day-mode window. Readers fill it, writers read it. Operations
// return 0 or -1.
#pragma once

#include <stddef.h>

#include "base/timeofday.h"
#include "store/idset.h"

struct TConfigStore;

/// The fixed counts of an event's tables.
enum {
    kDestCount = 6,      // TEvent::atDest: the card, then servers i0..i4
    kActionSlots = 5,    // TEvent::atAction
    kActionSources = 5,  // TEventAction::atSource: items i0..i4
    kWindowCount = 2,    // TEvent::ptWindows
    kStatusBits = 8,     // TTriggerWindow::aiStatus: status ids 0..7
    // The event task takes the first six comma-separated pieces of each of
    // the szExtTriggerStatus texts, each cut to 49 bytes.
    kStatusPieces = 6,
    kStatusTextMax = 49,
};

/// An item's element name as its file writes it ("i01"), kept for reports:
/// a longer name is shown cut.
enum { kItemNameSize = 16 };

/// The media slots: six, and one mask entry more for "no slot" (TEvent::aiMediaDest).
enum { kMediaSlots = 6, kNoMediaSlot = 6, kMaskEntries = kMediaSlots + 1 };
/// A slot's iSource is a video source 0..3.
enum { kVideoSources = 4 };

/// Each record keeps, for reports, the lines of its item element and of the
/// elements some of its values came from (0 when it had none) in aiLine,
/// one slot each (the reader's field table gives a leaf's slot). A slot
/// costs every record of a list, against its share.

/// TEventDest::aiLine: its element (cf, or the server item), and its media element.
enum { kDestElemLine = 0, kDestMediaLine = 1, kDestLines = 2 };

/// One delivery destination of an event: entry 0 the card, 1..5 server i0..i4.
struct TEventDest {
    int iEnable;  // delivers only when exactly 1
    int iMedia;
    char *pszFolder;
    int aiLine[kDestLines];
};

struct TEventSource {
    int iEnable;  // any value but 0 enables it
    char *pszValue;
};

/// One action slot of an event; an empty name marks a free slot.
struct TEventAction {
    char szName[32];
    int iEnable;  // any value but 0 enables it
    char *pszValue;
    char *pszSync;
    TEventSource atSource[kActionSources];
    int iLine;
};

/// One trigger window: one condition element of the event task.
struct TTriggerWindow {
    int bEnabled;
    char szSuffix[16];
    int aiStatus[kStatusBits];
    int iLine;  // of the element that last selected it
};

/// TEvent::aiLine.
enum { kEventTriggerLine, kEventItemLine, kEventLines };

struct TEvent {
    TEvent *ptNext;
    int iId;
    char szName[256];
    int bEnable;
    char szPriority[16];
    int iDelay;
    char szTrigger[32];
    TTriggerWindow *ptWindows;  // null, or a table of kWindowCount windows
    char szTriggerStatus[32];
    char szExtTriggerStatus[256];
    char szExtTriggerStatus1[256];
    char szExtTriggerStatus2[256];
    char szExtTriggerStatus3[256];
    int iWeekdays;
    int iInterval;
    TTimeOfDay tBegin;
    TTimeOfDay tEnd;
    TEventDest atDest[kDestCount];
    TEventAction atAction[kActionSlots];
    // Per media slot, the destinations that deliver it: bit k for atDest[k]
    // (computeMediaDest).
    int aiMediaDest[kMaskEntries];
    // For reports: the item as the file names it, and the lines of its elements.
    char szItem[kItemNameSize];
    int aiLine[kEventLines];
    // What the run made of it between the reads and the writes (findings/):
    // the event in the task (fired by "seq" or a condition), the windows
    // whose condition it writes (bit i for window i) and the action slots
    // its trigger script runs (bit a for slot a).
    unsigned char bInTask;
    unsigned char uConditions;
    unsigned char uActions;
};

/// TRecording::aiLine.
enum { kRecordingFolderLine, kRecordingItemLine, kRecordingLines };

struct TRecording {
    TRecording *ptNext;
    int iId;
    char szName[64];
    int bEnable;
    char szPriority[16];
    int iSource;
    int iWeekdays;
    TTimeOfDay tBegin;
    TTimeOfDay tEnd;
    char szDest[16];
    char szCfFolder[256];
    char szTrigger[16];
    char szItem[kItemNameSize];
    int aiLine[kRecordingLines];
    unsigned char bCardEntry;  // findings: the card script makes its folder and link
};

/// TServer::aiLine: the leaves of "ns", then the item.
enum { kServerLocationLine, kServerUserLine, kServerPasswdLine, kServerWorkgroupLine, kServerItemLine, kServerLines };

/// TServer::uCut: the values of a share that were longer than their field,
/// the leaves' by their slot, then the parts of the location.
enum : unsigned {
    kCutUser = 1u << kServerUserLine,
    kCutPasswd = 1u << kServerPasswdLine,
    kCutWorkgroup = 1u << kServerWorkgroupLine,
    kCutHost = 1u << kServerLines,
    kCutShare = 2u << kServerLines,
};

struct TServer {
    TServer *ptNext;
    int iId;
    char szName[64];
    char szType[16];
    char szLocation[256];
    char szUsername[128];
    char szPasswd[128];
    char szWorkgroup[128];
    char szHost[64];
    char szShare[64];
    char szPath[64];
    char szItem[kItemNameSize];
    int aiLine[kServerLines];
    unsigned uCut;  // kCutUser...: which of the values were cut
    unsigned char bMounted;  // findings: the share script mounts it
};

/// TProfile::aiLine: the name, the policy (of item i0), the profile element.
enum { kProfileNameLine, kProfilePolicyLine, kProfileItemLine, kProfileLines };

struct TProfile {
    TProfile *ptNext;
    char szName[64];
    // Bytes, not ints: a profile stays within 128 bytes, a step of the heap.
    unsigned char bEnable;
    unsigned char bInTask;  // findings: the profile task switches it
    TTimeOfDay tBegin;
    TTimeOfDay tEnd;
    char szPolicy[16];
    int aiLine[kProfileLines];
};

/// TMedia::aiLine: the prefix (of the slot or of its detail block), the item.
enum { kMediaPrefixLine, kMediaItemLine, kMediaLines };

/// One media slot; iId is -1 while the slot is empty.
struct TMedia {
    int iType;
    int bHasName;
    int iId;
    int iSource;
    char szPrefix[32];
    int bNoDateSuffix;
    int iPreEvent;
    int iPostEvent;
    int iMaxSize;
    char szItem[kItemNameSize];
    int aiLine[kMediaLines];
    unsigned char bPrefixUsable;  // findings: its prefix may stand in file names and command lines
};

enum {
    kMediaTypeDefault = 0,
    kMediaTypeSystemLog = 1,
    kMediaTypeSnapshot = 2,
    kMediaTypeVideoClip = 3,
    kMediaTypeRecordMsg = 4,
    kMediaTypeTemperatureMsg = 5,
    kMediaTypeCount = 6,
};

/// The lists of the store. Each has a share of memory of its own, so that
/// the records of one file cannot leave another file's list without room.
enum { kListEvents = 0, kListRecordings = 1, kListServers = 2, kListProfiles = 3, kListCount = 4 };

/// The configuration files of a run: those of the lists, then media.xml.
enum { kFileMedia = kListCount, kFileCount };

/// The most memory, in bytes, that a list's records, the text they own and
/// the table of their numbers may take: with libexpat's bound and the
/// output's buffer a run stays within 64 MiB, and 5,000 records of every
/// list fit with room to spare.
enum : size_t {
    kEventShareMax = 20 << 20,
    kRecordingShareMax = 4 << 20,
    kServerShareMax = 8 << 20,
    kProfileShareMax = 2 << 20,
};

struct TConfigStore {
    TEvent *ptEventList;
    TRecording *ptRecordingList;
    TServer *ptServerList;
    TProfile *ptProfileList;
    TMedia atMedia[kMediaSlots];
    // The day-mode window of the IR filter configuration.
    TTimeOfDay tDayBegin;
    TTimeOfDay tDayEnd;
    // Tails of the four lists, so that appending does not walk them.
    TEvent *ptEventTail;
    TRecording *ptRecordingTail;
    TServer *ptServerTail;
    TProfile *ptProfileTail;
    // The bytes each list holds, counted against its share, and the item
    // numbers its records took.
    size_t auListHeld[kListCount];
    TIdSet atListIds[kListCount];
    // Each configuration file of the run as reports name it (null when the
    // run does not read it), and whether it was read whole.
    const char *apszFile[kFileCount];
    int abFileRead[kFileCount];
    // Derived once the files are read: whether the storage service knows
    // the autostop command (asked of the configuration daemon).
    int bAutostop;
};

/// Allocates a zeroed store with empty media slots into *pptStore.
int createConfigStore(TConfigStore **pptStore);
/// Frees the store and everything it owns, and clears *pptStore.
int destroyConfigStore(TConfigStore **pptStore);
/// Slot index 0..5 of a media id among the six slots, the lowest when two
/// hold it, or kNoMediaSlot when none does (a negative id never matches).
int findMediaSlot(const TMedia atMedia[kMediaSlots], int iMediaId);
/// The slots taken so far: slots are taken in order, and a taken slot's id is 0 or more.
int storeMediaCount(const TConfigStore *ptStore);
/// The name of a media type, "default" for a type outside the table.
const char *mediaTypeName(int iType);
/// The file name pattern of a slot: "%03S" without date suffix, else the date and time.
const char *mediaNamePattern(const TMedia *ptMedia);

/// Append a record to the tail of its list (the record's first field is its link).
void storeAppendEvent(TConfigStore *ptStore, TEvent *ptEvent);
void storeAppendRecording(TConfigStore *ptStore, TRecording *ptRec);
void storeAppendServer(TConfigStore *ptStore, TServer *ptServer);
void storeAppendProfile(TConfigStore *ptStore, TProfile *ptProfile);

/// The memory share of list iList, in bytes.
size_t storeListShare(int iList);
/// A zeroed block of uSize bytes for list iList, counted against its share;
/// null past the share or when memory runs out.
void *storeAlloc(TConfigStore *ptStore, int iList, size_t uSize);
/// A zero-terminated copy of the text for list iList, counted as storeAlloc counts.
char *storeDupText(TConfigStore *ptStore, int iList, const char *pchText, int iLen);
/// Frees a copy storeDupText made for list iList, giving its bytes back to the share.
void storeFreeText(TConfigStore *ptStore, int iList, char *psz);
/// Takes item number iId for list iList: 1 when no earlier item of the list
/// took it, 0 when one did, -1 when the table of numbers would go past the share.
int storeClaimId(TConfigStore *ptStore, int iList, int iId);

/// Frees one event record with the strings and window table it owns.
void freeEvent(TEvent *ptEvent);

/// What an event is in the event task, by its trigger and windows.
/// 1 for the "seq" trigger, whose event fires on its interval and has no conditions.
int eventIsSeq(const TEvent *ptEvent);
/// The windows of an event in index order (one implicit window when the
/// file gives none), or null when its trigger gives no conditions at all.
const TTriggerWindow *eventWindows(const TEvent *ptEvent, int *piCount);
/// The windows of the event (bit i for window i of eventWindows) that are
/// enabled and name a condition element: those the event task writes.
unsigned eventConditions(const TEvent *ptEvent);
