/*
 * Checks that openScript makes a script with the expected first lines and mode, and that it
 * returns null with a message when the file cannot be opened.
 */
#include <gtest/gtest.h>

#include "support/tempcwd.h"
#include "writers/script.h"

namespace {

TEST(OpenScript, PreambleAndMode)
{
    testsupport::TempCwd tDir;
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
        ASSERT_NE(openScript(&tOut, c.pszPath, c.bSourcing, c.iMode), nullptr);
        // Text and mode are compared only once the close has succeeded.
        ASSERT_EQ(outClose(&tOut), 0);
        // The + 1 drops the leading slash, as the helper takes paths relative to its directory.
        EXPECT_EQ(tDir.read(c.pszPath + 1), c.pszContent);
        EXPECT_EQ(tDir.mode(c.pszPath + 1), (mode_t)c.iMode);
    }
    testing::internal::CaptureStderr();
    TOutFile tOut;
    EXPECT_EQ(openScript(&tOut, "/nowhere/pre_recording", 0, kScriptMode), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "can't open /nowhere/pre_recording\n");
}

}  // namespace
