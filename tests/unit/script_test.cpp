/*
 * Opens scripts through openScript() and checks the first lines and the file mode, with and
 * without the line that sources the functions file. A path whose directory is missing must give -1
 * and one message.
 */
#include <gtest/gtest.h>

#include "support/tempcwd.h"
#include "support/written.h"
#include "writers/script.h"

namespace {

TEST(OpenScript, PreambleAndMode)
{
    testsupport::TempCwd tDir;
    testsupport::OutRun tRun;
    tDir.mkdirs("tmp");
    struct {
        const char *pszPath;
        int bSourcing;
        int iMode;
        const char *pszContent;
    } atCases[] = {
        {"/tmp/pre_media", 1, kScriptMode, "#!/bin/sh\n. /etc/vexa_functions\n"},
        {"/tmp/trigger_event3", 0, kScriptMode, "#!/bin/sh\n"},
        {"/tmp/pre_server", 0, kSecretScriptMode, "#!/bin/sh\n"},
    };
    for (auto &c : atCases) {
        TOutFile tOut;
        ASSERT_EQ(openScript(tRun, &tOut, c.pszPath, c.bSourcing, c.iMode), 0);
        ASSERT_EQ(outClose(&tOut), 0);
        // Skipping the leading slash makes the path relative to the temporary directory, where the
        // script given an absolute path is expected to land.
        EXPECT_EQ(tDir.read(c.pszPath + 1), c.pszContent);
        EXPECT_EQ(tDir.mode(c.pszPath + 1), (mode_t)c.iMode);
    }
    testing::internal::CaptureStderr();
    TOutFile tOut;
    EXPECT_EQ(openScript(tRun, &tOut, "/nowhere/pre_recording", 0, kScriptMode), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "can't open /nowhere/pre_recording\n");
}

}  // namespace
