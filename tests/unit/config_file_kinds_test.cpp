// Configuration files that are not regular files: the schema reader and
// the XML value reader library both take them for files that cannot be
// opened, without waiting on them; a read error is not the end of a file.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include <quill.h>

#include "base/textval.h"
#include "support/sandbox.h"
#include "xmltree/xmltree.h"

namespace {

const char kDoc[] = "<root><a>text</a></root>";

void logStart(TXmlTT *ptxmlTT, const char *pszName, const char **)
{
    *(std::string *)ptxmlTT->pvUserData += "<" + std::string(pszName) + ">";
}

constexpr char kszNames[] = "root\0";
constexpr TXmlStartFn kapfnStart[] = {logStart};
constexpr TXmlElem katRoot[] = {
    {.iName = xmltreeName(kszNames, "root"), .iParent = kXmlDocument, .iStart = xmltreeHandler(kapfnStart, logStart)},
};
const TXmlSchema ktRootSchema = {katRoot, kszNames, xmltreeStartOf<kapfnStart>, nullptr};

// Puts something at sPath; returns a descriptor the case keeps open, or -1.
using TMake = std::function<int(const sandbox::Dir &, const std::string &)>;

int makeRegular(const sandbox::Dir &tDir, const std::string &sPath)
{
    tDir.write("c.xml", kDoc);
    (void)sPath;
    return -1;
}

int makeLink(const std::string &sTarget, const std::string &sPath)
{
    EXPECT_EQ(symlink(sTarget.c_str(), sPath.c_str()), 0);
    return -1;
}

struct TKind {
    const char *pszWhat;
    TMake fnMake;
    const char *pszOut;  // what the schema reader prints on standard output
    bool bRead;          // the document is read
};

const TKind katKinds[] = {
    {"regular file", makeRegular, "", true},
    {"link to a regular file",
     [](const sandbox::Dir &tDir, const std::string &sPath) {
         tDir.write("real.xml", kDoc);
         return makeLink(tDir.abs("real.xml"), sPath);
     },
     "", true},
    {"missing", [](const sandbox::Dir &, const std::string &) { return -1; }, "open conf file fail\n", false},
    {"FIFO without a writer",
     [](const sandbox::Dir &, const std::string &sPath) {
         EXPECT_EQ(mkfifo(sPath.c_str(), 0644), 0);
         return -1;
     },
     "open conf file fail\n", false},
    // A writer that keeps the FIFO open and never writes: a read would wait for ever.
    {"FIFO with a silent writer",
     [](const sandbox::Dir &, const std::string &sPath) {
         EXPECT_EQ(mkfifo(sPath.c_str(), 0644), 0);
         return open(sPath.c_str(), O_RDWR | O_CLOEXEC);
     },
     "open conf file fail\n", false},
    {"directory",
     [](const sandbox::Dir &tDir, const std::string &) {
         tDir.mkdirs("c.xml");
         return -1;
     },
     "open conf file fail\n", false},
    {"socket",
     [](const sandbox::Dir &, const std::string &sPath) {
         int iFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
         EXPECT_EQ(sandbox::bindLocal(iFd, sPath), 0);
         EXPECT_EQ(listen(iFd, 1), 0);
         return iFd;
     },
     "open conf file fail\n", false},
    {"character device", [](const sandbox::Dir &, const std::string &sPath) { return makeLink("/dev/null", sPath); },
     "open conf file fail\n", false},
    // A regular file whose first read fails (nothing is mapped at offset 0).
    {"read error", [](const sandbox::Dir &, const std::string &sPath) { return makeLink("/proc/self/mem", sPath); },
     "read conf file fail\n", false},
};

TEST(ConfigFileKinds, OnlyRegularFilesAreRead)
{
    // A reader that waits on a FIFO would hang the suite: this ends it.
    alarm(20);
    XML_Parser ptParser = xmltreeCreateParser();
    ASSERT_NE(ptParser, nullptr);
    for (const TKind &c : katKinds) {
        SCOPED_TRACE(c.pszWhat);
        sandbox::Dir tDir;
        std::string sPath = tDir.abs("c.xml");
        int iKeep = c.fnMake(tDir, sPath);

        std::string sLog;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int iResult = xmltreeParseFile(ptParser, sPath.c_str(), &ktRootSchema, &sLog);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.pszOut);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(iResult, c.bRead ? 0 : -1);
        EXPECT_EQ(sLog, c.bRead ? "<root>" : "");

        const char *pszText = Quill_ReadContent(sPath.c_str(), "/root/a");
        EXPECT_EQ(std::string(pszText != nullptr ? pszText : "(null)"), c.bRead ? "text" : "(null)");
        if (iKeep >= 0)
            close(iKeep);
    }
    XML_ParserFree(ptParser);
    alarm(0);
}

}  // namespace
