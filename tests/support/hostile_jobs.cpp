#include "support/hostile_jobs.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <functional>
#include <memory>

#include "support/sandbox.h"

namespace hostile {

namespace {

std::string itemName(Rng &r, int iId, bool *pbItem)
{
    *pbItem = !r.chance(8);
    if (!*pbItem)
        return r.pick({std::string("item"), std::string("x1"), std::string("i"), std::string("server1")});
    // Characters after the number do not count.
    return "i" + std::to_string(iId) + (r.chance(10) ? "x" : "");
}

// "<tag>", the parts in random order with white space between them, "</tag>".
std::string shuffledElement(Rng &r, const std::string &sTag, std::vector<std::string> asParts)
{
    shuffle(r, asParts);
    std::string s = "<" + sTag + ">";
    for (const std::string &sPart : asParts)
        s += between(r) + sPart;
    return s + "</" + sTag + ">";
}

// A text leaf the reader may meet more than once: the last non-empty text
// counts (an element without text leaves the field as it was).
struct Leaf {
    std::string sValue;
};

// ---------------------------------------------------------------- server

// A value keeps its place in the map entry: no white space, no control
// character and none of pszForbidden.
bool isPlain(const std::string &s, const char *pszForbidden)
{
    for (char c : s)
        if ((unsigned char)c <= ' ' || c == 0x7f || strchr(pszForbidden, c) != nullptr)
            return false;
    return true;
}

std::string mapEscaped(const std::string &s)
{
    std::string sOut;
    for (char c : s) {
        if (c == '$' || c == '&')
            sOut += '\\';
        sOut += c;
    }
    return sOut;
}

struct Server {
    int iId = 0;
    Leaf tName, tType, tUser, tPasswd, tWorkgroup;
    std::string sHost, sShare, sPath;
};

// The reader's split of a location: after the first "//" come host, share
// and path; a part the location does not reach keeps what it held.
void splitLocation(Server &t, const std::string &sLocation)
{
    std::string s = cut(sLocation, 255);
    for (char &c : s)
        if (c == '\\')
            c = '/';
    size_t u = s.find("//");
    if (u == std::string::npos || u + 2 == s.size())
        return;
    std::string sRest = s.substr(u + 2);
    size_t uSlash = sRest.find('/');
    t.sHost = cut(sRest.substr(0, uSlash), 63);
    if (uSlash == std::string::npos || uSlash + 1 == sRest.size())
        return;
    sRest = sRest.substr(uSlash + 1);
    uSlash = sRest.find('/');
    t.sShare = cut(sRest.substr(0, uSlash), 63);
    if (uSlash != std::string::npos)
        t.sPath = cut(sRest.substr(uSlash + 1), 63);
}

bool isShareKept(const Server &t)
{
    static const char kszCredential[] = ",\"\\";
    std::string sUser = cut(t.tUser.sValue, 127);
    if (!sUser.empty()) {
        if (!isPlain(sUser, kszCredential) || !isPlain(cut(t.tPasswd.sValue, 127), kszCredential))
            return false;
        std::string sWorkgroup = cut(t.tWorkgroup.sValue, 127);
        if (!sWorkgroup.empty() && !isPlain(sWorkgroup, kszCredential))
            return false;
    }
    if (t.sHost.empty() || !isPlain(t.sHost, "$&\"\\/"))
        return false;
    if (t.sShare.empty() || !isPlain(t.sShare, "\"\\/"))
        return false;
    return !hasDotDotComponent(t.sPath);
}

std::string mountOptions(const Server &t)
{
    std::string sUser = cut(t.tUser.sValue, 127);
    std::string sWorkgroup = cut(t.tWorkgroup.sValue, 127);
    std::string sPasswd = cut(t.tPasswd.sValue, 127);
    if (sUser.empty())
        return "sec=none";
    if (!sWorkgroup.empty())
        return "username=" + sUser + ",workgroup=" + sWorkgroup + ",password=" + sPasswd;
    return "username=" + sUser + ",password=" + sPasswd;
}

std::string locationText(Rng &r)
{
    std::string sHost = valueFor(r, 65);
    std::string sShare = valueFor(r, 65);
    std::string sPath = r.chance(30) ? "" : r.chance(50) ? bareWord(r) + "/" + bareWord(r) : valueFor(r, 40);
    switch (r.below(7)) {
    case 0: return "\\\\" + sHost + "\\" + sShare + (sPath.empty() ? "" : "\\" + sPath);
    case 1: return "smb://" + sHost + "/" + sShare + "/" + sPath;
    case 2: return "//" + sHost;
    case 3: return "//" + sHost + "/" + sShare + "/";
    case 4: return hostileText(r);
    default: return "//" + sHost + "/" + sShare + (sPath.empty() ? "" : "/" + sPath);
    }
}

// A leaf written as the reader meets it, sometimes after an earlier decoy
// of the same name; fnTake sees every text the reader stores, in order.
void addLeaf(Rng &r, std::vector<std::string> &asParts, const std::string &sName, const std::string &sValue,
             int iOmitPercent, const std::function<void(const std::string &)> &fnTake)
{
    if (r.chance(iOmitPercent))
        return;
    std::string sDecoy;
    if (r.chance(8)) {
        std::string sEarlier = hostileText(r);
        if (!sEarlier.empty())
            fnTake(sEarlier);
        sDecoy = element(r, sName, sEarlier) + between(r);
    }
    if (!sValue.empty())
        fnTake(sValue);
    asParts.push_back(sDecoy + element(r, sName, sValue));
}

void addLeaf(Rng &r, std::vector<std::string> &asParts, Leaf &tLeaf, const std::string &sName,
             const std::string &sValue, int iOmitPercent)
{
    addLeaf(r, asParts, sName, sValue, iOmitPercent, [&tLeaf](const std::string &s) { tLeaf.sValue = s; });
}

JobCase generateServer(Rng &r)
{
    JobCase c;
    c.sName = "server";
    c.asOptions = {"-s"};
    c.asRootDirs = {"/mnt/samba", "/mnt/flash/etc", "/mnt/auto"};

    std::vector<Server> atKept;
    std::string sDoc = declaration(r) + "<root>" + between(r) + "<server>";
    int iItems = r.below(7);
    for (int i = 0; i < iItems; i++) {
        Server t;
        t.iId = r.below(8);
        bool bItem = false;
        std::string sTag = itemName(r, t.iId, &bItem);
        std::vector<std::string> asParts;
        addLeaf(r, asParts, t.tName, "name", r.chance(90) ? valueFor(r, 40) : "", 5);
        addLeaf(r, asParts, t.tType, "type",
                r.chance(85) ? "ns" : r.pick({std::string("NS"), std::string("ftp"), hostileText(r)}), 5);
        if (!r.chance(5)) {
            std::vector<std::string> asLeaves;
            addLeaf(r, asLeaves, "location", locationText(r), 3,
                    [&t](const std::string &sLocation) { splitLocation(t, sLocation); });
            addLeaf(r, asLeaves, t.tUser, "username", r.chance(45) ? "" : valueFor(r, 60), 5);
            addLeaf(r, asLeaves, t.tPasswd, "passwd", valueFor(r, 40), 5);
            addLeaf(r, asLeaves, t.tWorkgroup, "workgroup", r.chance(50) ? "" : valueFor(r, 60), 5);
            if (r.chance(15))
                asLeaves.push_back(unknownElement(r));
            asParts.push_back(shuffledElement(r, "ns", asLeaves));
        }
        if (r.chance(10))
            asParts.push_back(unknownElement(r));
        sDoc += between(r) + shuffledElement(r, sTag, asParts);
        if (!bItem)
            continue;
        bool bKept = !cut(t.tName.sValue, 63).empty() && cut(t.tType.sValue, 15) == "ns" && isShareKept(t);
        for (const Server &tEarlier : atKept)
            if (tEarlier.iId == t.iId)
                bKept = false;  // one entry per key: the first one
        if (bKept)
            atKept.push_back(t);
    }
    sDoc += "</server>" + between(r) + "</root>\n";
    bool bFile = !r.chance(4);
    if (bFile)
        c.mInputs["etc/conf.d/event/server.xml"] = sDoc;
    else
        atKept.clear();

    std::string sMap = "CF -fstype=auto :/dev/localstoragep1\n";
    std::map<std::string, std::string> mLinks;
    for (const Server &t : atKept) {
        std::string sId = std::to_string(t.iId);
        sMap += "i" + sId + " -fstype=cifs,sec=ntlm," + mapEscaped(mountOptions(t)) + " ://" + t.sHost + "/" +
                mapEscaped(t.sShare) + "\n";
        mLinks["link" + sId] = "-> /mnt/auto/i" + sId + "/" + t.sPath;
    }
    c.atScripts.push_back({"/tmp/pre_server", {}});
    c.fnCheckRoot = [sMap, mLinks](const testsupport::PrivateRoot &tRoot) {
        std::string sErrors;
        std::map<std::string, std::string> mFlash = sandbox::listTree(tRoot.abs("/mnt/flash/etc"));
        if (mFlash.size() != 1 || mFlash["auto.conf"] != sMap)
            sErrors += "automounter map: expected\n" + sMap + "got\n" + mFlash["auto.conf"] + "\n";
        if (sandbox::listTree(tRoot.abs("/mnt/samba")) != mLinks)
            sErrors += "share links differ from the configuration\n";
        return sErrors;
    };
    return c;
}

// ---------------------------------------------------------------- recording

// The reader's number: leading white space, a sign, digits; saturating.
int textNumber(const std::string &s)
{
    size_t u = 0;
    while (u < s.size() && strchr(" \t\n\v\f\r", s[u]) != nullptr)
        u++;
    bool bNegative = u < s.size() && s[u] == '-';
    if (u < s.size() && (s[u] == '-' || s[u] == '+'))
        u++;
    long long ll = 0;
    for (; u < s.size() && s[u] >= '0' && s[u] <= '9'; u++)
        if (ll <= 2147483648ll)
            ll = ll * 10 + (s[u] - '0');
    ll = bNegative ? -ll : ll;
    return ll > 2147483647ll ? 2147483647 : ll < -2147483648ll ? -2147483647 - 1 : (int)ll;
}

std::string numberText(Rng &r)
{
    return r.pick({std::to_string(r.below(6)), std::to_string(r.below(300) - 50), std::string(" 2"),
                   std::string("99999999999"), std::string("-1"), std::string("7abc"), hostileText(r)});
}

JobCase generateRecording(Rng &r)
{
    JobCase c;
    c.sName = "recording";
    c.asOptions = {"-r"};
    c.iTaskOrder = 1;
    c.sDefaultTask = "etc/conf.d/event/task/recording_task.xml";
    c.bWritesTask = true;
    c.asRootDirs = {"/mnt/CF", "/mnt/auto/CF"};

    std::map<int, std::string> mLinks;  // the link of each number: the last text that sets it wins
    std::vector<std::string> asFolders;
    int iCounter = 0;
    std::string sDoc = declaration(r) + "<root>" + between(r) + "<recording>";
    int iItems = r.below(6);
    for (int i = 0; i < iItems; i++) {
        int iId = r.below(12);
        bool bItem = false;
        std::string sTag = itemName(r, iId, &bItem);
        Leaf tName, tEnable, tDest, tFolder, tTrigger, tOther;
        std::vector<std::string> asLeaves;
        addLeaf(r, asLeaves, tName, "name", r.chance(90) ? valueFor(r, 40) : "", 5);
        addLeaf(r, asLeaves, tEnable, "enable",
                r.pick({std::string("1"), std::string("1"), std::string("0"), std::string("10"), hostileText(r)}), 10);
        addLeaf(r, asLeaves, tOther, "priority", valueFor(r, 50), 10);
        addLeaf(r, asLeaves, tOther, "weekday", numberText(r), 10);
        addLeaf(r, asLeaves, tOther, "source", numberText(r), 30);
        for (const char *pszTime : {"begintime", "endtime"})
            addLeaf(r, asLeaves, tOther, pszTime,
                    r.pick({std::string("8:00"), std::string("24:00"), std::string("23:5"), hostileText(r)}), 10);
        addLeaf(r, asLeaves, tDest, "dest",
                r.chance(80) ? "cf" : r.pick({std::string("CF"), std::string("server"), hostileText(r)}), 5);
        addLeaf(r, asLeaves, tFolder, "cffolder",
                r.chance(30) ? bareWord(r) + "/" + bareWord(r) : valueFor(r, 30), 10);
        addLeaf(r, asLeaves, tTrigger, "trigger",
                r.pick({std::string("networkfail"), std::string("schedule"), std::string("NetworkFail"),
                        std::string(""), hostileText(r)}),
                10);
        if (r.chance(15))
            asLeaves.push_back(unknownElement(r));
        sDoc += between(r) + shuffledElement(r, sTag, asLeaves);
        if (!bItem)
            continue;

        std::string sRecording = "recording_i" + std::to_string(iId);
        if (!tEnable.sValue.empty() && tEnable.sValue[0] == '1') {
            c.asEventIds.push_back(std::to_string(2 * iCounter));
            c.asEventIds.push_back(std::to_string(2 * iCounter + 1));
            iCounter++;
            // No daemon runs: the storage version is unknown and the stop stays "stop".
            bool bLink = cut(tTrigger.sValue, 15) == "networkfail";
            c.aatLineCalls.push_back({{"/usr/bin/reelctl", sRecording, "start", bLink ? "1" : "0"}});
            c.aatLineCalls.push_back({{"/usr/bin/reelctl", sRecording, "stop"}});
        }
        std::string sFolder = cut(tFolder.sValue, 255);
        if (!cut(tName.sValue, 63).empty() && cut(tDest.sValue, 15) == "cf" && !hasDotDotComponent(sFolder)) {
            mLinks[iId] = "-> /mnt/auto/CF/KVRA/" + sFolder;
            asFolders.push_back(sFolder);
        }
    }
    sDoc += "</recording>" + between(r) + "</root>\n";
    if (r.chance(4)) {
        c.asEventIds.clear();
        c.aatLineCalls.clear();
        mLinks.clear();
        asFolders.clear();
    } else {
        c.mInputs["etc/conf.d/event/recording.xml"] = sDoc;
    }
    c.atScripts.push_back({"/tmp/pre_recording", {}});
    std::map<std::string, std::string> mExpected;
    for (const auto &[iId, sLink] : mLinks)
        mExpected["link" + std::to_string(iId)] = sLink;
    c.fnCheckRoot = [mExpected, asFolders](const testsupport::PrivateRoot &tRoot) {
        std::string sErrors;
        if (sandbox::listTree(tRoot.abs("/mnt/CF")) != mExpected)
            sErrors += "card links differ from the configuration\n";
        for (const std::string &sFolder : asFolders) {
            struct stat tStat;
            if (stat(tRoot.abs("/mnt/auto/CF/KVRA/" + sFolder).c_str(), &tStat) != 0 || !S_ISDIR(tStat.st_mode))
                sErrors += "card folder KVRA/" + sFolder + " not made\n";
        }
        return sErrors;
    };
    return c;
}

// ---------------------------------------------------------------- event and media

// A part of a record as the reader meets it: its markup and what it does to the record.
template <typename T>
struct Part {
    std::string sXml;
    std::function<void(T &)> fnApply;
};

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

const char *const kapszMediaTypes[] = {"default", "systemlog", "snapshot", "videoclip", "recordmsg", "temperaturemsg"};

struct MediaSlot {
    int iId = -1;
    bool bHasName = false;
    int iType = 0;
    int iSource = 0;
    std::string sPrefix;
    bool bNoDateSuffix = false;
    int iPreEvent = 0, iPostEvent = 0, iMaxSize = 0;
};

// A type text names the first type it is the beginning of.
int mediaType(const std::string &s)
{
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
    return {element(r, sName, sValue), [sValue, fnTake](T &t) {
                if (!sValue.empty())
                    fnTake(t, sValue);
            }};
}

std::string generateMedia(Rng &r, std::vector<MediaSlot> &atSlots)
{
    std::string sDoc = declaration(r) + "<root>" + between(r) + "<media>";
    int iElements = r.below(8);
    for (int i = 0; i < iElements; i++) {
        int iId = r.pick(std::vector<int>{0, 1, 2, 3, 4, 101});
        std::string sTag = "i" + std::to_string(iId);
        bool bValid = !r.chance(10);
        if (!bValid)
            sTag = r.pick({std::string("i5"), std::string("x1"), std::string("i"), std::string("i100")});
        else if (iId == 4 && r.chance(30))
            sTag = "i04";
        using Slot = MediaSlot;
        std::vector<Part<Slot>> atParts;
        if (r.chance(90))
            atParts.push_back(textPart<Slot>(r, "name", valueFor(r, 50), [](Slot &t, const std::string &) { t.bHasName = true; }));
        std::string sType = r.chance(70) ? r.pick({std::string("snapshot"), std::string("videoclip")})
                                         : r.pick({std::string("snap"), std::string("video"), std::string("s"),
                                                   std::string("recordmsg"), hostileText(r)});
        std::string sWantedBlock = mediaType(sType) == 3 ? "videoclip" : "snapshot";
        atParts.push_back(textPart<Slot>(r, "type", sType, [](Slot &t, const std::string &s) {
            if (t.bHasName)
                t.iType = mediaType(s);
        }));
        if (r.chance(80))
            atParts.push_back(textPart<Slot>(r, "prefix", r.chance(40) ? shellHostileText(r) : valueFor(r, 60),
                                             [](Slot &t, const std::string &s) { t.sPrefix = cut(s, 31); }));
        if (r.chance(50))
            atParts.push_back(textPart<Slot>(r, "datesuffix", r.pick({std::string("0"), std::string("1"), std::string("off")}),
                                             [](Slot &t, const std::string &s) { t.bNoDateSuffix = textNumber(s) == 0; }));
        if (r.chance(85)) {
            std::string sBlock = r.chance(80) ? sWantedBlock
                                              : r.pick({std::string("snapshot"), std::string("videoclip"), std::string("extra")});
            static const char *const apszSnapshot[] = {"source", "prefix", "datesuffix", "preevent", "postevent", nullptr};
            static const char *const apszVideoclip[] = {"source", "prefix", "datesuffix", "preevent", "maxduration", "maxsize"};
            std::vector<std::pair<std::string, std::string>> atFields;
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
                                   bool bSnapshot = t.iType == 2 && sBlock == "snapshot";
                                   bool bVideoclip = t.iType == 3 && sBlock == "videoclip";
                                   if (!t.bHasName || !(bSnapshot || bVideoclip))
                                       return;
                                   const char *const *apszFields = bSnapshot ? apszSnapshot : apszVideoclip;
                                   for (const auto &[sField, sValue] : atFields) {
                                       int iSel = -1;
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
        if (bValid && atSlots.size() < 6)
            atSlots.push_back(tSlot);
    }
    return sDoc + "</media>" + between(r) + "</root>\n";
}

struct Action {
    std::string sName;
    int iEnable = 0;
    std::string sValue, sSync;
    int aiSourceEnable[5] = {};
    std::string asSourceValue[5];
};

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
    int aiMask[7] = {};
};

const char *const kapszTaskElements[] = {
    "eventmgr", "maxprocess", "schedule", "duration", "weekday", "time", "event", "description",
    "scheduleno", "condition", "delay", "priority", "trylater", "function", "process", "status",
};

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

int conditionCount(const Event &t)
{
    if (t.sTrigger.empty() || t.sTrigger == "seq")
        return 0;
    if (!t.bWindowTable)
        return isConditionName(t.sTrigger) ? 1 : 0;
    int n = 0;
    for (int w = 0; w < 2; w++)
        n += t.abWindow[w] && isConditionName(t.sTrigger + t.asSuffix[w]);
    return n;
}

std::string statusText(Rng &r)
{
    std::string s;
    int n = r.below(9);
    for (int i = 0; i < n; i++)
        s += (r.chance(30) ? ",," : ",") + valueFor(r, 40);
    return r.chance(50) ? s.substr(s.empty() ? 0 : 1) : s;
}

std::string actionXml(Rng &r, Action &t)
{
    using A = Action;
    std::vector<Part<A>> atParts;
    if (r.chance(75))
        atParts.push_back(textPart<A>(r, "enable", r.pick({std::string("1"), std::string("0"), std::string("2"), hostileText(r)}),
                                      [](A &a, const std::string &s) { a.iEnable = textNumber(s); }));
    if (r.chance(50))
        atParts.push_back(textPart<A>(r, "sync", hostileText(r), [](A &a, const std::string &s) { a.sSync = s; }));
    if (r.chance(80))
        atParts.push_back(textPart<A>(r, r.pick({std::string("value"), std::string("preset"), std::string("media"), std::string("x")}),
                                      valueFor(r, 30), [](A &a, const std::string &s) { a.sValue = s; }));
    int iSources = r.below(4);
    for (int i = 0; i < iSources; i++) {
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
    int iCards = r.chance(80) ? 1 + (r.chance(20) ? 1 : 0) : 0;
    for (int i = 0; i < iCards; i++) {
        std::vector<Part<E>> at = destLeaves(0, true);
        E tDummy;
        std::vector<std::function<void(E &)>> afn;
        std::string sXml;
        for (Part<E> &tLeaf : at) {
            if (r.chance(20))
                continue;
            sXml += between(r) + tLeaf.sXml;
            afn.push_back(tLeaf.fnApply);
        }
        atParts.push_back({"<cf>" + sXml + "</cf>", [afn](E &e) {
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
    int iActions = r.below(7);
    for (int i = 0; i < iActions; i++) {
        std::string sName = r.pick({std::string("goto"), std::string("objtrack"), std::string("autofocus"), std::string("snapshot"),
                                    std::string("relay"), bareWord(r), std::string("a:b"), std::string("caf\xc3\xa9"),
                                    std::string(40, 'n')});
        if (!isAsciiName(sName.substr(0, 1)))
            sName = "x" + sName;
        auto ptAction = std::make_shared<Action>();
        ptAction->sName = cut(sName, 31);
        std::string sInner = actionXml(r, *ptAction);
        atParts.push_back({"<" + sName + ">" + sInner + "</" + sName + ">", [ptAction](E &e) {
                               // Five slots; later action elements are skipped.
                               if (e.atActions.size() < 5)
                                   e.atActions.push_back(*ptAction);
                           }});
    }
    return "<action>" + applyParts(r, atParts, tEvent, 100) + "</action>";
}

std::string generateEvents(Rng &r, std::vector<Event> &atEvents, const std::vector<int> &aiMediaIds)
{
    std::string sDoc = declaration(r) + "<root>" + between(r) + "<event>";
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
        if (r.chance(95))
            atKept.push_back(textPart<E>(r, "enable",
                                         r.chance(70) ? "1"
                                                      : r.pick({std::string("0"), std::string("10"), std::string(" 1"), hostileText(r)}),
                                         [](E &e, const std::string &s) { e.bEnable = s[0] == '1'; }));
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
            std::string sPrefix = sStored == "motion" ? "mdwin" : sStored == "volalarm" ? "valevel" : sStored;
            int iWindows = isAsciiName(sPrefix) ? r.below(4) : 0;
            for (int w = 0; w < iWindows; w++) {
                std::string sSuffix = r.pick({std::string(""), std::string("0"), std::string("A"), std::string("-1"),
                                              std::string("1"), std::string("-2"), std::string("_x"), std::string("0b")});
                sXml += between(r) + element(r, sPrefix + sSuffix, r.pick({std::string("1"), std::string("5"), std::string("255"), hostileText(r)}));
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
        if (bItem)
            atEvents.push_back(tEvent);
    }
    return sDoc + "</event>" + between(r) + "</root>\n";
}

JobCase generateEvent(Rng &r)
{
    JobCase c;
    c.sName = "event";
    c.asOptions = {"-e"};
    c.iTaskOrder = 0;
    c.sDefaultTask = "etc/conf.d/event/task/event_task.xml";
    c.bWritesTask = true;
    c.asRootDirs = {"/mnt/ramdisk"};

    std::vector<Event> atEvents;
    std::vector<MediaSlot> atSlots;
    std::string sMedia = generateMedia(r, atSlots);
    std::vector<int> aiMediaIds;
    for (const MediaSlot &t : atSlots)
        aiMediaIds.push_back(t.iId);
    std::string sEvents = generateEvents(r, atEvents, aiMediaIds);
    if (r.chance(4))
        atEvents.clear();
    else
        c.mInputs["etc/conf.d/event/event.xml"] = sEvents;
    if (r.chance(4))
        atSlots.clear();
    else
        c.mInputs["etc/conf.d/event/media.xml"] = sMedia;
    int aiIndex[6];
    for (int s = 0; s < 6; s++)
        aiIndex[s] = s < (int)atSlots.size() ? atSlots[(size_t)s].iId : -1;
    atSlots.resize(6);
    auto slotOf = [&aiIndex](int iMedia) {
        for (int s = 0; iMedia >= 0 && s < 6; s++)
            if (aiIndex[s] == iMedia)
                return s;
        return 6;
    };

    // The trigger script of each number: the last enabled event's.
    std::map<int, std::vector<Call>> mScripts;
    int aiUnion[6] = {};
    std::vector<const Event *> aptWritten;
    for (Event &t : atEvents) {
        if (!t.bEnable)
            continue;
        if (t.sTrigger == "seq" || conditionCount(t) > 0) {
            aptWritten.push_back(&t);
            for (int k = 0; k < 6; k++)
                if (t.aiDestEnable[k] == 1)
                    t.aiMask[slotOf(t.aiDestMedia[k])] |= 1 << k;
        }
        std::string sId = std::to_string(t.iId);
        std::vector<Call> atCalls;
        for (const Action &a : t.atActions) {
            // Every name has a stub: a call of one that is no bare word shows.
            std::string sProgram = "/usr/bin/vexa_" + a.sName;
            c.asStubs.push_back(sProgram);
            if (!isBareWord(a.sName))
                continue;
            if (a.iEnable == 0) {
                for (int s = 0; s < 5; s++)
                    if (a.aiSourceEnable[s] != 0)
                        atCalls.push_back({sProgram, sId, std::to_string(s), a.asSourceValue[s]});
            } else if (a.sName == "goto") {
                atCalls.push_back({sProgram, a.sValue, a.sSync});
            } else if (a.sName == "objtrack") {
                atCalls.push_back({sProgram});
            } else if (a.sName == "autofocus") {
                atCalls.push_back({"/usr/bin/pipecall", "-p", "/tmp/LensDriveFIFO", "-e",
                                   "<message><autofocus>trigger</autofocus></message>"});
            } else {
                atCalls.push_back({sProgram, sId, a.sValue});
            }
        }
        if (isBareWord(t.sTrigger))
            for (int s = 0; s < 7; s++) {
                if (t.aiMask[s] == 0)
                    continue;
                Call tCall = {"/usr/bin/vexa_dispatch", "event_i" + sId};
                if (s == 6) {
                    tCall.insert(tCall.end(), {"default", "default"});
                } else {
                    tCall.push_back("media_i" + std::to_string(aiIndex[s]));
                    tCall.push_back(kapszMediaTypes[atSlots[(size_t)s].iType]);
                }
                tCall.push_back(t.sTrigger);
                for (int k = 0; k < 6; k++)
                    if (t.aiMask[s] & (1 << k))
                        tCall.push_back(k == 0 ? "cf" : "server_i" + std::to_string(k - 1));
                atCalls.push_back(tCall);
            }
        mScripts[t.iId] = atCalls;
        for (int s = 0; s < 6; s++)
            aiUnion[s] |= t.aiMask[s];
    }
    for (const Event *pt : aptWritten) {
        c.asEventIds.push_back(std::to_string(pt->iId));
        for (int s = 0; s < 6; s++) {
            const MediaSlot &tSlot = atSlots[(size_t)s];
            if (pt->aiMask[s] == 0 || !isSafePrefix(tSlot.sPrefix))
                continue;
            std::string m = std::to_string(aiIndex[s]), e = std::to_string(pt->iId);
            if (tSlot.iType == 2) {
                c.aatLineCalls.push_back({});
                c.aatLineCalls.push_back({{"/usr/bin/pipecall", "-p", "/var/run/framepool/controlfifo.i" + m, "-c",
                                           "<control><snapshotto>/mnt/ramdisk/snapshot_m" + m + "_evt" + e +
                                               "</snapshotto></control>"}});
            } else if (tSlot.iType == 3 && tSlot.iSource >= 0 && tSlot.iSource <= 3) {
                c.aatLineCalls.push_back({});
                c.aatLineCalls.push_back(
                    {{"/usr/bin/pipecall", "-f", "-p", "/tmp/capturepipe", "-r",
                      "pre-record-write name=videoclip" + std::to_string(tSlot.iSource) + " pretime=" +
                          std::to_string(tSlot.iPreEvent) + " length=" + std::to_string(tSlot.iPostEvent) +
                          " maxsize=" + std::to_string(tSlot.iMaxSize) + " filename=\"" + asReadFromTask(tSlot.sPrefix) +
                          namePattern(tSlot) + "\" location=/mnt/ramdisk/videoclip_m" + m + "_evt" + e +
                          " appname=media_i" + m + "\\n"}});
            }
        }
        // The process runs the trigger script of the event's number.
        c.aatLineCalls.push_back(mScripts[pt->iId]);
    }

    std::vector<Call> atMedia;
    bool abSnapshot[4] = {}, abVideoclip[4] = {};
    for (int s = 0; s < 6; s++) {
        const MediaSlot &t = atSlots[(size_t)s];
        if (aiUnion[s] == 0 || t.iSource < 0 || t.iSource > 3)
            continue;
        if (t.iType == 2 && isSafePrefix(t.sPrefix)) {
            atMedia.push_back({"/usr/bin/framepool", "-i", "i" + std::to_string(aiIndex[s]), "-s",
                               std::to_string(t.iSource + 1), "-n", t.sPrefix + namePattern(t), "-b",
                               std::to_string(t.iPreEvent), "-e", "1", "-a", std::to_string(t.iPostEvent), "-d", "1"});
            abSnapshot[t.iSource] = true;
        } else if (t.iType == 3) {
            abVideoclip[t.iSource] = true;
        }
    }
    std::string sSwitches;
    for (int i = 0; i < 4; i++)
        sSwitches += "videoin_c0_s" + std::to_string(i) + "_snapshot=" + (abSnapshot[i] ? "1" : "0") + "&";
    atMedia.push_back({"/usr/bin/paramset", "-p", "99", "-s", sSwitches});
    for (int a = 0; a < 4; a++)
        atMedia.push_back({"/usr/bin/fifo", "-n", "-p", "/var/run/video" + std::to_string(a) + ".fifo", "-c",
                           "<control id=\"rec1\" stream=\"" + std::to_string(a + 1) + "\"><maxdgop>" +
                               (abVideoclip[a] ? "0" : "-1") + "</maxdgop></control>"});
    c.atScripts.push_back({"/tmp/pre_media", atMedia});
    for (const auto &[iId, atCalls] : mScripts)
        c.atScripts.push_back({"/tmp/trigger_event" + std::to_string(iId), atCalls});
    return c;
}

// ---------------------------------------------------------------- profile

JobCase generateProfile(Rng &r)
{
    JobCase c;
    c.sName = "profile";
    c.asOptions = {"-p", "profile.xml"};
    c.iTaskOrder = 2;
    c.bWritesTask = true;

    static const std::string kszProgram = "/usr/bin/vexa_profile";
    int iEvents = 0;
    std::string sDoc = declaration(r) + "<root>";
    int iProfiles = r.below(7);
    for (int i = 0; i < iProfiles; i++) {
        // Profiles count at any depth below root.
        int iDepth = r.below(3);
        std::string sOpen, sClose;
        for (int d = 0; d < iDepth; d++) {
            std::string sWrap = r.pick({std::string("site"), std::string("camera"), std::string("profiles")});
            sOpen += "<" + sWrap + ">" + between(r);
            sClose = between(r) + "</" + sWrap + ">" + sClose;
        }
        Leaf tName, tEnable, tPolicy;
        std::vector<std::string> asParts;
        addLeaf(r, asParts, tName, "name", r.chance(90) ? valueFor(r, 55) : "", 5);
        int iItems = 1 + (r.chance(15) ? 1 : 0);
        for (int k = 0; k < iItems; k++) {
            std::vector<std::string> asLeaves;
            addLeaf(r, asLeaves, tEnable, "enable",
                    r.pick({std::string("1"), std::string("1"), std::string("0"), std::string("10"),
                            std::string(" 1"), hostileText(r)}),
                    10);
            addLeaf(r, asLeaves, tPolicy, "policy",
                    r.pick({std::string("schedule"), std::string("day"), std::string("night"), std::string(""),
                            std::string("Day"), bareWord(r), hostileText(r)}),
                    10);
            Leaf tTime;
            for (const char *pszTime : {"begintime", "endtime"})
                addLeaf(r, asLeaves, tTime, pszTime,
                        r.pick({std::string("8:00"), std::string("24:00"), std::string("7"), hostileText(r)}), 10);
            asParts.push_back(shuffledElement(r, "i0", asLeaves));
        }
        if (r.chance(20)) {
            // Settings of another item are read and ignored.
            Leaf tIgnored;
            std::vector<std::string> asIgnored;
            addLeaf(r, asIgnored, tIgnored, "enable", "1", 0);
            addLeaf(r, asIgnored, tIgnored, "policy", hostileText(r), 0);
            asParts.push_back("<i1>" + asIgnored[0] + asIgnored[1] + "</i1>");
        }
        if (r.chance(10))
            asParts.push_back(unknownElement(r));
        // The later i0 replaces the earlier leaf by leaf: the items keep their order.
        std::vector<std::string> asItems;
        for (const std::string &s : asParts)
            if (s.compare(0, 4, "<i0>") == 0)
                asItems.push_back(s);
        std::vector<std::string> asOrdered = asParts;
        shuffle(r, asOrdered);
        size_t uItem = 0;
        for (std::string &s : asOrdered)
            if (s.compare(0, 4, "<i0>") == 0)
                s = asItems[uItem++];

        sDoc += between(r) + sOpen + "<profile>";
        for (const std::string &s : asOrdered)
            sDoc += between(r) + s;
        sDoc += "</profile>" + sClose;

        std::string sName = cut(tName.sValue, 63);
        std::string sPolicy = cut(tPolicy.sValue, 15);
        bool bEnable = !tEnable.sValue.empty() && tEnable.sValue[0] == '1';
        if (!isBareWord(sName) || (bEnable && !sPolicy.empty() && !isBareWord(sPolicy)))
            continue;
        auto call = [&](const std::string &sWord, const char *pszState) {
            Call t = {kszProgram, sName, "0"};
            if (!sWord.empty())
                t.push_back(sWord);
            t.push_back(pszState);
            c.asEventIds.push_back(std::to_string(iEvents++));
            c.aatLineCalls.push_back({t});
        };
        if (!bEnable) {
            call("disable", "0");
        } else if (sPolicy == "schedule") {
            call(sPolicy, "1");
            call(sPolicy, "0");
        } else {
            for (const char *pszState : {"1", "0", "1", "0"})
                call(sPolicy, pszState);
        }
    }
    sDoc += between(r) + "</root>\n";
    if (r.chance(4)) {
        c.asEventIds.clear();
        c.aatLineCalls.clear();
    } else {
        c.mInputs["profile.xml"] = sDoc;
    }
    return c;
}

// ---------------------------------------------------------------- day/night

JobCase generateDayNight(Rng &r)
{
    JobCase c;
    c.sName = "daynight";
    c.asOptions = {"-d"};
    c.iTaskOrder = 3;
    c.sDefaultTask = "etc/conf.d/event/task/daynight_task.xml";

    std::vector<std::string> asParts;
    bool bBoth = true;
    for (const char *pszLeaf : {"daymodebegintime", "daymodeendtime"}) {
        if (r.chance(8)) {
            bBoth = false;
            continue;
        }
        asParts.push_back(element(
            r, pszLeaf,
            r.pick({std::string("6:00"), std::string("18:30"), std::string("24:00"), std::string("7"), hostileText(r)})));
    }
    if (r.chance(30))
        asParts.push_back(element(r, "mode", hostileText(r)));
    shuffle(r, asParts);
    std::string sDoc = declaration(r) + "<root>";
    if (r.chance(20))
        sDoc += "<other>" + element(r, "daymodebegintime", hostileText(r)) + "</other>";
    sDoc += "<dusksetting>";
    for (const std::string &s : asParts)
        sDoc += between(r) + s;
    sDoc += "</dusksetting></root>\n";
    if (r.chance(4))
        bBoth = false;
    else
        c.mInputs["etc/conf.d/config_duskset.xml"] = sDoc;
    c.bWritesTask = bBoth;
    if (bBoth) {
        c.asEventIds = {"0", "1"};
        c.aatLineCalls = {{{"/usr/sbin/duskgate", "-d"}}, {{"/usr/sbin/duskgate", "-e"}}};
    }
    return c;
}

}  // namespace

const std::vector<JobEntry> &jobGenerators()
{
    static const std::vector<JobEntry> at = {
        {"event", generateEvent},
        {"recording", generateRecording},
        {"server", generateServer},
        {"profile", generateProfile},
        {"daynight", generateDayNight},
    };
    return at;
}

const std::vector<std::string> &stubPrograms()
{
    static const std::vector<std::string> as = {
        "/usr/bin/boom", "/usr/bin/mark", "/usr/bin/vexa_profile", "/usr/sbin/duskgate", "/usr/bin/reelctl",
        "/usr/bin/vexa_dispatch", "/usr/bin/pipecall", "/usr/bin/framepool", "/usr/bin/paramset", "/usr/bin/fifo",
    };
    return as;
}

const std::vector<std::string> &shellLibrary()
{
    static const std::vector<std::string> as = [] {
        std::vector<std::string> asLines = {
            "FRAMEPOOL_PROG=/usr/bin/framepool", "PARAMSET_PROG=/usr/bin/paramset", "FIFO_PROG=/usr/bin/fifo",
            "RECORDER_FIFO=/var/run/recorder.fifo", "RECORDER_ID=rec1",
        };
        for (int i = 0; i < 4; i++)
            for (const char *pszVar : {"VIDEO_%d_SOCKET", "AUDIO_%d_SOCKET", "AUDIO_%d_FIFO", "VIDEO_%d_FIFO"}) {
                char szName[32];
                snprintf(szName, sizeof(szName), pszVar, i);
                std::string sName = szName;
                std::string sLower = sName.substr(0, sName.find('_'));
                for (char &ch : sLower)
                    ch = (char)tolower(ch);
                std::string sKind = sName.find("FIFO") != std::string::npos ? "fifo" : "socket";
                asLines.push_back(sName + "=/var/run/" + sLower + std::to_string(i) + "." + sKind);
            }
        return asLines;
    }();
    return as;
}

}  // namespace hostile
