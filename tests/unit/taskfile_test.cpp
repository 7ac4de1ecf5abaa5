/*
 * Opens task files in a temporary directory under several umasks and compares their bytes and
 * permission bits with the expected ones, then checks how a file that cannot be opened is reported
 * and counted.
 */
#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "support/tempcwd.h"
#include "support/written.h"
#include "writers/taskfile.h"

namespace {

// A task file begins with its envelope and, when new, takes its bits from
// the umask as any new file does.
TEST(OpenTask, EnvelopeAndBitsOfANewFile)
{
    testsupport::TempCwd tDir;
    testsupport::OutRun tRun;
    tDir.mkdirs("etc/conf.d/event/task");
    struct {
        int iMaxProcess;
        mode_t uUmask;
        mode_t uMode;
    } atCases[] = {
        {3, 022, 0644},
        {1, 027, 0640},
        {2, 0, 0666},
    };
    for (auto &c : atCases) {
        SCOPED_TRACE(c.iMaxProcess);
        // An existing file would keep its old bits, so each case starts without one.
        unlink(tDir.abs("etc/conf.d/event/task/t.xml").c_str());
        // The expected bits are 0666 without those of the umask: 027 leaves 0640. The umask
        // belongs to the whole process, so the old one is put back after the close.
        mode_t uOld = umask(c.uUmask);
        TOutFile tOut;
        ASSERT_EQ(openTask(tRun, &tOut, "/etc/conf.d/event/task/t.xml", c.iMaxProcess), 0);
        writeTaskEnd(&tOut);
        ASSERT_EQ(outClose(&tOut), 0);
        umask(uOld);
        EXPECT_EQ(tDir.read("etc/conf.d/event/task/t.xml"),
                  "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><eventmgr version=\"0102\"><maxprocess>" +
                      std::to_string(c.iMaxProcess) + "</maxprocess>\n</eventmgr>\n");
        EXPECT_EQ(tDir.mode("etc/conf.d/event/task/t.xml"), c.uMode);
    }
    testing::internal::CaptureStderr();
    TOutFile tOut;
    EXPECT_EQ(openTask(tRun, &tOut, "/nowhere/event_task.xml", 3), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "can't open /nowhere/event_task.xml\n");
    // The run is shared with the cases above, so the count of 1 also shows that they added no
    // failure.
    EXPECT_EQ(outFailures(tRun), 1);
}

}  // namespace
