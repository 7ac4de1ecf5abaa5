// The day/night job: the dusk settings and the two events of its task.
#include "support/hostile_job_parts.h"

namespace hostile {

// Either time element is left out with a chance of 8 percent and the whole file with 4. A task is
// expected only when both elements and the file are present, whatever text the elements hold.
JobCase generateDayNight(Rng &r)
{
    JobCase tCase = jobCase("daynight", {"-d"}, 3, "etc/conf.d/event/task/daynight_task.xml");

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
    // A time element outside dusksetting leaves bBoth untouched, so it never makes up for one
    // missing inside.
    if (r.chance(20))
        sDoc += "<other>" + element(r, "daymodebegintime", hostileText(r)) + "</other>";
    sDoc += "<dusksetting>";
    for (const std::string &s : asParts)
        sDoc += between(r) + s;
    sDoc += "</dusksetting></root>\n";
    if (r.chance(4))
        bBoth = false;
    else
        tCase.mInputs["etc/conf.d/config_duskset.xml"] = sDoc;
    tCase.bWritesTask = bBoth;
    if (bBoth) {
        tCase.asEventIds = {"0", "1"};
        // One entry per command line, in the order of the event ids: event 0 runs the first call,
        // event 1 the second.
        tCase.aatLineCalls = {{{"/usr/sbin/duskgate", "-d"}}, {{"/usr/sbin/duskgate", "-e"}}};
    }
    return tCase;
}

}  // namespace hostile
