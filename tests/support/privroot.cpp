/*
 * Builds a throwaway directory tree with busybox and a shell in it, runs commands there through
 * chroot and captures what they print. The constructor lays out the tree with host commands; a
 * test then adds scripts and stubs, calls run(), and gets from calls() what the stubs appended to
 * the call log. That log is the state shared between the processes, and it grows from run to run
 * until clearCalls() empties it. unavailable() looks up the host tools that the constructor and
 * run() depend on, so ask it before making a root.
 */
#include "support/privroot.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace testsupport {

namespace {

const char *const kBusyboxInRoot = "/bin/busybox";
// A path as seen from inside the root: stubs append to it after chroot, while read() and write()
// reach the same file from the host by putting m_sRoot before it.
const char *const kCallLog = "/stub-calls.log";

// Utilities the generated scripts and the stubs use, all from busybox.
const char *const kApplets[] = {
    "echo", "printf", "rm", "mkdir", "ln", "ls", "sed", "mv", "cat", "test", "[", "true",
    "false", "touch", "readlink", "grep", "chmod", "sleep",
};

bool isExecutable(const std::string &s)
{
    return access(s.c_str(), X_OK) == 0;
}

// The first of /usr/sbin, /sbin, /usr/bin and /bin that holds the program:
// system programs such as chroot are not on a user's PATH.
std::string findSystemProgram(const char *pszName)
{
    for (const char *pszDir : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
        std::string s = std::string(pszDir) + pszName;
        if (isExecutable(s))
            return s;
    }
    // The empty string stands for not found; unavailable() and the constructor test for it.
    return "";
}

std::string findBusybox()
{
    return findSystemProgram("busybox");
}

std::string findDash()
{
    return findSystemProgram("dash");
}

void runHost(const std::string &sCmd)
{
    // Any status but 0 throws, be it a failed command, a signal or a shell that did not start. The
    // host's shell parses sCmd, so paths that vary have to go through quote() first.
    if (system(sCmd.c_str()) != 0)
        throw std::runtime_error("failed: " + sCmd);
}

std::string quote(const std::string &s)
{
    std::string sOut = "'";
    // Within single quotes just the quote itself is special, so it is closed, escaped and opened
    // again: it's becomes 'it'\''s'.
    for (char c : s)
        sOut += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return sOut + "'";
}

// Copies a dynamically linked program and the libraries it loads into the root.
void copyWithLibraries(const std::string &sRoot, const std::string &sProgram, const std::string &sAs)
{
    runHost("mkdir -p " + quote(sRoot + sAs.substr(0, sAs.rfind('/'))) + " && cp " + quote(sProgram) +
            " " + quote(sRoot + sAs));
    // From an ldd line such as "libc.so.6 => /lib/libc.so.6 (0x...)" grep keeps the word from the
    // slash to the blank. The library goes to the same path below the root, where the loader looks
    // after chroot. With -L the file behind a link is copied, since the link's target may not
    // exist in the root.
    std::string sCmd = "ldd " + quote(sProgram) +
                       " | grep -o '/[^ ]*' | while read -r lib; do mkdir -p " + quote(sRoot) +
                       "\"$(dirname \"$lib\")\" && cp -L \"$lib\" " + quote(sRoot) + "\"$lib\"; done";
    runHost(sCmd);
}

}  // namespace

// A user that is not root enters the root through a user namespace of its
// own, which the kernel or the system may refuse.
static bool userNamespacesWork()
{
    static int iWork = -1;
    // The probe starts a process, so its answer is kept for later calls; -1 means not asked yet.
    // The option -r maps the user to root in the new namespace, which chroot needs.
    if (iWork < 0)
        iWork = system((quote(findSystemProgram("unshare")) + " -r true >/dev/null 2>&1").c_str()) == 0;
    return iWork == 1;
}

std::string PrivateRoot::unavailable(Shell eShell)
{
    if (findBusybox().empty())
        return "no busybox";
    if (eShell == kDash && findDash().empty())
        return "no dash";
    if (findSystemProgram("chroot").empty())
        return "no chroot";
    // Root enters with chroot alone. For others the lookup of unshare comes before the probe,
    // which would otherwise run an empty program name.
    if (geteuid() != 0 && findSystemProgram("unshare").empty())
        return "no unshare, which a user other than root needs to enter a private root";
    if (geteuid() != 0 && !userNamespacesWork())
        return "unshare -r fails here: a user other than root needs a user namespace to enter a private root";
    return "";
}

bool PrivateRoot::available(Shell eShell)
{
    return unavailable(eShell).empty();
}

PrivateRoot::PrivateRoot(Shell eShell)
{
    char szTemplate[] = "/tmp/planforge-root.XXXXXX";
    if (mkdtemp(szTemplate) == nullptr)
        throw std::runtime_error("mkdtemp");
    m_sRoot = szTemplate;
    // mkdtemp makes the directory with mode 0700; this lets other users enter and read it.
    chmod(m_sRoot.c_str(), 0755);
    std::string sBusybox = findBusybox();
    if (sBusybox.empty())
        throw std::runtime_error("no busybox");
    runHost("mkdir -p " + quote(m_sRoot) + "/bin " + quote(m_sRoot) + "/usr/bin " + quote(m_sRoot) +
            "/tmp " + quote(m_sRoot) + "/dev && cp " + quote(sBusybox) + " " + quote(m_sRoot + kBusyboxInRoot));
    // busybox picks its applet by the name it is called with, so a link per name is enough. The
    // link target is relative and thus resolves both on the host and after chroot.
    for (const char *pszApplet : kApplets)
        symlink("busybox", (m_sRoot + "/bin/" + pszApplet).c_str());
    if (eShell == kDash)
        copyWithLibraries(m_sRoot, findDash(), "/bin/sh");
    else
        symlink("busybox", (m_sRoot + "/bin/sh").c_str());
    // /dev/null for the scripts' redirections: a plain file is enough here.
    write("/dev/null", "", 0666);
    // The log exists from the start, so calls() gives an empty list when no stub has run;
    // readFile() throws on a missing file.
    write(kCallLog, "", 0666);
}

PrivateRoot::~PrivateRoot()
{
    if (getenv("PLANFORGE_KEEP_TEST_DIRS") == nullptr)
        sandbox::removeTree(m_sRoot);
}

void PrivateRoot::mkdirs(const std::string &sAbsInRoot) const
{
    runHost("mkdir -p " + quote(abs(sAbsInRoot)));
}

void PrivateRoot::write(const std::string &sAbsInRoot, const std::string &sContent, mode_t uMode) const
{
    size_t uSlash = sAbsInRoot.rfind('/');
    // A slash at position 0, as in "/stub-calls.log", means the file lies directly in the root,
    // which needs no folder made.
    if (uSlash != std::string::npos && uSlash > 0)
        mkdirs(sAbsInRoot.substr(0, uSlash));
    sandbox::writeFile(abs(sAbsInRoot), sContent, uMode);
}

std::string PrivateRoot::read(const std::string &sAbsInRoot) const
{
    return sandbox::readFile(abs(sAbsInRoot));
}

bool PrivateRoot::exists(const std::string &sAbsInRoot) const
{
    struct stat t;
    // lstat looks at a link itself. Following it from the host would resolve an absolute target
    // against the host's root, not this one.
    return lstat(abs(sAbsInRoot).c_str(), &t) == 0;
}

// The quoted "$@" keeps blanks and empty arguments intact, and >> lets the calls of several stubs
// collect in the order they ran.
void PrivateRoot::stub(const std::string &sAbsInRoot) const
{
    // Fields end with \037, a call with \036; the first field is the program.
    write(sAbsInRoot,
          std::string("#!/bin/sh\n{ printf '%s\\037' \"$0\"; for a in \"$@\"; do printf '%s\\037' \"$a\"; "
                      "done; printf '\\036'; } >> ") +
              kCallLog + "\n",
          0755);
}

void PrivateRoot::stubLibrary(const std::string &sAbsInRoot, const std::vector<std::string> &asAssignments) const
{
    std::string s;
    // Lines are written as they stand, so a value with blanks must come already quoted for the
    // shell.
    for (const std::string &sLine : asAssignments)
        s += sLine + "\n";
    write(sAbsInRoot, s, 0644);
}

sandbox::Result PrivateRoot::run(const std::vector<std::string> &asArgv) const
{
    // Programs by their full paths: the run's PATH is the root's.
    std::vector<std::string> asFull = {findSystemProgram("chroot"), m_sRoot};
    // For a user other than root the command becomes unshare -r chroot <root> <argv>; the order
    // matters, as chroot is permitted only inside the new namespace.
    if (geteuid() != 0)
        asFull.insert(asFull.begin(), {findSystemProgram("unshare"), "-r"});
    asFull.insert(asFull.end(), asArgv.begin(), asArgv.end());
    // A clean environment, as the event manager gives its processes.
    return sandbox::runCaptured(asFull[0], asFull, "/", 022, {"PATH=/bin:/usr/bin"});
}

std::vector<std::vector<std::string>> PrivateRoot::calls() const
{
    std::vector<std::vector<std::string>> aasCalls;
    std::string sLog = read(kCallLog);
    std::vector<std::string> asCall;
    std::string sField;
    // Each field has its own end mark, so an empty argument comes back as an empty string. A log
    // of "/bin/x\037a\037\037\036" gives one call with the fields "/bin/x", "a" and "".
    for (char c : sLog) {
        if (c == '\037') {
            asCall.push_back(sField);
            sField.clear();
        } else if (c == '\036') {
            aasCalls.push_back(asCall);
            asCall.clear();
        } else {
            sField += c;
        }
    }
    return aasCalls;
}

void PrivateRoot::clearCalls() const
{
    write(kCallLog, "", 0666);
}

std::string shellSyntaxErrors(PrivateRoot::Shell eShell, const std::string &sScriptPath, bool *pbOk)
{
    std::vector<std::string> asArgv = {findDash()};
    // busybox is called by its own path here, so the applet name has to follow as a word. The
    // check runs outside any root from "/", so sScriptPath should be an absolute host path, such
    // as one from PrivateRoot::abs().
    if (eShell != PrivateRoot::kDash)
        asArgv = {findBusybox(), "sh"};
    asArgv.insert(asArgv.end(), {"-n", sScriptPath});
    sandbox::Result tRun = sandbox::runCaptured(asArgv[0], asArgv, "/", 022);
    *pbOk = tRun.iStatus == 0;
    return tRun.sErr;
}

}  // namespace testsupport
