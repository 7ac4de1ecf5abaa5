#include "support/hostile_jobs.h"

#include <string.h>

#include <functional>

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
            shuffle(r, asLeaves);
            std::string sNs = "<ns>";
            for (const std::string &s : asLeaves)
                sNs += between(r) + s;
            asParts.push_back(sNs + "</ns>");
        }
        if (r.chance(10))
            asParts.push_back(unknownElement(r));
        shuffle(r, asParts);
        sDoc += between(r) + "<" + sTag + ">";
        for (const std::string &s : asParts)
            sDoc += between(r) + s;
        sDoc += "</" + sTag + ">";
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
            shuffle(r, asLeaves);
            std::string sItem = "<i0>";
            for (const std::string &s : asLeaves)
                sItem += between(r) + s;
            asParts.push_back(sItem + "</i0>");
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
        {"server", generateServer},
        {"profile", generateProfile},
        {"daynight", generateDayNight},
    };
    return at;
}

const std::vector<std::string> &stubPrograms()
{
    static const std::vector<std::string> as = {
        "/usr/bin/boom", "/usr/bin/mark", "/usr/bin/vexa_profile", "/usr/sbin/duskgate",
    };
    return as;
}

const std::vector<std::string> &shellLibrary()
{
    static const std::vector<std::string> as = {};
    return as;
}

}  // namespace hostile
