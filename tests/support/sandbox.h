// sandbox: a fresh temporary directory in which tests lay out an input
// tree, run planforge-sandbox (or another program) as a real process, and
// read back every file, its mode and the standard streams.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace sandbox {

extern const char *const kSandboxBin;
extern const char *const kDeviceBin;
extern const char *const kSourceDir;
extern const char *const kBuildDir;

/// The command that starts one of the project's programs: the emulator's
/// words (cross builds), then the program; argv[0] is shown as sName.
std::vector<std::string> programCommand(const std::string &sProgram, const std::string &sName);
/// Lays the device tree that bench_gen writes for iN records of each list
/// into sDir: 0, or its exit status.
int generateTree(int iN, const std::string &sDir);

/// sText, expected in glibc's words where it holds the C library's own
/// texts (getopt's diagnostics, strerror's reasons after ": "), in the words
/// of the programs' C library: musl's for make test-musl, else unchanged.
std::string cLibraryText(const std::string &sText);

/// Starts the program sPath (a path, or a name searched in PATH) with the
/// argument vector asArgv (argv[0] included), the working directory sDir and
/// the umask, standard input from /dev/null and output to the two
/// descriptors, and waits for it. An empty asEnv keeps the environment.
/// Returns the exit status, or 128 + the signal number. Uses posix_spawn,
/// which also works where fork does not (user-mode emulation).
int spawnAndWait(const std::string &sPath, const std::vector<std::string> &asArgv,
                 const std::string &sDir, mode_t uUmask, int iOutFd, int iErrFd,
                 const std::vector<std::string> &asEnv = {});

/// Starts a program as spawnAndWait does, without waiting; returns its pid.
pid_t spawnProcess(const std::string &sPath, const std::vector<std::string> &asArgv,
                   const std::string &sDir, mode_t uUmask, int iOutFd, int iErrFd,
                   const std::vector<std::string> &asEnv = {});
/// Waits for a started process: its exit status, or 128 + the signal number.
int waitProcess(pid_t iPid);

/// This process's environment for a run under a tracer: LeakSanitizer
/// cannot work under one.
std::vector<std::string> tracedEnvironment();

struct Result {
    int iStatus;  // exit status, or 128 + signal number
    std::string sOut;
    std::string sErr;
};

/// A program started with its standard streams going to files of its own.
class Started {
public:
    Started(pid_t iPid, std::string sOutFile, std::string sErrFile)
        : m_iPid(iPid), m_sOutFile(std::move(sOutFile)), m_sErrFile(std::move(sErrFile))
    {
    }
    ~Started();
    Started(const Started &) = delete;
    Started &operator=(const Started &) = delete;
    pid_t pid() const { return m_iPid; }
    /// Waits for the program with fnWait, which gets the pid and returns
    /// the status, and takes its streams.
    Result finish(const std::function<int(pid_t)> &fnWait = waitProcess);

private:
    pid_t m_iPid;
    std::string m_sOutFile;
    std::string m_sErrFile;
};

/// Starts a program as spawnProcess does, with its standard output and
/// error caught in temporary files outside every test directory (so that
/// they never show among the files a run leaves).
std::unique_ptr<Started> startCaptured(const std::string &sPath, const std::vector<std::string> &asArgv,
                                       const std::string &sDir, mode_t uUmask,
                                       const std::vector<std::string> &asEnv = {});
/// The same, waiting for it with fnWait.
Result runCaptured(const std::string &sPath, const std::vector<std::string> &asArgv, const std::string &sDir,
                   mode_t uUmask, const std::vector<std::string> &asEnv = {},
                   const std::function<int(pid_t)> &fnWait = waitProcess);

class Dir {
public:
    Dir();
    ~Dir();
    Dir(const Dir &) = delete;
    Dir &operator=(const Dir &) = delete;

    const std::string &path() const { return m_sPath; }
    std::string abs(const std::string &sRel) const { return m_sPath + "/" + sRel; }

    /// Writes a file, creating its parent directories.
    void write(const std::string &sRel, const std::string &sContent, mode_t uMode = 0644) const;
    /// Replaces the first sFrom in a file with sTo; false when the file has none.
    bool replace(const std::string &sRel, const std::string &sFrom, const std::string &sTo) const;
    void mkdirs(const std::string &sRel) const;
    std::string read(const std::string &sRel) const;
    bool exists(const std::string &sRel) const;
    /// Permission bits of a file (not following a final link).
    mode_t mode(const std::string &sRel) const;
    /// Every file below the directory: path -> content; a link shows as "-> target".
    std::map<std::string, std::string> files() const;

    /// Runs argv[0] = sBin with the arguments in this directory.
    Result run(const std::vector<std::string> &asArgs, const char *pszBin = kSandboxBin,
               mode_t uUmask = 022) const;
    /// Starts the same run without waiting for it.
    std::unique_ptr<Started> start(const std::vector<std::string> &asArgs, const char *pszBin = kSandboxBin,
                                   mode_t uUmask = 022) const;

private:
    std::string m_sPath;
};

/// A fresh directory holding a copy of examples/, with the output folders
/// (tmp and etc/conf.d/event/task) made.
std::unique_ptr<Dir> exampleTree();

std::string readFile(const std::string &sPath);
void writeFile(const std::string &sPath, const std::string &sContent, mode_t uMode = 0644);
/// Copies a tree of regular files and directories (links are copied as links).
void copyTree(const std::string &sFrom, const std::string &sTo);
/// All files below sRoot: relative path -> content, links as "-> target".
std::map<std::string, std::string> listTree(const std::string &sRoot);
/// Removes a tree.
void removeTree(const std::string &sPath);
/// Binds the local socket iFd at sPath, however long the path: the name is
/// bound relative to its folder, which is the working directory for the
/// call. Returns bind's result.
int bindLocal(int iFd, const std::string &sPath);
/// Connects iFd to the local socket sPath the same way.
int connectLocal(int iFd, const std::string &sPath);

}  // namespace sandbox
