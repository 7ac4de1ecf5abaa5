// The recording job: recording.xml, its task events and the card links and folders.
#include "support/hostile_job_parts.h"

#include <sys/stat.h>

#include <map>
#include <set>

#include "support/sandbox.h"

namespace hostile {

// Each item is written to the document first and judged afterwards. The events depend on its
// enable and trigger texts, the card link and folder on its name, dest and folder texts, so an
// item can yield either, both or neither.
JobCase generateRecording(Rng &r)
{
    JobCase tCase = jobCase("recording", {"-r"}, 1, "etc/conf.d/event/task/recording_task.xml");
    tCase.bWritesTask = true;
    tCase.asRootDirs = {"/mnt/CF", "/mnt/auto/CF"};

    std::map<int, std::string> mLinks;  // the link of each number
    std::set<int> aiTaken;              // the first item of a number makes its recording
    std::vector<std::string> asFolders;
    int iCounter = 0;
    std::string sDoc = declaration(r) + "<root>" + between(r) + "<recording>";
    int iItems = r.below(6);
    for (int i = 0; i < iItems; i++) {
        int iId = r.below(12);
        bool bItem = false;
        std::string sTag = itemName(r, iId, &bItem);
        // tOther collects the leaves that have no influence on the expected result. They are in
        // the document only to be read past.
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
        // The number is claimed only when the name is an item's, because the insert is not reached
        // otherwise. A disabled item claims it too: after a disabled i3, an enabled i3 yields
        // nothing.
        if (!bItem || !aiTaken.insert(iId).second)
            continue;

        std::string sRecording = "recording_i" + std::to_string(iId);
        if (!tEnable.sValue.empty() && tEnable.sValue[0] == '1') {
            // The ids count enabled recordings, not item numbers: the first takes 0 and 1, the
            // second 2 and 3. The even id belongs to the start line and the odd one to the stop
            // line, in the order the calls are added below.
            tCase.asEventIds.push_back(std::to_string(2 * iCounter));
            tCase.asEventIds.push_back(std::to_string(2 * iCounter + 1));
            iCounter++;
            // No daemon runs: the storage version is unknown and the stop stays "stop".
            bool bLink = cut(tTrigger.sValue, 15) == "networkfail";
            // The trigger is compared with its case, so "NetworkFail" gives "0" here.
            tCase.aatLineCalls.push_back({{"/usr/bin/reelctl", sRecording, "start", bLink ? "1" : "0"}});
            tCase.aatLineCalls.push_back({{"/usr/bin/reelctl", sRecording, "stop"}});
        }
        std::string sFolder = cut(tFolder.sValue, 255);
        // The enable text is not asked for: a disabled recording with a name, dest "cf" and a
        // folder free of ".." still gets its link and folder. An empty folder is accepted and
        // means KVRA itself.
        if (!cut(tName.sValue, 63).empty() && cut(tDest.sValue, 15) == "cf" && !hasDotDotComponent(sFolder)) {
            mLinks[iId] = "-> /mnt/auto/CF/KVRA/" + sFolder;
            asFolders.push_back(sFolder);
        }
    }
    sDoc += "</recording>" + between(r) + "</root>\n";
    // All four collections have to be emptied together, and before the check below copies the
    // links and folders.
    if (r.chance(4)) {
        tCase.asEventIds.clear();
        tCase.aatLineCalls.clear();
        mLinks.clear();
        asFolders.clear();
    } else {
        tCase.mInputs["etc/conf.d/event/recording.xml"] = sDoc;
    }
    // The script is expected even without an input file, and it runs none of the stub programs.
    tCase.atScripts.push_back({"/tmp/pre_recording", {}});
    std::map<std::string, std::string> mExpected;
    for (const auto &[iId, sLink] : mLinks)
        mExpected["link" + std::to_string(iId)] = sLink;
    // The captures are copies because the check runs after this function has returned and its
    // locals are gone.
    tCase.fnCheckRoot = [mExpected, asFolders](const testsupport::PrivateRoot &tRoot) {
        std::string sErrors;
        // The whole tree is compared, so a surplus link fails the check as much as a missing or
        // wrong one.
        if (sandbox::listTree(tRoot.abs("/mnt/CF")) != mExpected)
            sErrors += "card links differ from the configuration\n";
        for (const std::string &sFolder : asFolders) {
            struct stat tStat;
            // stat follows links, and a plain file in the folder's place counts as not made.
            if (stat(tRoot.abs("/mnt/auto/CF/KVRA/" + sFolder).c_str(), &tStat) != 0 || !S_ISDIR(tStat.st_mode))
                sErrors += "card folder KVRA/" + sFolder + " not made\n";
        }
        return sErrors;
    };
    return tCase;
}

}  // namespace hostile
