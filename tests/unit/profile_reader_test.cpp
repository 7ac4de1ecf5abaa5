/*
 * Feeds small XML documents to the profile schema and compares a text dump of the resulting store
 * with the text expected. The table, parse error and line tests go through readProfiles, which
 * returns the result code, the dump and the recorded lines of one read. The test of a second parse
 * holds one parser and one store by hand, as both must live across two documents.
 */
#include <string>

#include <gtest/gtest.h>

#include "readers/profile_reader.h"
#include "readers/reader.h"
#include "store/store.h"
#include "support/storeread.h"
#include "xmltree/xmltree.h"

namespace {

using testsupport::StoreRead;

StoreRead readProfiles(const std::string &sDoc)
{
    return testsupport::readIntoFreshStore(sDoc, profileSchemaRoot());
}

// A profile element with a name and the given body after it.
std::string profile(const std::string &sName, const std::string &sBody)
{
    // The strings go in unescaped, so a caller writes any character reference itself. The name
    // always precedes the body; a case with no name or two names spells the element out by hand.
    return "<profile><name>" + sName + "</name>" + sBody + "</profile>";
}

std::string root(const std::string &sBody)
{
    return "<?xml version=\"1.0\"?>\n<root>\n" + sBody + "\n</root>\n";
}

struct Case {
    const char *pszWhat;
    std::string sDoc;
    std::string sDump;
};

TEST(ProfileReader, Cases)
{
    // Seven characters more than the 63 the expected name keeps; the policy of 20 letters in the
    // same case loses its last five, p to t.
    const std::string s70(70, 'n');
    // An unset field is absent from the dump, so enable 0 and no enable at all look the same.
    // Values are replaced one by one: begintime 6:15 and then 9 changes only the hour and gives
    // 09:15:00, while enable 1 and then yes ends as off. Items i00 and i0x1 count as item 0, i-1
    // does not. A document whose top element is not root is no error: the result is 0 and the dump
    // empty.
    const Case atCases[] = {
        {"directly under root and three elements deep, in document order",
         root(profile("a", "<i0><enable>1</enable><policy>day</policy></i0>") +
              "<x a=\"1\"><y>\n<name>notaprofile</name><i0><enable>1</enable></i0><z>" +
              profile("b", "<i0><policy>night</policy></i0>") + "</z></y></x>" +
              profile("c", "")),
         "profile name=\"a\" enable=1 policy=\"day\"\n"
         "profile name=\"b\" policy=\"night\"\n"
         "profile name=\"c\"\n"},
        {"whitespace and attributes around the leaves",
         root("<profile id=\"7\">\n  <name>office</name>\n  <i0 x=\"y\">\n    <enable>1</enable>\n"
              "    <policy>schedule</policy>\n    <begintime>8:00</begintime>\n"
              "    <endtime>18:00</endtime>\n  </i0>\n</profile>"),
         "profile name=\"office\" enable=1 begin=08:00:00 end=18:00:00 policy=\"schedule\"\n"},
        {"a profile inside an item, the name or the profile itself is not a profile",
         root("<profile><name>outer<profile/></name>" + profile("n2", "") +
              "<i0><profile><name>n3</name><i0><enable>1</enable></i0></profile>"
              "<enable>1</enable></i0></profile>" +
              profile("after", "")),
         "profile name=\"outer\" enable=1\n"
         "profile name=\"after\"\n"},
        {"top element other than root", "<config>" + profile("a", "<i0><enable>1</enable></i0>") + "</config>",
         ""},
        {"top element profile", profile("a", "<i0><enable>1</enable><policy>day</policy></i0>"), ""},
        {"only item i1: nothing of it is kept",
         root(profile("p", "<i1><enable>1</enable><policy>day</policy><begintime>8:00</begintime>"
                           "<endtime>9:00</endtime></i1>")),
         "profile name=\"p\"\n"},
        {"i1 before i0: only i0 counts",
         root(profile("p", "<i1><enable>1</enable><policy>day</policy></i1>"
                           "<i0><policy>night</policy></i0><i2><policy>x</policy></i2>")),
         "profile name=\"p\" policy=\"night\"\n"},
        {"an item named i0a counts as item 0",
         root(profile("p", "<i0a><enable>1</enable><policy>day</policy></i0a>")),
         "profile name=\"p\" enable=1 policy=\"day\"\n"},
        {"items named x and i are skipped with their leaves",
         root(profile("p", "<x><enable>1</enable></x><i><policy>day</policy></i>")),
         "profile name=\"p\"\n"},
        {"negative, zero-padded and suffixed item numbers",
         root(profile("p", "<i-1><enable>1</enable></i-1><i00><policy>day</policy></i00>"
                           "<i0x1><begintime>7:05</begintime></i0x1>")),
         "profile name=\"p\" begin=07:05:00 policy=\"day\"\n"},
        {"two items i0: later values replace earlier ones leaf by leaf",
         root(profile("p", "<i0><enable>1</enable><policy>day</policy><begintime>1:00</begintime></i0>"
                           "<i0><policy>night</policy><endtime>2:00</endtime></i0>")),
         "profile name=\"p\" enable=1 begin=01:00:00 end=02:00:00 policy=\"night\"\n"},
        {"enable is 1 only when the text begins with 1",
         root(profile("a", "<i0><enable>10</enable></i0>") + profile("b", "<i0><enable>0</enable></i0>") +
              profile("c", "<i0><enable> 1</enable></i0>") +
              profile("d", "<i0><enable>1</enable><enable>yes</enable></i0>")),
         "profile name=\"a\" enable=1\nprofile name=\"b\"\nprofile name=\"c\"\nprofile name=\"d\"\n"},
        {"a name of 70 characters keeps 63, a policy of 20 keeps 15",
         root(profile(s70, "<i0><policy>abcdefghijklmnopqrst</policy></i0>")),
         "profile name=\"" + std::string(63, 'n') + "\" policy=\"abcdefghijklmno\"\n"},
        {"a profile without a name stays in the list",
         root("<profile><i0><enable>1</enable><policy>day</policy></i0></profile>"),
         "profile enable=1 policy=\"day\"\n"},
        {"the later name counts; equal names give separate records",
         root("<profile><name>first</name><name>second</name></profile>" + profile("second", "")),
         "profile name=\"second\"\nprofile name=\"second\"\n"},
        {"24:00 gives 23:59:59, 7:30 gives 07:30:00",
         root(profile("p", "<i0><begintime>7:30</begintime><endtime>24:00</endtime></i0>")),
         "profile name=\"p\" begin=07:30:00 end=23:59:59\n"},
        {"a lone hour keeps the minute; a text without a number keeps the time",
         root(profile("p", "<i0><begintime>6:15</begintime><begintime>9</begintime>"
                           "<endtime>5:45</endtime><endtime>x</endtime></i0>")),
         "profile name=\"p\" begin=09:15:00 end=05:45:00\n"},
        {"unknown leaves store nothing",
         root(profile("p", "<i0><name>other</name><foo>1</foo><schedule>day</schedule></i0>")),
         "profile name=\"p\"\n"},
        {"text is copied as it stands, references resolved",
         root(profile("a&amp;b c", "<i0><policy> day\n</policy></i0>")),
         "profile name=\"a&b c\" policy=\" day\\n\"\n"},
    };
    // A failed case does not stop the later ones; pszWhat tells which it was.
    for (const Case &c : atCases) {
        StoreRead tRead = readProfiles(c.sDoc);
        EXPECT_EQ(tRead.iResult, 0) << c.pszWhat;
        EXPECT_EQ(tRead.sDump, c.sDump) << c.pszWhat;
    }
}

TEST(ProfileReader, ProfilesBeforeAParseErrorStay)
{
    // The closing profile tag comes while i0 is still open, which is the parse error. The name cut
    // has been read by then, and its record is in the store although its element never ended, so a
    // result of -1 can come with profiles stored.
    StoreRead tRead = readProfiles("<root>" + profile("kept", "<i0><enable>1</enable></i0>") +
                                   "<profile><name>cut</name><i0></profile></root>");
    EXPECT_EQ(tRead.iResult, -1);
    EXPECT_EQ(tRead.sDump, "profile name=\"kept\" enable=1\nprofile name=\"cut\"\n");
}

// The test resets nothing between the two calls, so readerParseBuffer itself must make the used
// parser ready for a new document. The store is not emptied: the second profile is added after the
// first.
TEST(ProfileReader, SecondParseStartsAgainAtRoot)
{
    XML_Parser ptParser = xmltreeCreateParser();
    TConfigStore *ptStore = nullptr;
    ASSERT_EQ(createConfigStore(&ptStore), 0);
    for (const char *pszName : {"a", "b"}) {
        std::string sDoc = root(profile(pszName, "<i0><enable>1</enable></i0>"));
        EXPECT_EQ(readerParseBuffer(ptParser, sDoc.data(), (int)sDoc.size(), profileSchemaRoot(), ptStore), 0);
    }
    EXPECT_EQ(testsupport::dumpStore(ptStore), "profile name=\"a\" enable=1\nprofile name=\"b\" enable=1\n");
    destroyConfigStore(&ptStore);
    XML_ParserFree(ptParser);
}

// A profile keeps the lines of the values it took: not those of another
// item's policy, nor of an empty one.
TEST(ProfileReader, KeepsTheLinesOfItsValues)
{
    using testsupport::lineAt;
    StoreRead tRead = readProfiles("<root>\n<profile>\n<name>day</name>\n<i1><policy>x</policy></i1>\n<i0>\n"
                                   "<policy></policy>\n<enable>1</enable>\n</i0>\n</profile>\n"
                                   "<profile><i0><policy>day</policy></i0></profile>\n</root>\n");
    EXPECT_EQ(tRead.iResult, 0);
    EXPECT_EQ(tRead.sLines, "profile" + lineAt(kProfileNameLine, 3) + " item:2\nprofile" +
                                lineAt(kProfilePolicyLine, 10) + " item:10\n");
}

}  // namespace
