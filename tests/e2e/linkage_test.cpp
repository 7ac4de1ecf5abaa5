// How the programs and the XML value reader library are linked: the
// programs need the C library, libexpat and libquill.so.1 and nothing
// else, and find the project's libquill.so.1 in the build directory.
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/sandbox.h"

namespace {

// Each element keeps its newline, which callers that cut out the end of a line must allow for.
// Standard error is merged in, and a command that exits with a non-zero status fails the running
// test.
std::vector<std::string> commandLines(const std::string &sCommand)
{
    std::vector<std::string> as;
    FILE *pf = popen((sCommand + " 2>&1").c_str(), "r");
    if (pf == nullptr)
        return as;
    char szLine[4096];
    while (fgets(szLine, sizeof(szLine), pf) != nullptr)
        as.push_back(szLine);
    EXPECT_EQ(pclose(pf), 0) << sCommand;
    return as;
}

// The names in brackets on the lines of `readelf -d` that carry the tag.
std::vector<std::string> dynamicEntries(const std::string &sFile, const std::string &sTag)
{
    std::vector<std::string> as;
    for (const std::string &s : commandLines("readelf -d '" + sFile + "'")) {
        // From a line such as "(NEEDED) Shared library: [libc.so.6]" this takes "libc.so.6". The
        // tag is searched with its parentheses, so that it matches as a whole word.
        size_t uOpen = s.find('['), uClose = s.rfind(']');
        if (s.find("(" + sTag + ")") != std::string::npos && uOpen != std::string::npos &&
            uClose > uOpen)
            as.push_back(s.substr(uOpen + 1, uClose - uOpen - 1));
    }
    return as;
}

// Symbolic links and relative parts are resolved, so two spellings of one file compare equal. A
// path that cannot be resolved comes back as a marked text, which then shows in the failure
// message.
std::string realPath(const std::string &s)
{
    char sz[PATH_MAX];
    return realpath(s.c_str(), sz) != nullptr ? sz : "(unresolved " + s + ")";
}

// The library of the programs' build, which may be another build's (make test-musl).
const std::string kLibrary =
    std::string(sandbox::kDeviceBin).substr(0, std::string(sandbox::kDeviceBin).rfind('/')) + "/libquill.so.1";

// musl's C library is libc.so, without a version; the musl build links
// libexpat into the programs and the library.
#ifdef PLANFORGE_MUSL
const int kiSharedExpat = 0;
#else
const int kiSharedExpat = 1;
#endif

// A library's name up to ".so": libc.so.6 and musl's libc.so alike.
std::string unversioned(const std::string &s)
{
    size_t u = s.find(".so");
    return u == std::string::npos ? s : s.substr(0, u + 3);
}

// The loader the program names (PT_INTERP): glibc's ldd is its --list.
std::string interpreter(const std::string &sFile)
{
    for (const std::string &s : commandLines("readelf -l '" + sFile + "'")) {
        size_t uAt = s.find("interpreter: ");
        if (uAt != std::string::npos)
            return s.substr(uAt + 13, s.find(']', uAt) - uAt - 13);
    }
    return "(no interpreter)";
}

TEST(Linkage, ProgramsNeedOnlyLibcLibexpatAndLibquill)
{
#ifdef PLANFORGE_SANITIZED
    GTEST_SKIP() << "the sanitizer build links the sanitizer runtimes too";
#endif
    for (const char *pszBin : {sandbox::kDeviceBin, sandbox::kSandboxBin}) {
        std::vector<std::string> asNeeded = dynamicEntries(pszBin, "NEEDED");
        int iC = 0, iExpat = 0, iQuill = 0;
        for (const std::string &s : asNeeded) {
            if (unversioned(s) == "libc.so")
                iC++;
            else if (s.rfind("libexpat.so.", 0) == 0)
                iExpat++;
            else if (s == "libquill.so.1")
                iQuill++;
            else
                ADD_FAILURE() << pszBin << " needs " << s;
        }
        EXPECT_EQ(iC, 1) << pszBin;
        EXPECT_EQ(iExpat, kiSharedExpat) << pszBin;
        EXPECT_EQ(iQuill, 1) << pszBin;
    }
}

TEST(Linkage, ProgramsLoadTheLibraryOfTheBuild)
{
#ifdef PLANFORGE_CROSS
    GTEST_SKIP() << "the host cannot run the loader of programs of another architecture";
#endif
    for (const char *pszBin : {sandbox::kDeviceBin, sandbox::kSandboxBin}) {
        std::string sResolved;
        for (const std::string &s : commandLines(interpreter(pszBin) + " --list '" + pszBin + "'")) {
            size_t uArrow = s.find("libquill.so.1 => ");
            if (uArrow != std::string::npos) {
                size_t uStart = uArrow + 17;
                sResolved = s.substr(uStart, s.find(' ', uStart) - uStart);
            }
        }
        EXPECT_EQ(realPath(sResolved), realPath(kLibrary)) << pszBin;
    }
}

TEST(Linkage, LibraryHasItsSonameAndExportsOneFunction)
{
#ifdef PLANFORGE_SANITIZED
    GTEST_SKIP() << "the sanitizer build links the sanitizer runtimes too";
#endif
    EXPECT_EQ(dynamicEntries(kLibrary, "SONAME"), std::vector<std::string>{"libquill.so.1"});
    std::set<std::string> asNeeded;
    for (const std::string &s : dynamicEntries(kLibrary, "NEEDED"))
        asNeeded.insert(unversioned(s));
    std::set<std::string> asWanted = {"libc.so"};
    if (kiSharedExpat)
        asWanted.insert("libexpat.so");
    EXPECT_EQ(asNeeded, asWanted);

    std::set<std::string> asExported;
    for (const std::string &s : commandLines("nm -D --defined-only '" + kLibrary + "'")) {
        size_t uName = s.rfind(' ');
        if (uName != std::string::npos)
            asExported.insert(s.substr(uName + 1, s.size() - uName - 2));
    }
#ifdef PLANFORGE_MUSL
    // musl's start files (crti.o) give every shared library a global _init and _fini.
    asExported.erase("_init");
    asExported.erase("_fini");
#endif
    EXPECT_EQ(asExported, std::set<std::string>{"Quill_ReadContent"});
}

}  // namespace
