// Items of one list that give the same number make one record: the first
// such item, the later ones left out with all they hold. A run of a file
// with the later item must write every file exactly as a run of the file
// without it, and differ from a run in which the later item came alone.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/sandbox.h"

namespace {

struct List {
    const char *pszWhat;
    const char *pszFile;   // relative to the device root
    const char *pszList;   // the list element under root
    const char *pszOption;
    // The content of an item, the two of a case told apart by sMark.
    std::string (*pfnItem)(const std::string &sMark);
};

std::string eventItem(const std::string &sMark)
{
    return "<name>" + sMark + "</name><enable>1</enable><priority>1</priority><trigger>seq</trigger>"
           "<inter>1</inter><weekday>127</weekday><begintime>00:00</begintime><endtime>24:00</endtime>"
           "<action><cf><enable>1</enable><media>0</media><folder>" + sMark + "</folder></cf>"
           "<goto><enable>1</enable><value>" + sMark + "</value></goto></action>";
}

std::string recordingItem(const std::string &sMark)
{
    return "<name>" + sMark + "</name><enable>1</enable><priority>1</priority><source>0</source>"
           "<weekday>127</weekday><begintime>08:00</begintime><endtime>18:00</endtime><dest>cf</dest>"
           "<cffolder>" + sMark + "</cffolder><trigger>schedule</trigger>";
}

const List katLists[] = {
    {"event", "etc/conf.d/event/event.xml", "event", "-e", eventItem},
    {"recording", "etc/conf.d/event/recording.xml", "recording", "-r", recordingItem},
};

struct Case {
    const char *pszWhat;
    const char *pszFirst;  // the element name of the item that makes the record
    const char *pszLater;  // a later item's, which gives the same number
};

const Case katCases[] = {
    {"leading zero", "i1", "i01"},
    {"the same name twice", "i1", "i1"},
    {"zeros before another number", "i10", "i00010"},
    {"characters after the number", "i1", "i1x"},
    {"a negative number", "i-1", "i-01"},
    {"the largest number and one past it", "i2147483647", "i99999999999"},
};

std::string item(const List &tList, const std::string &sName, const std::string &sMark)
{
    return "<" + sName + ">" + tList.pfnItem(sMark) + "</" + sName + ">\n";
}

struct Outcome {
    std::map<std::string, std::string> mFiles;  // every file but the input
    sandbox::Result tResult;
};

// Runs the list's job on a file of the given items.
Outcome runItems(const List &tList, const std::string &sItems)
{
    sandbox::Dir tDir;
    tDir.mkdirs("etc/conf.d/event/task");
    tDir.mkdirs("tmp");
    tDir.write(tList.pszFile, std::string("<?xml version=\"1.0\"?>\n<root><") + tList.pszList + ">\n" + sItems +
                                  "</" + tList.pszList + "></root>\n");
    Outcome tRun;
    tRun.tResult = tDir.run({tList.pszOption});
    tRun.mFiles = tDir.files();
    tRun.mFiles.erase(tList.pszFile);
    return tRun;
}

TEST(DuplicateNumbers, TheFirstItemOfANumberMakesTheRecord)
{
    for (const List &tList : katLists) {
        for (const Case &tCase : katCases) {
            SCOPED_TRACE(std::string(tList.pszWhat) + ": " + tCase.pszWhat);
            // Another item between the two: the later one is found among any.
            std::string sFirst = item(tList, tCase.pszFirst, "door");
            std::string sOther = item(tList, "i7", "hall");
            std::string sLater = item(tList, tCase.pszLater, "window");
            Outcome tBoth = runItems(tList, sFirst + sOther + sLater);
            Outcome tWithout = runItems(tList, sFirst + sOther);
            Outcome tLaterAlone = runItems(tList, sOther + sLater);
            Outcome tOtherAlone = runItems(tList, sOther);
            ASSERT_EQ(tBoth.tResult.iStatus, 0);
            EXPECT_EQ(tBoth.mFiles, tWithout.mFiles);
            EXPECT_EQ(tBoth.tResult.sOut, tWithout.tResult.sOut);
            EXPECT_EQ(tBoth.tResult.sErr, tWithout.tResult.sErr);
            // The later item alone makes a record, and another than the
            // first one's: only then does the case tell.
            EXPECT_NE(tLaterAlone.mFiles, tOtherAlone.mFiles);
            EXPECT_NE(tLaterAlone.mFiles, tWithout.mFiles);
        }
    }
}

}  // namespace
