// The day/night task writer against IR filter configurations on disk.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/tempcwd.h"
#include "support/xmlcheck.h"
#include "driver/driver.h"

namespace {

using testsupport::TempCwd;

// Relative to the temporary directory, which is also the working directory, so the job finds it
// there.
const char kConfig[] = "etc/conf.d/config_duskset.xml";

// An expected task file is this head, one schedule line and kEvents, compared byte for byte. The
// eventmgr element opened here is closed at the end of kEvents.
const char kHead[] =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><eventmgr version=\"0102\">"
    "<maxprocess>2</maxprocess>\n";
const char kEvents[] =
    "<event id=\"0\"><description>Day mode</description><scheduleno>0</scheduleno><delay>-2</delay>"
    "<priority>1</priority><trylater>0</trylater><process>/usr/sbin/duskgate -d</process></event>\n"
    "<event id=\"1\"><description>Night mode</description><scheduleno>!0</scheduleno>"
    "<delay>-2</delay><priority>1</priority><trylater>0</trylater>"
    "<process>/usr/sbin/duskgate -e</process></event>\n"
    "</eventmgr>";

// An IR filter configuration; a null time leaves its element out.
std::string duskConfig(const char *pszBegin, const char *pszEnd)
{
    std::string s = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<root>\n  <dusksetting>\n"
                    "    <mode>3</mode>\n";
    // The time goes in exactly as given, so spaces, line breaks and an empty text become part of
    // what the job has to parse.
    if (pszBegin != nullptr)
        s += std::string("    <daymodebegintime>") + pszBegin + "</daymodebegintime>\n";
    if (pszEnd != nullptr)
        s += std::string("    <daymodeendtime>") + pszEnd + "</daymodeendtime>\n";
    return s + "  </dusksetting>\n</root>\n";
}

// The expected schedule when one duration is enough. pszTime is a range, or a single time when
// begin and end are equal.
std::string oneDay(const char *pszTime)
{
    return std::string("<schedule id=\"0\"><duration><weekday>0,1,2,3,4,5,6</weekday><time>") +
           pszTime + "</time></duration></schedule>\n";
}

// The expected schedule when the range runs past midnight: one duration up to the end of the day
// and a second from its start, both on all seven weekdays.
std::string overMidnight(const char *pszEvening, const char *pszMorning)
{
    return std::string("<schedule id=\"0\"><duration><weekday>0,1,2,3,4,5,6</weekday><time>") +
           pszEvening + "</time></duration><duration><weekday>0,1,2,3,4,5,6</weekday><time>" +
           pszMorning + "</time></duration></schedule>\n";
}

// GoogleTest builds a new fixture for each test, so each starts in an empty directory. The cases
// inside one test share it.
struct DayNightTest : ::testing::Test {
    TempCwd tDir;
};

TEST_F(DayNightTest, TimesFromTheConfiguration)
{
    // The rows cover missing minutes ("7" gives 07:00:00), text that is no number ("dawn" gives
    // 00:00:00) and ignored trailing text ("18:00:59" gives 18:00:00). 24:00 becomes 23:59:59, so
    // 24:00 to 24:00 shrinks to that single time, but 24:30 stays as it is. A begin later than the
    // end is split: 20:00 to 6:00 gives 20:00:00-23:59:59 and 00:00:00-06:00:00. With an end of
    // 0:00 the second part is just 00:00:00.
    struct {
        const char *pszBegin;
        const char *pszEnd;
        std::string sSchedule;
    } atCases[] = {
        {"6:00", "18:00", oneDay("06:00:00-18:00:00")},
        {"06:30", "18:45", oneDay("06:30:00-18:45:00")},
        {"7", "19:30", oneDay("07:00:00-19:30:00")},
        {"6:", "18:x", oneDay("06:00:00-18:00:00")},
        {"dawn", "12:00", oneDay("00:00:00-12:00:00")},
        {"", "12:00", oneDay("00:00:00-12:00:00")},
        {":30", "12:00", oneDay("00:00:00-12:00:00")},
        {"\n      6:15 \n    ", " 18:45\t", oneDay("06:15:00-18:45:00")},
        {"6: 05", "+18:+5", oneDay("06:05:00-18:05:00")},
        {"6.30", "18:00:59", oneDay("06:00:00-18:00:00")},
        {"0:00", "24:00", oneDay("00:00:00-23:59:59")},
        {"12:00", "12:00", oneDay("12:00:00")},
        {"24:00", "24:00", oneDay("23:59:59")},
        {"20:00", "6:00", overMidnight("20:00:00-23:59:59", "00:00:00-06:00:00")},
        {"22:00", "0:00", overMidnight("22:00:00-23:59:59", "00:00:00")},
        {"24:00", "6:00", overMidnight("23:59:59", "00:00:00-06:00:00")},
        {"24:30", "6:00", overMidnight("24:30:00-23:59:59", "00:00:00-06:00:00")},
        {"-1:30", "6:00", overMidnight("-1:30:00-23:59:59", "00:00:00-06:00:00")},
        // Numbers beyond the int range saturate instead of overflowing.
        {"99999999999:00", "6:00", overMidnight("2147483647:00:00-23:59:59", "00:00:00-06:00:00")},
        {"6:99999999999", "7:00", oneDay("06:2147483647:00-07:00:00")},
    };
    for (auto &c : atCases) {
        // Configuration and output are written again for each row, so the comparison below sees
        // this row's result.
        tDir.write(kConfig, duskConfig(c.pszBegin, c.pszEnd));
        EXPECT_EQ(runDayNightJob("/daynight.xml"), 0) << c.pszBegin << " " << c.pszEnd;
        std::string sTask = tDir.read("daynight.xml");
        EXPECT_EQ(sTask, kHead + c.sSchedule + kEvents) << c.pszBegin << " " << c.pszEnd;
        EXPECT_EQ(testsupport::taskVocabularyErrors(sTask), "");
        // The exact comparison pins the bytes, while these two checks parse the file and so also
        // show that it is well-formed.
        EXPECT_EQ(testsupport::taskEventIds(sTask), (std::vector<std::string>{"0", "1"}));
    }
}

TEST_F(DayNightTest, UnavailableTimeLeavesTheFileAlone)
{
    // Existing content in the output file, so that truncating or rewriting it would show.
    const char kOld[] = "old task\n";
    std::string asConfigs[] = {
        duskConfig("6:00", nullptr),
        duskConfig(nullptr, "18:00"),
        duskConfig(nullptr, nullptr),
        "<root><dusksetting><daymodebegintime>6:00</daymodebegintime>"
        "<daymodeendtime>18:00</daymodeendtime></dusksetting>",  // never closed
        "<config><dusksetting><daymodebegintime>6:00</daymodebegintime>"
        "<daymodeendtime>18:00</daymodeendtime></dusksetting></config>",
    };
    // A missing time, a document that ends too early and a wrong root element must all fail alike.
    // In the unclosed document both times are complete before the error, yet they must not be
    // used.
    for (const std::string &sConfig : asConfigs) {
        tDir.write(kConfig, sConfig);
        tDir.write("task/daynight.xml", kOld);
        testing::internal::CaptureStderr();
        EXPECT_EQ(runDayNightJob("/task/daynight.xml"), -1) << sConfig;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        // Comparing the whole tree, not just the task file, also catches any extra file left
        // behind.
        EXPECT_EQ(tDir.files(), (std::map<std::string, std::string>{
                                    {kConfig, sConfig}, {"task/daynight.xml", kOld}}));
    }
}

TEST_F(DayNightTest, ConfigurationIsReadBeforeTheOutputIsOpened)
{
    // Without the configuration nothing is opened, so there is no message
    // even for an output that could not be created.
    testing::internal::CaptureStderr();
    // The new directory holds no configuration yet, so the job fails before it tries the output.
    EXPECT_EQ(runDayNightJob("/nowhere/daynight.xml"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // The same call with a configuration in place now gets as far as opening the output, whose
    // directory does not exist. The message shows that step was reached, and it names the path as
    // the caller gave it.
    tDir.write(kConfig, duskConfig("6:00", "18:00"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(runDayNightJob("/nowhere/daynight.xml"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "can't open /nowhere/daynight.xml\n");
}

}  // namespace
