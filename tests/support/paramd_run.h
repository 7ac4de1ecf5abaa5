// paramd_run: runs the configuration daemon stand-in build/paramd for a
// test: writes its tree, starts it with -C on a directory, waits until its
// socket is there (it appears only once the daemon accepts), and stops it
// with SIGTERM. Tells whether IPC objects of a key are left.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "support/sandbox.h"

namespace testsupport {

inline std::string paramdBin()
{
    return std::string(sandbox::kBuildDir) + "/paramd";
}

/// True when a semaphore set or a segment exists under the key.
inline bool ipcObjectsExist(key_t iKey)
{
    return semget(iKey, 1, 0) != -1 || errno != ENOENT || shmget(iKey, 0, 0) != -1 || errno != ENOENT;
}

class ParamDaemon {
public:
    /// Starts paramd -C sDir on a tree file holding sTree, with the options
    /// asOptions (its test modes); throws when it does not come up.
    ParamDaemon(const std::string &sDir, const std::string &sTree, const std::vector<std::string> &asOptions = {})
        : m_sDir(sDir)
    {
        char szTemplate[] = "/tmp/planforge-paramd.XXXXXX";
        if (mkdtemp(szTemplate) == nullptr)
            throw std::runtime_error("mkdtemp");
        m_sWork = szTemplate;
        sandbox::writeFile(m_sWork + "/tree.xml", sTree);
        int iLog = open((m_sWork + "/log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<std::string> asCommand = sandbox::programCommand(paramdBin(), "paramd");
        std::string sPath = asCommand[0];
        if (asCommand.size() == 1)
            asCommand[0] = "paramd";
        asCommand.insert(asCommand.end(), asOptions.begin(), asOptions.end());
        for (const std::string &sArg : {std::string("-C"), m_sDir, m_sWork + "/tree.xml"})
            asCommand.push_back(sArg);
        m_iPid = sandbox::spawnProcess(sPath, asCommand, "", 022, iLog, iLog);
        close(iLog);
        std::string sSocket = m_sDir + "/tmp/paramd";
        for (int i = 0; i < 1000; i++) {
            struct stat t;
            if (stat(sSocket.c_str(), &t) == 0 && S_ISSOCK(t.st_mode)) {
                m_iKey = ftok((m_sDir + "/usr/sbin/paramd").c_str(), 99);
                return;
            }
            int iWait;
            if (waitpid(m_iPid, &iWait, WNOHANG) == m_iPid) {
                m_iPid = -1;
                break;
            }
            struct timespec tNap = {0, 5 * 1000 * 1000};
            nanosleep(&tNap, nullptr);
        }
        std::string sLog = log();
        stop();
        sandbox::removeTree(m_sWork);
        throw std::runtime_error("paramd did not come up: " + sLog);
    }
    ~ParamDaemon()
    {
        stop();
        sandbox::removeTree(m_sWork);
    }
    ParamDaemon(const ParamDaemon &) = delete;
    ParamDaemon &operator=(const ParamDaemon &) = delete;

    /// Sends SIGTERM and waits; the exit status (128 + signal when killed), or -1 when not running.
    int stop()
    {
        if (m_iPid <= 0)
            return -1;
        kill(m_iPid, SIGTERM);
        int iStatus = sandbox::waitProcess(m_iPid);
        m_iPid = -1;
        return iStatus;
    }
    /// What the daemon printed so far: one line per request it read.
    std::string log() const
    {
        std::string sPath = m_sWork + "/log";
        return access(sPath.c_str(), F_OK) == 0 ? sandbox::readFile(sPath) : std::string();
    }
    key_t key() const { return m_iKey; }

private:
    std::string m_sDir;
    std::string m_sWork;
    pid_t m_iPid = -1;
    key_t m_iKey = -1;
};

}  // namespace testsupport
