// An event task file that cannot be written changes nothing in the scripts
// of the same run: the old task keeps firing its events, so their trigger
// scripts keep every dispatch line and /tmp/pre_media keeps the image
// buffers and the pre-recording of the media they deliver.
#include <sys/stat.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/sandbox.h"

namespace {

using Files = std::map<std::string, std::string>;

// The scripts of an -e run on the example tree after fnBreak, and its streams.
struct Outcome {
    sandbox::Result tResult;
    Files mScripts;
};

template <typename F>
Outcome runEventJob(F fnBreak, const std::vector<std::string> &asArgs)
{
    std::unique_ptr<sandbox::Dir> ptDir = sandbox::exampleTree();
    fnBreak(*ptDir);
    Outcome tRun;
    tRun.tResult = ptDir->run(asArgs);
    tRun.mScripts = sandbox::listTree(ptDir->abs("tmp"));
    return tRun;
}

size_t countOf(const Files &m, const std::string &sWhat)
{
    size_t uCount = 0;
    for (const auto &[sName, sContent] : m)
        for (size_t uAt = sContent.find(sWhat); uAt != std::string::npos; uAt = sContent.find(sWhat, uAt + 1))
            uCount++;
    return uCount;
}

struct Case {
    const char *pszName;
    void (*pfnBreak)(const sandbox::Dir &);
    std::vector<std::string> asArgs;
    const char *pszErr;
};

const Case katCases[] = {
    {"task folder missing", [](const sandbox::Dir &t) { ASSERT_EQ(rmdir(t.abs("etc/conf.d/event/task").c_str()), 0); },
     {"-e"}, "can't open /etc/conf.d/event/task/event_task.xml\n"},
    {"a folder at the task file's name",
     [](const sandbox::Dir &t) { t.mkdirs("etc/conf.d/event/task/event_task.xml"); }, {"-e"},
     "can't open /etc/conf.d/event/task/event_task.xml\n"},
    {"-o naming a FIFO without a reader",
     [](const sandbox::Dir &t) { ASSERT_EQ(mkfifo(t.abs("etc/conf.d/event/task/fifo.xml").c_str(), 0600), 0); },
     {"-e", "-o", "fifo.xml"}, "can't open /etc/conf.d/event/task/fifo.xml\n"},
};

TEST(TaskUnwritable, ScriptsAreThoseOfARunThatWroteItsTask)
{
    Outcome tGood = runEventJob([](const sandbox::Dir &) {}, {"-e"});
    ASSERT_EQ(tGood.tResult.iStatus, 0);
    ASSERT_EQ(tGood.tResult.sErr, "");
    // The example configuration delivers media from four events, and a snapshot and a clip.
    ASSERT_EQ(countOf(tGood.mScripts, "/usr/bin/vexa_dispatch "), 4u);
    ASSERT_EQ(countOf(tGood.mScripts, "$FRAMEPOOL_PROG -i "), 1u);
    ASSERT_EQ(countOf(tGood.mScripts, "pre-record-start "), 1u);
    for (const Case &c : katCases) {
        SCOPED_TRACE(c.pszName);
        Outcome tBroken = runEventJob(c.pfnBreak, c.asArgs);
        EXPECT_EQ(tBroken.tResult.iStatus, 0);
        EXPECT_EQ(tBroken.tResult.sOut, "");
        EXPECT_EQ(tBroken.tResult.sErr, c.pszErr);
        EXPECT_EQ(tBroken.mScripts, tGood.mScripts);
    }
}

}  // namespace
