// The private root itself: a stub records hostile arguments verbatim under both shells.
#include <gtest/gtest.h>

#include "support/privroot.h"

namespace {

using testsupport::PrivateRoot;

// The parameter is the shell, so each TEST_P body runs once for every shell listed at the
// instantiation.
class PrivateRootTest : public ::testing::TestWithParam<PrivateRoot::Shell> {};

TEST_P(PrivateRootTest, StubsRecordEachArgumentVerbatim)
{
    // GTEST_SKIP returns from the body, so no root is built for a shell that is unavailable.
    if (!PrivateRoot::available(GetParam()))
        GTEST_SKIP() << PrivateRoot::unavailable(GetParam());
    PrivateRoot tRoot(GetParam());
    tRoot.stub("/usr/bin/vexa_goto");
    // Inside single quotes the shell expands nothing. The piece 'x'\''y' closes the quote, adds an
    // escaped one and reopens, giving x'y; '' must arrive as an empty argument.
    tRoot.write("/tmp/script",
                "#!/bin/sh\n/usr/bin/vexa_goto 'a b' '$(touch /pwned)' 'x'\\''y' '' 'l1\nl2'\n"
                "echo done > /tmp/out\n",
                0744);
    sandbox::Result tRun = tRoot.runScript("/tmp/script");
    EXPECT_EQ(tRun.iStatus, 0) << tRun.sErr;
    std::vector<std::vector<std::string>> aasWant = {
        {"/usr/bin/vexa_goto", "a b", "$(touch /pwned)", "x'y", "", "l1\nl2"}};
    EXPECT_EQ(tRoot.calls(), aasWant);
    // This path would exist if $(touch /pwned) had been run instead of passed on.
    EXPECT_FALSE(tRoot.exists("/pwned"));
    EXPECT_EQ(tRoot.read("/tmp/out"), "done\n");
    bool bOk = false;
    EXPECT_EQ(testsupport::shellSyntaxErrors(GetParam(), tRoot.abs("/tmp/script"), &bOk), "");
    EXPECT_TRUE(bOk);
    tRoot.write("/tmp/bad", "if then fi (\n");
    // bOk is still true from the good script, so false must come from this call.
    testsupport::shellSyntaxErrors(GetParam(), tRoot.abs("/tmp/bad"), &bOk);
    EXPECT_FALSE(bOk);
}

INSTANTIATE_TEST_SUITE_P(Shells, PrivateRootTest,
                         ::testing::Values(PrivateRoot::kDash, PrivateRoot::kBusybox),
                         [](const auto &tInfo) {
                             return std::string(tInfo.param == PrivateRoot::kDash ? "dash" : "busybox");
                         });

}  // namespace
