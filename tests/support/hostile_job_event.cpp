// The event job: media.xml and event.xml, the task events, their command lines and the scripts.
#include "support/hostile_job_parts.h"

#include <ctype.h>

#include <map>
#include <memory>
#include <set>

namespace hostile {

namespace {

// A part of a record as the reader meets it: its markup and what it does to the record.
template <typename T>
struct Part {
    // Markup and effect travel together, so that shuffling, dropping or repeating a part changes
    // the document and the expected record alike.
    std::string sXml;
    // Null when the part has no effect on the expected record. Whoever calls it must test for that
    // first, since calling an empty std::function throws.
    std::function<void(T &)> fnApply;
};

// Shuffles the parts with the given chance, then joins their markup and runs their effects in that
// same final order. A later part therefore overwrites what an earlier one set, and an effect that
// depends on an earlier element sees just what stands before it in the document.
template <typename T>
std::string applyParts(Rng &r, std::vector<Part<T>> &atParts, T &t, int iShufflePercent)
{
    if (r.chance(iShufflePercent))
        for (size_t i = atParts.size(); i > 1; i--)
            std::swap(atParts[i - 1], atParts[(size_t)r.below((int)i)]);
    std::string sXml;
    for (Part<T> &tPart : atParts) {
        sXml += between(r) + tPart.sXml;
        if (tPart.fnApply)
            tPart.fnApply(t);
    }
    return sXml;
}

// The position is the type number, and the code below compares with 2 for snapshot and 3 for
// videoclip, so the order must stay. It also decides which type a short text names.
const char *const kapszMediaTypes[] = {"default", "systemlog", "snapshot", "videoclip", "recordmsg", "temperaturemsg"};

// The expected record of one media element. The defaults are what an unused slot holds: type 0
// yields no snapshot or videoclip call, and id -1 matches no event's medium.
struct MediaSlot {
    int iId = -1;
    bool bHasName = false;
    int iType = 0;
    int iSource = 0;
    std::string sPrefix;
    bool bNoDateSuffix = false;
    // For a videoclip, iPostEvent holds the maxduration field, which shares its place in the field
    // tables with postevent. iMaxSize is set by videoclip blocks only.
    int iPreEvent = 0, iPostEvent = 0, iMaxSize = 0;
};

// A type text names the first type it is the beginning of.
int mediaType(const std::string &s)
{
    // The first match wins: "s" gives 1 (systemlog) although snapshot starts with it too, "snap"
    // gives 2 and "video" gives 3. An empty text matches "default" at once, and a text that
    // matches nothing also ends as 0.
    for (int i = 0; i < 6; i++) {
        std::string sName = kapszMediaTypes[i];
        if (s.size() <= sName.size() && sName.compare(0, s.size(), s) == 0)
            return i;
    }
    return 0;
}

// A prefix that may go into file names and command lines.
bool isSafePrefix(const std::string &s)
{
    // Shell characters such as '$', ';' and blanks pass, as do bytes from 0x80 up and an empty
    // prefix. The cast matters where char is signed: without it, non-ASCII bytes would be negative
    // and count as control characters.
    for (char c : s)
        if (c == '/' || c == '"' || c == '\\' || (unsigned char)c < 0x20 || c == 0x7f)
            return false;
    return true;
}

// The task files declare ISO-8859-1 and hold the configuration's bytes as
// they are: a reader that honours the declaration takes each byte for one
// character, which the shell then gets in UTF-8.
std::string asReadFromTask(const std::string &s)
{
    // Bytes from 0x80 up become two. The UTF-8 sequence c3 a9 is taken as two characters and comes
    // out as c3 83 c2 a9: c3 splits into c0|3 and 80|03, a9 into c0|2 and 80|29.
    std::string sOut;
    for (char c : s) {
        unsigned char u = (unsigned char)c;
        if (u < 0x80) {
            sOut += c;
        } else {
            sOut += (char)(0xc0 | (u >> 6));
            sOut += (char)(0x80 | (u & 0x3f));
        }
    }
    return sOut;
}

// Stands directly behind the prefix in both the videoclip command line and the framepool call, so
// a change here shifts the expected file names of both.
std::string namePattern(const MediaSlot &t)
{
    return t.bNoDateSuffix ? "%03S" : "%Y%M%D_%h%m%s";
}

// An element whose text, when there is any, goes to fnTake.
template <typename T>
Part<T> textPart(Rng &r, const std::string &sName, const std::string &sValue,
                 std::function<void(T &, const std::string &)> fnTake)
{
    if (!fnTake)
        return {element(r, sName, sValue), nullptr};
    // An empty element leaves the record as it was instead of clearing it, so an earlier value or
    // the default survives. The value and the function are captured by copy because the effect
    // runs after this function has returned.
    return {element(r, sName, sValue), [sValue, fnTake](T &t) {
                if (!sValue.empty())
                    fnTake(t, sValue);
            }};
}

// Builds media.xml and, beside it, the slots a reader should end up with: one for each element
// with a valid tag, in document order, up to six. Ids may repeat; each repeat takes a slot of its
// own.
std::string generateMedia(Rng &r, std::vector<MediaSlot> &atSlots)
{
    std::string sDoc = declaration(r) + "<root>" + between(r) + "<media>";
    int iElements = r.below(8);
    for (int i = 0; i < iElements; i++) {
        int iId = r.pick(std::vector<int>{0, 1, 2, 3, 4, 101});
        std::string sTag = "i" + std::to_string(iId);
        // An element with an invalid tag still gets full content, and its record is filled in as
        // usual, but it is not added to the slots.
        bool bValid = !r.chance(10);
        if (!bValid)
            sTag = r.pick({std::string("i5"), std::string("x1"), std::string("i"), std::string("i100")});
        else if (iId == 4 && r.chance(30))
            sTag = "i04";
        using Slot = MediaSlot;
        // The order counts here: the type takes effect only after a name, and the snapshot or
        // videoclip block only after a type that fits it. The parts are therefore shuffled in just
        // 15 percent of the cases; otherwise few records would become usable.
        std::vector<Part<Slot>> atParts;
        if (r.chance(90))
            atParts.push_back(textPart<Slot>(r, "name", valueFor(r, 50), [](Slot &t, const std::string &) { t.bHasName = true; }));
        std::string sType = r.chance(70) ? r.pick({std::string("snapshot"), std::string("videoclip")})
                                         : r.pick({std::string("snap"), std::string("video"), std::string("s"),
                                                   std::string("recordmsg"), hostileText(r)});
        // The block that fits the type text, so that fields usually reach the record. A type other
        // than videoclip gets a snapshot block, which has no effect unless the type is really 2.
        std::string sWantedBlock = mediaType(sType) == 3 ? "videoclip" : "snapshot";
        atParts.push_back(textPart<Slot>(r, "type", sType, [](Slot &t, const std::string &s) {
            if (t.bHasName)
                t.iType = mediaType(s);
        }));
        // Sets the same field as the prefix inside the block below, so whichever comes later and
        // is not empty wins. 31 bytes are kept, without splitting a UTF-8 sequence.
        if (r.chance(80))
            atParts.push_back(textPart<Slot>(r, "prefix", r.chance(40) ? shellHostileText(r) : valueFor(r, 60),
                                             [](Slot &t, const std::string &s) { t.sPrefix = cut(s, 31); }));
        if (r.chance(50))
            atParts.push_back(textPart<Slot>(r, "datesuffix", r.pick({std::string("0"), std::string("1"), std::string("off")}),
                                             [](Slot &t, const std::string &s) { t.bNoDateSuffix = textNumber(s) == 0; }));
        if (r.chance(85)) {
            std::string sBlock = r.chance(80) ? sWantedBlock
                                              : r.pick({std::string("snapshot"), std::string("videoclip"), std::string("extra")});
            // The position in these tables is the case number of the switch below. Position 4 is
            // postevent for a snapshot and maxduration for a videoclip; the null pointer at 5
            // means that a snapshot has no maxsize. Both are static so that the effect can use
            // them without a capture after this block has ended.
            static const char *const apszSnapshot[] = {"source", "prefix", "datesuffix", "preevent", "postevent", nullptr};
            static const char *const apszVideoclip[] = {"source", "prefix", "datesuffix", "preevent", "maxduration", "maxsize"};
            std::vector<std::pair<std::string, std::string>> atFields;
            // Drawn from the fields of both kinds, so a block can hold some that its kind does not
            // know, such as maxsize in a snapshot. Those stay in the markup and change nothing.
            for (const char *pszField : {"source", "prefix", "datesuffix", "preevent", "postevent", "maxduration", "maxsize"})
                if (r.chance(70)) {
                    std::string sField = pszField;
                    std::string sValue = sField == "prefix"       ? (r.chance(40) ? shellHostileText(r) : valueFor(r, 50))
                                         : sField == "source"     ? r.pick({std::string("0"), std::string("1"), std::string("2"),
                                                                            std::string("3"), std::string(" 2"), std::string("4"),
                                                                            std::string("-1"), hostileText(r)})
                                                                  : numberText(r);
                    atFields.push_back({sField, sValue});
                }
            std::string sXml = "<" + sBlock + ">";
            for (const auto &[sField, sValue] : atFields)
                sXml += between(r) + element(r, sField, sValue);
            sXml += "</" + sBlock + ">";
            atParts.push_back({sXml, [sBlock, atFields](Slot &t) {
                                   // Judged when the effect runs, against the type read so far. A
                                   // block that precedes the name or type, or belongs to the other
                                   // kind, is skipped as a whole.
                                   bool bSnapshot = t.iType == 2 && sBlock == "snapshot";
                                   bool bVideoclip = t.iType == 3 && sBlock == "videoclip";
                                   if (!t.bHasName || !(bSnapshot || bVideoclip))
                                       return;
                                   const char *const *apszFields = bSnapshot ? apszSnapshot : apszVideoclip;
                                   for (const auto &[sField, sValue] : atFields) {
                                       int iSel = -1;
                                       // A field missing from the table of this kind leaves iSel
                                       // at -1 and falls to the default case.
                                       for (int k = 0; k < 6; k++)
                                           if (apszFields[k] != nullptr && sField == apszFields[k])
                                               iSel = k;
                                       if (sValue.empty())
                                           continue;
                                       switch (iSel) {
                                       case 0: t.iSource = textNumber(sValue); break;
                                       case 1: t.sPrefix = cut(sValue, 31); break;
                                       case 2: t.bNoDateSuffix = textNumber(sValue) == 0; break;
                                       case 3: t.iPreEvent = textNumber(sValue); break;
                                       case 4: t.iPostEvent = textNumber(sValue); break;
                                       case 5: t.iMaxSize = textNumber(sValue); break;
                                       default: break;
                                       }
                                   }
                               }});
        }
        MediaSlot tSlot;
        tSlot.iId = iId;
        std::string sXml = applyParts(r, atParts, tSlot, 15);
        sDoc += between(r) + "<" + sTag + ">" + sXml + "</" + sTag + ">";
        // Valid elements beyond the sixth stay in the document but get no slot.
        if (bValid && atSlots.size() < 6)
            atSlots.push_back(tSlot);
    }
    return sDoc + "</media>" + between(r) + "</root>\n";
}

// The expected record of one action element. sValue and sSync serve the call made when iEnable is
// not 0; the arrays for sources 0 to 4 serve the calls made when it is 0.
struct Action {
    std::string sName;
    int iEnable = 0;
    std::string sValue, sSync;
    int aiSourceEnable[5] = {};
    std::string asSourceValue[5];
};

// The expected record of one event item. The destination arrays have the card at 0 and the servers
// i0 to i4 at 1 to 5. Window index 0 stands for the number -1 or no suffix, index 1 for the number
// 0.
struct Event {
    int iId = 0;
    bool bEnable = false;
    std::string sTrigger;
    bool bWindowTable = false;
    bool abWindow[2] = {};
    std::string asSuffix[2];
    int aiDestEnable[6] = {};
    int aiDestMedia[6] = {-1, -1, -1, -1, -1, -1};
    std::vector<Action> atActions;
    // One bit set of destinations for each media slot, bit k for destination k. The seventh entry
    // collects destinations whose medium has no slot. Filled in by generateEvent once the slots
    // are known.
    int aiMask[7] = {};
};

// Names a condition element must not take. The triggers "event" and "status" are generated to hit
// this list.
const char *const kapszTaskElements[] = {
    "eventmgr", "maxprocess", "schedule", "duration", "weekday", "time", "event", "description",
    "scheduleno", "condition", "delay", "priority", "trylater", "function", "process", "status",
};

// The ranges are spelled out because isalpha follows the locale; the extra test for 0x80 keeps a
// non-ASCII first letter out. Digits, '-' and '.' are allowed after the first character only, as
// in an XML name.
bool isAsciiName(const std::string &s)
{
    if (s.empty() || !(isalpha((unsigned char)s[0]) || s[0] == '_') || (unsigned char)s[0] >= 0x80)
        return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.'))
            return false;
    return true;
}

// A condition element is named by the trigger and the window's suffix.
bool isConditionName(const std::string &s)
{
    if (!isAsciiName(s))
        return false;
    for (const char *psz : kapszTaskElements)
        if (s == psz)
            return false;
    return true;
}

// The number of condition elements the event gets; with 0, only a "seq" event is still written.
// Trigger "motion" with the window suffixes "-1" and "0" counts motion-1 and motion0, so 2.
// Trigger "event" alone counts 0 because the name is taken, but with suffix "0" it becomes event0
// and counts 1.
int conditionCount(const Event &t)
{
    if (t.sTrigger.empty() || t.sTrigger == "seq")
        return 0;
    // Once a window element was seen, the plain trigger name no longer counts by itself: a table
    // without a usable window gives 0.
    if (!t.bWindowTable)
        return isConditionName(t.sTrigger) ? 1 : 0;
    int n = 0;
    for (int w = 0; w < 2; w++)
        n += t.abWindow[w] && isConditionName(t.sTrigger + t.asSuffix[w]);
    return n;
}

// Up to eight entries, each behind one or two commas, so empty entries occur. Half of the lists
// lose their first character, which is a comma; the test for an empty list covers zero entries.
std::string statusText(Rng &r)
{
    std::string s;
    int n = r.below(9);
    for (int i = 0; i < n; i++)
        s += (r.chance(30) ? ",," : ",") + valueFor(r, 40);
    return r.chance(50) ? s.substr(s.empty() ? 0 : 1) : s;
}

// Returns the inner markup of an action element and fills t with what it should be read as. The
// parts are shuffled every time, so of two blocks for the same source the later one wins, field by
// field.
std::string actionXml(Rng &r, Action &t)
{
    using A = Action;
    std::vector<Part<A>> atParts;
    if (r.chance(75))
        atParts.push_back(textPart<A>(r, "enable", r.pick({std::string("1"), std::string("0"), std::string("2"), hostileText(r)}),
                                      [](A &a, const std::string &s) { a.iEnable = textNumber(s); }));
    if (r.chance(50))
        atParts.push_back(textPart<A>(r, "sync", hostileText(r), [](A &a, const std::string &s) { a.sSync = s; }));
    // The effect is the same under each of these names, "x" included: the text becomes the value
    // of the action.
    if (r.chance(80))
        atParts.push_back(textPart<A>(r, r.pick({std::string("value"), std::string("preset"), std::string("media"), std::string("x")}),
                                      valueFor(r, 30), [](A &a, const std::string &s) { a.sValue = s; }));
    int iSources = r.below(4);
    for (int i = 0; i < iSources; i++) {
        // Number 5 is one past the last source. It appears in the markup, and the tests below keep
        // its leaves from writing beyond the arrays of five.
        int iSource = r.below(6);
        std::string sTag = "i" + std::to_string(iSource);
        std::vector<Part<A>> atLeaves;
        atLeaves.push_back(textPart<A>(r, "enable", r.pick({std::string("1"), std::string("0"), hostileText(r)}),
                                       [iSource](A &a, const std::string &s) {
                                           if (iSource < 5)
                                               a.aiSourceEnable[iSource] = textNumber(s);
                                       }));
        atLeaves.push_back(textPart<A>(r, r.pick({std::string("value"), std::string("media"), std::string("preset")}),
                                       valueFor(r, 30), [iSource](A &a, const std::string &s) {
                                           if (iSource < 5)
                                               a.asSourceValue[iSource] = s;
                                       }));
        // The leaves of a source become one part, so the shuffle moves the block as a whole and
        // their effects run in the order of the markup.
        std::string sLeaves;
        std::vector<std::function<void(A &)>> afn;
        for (Part<A> &tLeaf : atLeaves) {
            sLeaves += between(r) + tLeaf.sXml;
            afn.push_back(tLeaf.fnApply);
        }
        atParts.push_back({"<" + sTag + ">" + sLeaves + "</" + sTag + ">", [afn](A &a) {
                               for (const auto &fn : afn)
                                   fn(a);
                           }});
    }
    return applyParts(r, atParts, t, 100);
}

// The action block of an event: card, servers and actions, in any order.
std::string actionBlock(Rng &r, Event &tEvent, const std::vector<int> &aiMediaIds)
{
    using E = Event;
    std::vector<Part<E>> atParts;
    // Builds the enable and media leaves of destination k, 0 for the card and 1 to 5 for the
    // servers. The effects copy k because they run after this call has returned.
    auto destLeaves = [&r, &aiMediaIds](int k, bool bCard) {
        std::vector<Part<E>> at;
        at.push_back(textPart<E>(r, "enable",
                                 r.chance(60) ? "1"
                                              : r.pick({std::string("0"), std::string("2"), std::string(" 1"), hostileText(r)}),
                                 [k](E &e, const std::string &s) { e.aiDestEnable[k] = textNumber(s); }));
        // Mostly a medium of the media file.
        std::string sMedia = !aiMediaIds.empty() && r.chance(75)
                                 ? std::to_string(r.pick(aiMediaIds))
                                 : r.pick({std::string("-1"), std::string("4"), std::string("101"), std::string("7"),
                                           hostileText(r)});
        at.push_back(textPart<E>(r, "media", sMedia, [k](E &e, const std::string &s) { e.aiDestMedia[k] = textNumber(s); }));
        if (bCard) {
            at.push_back(textPart<E>(r, "folder", hostileText(r), nullptr));
            if (r.chance(20))
                at.push_back({unknownElement(r), nullptr});
        }
        return at;
    };
    // At times there are two card blocks. Both write destination 0, so the later one wins for each
    // leaf it holds.
    int iCards = r.chance(80) ? 1 + (r.chance(20) ? 1 : 0) : 0;
    for (int i = 0; i < iCards; i++) {
        std::vector<Part<E>> at = destLeaves(0, true);
        E tDummy;
        std::vector<std::function<void(E &)>> afn;
        std::string sXml;
        for (Part<E> &tLeaf : at) {
            // Skipping drops markup and effect together; a missing leaf leaves the default, or
            // what another card block set.
            if (r.chance(20))
                continue;
            sXml += between(r) + tLeaf.sXml;
            afn.push_back(tLeaf.fnApply);
        }
        atParts.push_back({"<cf>" + sXml + "</cf>", [afn](E &e) {
                               // The folder and unknown elements of a card have no effect
                               // function, hence the test. Server leaves all have one.
                               for (const auto &fn : afn)
                                   if (fn)
                                       fn(e);
                           }});
    }
    if (r.chance(60)) {
        std::string sXml = "<server>";
        std::vector<std::function<void(E &)>> afn;
        int iItems = 1 + r.below(3);
        for (int i = 0; i < iItems; i++) {
            int iItem = r.below(6);
            // Item 5 must never count as valid: its leaves are built for destination 6, one past
            // the end of the arrays, so their effects must not be kept.
            bool bValid = iItem < 5 && !r.chance(5);
            std::string sTag = bValid ? "i" + std::to_string(iItem) : r.pick({std::string("i5"), std::string("host")});
            sXml += between(r) + "<" + sTag + ">";
            for (Part<E> &tLeaf : destLeaves(iItem + 1, false)) {
                sXml += between(r) + tLeaf.sXml;
                if (bValid)
                    afn.push_back(tLeaf.fnApply);
            }
            sXml += "</" + sTag + ">";
        }
        atParts.push_back({sXml + "</server>", [afn](E &e) {
                               for (const auto &fn : afn)
                                   fn(e);
                           }});
    }
    // Up to six actions are generated for five slots, so that the limit is reached now and then.
    int iActions = r.below(7);
    for (int i = 0; i < iActions; i++) {
        std::string sName = r.pick({std::string("goto"), std::string("objtrack"), std::string("autofocus"), std::string("snapshot"),
                                    std::string("relay"), bareWord(r), std::string("a:b"), std::string("caf\xc3\xa9"),
                                    std::string(40, 'n')});
        // An XML name cannot begin with a digit, '-' or '.', which a bare word may do: "7a"
        // becomes "x7a".
        if (!isAsciiName(sName.substr(0, 1)))
            sName = "x" + sName;
        auto ptAction = std::make_shared<Action>();
        // The markup carries the full name, the record its first 31 bytes: the name of 40 letters
        // n is expected back as 31.
        ptAction->sName = cut(sName, 31);
        std::string sInner = actionXml(r, *ptAction);
        atParts.push_back({"<" + sName + ">" + sInner + "</" + sName + ">", [ptAction](E &e) {
                               // Five slots; later action elements are skipped.
                               if (e.atActions.size() < 5)
                                   e.atActions.push_back(*ptAction);
                           }});
    }
    // Fills tEvent while the markup is joined. The shuffle decides which actions take the five
    // slots and in which order they are called.
    return "<action>" + applyParts(r, atParts, tEvent, 100) + "</action>";
}

// Builds event.xml and the events expected from it. The media ids come from the media document, so
// that destinations can refer to media that exist.
std::string generateEvents(Rng &r, std::vector<Event> &atEvents, const std::vector<int> &aiMediaIds)
{
    std::string sDoc = declaration(r) + "<root>" + between(r) + "<event>";
    std::set<int> aiTaken;  // the first item of a number makes its event
    int iItems = 1 + r.below(5);
    for (int i = 0; i < iItems; i++) {
        Event tEvent;
        tEvent.iId = r.below(10);
        bool bItem = false;
        std::string sTag = itemName(r, tEvent.iId, &bItem);
        using E = Event;
        std::vector<Part<E>> atLeaves;
        atLeaves.push_back(textPart<E>(r, "name", valueFor(r, 40), nullptr));
        std::vector<Part<E>> atKept;
        // Only the first character decides: "10" enables the event, " 1" does not, and a missing
        // or empty element leaves it disabled.
        if (r.chance(95))
            atKept.push_back(textPart<E>(r, "enable",
                                         r.chance(70) ? "1"
                                                      : r.pick({std::string("0"), std::string("10"), std::string(" 1"), hostileText(r)}),
                                         [](E &e, const std::string &s) { e.bEnable = s[0] == '1'; }));
        // The leaves from here to the status lists have no effect function: whatever text they
        // hold, the expected calls stay the same.
        for (const char *pszLeaf : {"priority", "triggerstatus"})
            atLeaves.push_back(textPart<E>(r, pszLeaf, valueFor(r, 40), nullptr));
        for (const char *pszLeaf : {"weekday", "delay", "inter", "intersecond"})
            atLeaves.push_back(textPart<E>(r, pszLeaf, numberText(r), nullptr));
        for (const char *pszLeaf : {"begintime", "endtime"})
            atLeaves.push_back(textPart<E>(r, pszLeaf, r.pick({std::string("8:00"), std::string("24:00"), hostileText(r)}), nullptr));
        for (const char *pszLeaf : {"exttriggerstatus", "exttriggerstatus1", "exttriggerstatus2", "exttriggerstatus3"})
            atLeaves.push_back(textPart<E>(r, pszLeaf, statusText(r), nullptr));
        for (Part<E> &tLeaf : atLeaves)
            if (!r.chance(25))
                atKept.push_back(tLeaf);
        // The trigger, then the window elements tested against its prefix.
        if (r.chance(90)) {
            std::string sTrigger = r.pick({std::string("motion"), std::string("motion"), std::string("di"), std::string("volalarm"),
                                           std::string("seq"), std::string("pir"), bareWord(r), hostileText(r),
                                           std::string("event"), std::string("status"), std::string(40, 't')});
            std::string sStored = cut(sTrigger, 31);
            std::string sXml = element(r, "trigger", sTrigger);
            std::vector<std::function<void(E &)>> afn = {[sStored](E &e) {
                if (!sStored.empty())
                    e.sTrigger = sStored;
            }};
            // The element names of the windows derive from the trigger as stored, after the cut to
            // 31 bytes; two triggers use a prefix of their own. A prefix that is no valid name
            // would break the markup, so it gets no windows.
            std::string sPrefix = sStored == "motion" ? "mdwin" : sStored == "volalarm" ? "valevel" : sStored;
            int iWindows = isAsciiName(sPrefix) ? r.below(4) : 0;
            for (int w = 0; w < iWindows; w++) {
                std::string sSuffix = r.pick({std::string(""), std::string("0"), std::string("A"), std::string("-1"),
                                              std::string("1"), std::string("-2"), std::string("_x"), std::string("0b")});
                sXml += between(r) + element(r, sPrefix + sSuffix, r.pick({std::string("1"), std::string("5"), std::string("255"), hostileText(r)}));
                // The presence of the element counts, not its text. A suffix read as -1 goes to
                // index 0 and one read as 0 to index 1. Other numbers are ignored, yet they still
                // mark the table as present, which changes what conditionCount returns.
                afn.push_back([sSuffix](E &e) {
                    e.bWindowTable = true;
                    if (sSuffix.empty()) {
                        e.abWindow[0] = true;
                        return;
                    }
                    int n = textNumber(sSuffix);
                    if (n > 0 || n < -1)
                        return;
                    e.abWindow[n + 1] = true;
                    e.asSuffix[n + 1] = cut(sSuffix, 15);
                });
            }
            // Trigger and windows go in as one part, because the window elements must follow the
            // trigger they belong to. The position ranges from the front to behind the last leaf;
            // the added 1 also keeps below's argument positive when no leaf was kept.
            atKept.insert(atKept.begin() + r.below((int)atKept.size() + 1), {sXml, [afn](E &e) {
                                                                                  for (const auto &fn : afn)
                                                                                      fn(e);
                                                                              }});
        }
        std::string sXml;
        for (Part<E> &tLeaf : atKept) {
            sXml += between(r) + tLeaf.sXml;
            if (tLeaf.fnApply)
                tLeaf.fnApply(tEvent);
        }
        if (r.chance(85)) {
            std::string sBlock = actionBlock(r, tEvent, aiMediaIds);
            // The action block may stand anywhere among the leaves.
            if (r.chance(50))
                sXml = between(r) + sBlock + sXml;
            else
                sXml += between(r) + sBlock;
        }
        sDoc += between(r) + "<" + sTag + ">" + sXml + "</" + sTag + ">";
        // The order of the two tests matters: an item with a tag that does not count must not
        // claim the number, or a later valid item with the same number would be lost.
        if (bItem && aiTaken.insert(tEvent.iId).second)
            atEvents.push_back(tEvent);
    }
    return sDoc + "</event>" + between(r) + "</root>\n";
}

}  // namespace

// Generates both documents, then works out from their records what each script and command line of
// the task should call. Media come first because events refer to their ids; the masks must be
// complete before the media script is derived from their union.
JobCase generateEvent(Rng &r)
{
    JobCase tCase = jobCase("event", {"-e"}, 0, "etc/conf.d/event/task/event_task.xml");
    tCase.bWritesTask = true;
    tCase.asRootDirs = {"/mnt/ramdisk"};

    std::vector<Event> atEvents;
    std::vector<MediaSlot> atSlots;
    std::string sMedia = generateMedia(r, atSlots);
    std::vector<int> aiMediaIds;
    for (const MediaSlot &tSlot : atSlots)
        aiMediaIds.push_back(tSlot.iId);
    std::string sEvents = generateEvents(r, atEvents, aiMediaIds);
    // The documents are complete before the draws that leave a file out, so a missing file shows
    // only as an empty record list. Without event.xml no event is expected; without media.xml each
    // destination falls back to the default medium.
    if (r.chance(4))
        atEvents.clear();
    else
        tCase.mInputs["etc/conf.d/event/event.xml"] = sEvents;
    if (r.chance(4))
        atSlots.clear();
    else
        tCase.mInputs["etc/conf.d/event/media.xml"] = sMedia;
    int aiIndex[6];
    for (int iSlot = 0; iSlot < 6; iSlot++)
        aiIndex[iSlot] = iSlot < (int)atSlots.size() ? atSlots[(size_t)iSlot].iId : -1;
    // The loops below index all six slots; the added ones are of type 0 and produce no media call.
    atSlots.resize(6);
    // Returns the first slot with the id, so later duplicates are never reached: with ids 0, 4, 4
    // the medium 4 gives slot 1. A negative or unknown id gives 6, the default entry of the masks.
    auto slotOf = [&aiIndex](int iMedia) {
        for (int iSlot = 0; iMedia >= 0 && iSlot < 6; iSlot++)
            if (aiIndex[iSlot] == iMedia)
                return iSlot;
        return 6;
    };

    // The trigger script of each enabled event's number.
    std::map<int, std::vector<Call>> mScripts;
    // Destinations by slot over all enabled events. Not zero means that the medium is in use and
    // must be prepared in the media script.
    int aiUnion[6] = {};
    std::vector<const Event *> aptWritten;
    for (Event &tEvent : atEvents) {
        if (!tEvent.bEnable)
            continue;
        // An enabled event without a usable condition is left out of the task but still gets its
        // trigger script below. Its masks stay 0, so that script holds no dispatch call.
        if (tEvent.sTrigger == "seq" || conditionCount(tEvent) > 0) {
            aptWritten.push_back(&tEvent);
            // Only an enable value of exactly 1 counts. Card and server i1 with the same medium
            // set bits 0 and 2, which makes that slot's mask 5.
            for (int k = 0; k < 6; k++)
                if (tEvent.aiDestEnable[k] == 1)
                    tEvent.aiMask[slotOf(tEvent.aiDestMedia[k])] |= 1 << k;
        }
        std::string sId = std::to_string(tEvent.iId);
        std::vector<Call> atCalls;
        for (const Action &tAction : tEvent.atActions) {
            // Every name has a stub: a call of one that is no bare word shows.
            std::string sProgram = "/usr/bin/vexa_" + tAction.sName;
            tCase.asStubs.push_back(sProgram);
            if (!isBareWord(tAction.sName))
                continue;
            // A disabled action calls its program once for each enabled source, in ascending
            // order, with the event number, the source number and that source's value. An enabled
            // one makes a single call and ignores the sources.
            if (tAction.iEnable == 0) {
                for (int iSource = 0; iSource < 5; iSource++)
                    if (tAction.aiSourceEnable[iSource] != 0)
                        atCalls.push_back({sProgram, sId, std::to_string(iSource), tAction.asSourceValue[iSource]});
            } else if (tAction.sName == "goto") {
                atCalls.push_back({sProgram, tAction.sValue, tAction.sSync});
            } else if (tAction.sName == "objtrack") {
                atCalls.push_back({sProgram});
            } else if (tAction.sName == "autofocus") {
                atCalls.push_back({"/usr/bin/pipecall", "-p", "/tmp/LensDriveFIFO", "-e",
                                   "<message><autofocus>trigger</autofocus></message>"});
            } else {
                atCalls.push_back({sProgram, sId, tAction.sValue});
            }
        }
        // Dispatch calls follow the action calls, one for each slot with a destination and the
        // default last. A trigger that is no bare word gets none, while the action calls remain.
        if (isBareWord(tEvent.sTrigger))
            for (int iSlot = 0; iSlot < 7; iSlot++) {
                if (tEvent.aiMask[iSlot] == 0)
                    continue;
                Call tCall = {"/usr/bin/vexa_dispatch", "event_i" + sId};
                if (iSlot == 6) {
                    tCall.insert(tCall.end(), {"default", "default"});
                } else {
                    tCall.push_back("media_i" + std::to_string(aiIndex[iSlot]));
                    tCall.push_back(kapszMediaTypes[atSlots[(size_t)iSlot].iType]);
                }
                tCall.push_back(tEvent.sTrigger);
                // Destinations are listed in bit order: mask 5 adds "cf" and "server_i1".
                for (int k = 0; k < 6; k++)
                    if (tEvent.aiMask[iSlot] & (1 << k))
                        tCall.push_back(k == 0 ? "cf" : "server_i" + std::to_string(k - 1));
                atCalls.push_back(tCall);
            }
        // Stored even when there are no calls, so a script is expected for each enabled event.
        // Numbers are unique in atEvents, so nothing is overwritten.
        mScripts[tEvent.iId] = atCalls;
        for (int iSlot = 0; iSlot < 6; iSlot++)
            aiUnion[iSlot] |= tEvent.aiMask[iSlot];
    }
    // The pointers lead into atEvents, which must not grow or shrink between the loop above and
    // this one.
    for (const Event *ptEvent : aptWritten) {
        tCase.asEventIds.push_back(std::to_string(ptEvent->iId));
        for (int iSlot = 0; iSlot < 6; iSlot++) {
            const MediaSlot &tSlot = atSlots[(size_t)iSlot];
            if (ptEvent->aiMask[iSlot] == 0 || !isSafePrefix(tSlot.sPrefix))
                continue;
            std::string sMediaId = std::to_string(aiIndex[iSlot]), sEventId = std::to_string(ptEvent->iId);
            if (tSlot.iType == 2) {
                // A medium takes two command lines, of which the first makes no recorded call; the
                // empty entry keeps the following lines aligned. An event with one snapshot medium
                // thus has three entries: empty, pipecall and trigger script.
                tCase.aatLineCalls.push_back({});
                tCase.aatLineCalls.push_back({{"/usr/bin/pipecall", "-p", "/var/run/framepool/controlfifo.i" + sMediaId, "-c",
                                           "<control><snapshotto>/mnt/ramdisk/snapshot_m" + sMediaId + "_evt" + sEventId +
                                               "</snapshotto></control>"}});
            } else if (tSlot.iType == 3 && tSlot.iSource >= 0 && tSlot.iSource <= 3) {
                tCase.aatLineCalls.push_back({});
                // The prefix passes through the task file here and is therefore converted, unlike
                // in the framepool call of the media script, which takes it unchanged. The length
                // is the maxduration of the clip, kept in iPostEvent.
                tCase.aatLineCalls.push_back(
                    {{"/usr/bin/pipecall", "-f", "-p", "/tmp/capturepipe", "-r",
                      "pre-record-write name=videoclip" + std::to_string(tSlot.iSource) + " pretime=" +
                          std::to_string(tSlot.iPreEvent) + " length=" + std::to_string(tSlot.iPostEvent) +
                          " maxsize=" + std::to_string(tSlot.iMaxSize) + " filename=\"" + asReadFromTask(tSlot.sPrefix) +
                          namePattern(tSlot) + "\" location=/mnt/ramdisk/videoclip_m" + sMediaId + "_evt" + sEventId +
                          " appname=media_i" + sMediaId + "\\n"}});
            }
        }
        // The process runs the trigger script of the event's number.
        tCase.aatLineCalls.push_back(mScripts[ptEvent->iId]);
    }

    std::vector<Call> atMedia;
    bool abSnapshot[4] = {}, abVideoclip[4] = {};
    for (int iSlot = 0; iSlot < 6; iSlot++) {
        const MediaSlot &tSlot = atSlots[(size_t)iSlot];
        // Skips media that no written event uses. The range test also guards the two arrays of
        // four that are indexed by the source.
        if (aiUnion[iSlot] == 0 || tSlot.iSource < 0 || tSlot.iSource > 3)
            continue;
        if (tSlot.iType == 2 && isSafePrefix(tSlot.sPrefix)) {
            // Source numbers start at 0 and the stream argument at 1, so source 2 gives "-s 3".
            // The prefix and name pattern form one argument, whatever shell characters the prefix
            // holds.
            atMedia.push_back({"/usr/bin/framepool", "-i", "i" + std::to_string(aiIndex[iSlot]), "-s",
                               std::to_string(tSlot.iSource + 1), "-n", tSlot.sPrefix + namePattern(tSlot), "-b",
                               std::to_string(tSlot.iPreEvent), "-e", "1", "-a", std::to_string(tSlot.iPostEvent), "-d", "1"});
            abSnapshot[tSlot.iSource] = true;
        } else if (tSlot.iType == 3) {
            abVideoclip[tSlot.iSource] = true;
        }
    }
    std::string sSwitches;
    // All four sources are listed, used or not, and the text ends in '&'. With source 1 alone in
    // use it starts "videoin_c0_s0_snapshot=0&videoin_c0_s1_snapshot=1&".
    for (int i = 0; i < 4; i++)
        sSwitches += "videoin_c0_s" + std::to_string(i) + "_snapshot=" + (abSnapshot[i] ? "1" : "0") + "&";
    atMedia.push_back({"/usr/bin/paramset", "-p", "99", "-s", sSwitches});
    // Each of the four streams gets a call, with 0 when a videoclip in use records from it and -1
    // otherwise.
    for (int iStream = 0; iStream < 4; iStream++)
        atMedia.push_back({"/usr/bin/fifo", "-n", "-p", "/var/run/video" + std::to_string(iStream) + ".fifo", "-c",
                           "<control id=\"rec1\" stream=\"" + std::to_string(iStream + 1) + "\"><maxdgop>" +
                               (abVideoclip[iStream] ? "0" : "-1") + "</maxdgop></control>"});
    tCase.atScripts.push_back({"/tmp/pre_media", atMedia});
    // The map hands out the trigger scripts in ascending order of event number, behind the media
    // script.
    for (const auto &[iId, atCalls] : mScripts)
        tCase.atScripts.push_back({"/tmp/trigger_event" + std::to_string(iId), atCalls});
    return tCase;
}

}  // namespace hostile
