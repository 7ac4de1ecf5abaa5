// --version and --help: taken where getopt takes an option, anywhere among
// the options and as an unambiguous abbreviation, never as the argument of
// -p or -o; -h and unknown long options are bad options.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/sandbox.h"

namespace {

const std::string kBanner =
    "Planforge Module Version: 1.0.2.1\n"
    "Usage: planforge [-r] [-e] [-s] [-d] [-p profile.xml] [-o output_task.xml]\n"
    "OPTIONS:\n"
    "-r:\tgenerate recording task\n"
    "-e:\tgenerate event task\n"
    "-s:\tgenerate server task\n"
    "-d:\tgenerate daynight task\n"
    "-p:\tgenerate profile task\n";

const std::string kHelp = kBanner +
                          "-o:\toutput task file (relative: below /etc/conf.d/event/task/)\n"
                          "-n:\tcheck only: write nothing, tell what would be written\n"
                          "-v:\ttell what the run leaves out or cannot do\n"
                          "-V, --version:\tprint the version\n"
                          "--help:\tprint this help\n";

// -V prints one line; --version adds the source revision that the build
// recorded, when it knew one.
const std::string kVersion = "planforge 1.0.2.1\n";
const std::string kLongVersion =
    kVersion + (sizeof(PLANFORGE_REVISION) > 1 ? std::string("built from ") + PLANFORGE_REVISION + "\n" : "");

// Each run ends at its options and writes nothing.
TEST(LongOptions, VersionHelpAndBadOptionsEndTheRun)
{
    struct {
        std::vector<std::string> asArgs;
        int iStatus;
        const std::string *psOut;
        std::string sErr;
    } atCases[] = {
        {{"-V"}, 0, &kVersion, ""},
        {{"--version"}, 0, &kLongVersion, ""},
        {{"-e", "--version"}, 0, &kLongVersion, ""},
        {{"-eV"}, 0, &kVersion, ""},
        {{"-s", "-V", "-d"}, 0, &kVersion, ""},
        {{"--vers"}, 0, &kLongVersion, ""},
        // Operands are passed over: options after them count.
        {{"operand", "--version"}, 0, &kLongVersion, ""},
        {{"-o", "/x.xml", "--version"}, 0, &kLongVersion, ""},
        {{"--help"}, 0, &kHelp, ""},
        {{"-e", "-d", "--help"}, 0, &kHelp, ""},
        {{"--he"}, 0, &kHelp, ""},
        {{"--help", "--version"}, 0, &kHelp, ""},
        {{"--version", "--help"}, 0, &kLongVersion, ""},
        {{"-V", "--version"}, 0, &kVersion, ""},
        {{"--version", "-V"}, 0, &kLongVersion, ""},
        // -h is no option of the program.
        {{"-h"}, 255, &kBanner, "planforge: invalid option -- 'h'\nUnknown option `-h'.\n"},
        {{"--halt"}, 255, &kBanner, "planforge: unrecognized option '--halt'\nUnknown option `--halt'.\n"},
        {{"-e", "--version=2"}, 255, &kBanner,
         "planforge: option '--version' doesn't allow an argument\nUnknown option `--version=2'.\n"},
        {{"--help=all"}, 255, &kBanner,
         "planforge: option '--help' doesn't allow an argument\nUnknown option `--help=all'.\n"},
    };
    auto ptDir = sandbox::exampleTree();
    auto mBefore = ptDir->files();
    for (auto &c : atCases) {
        SCOPED_TRACE(c.asArgs.back());
        sandbox::Result t = ptDir->run(c.asArgs);
        EXPECT_EQ(t.iStatus, c.iStatus);
        EXPECT_EQ(t.sOut, *c.psOut);
        EXPECT_EQ(t.sErr, sandbox::cLibraryText(c.sErr));
    }
    EXPECT_EQ(ptDir->files(), mBefore) << "a run that ends at its options wrote something";
}

TEST(LongOptions, AsTheArgumentOfAnOptionTheyAreFileNames)
{
    auto ptDir = sandbox::exampleTree();
    // -e -o --version: the event task goes to a file of that name.
    sandbox::Result t = ptDir->run({"-e", "-o", "--version"});
    EXPECT_EQ(t.iStatus, 0);
    EXPECT_EQ(t.sOut, "");
    EXPECT_EQ(t.sErr, "");
    ASSERT_TRUE(ptDir->exists("etc/conf.d/event/task/--version"));
    EXPECT_EQ(ptDir->read("etc/conf.d/event/task/--version").rfind("<?xml", 0), 0u);
    EXPECT_FALSE(ptDir->exists("etc/conf.d/event/task/event_task.xml"));

    // -p --help: the profile file of that name is read.
    ptDir->write("--help", ptDir->read("profile.xml"));
    auto ptOther = sandbox::exampleTree();
    sandbox::Result tHelp = ptDir->run({"-p", "--help", "-o", "/p.xml"});
    sandbox::Result tFile = ptOther->run({"-p", "profile.xml", "-o", "/p.xml"});
    EXPECT_EQ(tHelp.iStatus, 0);
    EXPECT_EQ(tHelp.sOut, "");
    EXPECT_EQ(tHelp.sErr, "");
    ASSERT_TRUE(ptOther->exists("p.xml"));
    EXPECT_EQ(ptDir->read("p.xml"), ptOther->read("p.xml"));
}

}  // namespace
