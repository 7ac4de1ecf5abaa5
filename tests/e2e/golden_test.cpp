// Golden cases: tests/golden/<case>/ holds
//   args           the command line, one argument per line
//   in/            the input tree laid out in a fresh directory
//   out/           every file the run creates or changes, byte for byte
//   stdout stderr  the expected streams (absent: empty)
//   status         the expected exit status (absent: 0)
// A run that leaves any other new, changed or missing file fails.
// `make golden` rewrites out/ and the streams from the program's output,
// writing a stream or status file only when it differs from its default;
// review the diff before committing it.
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/sandbox.h"

namespace {

using sandbox::Dir;

// What an absent stream or status file stands for.
const char kszNoOutput[] = "";
const char kszSuccessStatus[] = "0";

std::string goldenRoot()
{
    return std::string(sandbox::kSourceDir) + "/tests/golden";
}

bool isDir(const std::string &s)
{
    struct stat t;
    return stat(s.c_str(), &t) == 0 && S_ISDIR(t.st_mode);
}

bool isFile(const std::string &s)
{
    struct stat t;
    return stat(s.c_str(), &t) == 0 && S_ISREG(t.st_mode);
}

std::vector<std::string> caseNames()
{
    std::vector<std::string> as;
    if (DIR *ptDir = opendir(goldenRoot().c_str())) {
        while (struct dirent *ptEnt = readdir(ptDir)) {
            std::string s = ptEnt->d_name;
            if (s[0] != '.' && isDir(goldenRoot() + "/" + s))
                as.push_back(s);
        }
        closedir(ptDir);
    }
    std::sort(as.begin(), as.end());
    return as;
}

std::string readOr(const std::string &sPath, const std::string &sDefault)
{
    return isFile(sPath) ? sandbox::readFile(sPath) : sDefault;
}

// Writes sContent to sPath, or removes sPath when sContent is what its absence means.
void writeUnlessDefault(const std::string &sPath, const std::string &sContent, const std::string &sDefault)
{
    if (sContent == sDefault)
        unlink(sPath.c_str());
    else
        sandbox::writeFile(sPath, sContent);
}

std::vector<std::string> splitLines(const std::string &s)
{
    std::vector<std::string> as;
    size_t uStart = 0;
    while (uStart < s.size()) {
        size_t uEnd = s.find('\n', uStart);
        if (uEnd == std::string::npos)
            uEnd = s.size();
        as.push_back(s.substr(uStart, uEnd - uStart));
        uStart = uEnd + 1;
    }
    return as;
}

class Golden : public ::testing::TestWithParam<std::string> {};

TEST_P(Golden, MatchesExpectedTree)
{
    const std::string sCase = goldenRoot() + "/" + GetParam();
    Dir tDir;
    std::map<std::string, std::string> mIn;
    if (isDir(sCase + "/in")) {
        sandbox::copyTree(sCase + "/in", tDir.path());
        mIn = sandbox::listTree(sCase + "/in");
    }
    std::vector<std::string> asArgs = splitLines(readOr(sCase + "/args", ""));
    sandbox::Result tRun = tDir.run(asArgs);
    std::map<std::string, std::string> mAfter = tDir.files();

    if (getenv("PLANFORGE_GOLDEN_UPDATE") != NULL) {
        sandbox::removeTree(sCase + "/out");
        for (const auto &[sPath, sContent] : mAfter) {
            auto it = mIn.find(sPath);
            if (it != mIn.end() && it->second == sContent)
                continue;
            std::string sDest = sCase + "/out/" + sPath;
            std::string sParent = sDest.substr(0, sDest.rfind('/'));
            std::string sMk = "mkdir -p '" + sParent + "'";
            ASSERT_EQ(system(sMk.c_str()), 0);
            sandbox::writeFile(sDest, sContent);
        }
        writeUnlessDefault(sCase + "/stdout", tRun.sOut, kszNoOutput);
        writeUnlessDefault(sCase + "/stderr", tRun.sErr, kszNoOutput);
        writeUnlessDefault(sCase + "/status", std::to_string(tRun.iStatus) + "\n", std::string(kszSuccessStatus) + "\n");
        GTEST_SKIP() << "rewrote " << sCase;
    }

    EXPECT_EQ(tRun.iStatus, std::stoi(readOr(sCase + "/status", kszSuccessStatus)));
    EXPECT_EQ(tRun.sOut, sandbox::cLibraryText(readOr(sCase + "/stdout", kszNoOutput)));
    EXPECT_EQ(tRun.sErr, sandbox::cLibraryText(readOr(sCase + "/stderr", kszNoOutput)));

    std::map<std::string, std::string> mOut;
    if (isDir(sCase + "/out"))
        mOut = sandbox::listTree(sCase + "/out");
    for (const auto &[sPath, sContent] : mOut) {
        auto it = mAfter.find(sPath);
        if (it == mAfter.end())
            ADD_FAILURE() << "missing output " << sPath;
        else
            EXPECT_EQ(it->second, sContent) << "output " << sPath;
    }
    for (const auto &[sPath, sContent] : mAfter) {
        if (mOut.count(sPath))
            continue;
        auto it = mIn.find(sPath);
        if (it == mIn.end())
            ADD_FAILURE() << "unexpected file " << sPath;
        else
            EXPECT_EQ(sContent, it->second) << "input changed: " << sPath;
    }
    for (const auto &[sPath, sContent] : mIn)
        if (!mAfter.count(sPath))
            ADD_FAILURE() << "input removed: " << sPath;
}

std::string caseName(const ::testing::TestParamInfo<std::string> &tInfo)
{
    std::string s = tInfo.param;
    for (char &c : s)
        if (!isalnum((unsigned char)c))
            c = '_';
    return s;
}

INSTANTIATE_TEST_SUITE_P(Cases, Golden, ::testing::ValuesIn(caseNames()), caseName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Golden);

}  // namespace
