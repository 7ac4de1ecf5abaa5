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
        size_t uOpen = s.find('['), uClose = s.rfind(']');
        if (s.find("(" + sTag + ")") != std::string::npos && uOpen != std::string::npos &&
            uClose > uOpen)
            as.push_back(s.substr(uOpen + 1, uClose - uOpen - 1));
    }
    return as;
}

std::string realPath(const std::string &s)
{
    char sz[PATH_MAX];
    return realpath(s.c_str(), sz) != nullptr ? sz : "(unresolved " + s + ")";
}

const std::string kLibrary = std::string(sandbox::kBuildDir) + "/libquill.so.1";

// The programs of a musl build (make test-musl) are linked otherwise.
#ifdef PLANFORGE_MUSL
#define SKIP_FOR_MUSL(why) GTEST_SKIP() << "the musl programs " << why
#else
#define SKIP_FOR_MUSL(why)
#endif

TEST(Linkage, ProgramsNeedOnlyLibcLibexpatAndLibquill)
{
    SKIP_FOR_MUSL("carry libexpat and need musl's libc.so, not glibc's libc.so.6 and libexpat.so.1");
#ifdef PLANFORGE_SANITIZED
    GTEST_SKIP() << "the sanitizer build links the sanitizer runtimes too";
#endif
    for (const char *pszBin : {sandbox::kDeviceBin, sandbox::kSandboxBin}) {
        std::vector<std::string> asNeeded = dynamicEntries(pszBin, "NEEDED");
        int iC = 0, iExpat = 0, iQuill = 0;
        for (const std::string &s : asNeeded) {
            if (s.rfind("libc.so.", 0) == 0)
                iC++;
            else if (s.rfind("libexpat.so.", 0) == 0)
                iExpat++;
            else if (s == "libquill.so.1")
                iQuill++;
            else
                ADD_FAILURE() << pszBin << " needs " << s;
        }
        EXPECT_EQ(iC, 1) << pszBin;
        EXPECT_EQ(iExpat, 1) << pszBin;
        EXPECT_EQ(iQuill, 1) << pszBin;
    }
}

TEST(Linkage, ProgramsLoadTheLibraryOfTheBuild)
{
    SKIP_FOR_MUSL("load through musl's loader, which the host's ldd does not run");
#ifdef PLANFORGE_CROSS
    GTEST_SKIP() << "the host's ldd cannot load programs of another architecture";
#endif
    for (const char *pszBin : {sandbox::kDeviceBin, sandbox::kSandboxBin}) {
        std::string sResolved;
        for (const std::string &s : commandLines(std::string("ldd '") + pszBin + "'")) {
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
    SKIP_FOR_MUSL("come with their own build's libquill.so.1, which carries libexpat");
#ifdef PLANFORGE_SANITIZED
    GTEST_SKIP() << "the sanitizer build links the sanitizer runtimes too";
#endif
    EXPECT_EQ(dynamicEntries(kLibrary, "SONAME"), std::vector<std::string>{"libquill.so.1"});
    std::set<std::string> asNeeded;
    for (const std::string &s : dynamicEntries(kLibrary, "NEEDED"))
        asNeeded.insert(s.substr(0, s.find(".so.") + 4));
    EXPECT_EQ(asNeeded, (std::set<std::string>{"libc.so.", "libexpat.so."}));

    std::set<std::string> asExported;
    for (const std::string &s : commandLines("nm -D --defined-only '" + kLibrary + "'")) {
        size_t uName = s.rfind(' ');
        if (uName != std::string::npos)
            asExported.insert(s.substr(uName + 1, s.size() - uName - 2));
    }
    EXPECT_EQ(asExported, std::set<std::string>{"Quill_ReadContent"});
}

}  // namespace
