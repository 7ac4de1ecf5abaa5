// privroot: a private root directory in which generated scripts run under
// a real shell (dash or busybox sh) against stub device programs. Absolute
// program paths in the scripts reach the stubs unchanged: the root is
// entered with chroot (through a user namespace when not root). Every stub
// records its path and arguments; calls() reads them back, one list per call.
#pragma once

#include <string>
#include <vector>

#include "support/sandbox.h"

namespace testsupport {

class PrivateRoot {
public:
    enum Shell { kDash, kBusybox };

    explicit PrivateRoot(Shell eShell);
    ~PrivateRoot();
    PrivateRoot(const PrivateRoot &) = delete;
    PrivateRoot &operator=(const PrivateRoot &) = delete;

    /// Whether the host has what a root with this shell needs.
    /// Why a private root with that shell cannot be made here; empty when it can.
    static std::string unavailable(Shell eShell);
    static bool available(Shell eShell);
    static const char *shellName(Shell eShell) { return eShell == kDash ? "dash" : "busybox sh"; }

    const std::string &path() const { return m_sRoot; }
    std::string abs(const std::string &sAbsInRoot) const { return m_sRoot + sAbsInRoot; }

    /// Writes a file at an absolute path inside the root, creating its folders.
    void write(const std::string &sAbsInRoot, const std::string &sContent, mode_t uMode = 0644) const;
    std::string read(const std::string &sAbsInRoot) const;
    bool exists(const std::string &sAbsInRoot) const;
    void mkdirs(const std::string &sAbsInRoot) const;
    /// Installs a stub program at an absolute path that records each call.
    void stub(const std::string &sAbsInRoot) const;
    /// Installs a stub shell library at sAbsInRoot that sets each NAME=VALUE.
    void stubLibrary(const std::string &sAbsInRoot, const std::vector<std::string> &asAssignments) const;

    /// Runs a command inside the root with the working directory "/".
    sandbox::Result run(const std::vector<std::string> &asArgv) const;
    /// Runs a script file of the root with the root's /bin/sh.
    sandbox::Result runScript(const std::string &sAbsInRoot) const { return run({"/bin/sh", sAbsInRoot}); }
    /// The recorded calls: each is the program path followed by its arguments.
    std::vector<std::vector<std::string>> calls() const;
    void clearCalls() const;

private:
    std::string m_sRoot;
};

/// Checks a script's syntax with `dash -n` or `busybox sh -n` on the host;
/// returns the shell's messages, empty when the syntax is sound.
std::string shellSyntaxErrors(PrivateRoot::Shell eShell, const std::string &sScriptPath, bool *pbOk);

}  // namespace testsupport
