// The server job: server.xml, the automounter map and the share links it makes.
#include "support/hostile_job_parts.h"

#include <string.h>

#include <map>

#include "support/sandbox.h"

namespace hostile {

namespace {

// A value keeps its place in the map entry: no white space, no control
// character and none of pszForbidden.
bool isPlain(const std::string &s, const char *pszForbidden)
{
    // The cast keeps bytes from 0x80 up from being negative, which would count them as control
    // characters. A zero byte is caught by the first test, before strchr could match it with the
    // terminator of pszForbidden. An empty string passes, so callers that need a value test for
    // that themselves.
    for (char c : s)
        if ((unsigned char)c <= ' ' || c == 0x7f || strchr(pszForbidden, c) != nullptr)
            return false;
    return true;
}

// In an automounter map "&" stands for the key and "$" starts a variable, so both need a backslash
// to be taken literally.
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

// What one item leaves in the reader's fields. The parts of the location are kept split, not as
// text, because a later location may replace only some of them.
struct Server {
    int iId = 0;
    Leaf tName, tType, tUser, tPasswd, tWorkgroup;
    std::string sHost, sShare, sPath;
    bool bHostCut = false, bShareCut = false;  // longer than the field, or cut with the location
};

// The reader's split of a location: after the first "//" come host, share
// and path; a part the location does not reach keeps what it held.
void splitLocation(Server &t, const std::string &sLocation)
{
    // The location is shortened before it is split. bCut then marks the host or share that runs to
    // the shortened end as incomplete.
    std::string s = cut(sLocation, 255);
    bool bCut = s.size() < sLocation.size();
    for (char &c : s)
        if (c == '\\')
            c = '/';
    size_t u = s.find("//");
    if (u == std::string::npos || u + 2 == s.size())
        return;
    std::string sRest = s.substr(u + 2);
    size_t uSlash = sRest.find('/');
    t.sHost = cut(sRest.substr(0, uSlash), 63);
    t.bHostCut = t.sHost.size() < sRest.substr(0, uSlash).size() || (bCut && uSlash == std::string::npos);
    // Returning here keeps the earlier share and path: "//h1/s1/p1" followed by "//h2" leaves h2,
    // s1 and p1.
    if (uSlash == std::string::npos || uSlash + 1 == sRest.size())
        return;
    sRest = sRest.substr(uSlash + 1);
    uSlash = sRest.find('/');
    t.sShare = cut(sRest.substr(0, uSlash), 63);
    t.bShareCut = t.sShare.size() < sRest.substr(0, uSlash).size() || (bCut && uSlash == std::string::npos);
    // A slash after the share sets the path even if nothing follows: "//h/s/" empties it, "//h/s"
    // keeps the old one. A path over 63 characters is shortened without a flag, so it does not
    // drop the share.
    if (uSlash != std::string::npos)
        t.sPath = cut(sRest.substr(uSlash + 1), 63);
}

// A share whose credential, host or share had to be cut is not mounted.
bool isShareKept(const Server &t)
{
    // A comma would start another mount option within the credential.
    static const char kszCredential[] = ",\"\\";
    std::string sUser = cut(t.tUser.sValue, 127);
    if (t.bHostCut || t.bShareCut)
        return false;
    // Too long credentials matter only with a user name; without one mountOptions uses neither
    // password nor workgroup.
    if (!sUser.empty() &&
        (t.tUser.sValue.size() > 127 || t.tPasswd.sValue.size() > 127 || t.tWorkgroup.sValue.size() > 127))
        return false;
    if (!sUser.empty()) {
        if (!isPlain(sUser, kszCredential) || !isPlain(cut(t.tPasswd.sValue, 127), kszCredential))
            return false;
        std::string sWorkgroup = cut(t.tWorkgroup.sValue, 127);
        if (!sWorkgroup.empty() && !isPlain(sWorkgroup, kszCredential))
            return false;
    }
    // The host may not hold "$" or "&" because it goes into the map unescaped. The share may,
    // since generateServer passes it through mapEscaped.
    if (t.sHost.empty() || !isPlain(t.sHost, "$&\"\\/"))
        return false;
    if (t.sShare.empty() || !isPlain(t.sShare, "\"\\/"))
        return false;
    // The path appears only in the link target, not in the map entry, so white space in it is
    // accepted.
    return !hasDotDotComponent(t.sPath);
}

// The result is not yet escaped; the caller does that for the whole option text. The fields are
// cut to the same 127 characters that isShareKept tested.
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

}  // namespace

// Items that pass the checks are collected in atKept first; the map and the links are built from
// that list after the loop, so both describe the same shares in document order.
JobCase generateServer(Rng &r)
{
    JobCase tCase = jobCase("server", {"-s"}, -1, "");
    tCase.asRootDirs = {"/mnt/samba", "/mnt/flash/etc", "/mnt/auto"};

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
            // Every location the reader stores is split at once, a decoy included, because its
            // share or path can outlast a shorter location that follows.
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
        // Only kept shares hold their number. An i3 without a name leaves it free for a valid i3
        // further down.
        for (const Server &tEarlier : atKept)
            if (tEarlier.iId == t.iId)
                bKept = false;  // one entry per key: the first one
        if (bKept)
            atKept.push_back(t);
    }
    sDoc += "</server>" + between(r) + "</root>\n";
    bool bFile = !r.chance(4);
    if (bFile)
        tCase.mInputs["etc/conf.d/event/server.xml"] = sDoc;
    else
        atKept.clear();

    // The card's entry comes first and is expected even when no share is kept or the input file is
    // left out.
    std::string sMap = "CF -fstype=auto :/dev/localstoragep1\n";
    std::map<std::string, std::string> mLinks;
    for (const Server &t : atKept) {
        std::string sId = std::to_string(t.iId);
        // For item 3 with host nas, share R&D and no user the line reads "i3
        // -fstype=cifs,sec=ntlm,sec=none ://nas/R\&D".
        sMap += "i" + sId + " -fstype=cifs,sec=ntlm," + mapEscaped(mountOptions(t)) + " ://" + t.sHost + "/" +
                mapEscaped(t.sShare) + "\n";
        mLinks["link" + sId] = "-> /mnt/auto/i" + sId + "/" + t.sPath;
    }
    tCase.atScripts.push_back({"/tmp/pre_server", {}});
    tCase.fnCheckRoot = [sMap, mLinks](const testsupport::PrivateRoot &tRoot) {
        std::string sErrors;
        std::map<std::string, std::string> mFlash = sandbox::listTree(tRoot.abs("/mnt/flash/etc"));
        // The size has to be tested first, because the lookup by name adds an empty entry when
        // auto.conf is absent.
        if (mFlash.size() != 1 || mFlash["auto.conf"] != sMap)
            sErrors += "automounter map: expected\n" + sMap + "got\n" + mFlash["auto.conf"] + "\n";
        if (sandbox::listTree(tRoot.abs("/mnt/samba")) != mLinks)
            sErrors += "share links differ from the configuration\n";
        return sErrors;
    };
    return tCase;
}

}  // namespace hostile
