/*
 * Checks how an output name becomes a path: an empty name gives none, an absolute one is used as
 * it is, and others go below the task directory.
 */
#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

#include "driver/driver.h"

namespace {

std::string compose(const std::string &sOutput, bool *pbOwned = nullptr)
{
    char *pszOwned = nullptr;
    // The result may point into the owned buffer, so it is copied before the free.
    const char *psz = composeOutputPath(sOutput.c_str(), &pszOwned);
    std::string s = psz ? psz : "(none)";
    if (pbOwned)
        *pbOwned = pszOwned != nullptr;
    free(pszOwned);
    return s;
}

TEST(OutputPath, Composition)
{
    bool bOwned = true;
    EXPECT_EQ(compose("", &bOwned), "(none)");
    EXPECT_FALSE(bOwned);
    EXPECT_EQ(compose("/x.xml", &bOwned), "/x.xml");
    EXPECT_FALSE(bOwned);
    EXPECT_EQ(compose("t.xml", &bOwned), "/etc/conf.d/event/task/t.xml");
    EXPECT_TRUE(bOwned);
    // The directory prefix has 23 characters, so 39 more make 62. A longer name is cut to 39.
    std::string s39(39, 'a');
    EXPECT_EQ(compose(s39), "/etc/conf.d/event/task/" + s39);
    EXPECT_EQ(compose(s39).size(), 62u);
    std::string s63(63, 'b');
    EXPECT_EQ(compose(s63), "/etc/conf.d/event/task/" + std::string(39, 'b'));
    EXPECT_EQ(compose("../x.xml"), "/etc/conf.d/event/task/../x.xml");
}

}  // namespace
