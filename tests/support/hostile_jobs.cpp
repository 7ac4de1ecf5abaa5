/*
 * Supplies the fixed tables for runs with hostile configurations: the generators by job name, the
 * paths of the stub programs and the shell library's assignments. Each table is a static inside
 * its function, built at the first call and handed out by const reference, so callers share one
 * copy that lasts until the program ends.
 */
#include "support/hostile_jobs.h"

#include <ctype.h>
#include <stdio.h>

#include "support/hostile_job_parts.h"

namespace hostile {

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
    // The lambda is called on the spot, so the list is completed once and can be const.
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
                // The part before the first underscore, in lower case, and the number form the
                // file name: VIDEO_2_SOCKET becomes "VIDEO_2_SOCKET=/var/run/video2.socket".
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
