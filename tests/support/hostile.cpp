/*
 * Makes random but repeatable test input and runs the sandbox program on it under a time limit.
 * Text starts as a plain word or a string of awkward pieces, is encoded as XML in varying ways
 * that read back as the same value, and is wrapped into elements. The generators draw from the Rng
 * handed to them, so adding or dropping a draw changes what follows from the same seed. The
 * predicates and the cut and quote helpers draw nothing. The measuring functions share one routine
 * that starts the program, polls it, kills it when it is late and collects status, output, time
 * and peak memory.
 */
#include "support/hostile.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

#include "support/sandbox.h"

namespace hostile {

uint64_t Rng::next()
{
    // The state moves by a fixed odd step, so it passes through all 2^64 values before repeating
    // and a zero seed works too; the lines below only scramble a copy of it.
    uint64_t z = (m_uState += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// Gives each numbered case its own seed, so one case can be repeated without running those before
// it. The odd factor maps different indexes to different products modulo 2^64, so under one base
// no two indexes share a seed.
uint64_t mixSeed(uint64_t uBase, uint64_t uIndex)
{
    Rng r(uBase ^ (uIndex * 0xd1b54a32d192ed03ull));
    return r.next();
}

namespace {

// "boom" is a stub of the private root: any call of it is an injection.
const std::vector<std::string> kasPieces = {
    "'", "\"", "$(boom)", "`boom`", ";boom", "|boom", "&boom", "&&boom", "||boom", "\nboom\n", "<", ">",
    ">x", "<x>", "</eventmgr>", "]]>", "&amp;", "..", "../", "/..", "../..", "/", "//", "\n", "\r", "\t",
    "\r\n", " ", "  ", "-", "--", "-e", "-n", "\\", "\\n", "\\c", "\\'", "%s", "%n", "%d", "${IFS}",
    "$PATH", "$0", "$", "*", "?", "[a]", "~", "#", "!", ",", "=", "{a,b}", "\xc3\xa9", "\xe6\x97\xa5",
    "\xf0\x9f\x98\x80", "\xc2\xa0", "a", "b1", "x.y", "_", "cam", "0", "1",
};

// Each word starts with a letter and has only letters and digits, which bareWord needs for its
// results to pass isBareWord.
const std::vector<std::string> kasWords = {"a", "cam", "Front", "x", "m1", "night", "day", "nas", "public", "u"};

}  // namespace

std::string hostileText(Rng &r)
{
    // One draw picks the kind: 0 to 7 empty, 8 to 13 very long, 14 to 23 begun with a dash like an
    // option, the rest plain pieces.
    int iKind = r.below(100);
    if (iKind < 8)
        return "";
    std::string s;
    if (iKind < 14) {
        // Very long: longer than every text field.
        size_t uLen = 300 + (size_t)r.below(3000);
        while (s.size() < uLen)
            s += r.pick(kasPieces);
        return s;
    }
    // No return here: the dash prefix is followed by one to seven pieces like other text.
    if (iKind < 24)
        s = r.pick({std::string("-"), std::string("--"), std::string("-e "), std::string("-rf ")});
    int iPieces = 1 + r.below(7);
    for (int i = 0; i < iPieces; i++)
        s += r.pick(kasPieces);
    return s;
}

// Unlike hostileText, this is never empty and holds no line feed, double quote, backslash or angle
// bracket.
std::string shellHostileText(Rng &r)
{
    static const std::vector<std::string> kasShell = {
        "$(boom)", "`boom`", ";boom", "|boom", "&boom", "'", "$0", "${IFS}", "*", "?", " ", "-e", "%s", "~", "#",
    };
    std::string s;
    int iPieces = 1 + r.below(4);
    for (int i = 0; i < iPieces; i++)
        s += r.pick(kasShell);
    return s;
}

// One to three words with a joiner between them, such as "cam2Front".
std::string bareWord(Rng &r)
{
    std::string s = r.pick(kasWords);
    int iMore = r.below(3);
    for (int i = 0; i < iMore; i++)
        s += r.pick({std::string("_"), std::string("-"), std::string("."), std::string("2")}) + r.pick(kasWords);
    return s;
}

std::string valueFor(Rng &r, int iBarePercent)
{
    return r.chance(iBarePercent) ? bareWord(r) : hostileText(r);
}

// Picks among equivalent spellings at random, so a reader should get sValue back whichever is
// used. For each byte a section may close, then one may open, and only then is the byte written;
// that order lets a byte that cannot stand in a section be written outside it.
std::string xmlText(Rng &r, const std::string &sValue)
{
    std::string sOut;
    bool bInCdata = false;
    for (char ch : sValue) {
        unsigned char c = (unsigned char)ch;
        // "]]>" may stand in no text; a literal carriage return would reach
        // the reader as a line feed.
        bool bEndsSection = c == '>' && sOut.size() >= 2 && sOut.compare(sOut.size() - 2, 2, "]]") == 0;
        // Sections begin and end between characters, not inside one.
        bool bBoundary = (c & 0xc0) != 0x80;
        // A carriage return has to leave the section because character references are not
        // recognised there. With "a]]>" inside a section, the output is "a]]", then the closing
        // "]]>", then "&gt;", which reads back as "a]]>".
        if (bInCdata && (c == '\r' || bEndsSection || (bBoundary && r.chance(10)))) {
            sOut += "]]>";
            bInCdata = false;
        }
        if (!bInCdata && bBoundary && c != '\r' && c != ']' && c != '>' && r.chance(3)) {
            sOut += "<![CDATA[";
            bInCdata = true;
        }
        if (bInCdata)
            sOut += (char)c;
        else if (c == '&' && r.chance(50))
            sOut += "&amp;";
        else if (c == '<' && r.chance(50))
            sOut += "&lt;";
        else if (c == '&' || c == '<' || c == '\r' || (c < 0x80 && r.chance(4)))
            sOut += "&#" + std::to_string(c) + ";";
        else if (c == '>' && (bEndsSection || r.chance(30)))
            sOut += "&gt;";
        else
            sOut += (char)c;
    }
    if (bInCdata)
        sOut += "]]>";
    return sOut;
}

std::string element(Rng &r, const std::string &sName, const std::string &sValue)
{
    return "<" + sName + ">" + xmlText(r, sValue) + "</" + sName + ">";
}

std::string between(Rng &r)
{
    switch (r.below(6)) {
    case 0: return "\n";
    case 1: return "\n  ";
    // "- x" puts a lone hyphen into the comment; two in a row would not be allowed there.
    case 2: return "<!-- " + std::string(r.chance(50) ? "note" : "- x") + " -->";
    case 3: return "\t";
    default: return "";
    }
}

std::string declaration(Rng &r)
{
    switch (r.below(3)) {
    case 0: return "<?xml version=\"1.0\"?>\n";
    case 1: return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    default: return "";
    }
}

std::string unknownElement(Rng &r)
{
    std::string sName = r.pick({std::string("x"), std::string("note"), std::string("password"), std::string("extra")});
    return "<" + sName + ">" + xmlText(r, hostileText(r)) + "<deeper>" + xmlText(r, hostileText(r)) +
           "</deeper></" + sName + ">";
}

void shuffle(Rng &r, std::vector<std::string> &as)
{
    // Fisher-Yates from the end: three entries take draws below 3 and below 2. Empty and
    // single-entry lists draw nothing.
    for (size_t i = as.size(); i > 1; i--)
        std::swap(as[i - 1], as[(size_t)r.below((int)i)]);
}

std::string cut(const std::string &s, size_t uCap)
{
    if (s.size() <= uCap)
        return s;
    // A cut backs up to the start of the UTF-8 sequence it would split.
    size_t u = uCap;
    // Three steps are enough, as a UTF-8 sequence has at most four bytes. "a\xc3\xa9" cut at 2
    // would split the last character, so u drops to 1 and "a" is left.
    for (int i = 0; i < 3 && u > 0 && ((unsigned char)s[u] & 0xc0) == 0x80; i++)
        u--;
    return s.substr(0, u);
}

bool isBareWord(const std::string &s)
{
    // A leading dash is refused because a command would take the word for an option.
    if (s.empty() || s[0] == '-')
        return false;
    for (char c : s) {
        bool bOk = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                   c == '-' || c == '.';
        if (!bOk)
            return false;
    }
    return true;
}

// Compares whole components: "a/../b" matches, "..a/b" does not. After a trailing slash uStart
// equals the size, which substr accepts, giving an empty last part.
bool hasDotDotComponent(const std::string &s)
{
    size_t uStart = 0;
    for (;;) {
        size_t uEnd = s.find('/', uStart);
        std::string sPart = s.substr(uStart, uEnd == std::string::npos ? std::string::npos : uEnd - uStart);
        if (sPart == "..")
            return true;
        if (uEnd == std::string::npos)
            return false;
        uStart = uEnd + 1;
    }
}

// The result goes between single quotes that the caller supplies. Each quote closes the string,
// adds an escaped quote and reopens it: it's becomes it'\''s.
std::string shellQuoted(const std::string &s)
{
    std::string sOut;
    for (char c : s)
        sOut += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return sOut;
}

namespace {

double now()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

// The sandbox program's command with the arguments, behind asBefore (a
// program that starts it) when that is not empty; *psPath is what to start.
std::vector<std::string> programLine(const std::vector<std::string> &asArgs, const std::vector<std::string> &asBefore,
                                     std::string *psPath)
{
    std::vector<std::string> asCommand = sandbox::programCommand(sandbox::kSandboxBin, "planforge");
    *psPath = asCommand[0];
    // Only the argv[0] shown to the program changes; *psPath keeps the real path. Behind a
    // launcher the path must stay, as the launcher starts the program by it.
    if (asCommand.size() == 1 && asBefore.empty())
        asCommand[0] = "planforge";
    asCommand.insert(asCommand.end(), asArgs.begin(), asArgs.end());
    if (!asBefore.empty()) {
        *psPath = asBefore[0];
        asCommand.insert(asCommand.begin(), asBefore.begin(), asBefore.end());
    }
    return asCommand;
}

int statusOf(int iWait)
{
    // Death by signal follows the shell's convention: SIGKILL, 9, gives 137.
    return WIFEXITED(iWait) ? WEXITSTATUS(iWait) : 128 + WTERMSIG(iWait);
}

}  // namespace

namespace {

Measured measure(const std::string &sDir, const std::vector<std::string> &asArgs, double dTimeout,
                 const std::vector<std::string> &asBefore)
{
    Measured t{};
    std::string sPath;
    std::vector<std::string> asCommand = programLine(asArgs, asBefore, &sPath);
    double dStart = now();
    // Waits for the program, killing it at the time limit, and takes its peak memory.
    auto fnWait = [&](pid_t iPid) {
        int iWait = 0;
        struct rusage tUsage {};
        for (;;) {
            // WNOHANG keeps the loop free to check the limit; the 2 ms sleep bounds how finely
            // dSeconds can resolve.
            pid_t iDone = wait4(iPid, &iWait, WNOHANG, &tUsage);
            if (iDone == iPid)
                break;
            if (iDone < 0 && errno != EINTR)
                throw std::runtime_error("wait4");
            // Kills once, then keeps looping so that the process is still reaped and its usage
            // collected.
            if (!t.bTimedOut && now() - dStart > dTimeout) {
                // The program first, where another program started it.
                std::ifstream tChildren("/proc/" + std::to_string(iPid) + "/task/" + std::to_string(iPid) +
                                        "/children");
                for (int iChild; tChildren >> iChild;)
                    kill(iChild, SIGKILL);
                kill(iPid, SIGKILL);
                t.bTimedOut = true;
            }
            usleep(2000);
        }
        t.dSeconds = now() - dStart;
        t.lMaxRssKb = tUsage.ru_maxrss;
        return statusOf(iWait);
    };
    sandbox::Result tRun = sandbox::runCaptured(sPath, asCommand, sDir, 022, {}, fnWait);
    t.iStatus = tRun.iStatus;
    t.sOut = tRun.sOut;
    t.sErr = tRun.sErr;
    return t;
}

}  // namespace

Measured runMeasured(const std::string &sDir, const std::vector<std::string> &asArgs, double dTimeout)
{
    return measure(sDir, asArgs, dTimeout, {});
}

Measured runUnderTime(const std::string &sDir, const std::vector<std::string> &asArgs, double dTimeout)
{
    // A writable array, as mkstemp replaces the X's in place.
    char szFigure[] = "/tmp/planforge-rss.XXXXXX";
    int iFigure = mkstemp(szFigure);
    if (iFigure < 0)
        throw std::runtime_error("mkstemp");
    close(iFigure);
    // time exits with the program's status, or 128 + its signal.
    Measured t = measure(sDir, asArgs, dTimeout, {"/usr/bin/time", "-f", "%M", "-o", szFigure});
    t.lMaxRssKb = strtol(sandbox::readFile(szFigure).c_str(), nullptr, 10);
    unlink(szFigure);
    return t;
}

// Returns without waiting, so the caller has to reap the process; its output is discarded.
int startProgram(const std::string &sDir, const std::vector<std::string> &asArgs)
{
    std::string sPath;
    std::vector<std::string> asCommand = programLine(asArgs, {}, &sPath);
    int iNull = open("/dev/null", O_WRONLY);
    int iPid = sandbox::spawnProcess(sPath, asCommand, sDir, 022, iNull, iNull);
    close(iNull);
    return iPid;
}

uint64_t numberFromEnv(const char *pszName, uint64_t uDefault)
{
    const char *psz = getenv(pszName);
    if (psz == nullptr || *psz == '\0')
        return uDefault;
    // Base 0 takes 0x10 as 16 and 010 as 8. Text that is no number gives 0, not uDefault.
    return strtoull(psz, nullptr, 0);
}

void reportFigure(const std::string &sLine)
{
    printf("%s\n", sLine.c_str());
    fflush(stdout);
    const char *pszFile = getenv("PLANFORGE_FIGURES");
    if (pszFile == nullptr || *pszFile == '\0')
        return;
    int iFd = open(pszFile, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (iFd < 0)
        return;
    // The line feed is joined on first so that a single appending write carries the whole line.
    std::string s = sLine + "\n";
    if (write(iFd, s.data(), s.size()) != (ssize_t)s.size())
        perror(pszFile);
    close(iFd);
}

}  // namespace hostile
