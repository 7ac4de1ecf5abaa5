// The profile job: a profile file given on the command line and the calls of its task events.
#include "support/hostile_job_parts.h"

namespace hostile {

// Each round writes one profile into sDoc and then works out its events from the last texts its
// leaves stored. Event ids and line calls are added in pairs, one call to an event, so both lists
// keep the same length.
JobCase generateProfile(Rng &r)
{
    JobCase tCase = jobCase("profile", {"-p", "profile.xml"}, 2, "");
    tCase.bWritesTask = true;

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
            // Closing tags go in front of the earlier ones so that the nesting matches: site then
            // camera opens as "<site><camera>" and closes as "</camera></site>".
            sClose = between(r) + "</" + sWrap + ">" + sClose;
        }
        // Declared outside the item loop because two i0 items fill the same fields. If the second
        // has no policy, the policy of the first still counts.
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
            // Both indexes exist because the two leaves above are added with an omit chance of 0.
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
        // Puts the i0 items back in their written order, whatever places the shuffle gave them. A
        // shuffle to second i0, name, first i0 becomes first i0, name, second i0, which matches
        // the order in which the leaves were recorded.
        for (std::string &s : asOrdered)
            if (s.compare(0, 4, "<i0>") == 0)
                s = asItems[uItem++];

        sDoc += between(r) + sOpen + "<profile>";
        for (const std::string &s : asOrdered)
            sDoc += between(r) + s;
        sDoc += "</profile>" + sClose;

        std::string sName = cut(tName.sValue, 63);
        std::string sPolicy = cut(tPolicy.sValue, 15);
        // Only the first character decides: "10" enables the profile, " 1" does not.
        bool bEnable = !tEnable.sValue.empty() && tEnable.sValue[0] == '1';
        // A skipped profile takes no event id, so the ids of the following profiles continue
        // without a gap. The policy matters only when the profile is enabled, since a disabled one
        // never passes it on.
        if (!isBareWord(sName) || (bEnable && !sPolicy.empty() && !isBareWord(sPolicy)))
            continue;
        // An empty word is left out instead of being passed as an empty argument. A profile "a"
        // with policy "schedule" starts with the arguments a, 0, schedule, 1.
        auto call = [&](const std::string &sWord, const char *pszState) {
            Call t = {kszProgram, sName, "0"};
            if (!sWord.empty())
                t.push_back(sWord);
            t.push_back(pszState);
            tCase.asEventIds.push_back(std::to_string(iEvents++));
            tCase.aatLineCalls.push_back({t});
        };
        if (!bEnable) {
            call("disable", "0");
        } else if (sPolicy == "schedule") {
            call(sPolicy, "1");
            call(sPolicy, "0");
        } else {
            // Any policy other than "schedule", the empty one included, makes four events with
            // alternating states.
            for (const char *pszState : {"1", "0", "1", "0"})
                call(sPolicy, pszState);
        }
    }
    sDoc += between(r) + "</root>\n";
    // Without the input file no event is expected, but bWritesTask stays true: the task file is
    // still to be written.
    if (r.chance(4)) {
        tCase.asEventIds.clear();
        tCase.aatLineCalls.clear();
    } else {
        tCase.mInputs["profile.xml"] = sDoc;
    }
    return tCase;
}

}  // namespace hostile
