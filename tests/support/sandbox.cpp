#include "support/sandbox.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <spawn.h>
#include <unistd.h>

#include <regex>
#include <stdexcept>

namespace sandbox {

const char *const kSandboxBin = PLANFORGE_SANDBOX_BIN;
const char *const kDeviceBin = PLANFORGE_DEVICE_BIN;
const char *const kSourceDir = PLANFORGE_SOURCE_DIR;
const char *const kBuildDir = PLANFORGE_BUILD_DIR;

static const char *const kEmulator = PLANFORGE_EMULATOR;

std::vector<std::string> programCommand(const std::string &sProgram, const std::string &sName)
{
    std::vector<std::string> as;
    std::string sWord;
    // The loop also handles the closing zero, so that the last word is stored before it ends, and
    // empty words from repeated blanks are dropped. An emulator text of "qemu-arm -L /x" yields
    // qemu-arm, -L, /x, -0, sName, sProgram; an empty text yields sProgram alone.
    for (const char *p = kEmulator;; p++) {
        if (*p == ' ' || *p == '\0') {
            if (!sWord.empty())
                as.push_back(sWord);
            sWord.clear();
            if (*p == '\0')
                break;
        } else {
            sWord += *p;
        }
    }
    // A result of one element tells the caller that no emulator is in use and that it has to set
    // argv[0] itself, after saving the path.
    if (!as.empty()) {
        // qemu-user takes the program's argv[0] with -0.
        as.push_back("-0");
        as.push_back(sName);
    }
    as.push_back(sProgram);
    return as;
}

int generateTree(int iN, const std::string &sDir)
{
    std::vector<std::string> asGen = programCommand(std::string(kBuildDir) + "/bench_gen", "bench_gen");
    std::string sGen = asGen[0];
    asGen.insert(asGen.end(), {std::to_string(iN), sDir});
    return spawnAndWait(sGen, asGen, sDir, 022, 1, 2);
}

#ifdef PLANFORGE_MUSL
struct TWords {
    const char *pszGlibc;
    const char *pszMusl;
};

// musl's getopt_long: "<program>: <what>: <option>" without quotes or dashes.
static const TWords katGetoptLines[] = {
    {"^([^:\n]*): invalid option -- '(.)'$", "$1: unrecognized option: $2"},
    {"^([^:\n]*): unrecognized option '--(.*)'$", "$1: unrecognized option: $2"},
    {"^([^:\n]*): option requires an argument -- '(.)'$", "$1: option requires an argument: $2"},
    {"^([^:\n]*): option '--(.*)' requires an argument$", "$1: option requires an argument: $2"},
    {"^([^:\n]*): option '--(.*)' doesn't allow an argument$", "$1: option does not take an argument: $2"},
};

// strerror's texts where musl's differ from glibc's, for the errors of
// files, memory, processes and sockets.
static const TWords katReasons[] = {
    {"Input/output error", "I/O error"},
    {"No child processes", "No child process"},
    {"Cannot allocate memory", "Out of memory"},
    {"Device or resource busy", "Resource busy"},
    {"Invalid cross-device link", "Cross-device link"},
    {"Too many open files", "No file descriptors available"},
    {"Inappropriate ioctl for device", "Not a tty"},
    {"Illegal seek", "Invalid seek"},
    {"Numerical result out of range", "Result not representable"},
    {"File name too long", "Filename too long"},
    {"Too many levels of symbolic links", "Symbolic link loop"},
    {"Value too large for defined data type", "Value too large for data type"},
    {"Socket operation on non-socket", "Not a socket"},
    {"Operation not supported", "Not supported"},
    {"Address already in use", "Address in use"},
    {"Transport endpoint is not connected", "Socket not connected"},
    {"Connection timed out", "Operation timed out"},
    {"Disk quota exceeded", "Quota exceeded"},
};
#endif

std::string cLibraryText(const std::string &sText)
{
#ifndef PLANFORGE_MUSL
    return sText;
#else
    std::string sOut;
    size_t uStart = 0;
    while (uStart < sText.size()) {
        size_t uEnd = sText.find('\n', uStart);
        bool bNewline = uEnd != std::string::npos;
        std::string sLine = sText.substr(uStart, bNewline ? uEnd - uStart : std::string::npos);
        uStart = bNewline ? uEnd + 1 : sText.size();
        for (const auto &t : katGetoptLines) {
            std::regex tGlibc(t.pszGlibc);
            if (std::regex_match(sLine, tGlibc)) {
                sLine = std::regex_replace(sLine, tGlibc, t.pszMusl);
                break;
            }
        }
        for (const auto &t : katReasons) {
            std::string sEnd = std::string(": ") + t.pszGlibc;
            if (sLine.size() >= sEnd.size() && sLine.compare(sLine.size() - sEnd.size(), sEnd.size(), sEnd) == 0) {
                sLine = sLine.substr(0, sLine.size() - strlen(t.pszGlibc)) + t.pszMusl;
                break;
            }
        }
        sOut += sLine;
        if (bNewline)
            sOut += '\n';
    }
    return sOut;
#endif
}

static void fail(const std::string &sWhat)
{
    // The text comes from errno, so nothing that may change it should come between the failed call
    // and this one. Code that gets its error another way, as spawnProcess() does, stores it in
    // errno first.
    throw std::runtime_error(sWhat + ": " + strerror(errno));
}

std::string readFile(const std::string &sPath)
{
    int iFd = open(sPath.c_str(), O_RDONLY);
    if (iFd < 0)
        fail("open " + sPath);
    std::string s;
    char ach[65536];
    ssize_t n;
    // The byte count is passed on, so content with zero bytes is kept whole.
    while ((n = read(iFd, ach, sizeof(ach))) > 0)
        s.append(ach, (size_t)n);
    close(iFd);
    return s;
}

void writeFile(const std::string &sPath, const std::string &sContent, mode_t uMode)
{
    int iFd = open(sPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, uMode);
    if (iFd < 0)
        fail("create " + sPath);
    size_t uDone = 0;
    // write may take only part of the data, so the loop goes on from uDone. Empty content skips it
    // and leaves an empty file.
    while (uDone < sContent.size()) {
        ssize_t n = write(iFd, sContent.data() + uDone, sContent.size() - uDone);
        if (n <= 0)
            fail("write " + sPath);
        uDone += (size_t)n;
    }
    // open applies uMode to new files only, and less the umask: 0666 under umask 022 would end as
    // 0644. fchmod sets the exact bits in both cases.
    fchmod(iFd, uMode);
    close(iFd);
}

static void makeDirs(const std::string &sPath)
{
    // Makes each prefix that ends at a slash or at the end: "/a/b" gives "/a", then "/a/b".
    // Starting at 1 avoids an empty prefix for an absolute path, and EEXIST is passed over so that
    // existing parents do no harm.
    for (size_t i = 1; i <= sPath.size(); i++) {
        if (i == sPath.size() || sPath[i] == '/') {
            std::string sPart = sPath.substr(0, i);
            if (mkdir(sPart.c_str(), 0755) != 0 && errno != EEXIST)
                fail("mkdir " + sPart);
        }
    }
}

// Adds what lies below sRoot/sRel to mFiles, keyed by the path relative to sRoot. sRel is empty
// for the top call, which keeps a leading slash out of the keys.
static void walk(const std::string &sRoot, const std::string &sRel,
                 std::map<std::string, std::string> &mFiles)
{
    std::string sDir = sRel.empty() ? sRoot : sRoot + "/" + sRel;
    DIR *ptDir = opendir(sDir.c_str());
    if (ptDir == NULL)
        fail("opendir " + sDir);
    while (struct dirent *ptEnt = readdir(ptDir)) {
        std::string sName = ptEnt->d_name;
        if (sName == "." || sName == "..")
            continue;
        std::string sChild = sRel.empty() ? sName : sRel + "/" + sName;
        std::string sFull = sRoot + "/" + sChild;
        struct stat tStat;
        // lstat keeps a link to a directory from being entered, so a link that points upwards
        // cannot make the recursion endless.
        if (lstat(sFull.c_str(), &tStat) != 0)
            fail("lstat " + sFull);
        // A directory adds no entry of its own, so an empty one does not show in the map.
        if (S_ISDIR(tStat.st_mode)) {
            walk(sRoot, sChild, mFiles);
        } else if (S_ISLNK(tStat.st_mode)) {
            char ach[4096];
            ssize_t n = readlink(sFull.c_str(), ach, sizeof(ach));
            mFiles[sChild] = "-> " + std::string(ach, n > 0 ? (size_t)n : 0);
        } else if (S_ISREG(tStat.st_mode)) {
            mFiles[sChild] = readFile(sFull);
        } else {
            // Only the presence of a FIFO, socket or device is noted; opening a FIFO without a
            // writer would block.
            mFiles[sChild] = "(special)";
        }
    }
    closedir(ptDir);
}

std::vector<std::string> tracedEnvironment()
{
    std::vector<std::string> as;
    // An inherited ASAN_OPTIONS is left out with all its settings, so that the variable does not
    // occur twice in the list.
    for (char **ppsz = environ; *ppsz != nullptr; ppsz++)
        if (strncmp(*ppsz, "ASAN_OPTIONS=", 13) != 0)
            as.push_back(*ppsz);
    as.push_back("ASAN_OPTIONS=detect_leaks=0");
    return as;
}

std::map<std::string, std::string> listTree(const std::string &sRoot)
{
    std::map<std::string, std::string> mFiles;
    walk(sRoot, "", mFiles);
    return mFiles;
}

void copyTree(const std::string &sFrom, const std::string &sTo)
{
    // An existing sTo is filled rather than refused. Directories are made with makeDirs()'s mode,
    // while files take over the mode of their source.
    makeDirs(sTo);
    DIR *ptDir = opendir(sFrom.c_str());
    if (ptDir == NULL)
        fail("opendir " + sFrom);
    while (struct dirent *ptEnt = readdir(ptDir)) {
        std::string sName = ptEnt->d_name;
        if (sName == "." || sName == "..")
            continue;
        std::string sSrc = sFrom + "/" + sName, sDst = sTo + "/" + sName;
        struct stat tStat;
        if (lstat(sSrc.c_str(), &tStat) != 0)
            fail("lstat " + sSrc);
        if (S_ISDIR(tStat.st_mode)) {
            copyTree(sSrc, sDst);
        } else if (S_ISLNK(tStat.st_mode)) {
            char ach[4096];
            // readlink adds no closing zero, so one byte of the buffer is held back for it.
            ssize_t n = readlink(sSrc.c_str(), ach, sizeof(ach) - 1);
            ach[n > 0 ? n : 0] = '\0';
            if (symlink(ach, sDst.c_str()) != 0)
                fail("symlink " + sDst);
        } else {
            writeFile(sDst, readFile(sSrc), tStat.st_mode & 07777);
        }
    }
    closedir(ptDir);
}

void removeTree(const std::string &sPath)
{
    struct stat tStat;
    // A path that is not there counts as removed. Failures further down are ignored too, since
    // destructors call this function.
    if (lstat(sPath.c_str(), &tStat) != 0)
        return;
    if (S_ISDIR(tStat.st_mode)) {
        // Without read, write and search permission the entries could be neither listed nor
        // unlinked, so a directory that a test has locked is opened up first. A link to a
        // directory does not get here: lstat sends it to unlink, and its target stays.
        chmod(sPath.c_str(), 0700);
        if (DIR *ptDir = opendir(sPath.c_str())) {
            while (struct dirent *ptEnt = readdir(ptDir)) {
                std::string sName = ptEnt->d_name;
                if (sName != "." && sName != "..")
                    removeTree(sPath + "/" + sName);
            }
            closedir(ptDir);
        }
        rmdir(sPath.c_str());
    } else {
        unlink(sPath.c_str());
    }
}

// Binds or connects iFd to the local socket sPath from inside its folder,
// so that the address holds the last component alone.
static int atLocal(int iFd, const std::string &sPath, int (*pfnCall)(int, const struct sockaddr *, socklen_t))
{
    // sun_path is a short fixed array that a deep temporary path would overflow. "/a/b/sock" is
    // split into "/a/b" and "sock", "/sock" into "/" and "sock", and a bare "sock" is taken from
    // ".".
    size_t uSlash = sPath.rfind('/');
    std::string sDir = uSlash == std::string::npos ? "." : uSlash == 0 ? "/" : sPath.substr(0, uSlash);
    std::string sName = uSlash == std::string::npos ? sPath : sPath.substr(uSlash + 1);
    struct sockaddr_un tAddr;
    memset(&tAddr, 0, sizeof(tAddr));
    tAddr.sun_family = AF_UNIX;
    // A name as long as the array is refused as well, which keeps a zero from the memset behind
    // the copied name.
    if (sName.size() >= sizeof(tAddr.sun_path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    memcpy(tAddr.sun_path, sName.data(), sName.size());
    // A descriptor of the current folder is taken before leaving it, so that fchdir can return
    // without knowing its path.
    int iHere = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (iHere < 0)
        fail("open .");
    int iResult = -1;
    if (chdir(sDir.c_str()) == 0) {
        iResult = pfnCall(iFd, (struct sockaddr *)&tAddr, sizeof(tAddr));
        // The caller of bindLocal() or connectLocal() should see the errno of that call, so it is
        // saved across fchdir. Failing to return throws, because later relative paths would be
        // resolved in the wrong folder.
        int iErr = errno;
        if (fchdir(iHere) != 0)
            fail("fchdir");
        errno = iErr;
    }
    close(iHere);
    return iResult;
}

int bindLocal(int iFd, const std::string &sPath)
{
    return atLocal(iFd, sPath, bind);
}

int connectLocal(int iFd, const std::string &sPath)
{
    return atLocal(iFd, sPath, connect);
}

Dir::Dir()
{
    const char *pszTmp = getenv("TMPDIR");
    std::string sTemplate = std::string(pszTmp && *pszTmp ? pszTmp : "/tmp") + "/planforge-test.XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable buffer with a closing
    // zero.
    std::vector<char> ach(sTemplate.begin(), sTemplate.end());
    ach.push_back('\0');
    if (mkdtemp(ach.data()) == NULL)
        fail("mkdtemp");
    m_sPath = ach.data();
}

Dir::~Dir()
{
    // The variable only has to be set, even to nothing, for the directory to stay for inspection.
    if (getenv("PLANFORGE_KEEP_TEST_DIRS") == NULL)
        removeTree(m_sPath);
}

void Dir::write(const std::string &sRel, const std::string &sContent, mode_t uMode) const
{
    size_t uSlash = sRel.rfind('/');
    if (uSlash != std::string::npos)
        makeDirs(abs(sRel.substr(0, uSlash)));
    writeFile(abs(sRel), sContent, uMode);
}

bool Dir::replace(const std::string &sRel, const std::string &sFrom, const std::string &sTo) const
{
    std::string s = read(sRel);
    size_t uAt = s.find(sFrom);
    if (uAt == std::string::npos)
        return false;
    // write() is called with its default mode, so the file has mode 0644 afterwards whatever it
    // had before.
    write(sRel, s.replace(uAt, sFrom.size(), sTo));
    return true;
}

void Dir::mkdirs(const std::string &sRel) const
{
    makeDirs(abs(sRel));
}

std::string Dir::read(const std::string &sRel) const
{
    return readFile(abs(sRel));
}

bool Dir::exists(const std::string &sRel) const
{
    struct stat tStat;
    return lstat(abs(sRel).c_str(), &tStat) == 0;
}

mode_t Dir::mode(const std::string &sRel) const
{
    struct stat tStat;
    if (lstat(abs(sRel).c_str(), &tStat) != 0)
        fail("lstat " + sRel);
    // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits.
    return tStat.st_mode & 07777;
}

std::map<std::string, std::string> Dir::files() const
{
    return listTree(m_sPath);
}

pid_t spawnProcess(const std::string &sPath, const std::vector<std::string> &asArgv,
                   const std::string &sDir, mode_t uUmask, int iOutFd, int iErrFd,
                   const std::vector<std::string> &asEnv)
{
    std::vector<char *> apsz;
    // The pointers borrow the strings of asArgv, and those below the strings of asEnv; both
    // vectors must stay unchanged until posix_spawnp returns. The null at the end marks the end of
    // each list.
    for (const std::string &sArg : asArgv)
        apsz.push_back((char *)sArg.c_str());
    apsz.push_back(NULL);
    std::vector<char *> apszEnv;
    for (const std::string &sVar : asEnv)
        apszEnv.push_back((char *)sVar.c_str());
    apszEnv.push_back(NULL);

    posix_spawn_file_actions_t tActions;
    posix_spawn_file_actions_init(&tActions);
    posix_spawn_file_actions_addopen(&tActions, 0, "/dev/null", O_RDONLY, 0);
    // The actions run in the child in this order. iOutFd and iErrFd may be the same descriptor,
    // which sends both streams to one file.
    posix_spawn_file_actions_adddup2(&tActions, iOutFd, 1);
    posix_spawn_file_actions_adddup2(&tActions, iErrFd, 2);
    if (!sDir.empty())
        posix_spawn_file_actions_addchdir_np(&tActions, sDir.c_str());
    // The child inherits the umask; the tests are single-threaded.
    mode_t uOld = umask(uUmask);
    pid_t iPid;
    int iError = posix_spawnp(&iPid, sPath.c_str(), &tActions, NULL, apsz.data(),
                              asEnv.empty() ? environ : apszEnv.data());
    // The umask is put back before the error check, so that a throw does not leave it changed.
    // posix_spawnp returns its error number, which is why it is copied to errno for fail().
    umask(uOld);
    posix_spawn_file_actions_destroy(&tActions);
    if (iError != 0) {
        errno = iError;
        fail("posix_spawn " + sPath);
    }
    return iPid;
}

int waitProcess(pid_t iPid)
{
    int iWait = 0;
    // A signal handled by this process can interrupt the wait, which is then simply started again.
    while (waitpid(iPid, &iWait, 0) < 0 && errno == EINTR) {
    }
    // Without further options waitpid reports only children that have ended, so one that did not
    // exit was killed by a signal: SIGTERM, 15, gives 143.
    return WIFEXITED(iWait) ? WEXITSTATUS(iWait) : 128 + WTERMSIG(iWait);
}

int spawnAndWait(const std::string &sPath, const std::vector<std::string> &asArgv,
                 const std::string &sDir, mode_t uUmask, int iOutFd, int iErrFd,
                 const std::vector<std::string> &asEnv)
{
    return waitProcess(spawnProcess(sPath, asArgv, sDir, uUmask, iOutFd, iErrFd, asEnv));
}

// The streams go to files outside every test directory, so that they never
// show up among the files a run leaves.
std::unique_ptr<Started> startCaptured(const std::string &sPath, const std::vector<std::string> &asArgv,
                                       const std::string &sDir, mode_t uUmask,
                                       const std::vector<std::string> &asEnv)
{
    char szOut[] = "/tmp/planforge-out.XXXXXX";
    char szErr[] = "/tmp/planforge-err.XXXXXX";
    int iOut = mkstemp(szOut), iErr = mkstemp(szErr);
    if (iOut < 0 || iErr < 0)
        fail("mkstemp");
    pid_t iPid = spawnProcess(sPath, asArgv, sDir, uUmask, iOut, iErr, asEnv);
    // The child writes through its own copies, 1 and 2. This side goes on with the file names,
    // which Started reads in finish() and unlinks in its destructor.
    close(iOut);
    close(iErr);
    return std::make_unique<Started>(iPid, szOut, szErr);
}

Result runCaptured(const std::string &sPath, const std::vector<std::string> &asArgv, const std::string &sDir,
                   mode_t uUmask, const std::vector<std::string> &asEnv, const std::function<int(pid_t)> &fnWait)
{
    // The temporary Started lives until the end of this statement, so finish() has read both files
    // before the destructor unlinks them.
    return startCaptured(sPath, asArgv, sDir, uUmask, asEnv)->finish(fnWait);
}

Result Dir::run(const std::vector<std::string> &asArgs, const char *pszBin, mode_t uUmask) const
{
    return start(asArgs, pszBin, uUmask)->finish();
}

std::unique_ptr<Started> Dir::start(const std::vector<std::string> &asArgs, const char *pszBin,
                                    mode_t uUmask) const
{
    // The program's own name, as the device runs it: getopt's messages show it.
    std::vector<std::string> asCommand = programCommand(pszBin, "planforge");
    // The path to start is saved before argv[0] becomes the display name. Under an emulator
    // argv[0] stays the emulator's, and the name travels behind -0.
    std::string sPath = asCommand[0];
    if (asCommand.size() == 1)
        asCommand[0] = "planforge";
    asCommand.insert(asCommand.end(), asArgs.begin(), asArgs.end());
    return startCaptured(sPath, asCommand, m_sPath, uUmask);
}

Result Started::finish(const std::function<int(pid_t)> &fnWait)
{
    Result tResult;
    // fnWait must reap the process, as the pid is forgotten right after and the destructor no
    // longer kills it. A second finish() gives status -1 and reads the files again. If fnWait
    // throws, the pid is still set and the destructor cleans up.
    tResult.iStatus = m_iPid > 0 ? fnWait(m_iPid) : -1;
    m_iPid = -1;
    tResult.sOut = readFile(m_sOutFile);
    tResult.sErr = readFile(m_sErrFile);
    return tResult;
}

Started::~Started()
{
    if (m_iPid > 0) {
        // A program nobody waited for is killed and then reaped, so that it neither runs on past
        // the test nor stays as a zombie.
        kill(m_iPid, SIGKILL);
        waitProcess(m_iPid);
    }
    unlink(m_sOutFile.c_str());
    unlink(m_sErrFile.c_str());
}

std::unique_ptr<Dir> exampleTree()
{
    auto ptDir = std::make_unique<Dir>();
    copyTree(std::string(kSourceDir) + "/examples", ptDir->path());
    // Folders that came with the copy are left as they are, since makeDirs() accepts existing
    // ones.
    for (const char *pszDir : {"tmp", "etc/conf.d/event/task"})
        ptDir->mkdirs(pszDir);
    return ptDir;
}

}  // namespace sandbox
