/*
 * Both readers hand readWith a callback that does only the parse; readWith makes the store and the
 * parser, runs the callback, and copies the results out before it destroys the store.
 */
#include "support/storeread.h"

#include <stdlib.h>

#include <functional>

#include <gtest/gtest.h>

#include "store/store.h"
#include "store/store_dump.h"
#include "readers/reader.h"
#include "xmltree/xmltree.h"

namespace testsupport {

std::string dumpStore(const TConfigStore *ptStore)
{
    char *pszDump = storeDumpText(ptStore);
    std::string sDump = pszDump != nullptr ? pszDump : "(no dump)";
    // free accepts null, so the fallback case needs no branch of its own.
    free(pszDump);
    return sDump;
}

std::string lineAt(int iSlot, int iLine)
{
    return " " + std::to_string(iSlot) + ":" + std::to_string(iLine);
}

namespace {

StoreRead readWith(const std::function<int(XML_Parser, TConfigStore *)> &fnParse)
{
    TConfigStore *ptStore = nullptr;
    EXPECT_EQ(createConfigStore(&ptStore), 0);
    XML_Parser ptParser = xmltreeCreateParser();
    EXPECT_NE(ptParser, nullptr);
    StoreRead tRead;
    tRead.iResult = fnParse(ptParser, ptStore);
    XML_ParserFree(ptParser);
    // Dumped whatever iResult says, so a failed parse also shows what it left in the store.
    tRead.sDump = dumpStore(ptStore);
    char *pszLines = storeDumpLinesText(ptStore);
    tRead.sLines = pszLines != nullptr ? pszLines : "(no dump)";
    free(pszLines);
    tRead.iMediaSlots = storeMediaCount(ptStore);
    destroyConfigStore(&ptStore);
    return tRead;
}

}  // namespace

StoreRead readIntoFreshStore(const std::string &sDoc, const TXmlSchema *ptSchema)
{
    // Capturing by reference holds because readWith calls the callback before it returns.
    return readWith([&](XML_Parser ptParser, TConfigStore *ptStore) {
        return readerParseBuffer(ptParser, sDoc.data(), (int)sDoc.size(), ptSchema, ptStore);
    });
}

StoreRead readFileIntoFreshStore(const char *pszPath, const TXmlSchema *ptSchema)
{
    return readWith([&](XML_Parser ptParser, TConfigStore *ptStore) {
        return readerParseFile(ptParser, pszPath, pszPath, ptSchema, ptStore);
    });
}

}  // namespace testsupport
