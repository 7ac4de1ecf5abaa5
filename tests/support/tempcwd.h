// tempcwd: a fresh temporary directory that is the working directory for
// the life of the object, for unit tests of code that opens the program's
// fixed paths (the tests link the sandbox paths, so "/tmp/x" is "./tmp/x").
#pragma once

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <stdexcept>
#include <string>

namespace testsupport {

class TempCwd {
public:
    TempCwd()
    {
        char szTemplate[] = "/tmp/planforge-unit.XXXXXX";
        if (mkdtemp(szTemplate) == nullptr || getcwd(m_szOld, sizeof(m_szOld)) == nullptr ||
            chdir(szTemplate) != 0)
            throw std::runtime_error("temporary directory");
        m_sPath = szTemplate;
    }
    ~TempCwd()
    {
        if (chdir(m_szOld) != 0)
            abort();
        std::string sCmd = "rm -rf '" + m_sPath + "'";
        if (system(sCmd.c_str()) != 0)
            abort();
    }
    std::string abs(const std::string &sRel) const { return m_sPath + "/" + sRel; }
    void mkdirs(const std::string &sRel) const
    {
        std::string sCmd = "mkdir -p '" + abs(sRel) + "'";
        if (system(sCmd.c_str()) != 0)
            throw std::runtime_error("mkdir");
    }
    void write(const std::string &sRel, const std::string &sContent) const;
    std::string read(const std::string &sRel) const;
    bool exists(const std::string &sRel) const
    {
        struct stat t;
        return lstat(abs(sRel).c_str(), &t) == 0;
    }
    mode_t mode(const std::string &sRel) const
    {
        struct stat t;
        if (lstat(abs(sRel).c_str(), &t) != 0)
            throw std::runtime_error("lstat " + sRel);
        return t.st_mode & 07777;
    }
    std::map<std::string, std::string> files() const;

private:
    std::string m_sPath;
    char m_szOld[PATH_MAX];
};

}  // namespace testsupport
