// hostile: what the hostile-input tests share. A deterministic random
// source that a printed seed replays, configuration values made to trick a
// shell, an XML document or a path, their encoding into configuration
// files, the rules a generated value is judged by, and the figures a test
// run reports.
#pragma once

#include <stdint.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace hostile {

/// splitmix64: the same numbers from the same seed on every platform.
class Rng {
public:
    explicit Rng(uint64_t uSeed) : m_uState(uSeed) {}
    uint64_t next();
    /// 0 .. n-1 (n > 0).
    int below(int n) { return (int)(next() % (uint64_t)n); }
    /// True with the given chance in percent.
    bool chance(int iPercent) { return below(100) < iPercent; }
    template <typename T>
    const T &pick(const std::vector<T> &a) { return a[(size_t)below((int)a.size())]; }
    std::string pick(std::initializer_list<std::string> as) { return pick(std::vector<std::string>(as)); }

private:
    uint64_t m_uState;
};

/// The seed of a configuration: the base seed and its number mixed.
uint64_t mixSeed(uint64_t uBase, uint64_t uIndex);

/// A value that tries to break out of where it lands: quotes, command
/// substitutions, separators, redirections, "..", line breaks, carriage
/// returns, tabs, leading dashes, non-ASCII bytes, very long or empty texts.
std::string hostileText(Rng &r);
/// A value made to trick a shell only: substitutions, separators, quotes,
/// globs and blanks, but no slash, backslash, double quote or control character.
std::string shellHostileText(Rng &r);
/// A value that passes the bare-word rule: letters, digits, '_', '-', '.'.
std::string bareWord(Rng &r);
/// A bare word with the given chance in percent, otherwise a hostile text.
std::string valueFor(Rng &r, int iBarePercent);

/// The value as element content, each character written literally, as a
/// character reference or inside a CDATA section, as the random source says;
/// a parser gives back exactly the value.
std::string xmlText(Rng &r, const std::string &sValue);
/// "<name>value</name>" with the value encoded by xmlText.
std::string element(Rng &r, const std::string &sName, const std::string &sValue);
/// White space, a comment or nothing, to stand between two elements.
std::string between(Rng &r);
/// An XML declaration, or none (both mean UTF-8).
std::string declaration(Rng &r);
/// An element none of the readers knows, with hostile content.
std::string unknownElement(Rng &r);
/// Puts the parts in random order.
void shuffle(Rng &r, std::vector<std::string> &as);

/// The first uCap bytes of s, as a fixed text field keeps them: backed up
/// to the start of a UTF-8 sequence the cut would split.
std::string cut(const std::string &s, size_t uCap);
/// The bare-word rule: not empty, only ASCII letters, digits, '_', '-' and
/// '.', and no leading '-' (which a program would take for an option).
bool isBareWord(const std::string &s);
/// Whether one of the components of s between slashes is "..".
bool hasDotDotComponent(const std::string &s);
/// s escaped for a single-quoted shell word.
std::string shellQuoted(const std::string &s);

/// How a program run ended, with its peak memory and duration.
struct Measured {
    int iStatus;       // exit status, or 128 + signal number
    bool bTimedOut;    // killed after the time limit
    long lMaxRssKb;    // peak resident memory of the process
    double dSeconds;
    std::string sOut;
    std::string sErr;
};

/// Runs the sandbox program in sDir with the arguments, killing it after
/// dTimeout seconds.
Measured runMeasured(const std::string &sDir, const std::vector<std::string> &asArgs, double dTimeout);
/// The same run under /usr/bin/time, whose figure is lMaxRssKb: the peak of
/// the program alone (a process started by posix_spawn may inherit the
/// starting process's peak, which wait4's figure then shows).
Measured runUnderTime(const std::string &sDir, const std::vector<std::string> &asArgs, double dTimeout);
/// Starts the sandbox program in sDir, output discarded; returns its pid
/// (sandbox::waitProcess waits for it).
int startProgram(const std::string &sDir, const std::vector<std::string> &asArgs);

/// A number from the environment, or the default.
uint64_t numberFromEnv(const char *pszName, uint64_t uDefault);
/// Prints a figure of the test run, and appends it to the file that
/// PLANFORGE_FIGURES names, when it is set, for the build to show.
void reportFigure(const std::string &sLine);

}  // namespace hostile
