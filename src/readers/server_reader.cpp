#include "readers/server_reader.h"

#include <stddef.h>
#include <string.h>

#include "base/textval.h"
#include "readers/reader.h"

// The names read inside root, an item and "ns" (TXmlSchema::pszKnown); the
// last list is also the one the leaves of "ns" are looked up in.
static constexpr char kszKnown[] = "server\0\0name\0type\0ns\0\0location\0username\0passwd\0workgroup\0";
static_assert(xmltreeKnownFits(kszKnown, 3));
static constexpr const char *kszNsLeaves = kszKnown + xmltreeKnownOffset(kszKnown, 2);

enum { kRoot, kServer, kItem, kName, kType, kNs, kNsLeaf, kElems };

// The item's name and type, then the leaves of "ns".
enum { kFieldName, kFieldType, kFieldLocation };

// The item's name and type, then the leaves of "ns" in the order of the
// third list. The location is split by the reader's own code.
#define FIELD(m, iList, pszWord, iKind, iLine, iRule) READER_FIELD(TServer, m, iList, pszWord, iKind, iLine, iRule)
static constexpr TField katFields[] = {
    FIELD(szName, 1, "name", kFieldText, kNoLine, kRuleNone),
    FIELD(szType, 1, "type", kFieldText, kNoLine, kRuleNone),
    FIELD(szLocation, 2, "location", kFieldOwn, kServerLocationLine, kRuleLocation),
    FIELD(szUsername, 2, "username", kFieldMarked, kServerUserLine, kRuleCredential),
    FIELD(szPasswd, 2, "passwd", kFieldMarked, kServerPasswdLine, kRuleCredential),
    FIELD(szWorkgroup, 2, "workgroup", kFieldMarked, kServerWorkgroupLine, kRuleCredential),
};
#undef FIELD
static_assert(readerFieldsFollow(katFields, kFieldLocation, kszKnown, 2) &&
              readerFieldsFit(katFields, sizeof(TServer), kServerLines));

static TServer *currentServer(TXmlTT *ptxmlTT)
{
    return (TServer *)readerOf(ptxmlTT)->pvCurrent;
}

static void serverEntryStart(TXmlTT *ptxmlTT, const char *pszName, const char **)
{
    int iId = 0;
    // Items of one number stay apart here: the share writer picks among them.
    TServer *ptServer = (TServer *)newItemRecord(ptxmlTT, kListServers, pszName, sizeof(TServer), 0, &iId);
    if (ptServer == NULL)
        return;
    ptServer->iId = iId;
    keepItemName(ptServer->szItem, pszName);
    readerNameRecord(ptxmlTT, "server", ptServer->szItem, ptServer->aiLine, kServerItemLine);
    storeAppendServer(storeOf(ptxmlTT), ptServer);
    readerOf(ptxmlTT)->pvCurrent = ptServer;
}

// The rows of the item's name and type stand in the order of their fields.
static_assert(kType - kName == kFieldType - kFieldName);
static void serverItemLeafText(TXmlTT *ptxmlTT, const char *pchText, int iLen)
{
    readerLeaf(ptxmlTT, katFields[xmltreeCurrentRow(ptxmlTT) - kName + kFieldName], pchText, iLen);
}

static void nsLeafStart(TXmlTT *ptxmlTT, const char *pszName, const char **)
{
    int iSel = xmltreeFindWord(ptxmlTT, kszNsLeaves, pszName);
    readerOf(ptxmlTT)->iSel = iSel;
    if (iSel >= 0)
        readerKeepLine(ptxmlTT, katFields[kFieldLocation + iSel]);
}

static void setCut(TServer *ptServer, unsigned uBit, int bCut)
{
    ptServer->uCut = bCut ? ptServer->uCut | uBit : ptServer->uCut & ~uBit;
}

// Copies the part of the location that runs from psz to the next slash or
// the end into szPart, keeping in uCut whether it was cut (bCut: the
// location was, so a part that runs to its end is). Returns the text after
// the slash, or null when the part ran to the end.
static const char *takePart(TServer *ptServer, char (&szPart)[64], unsigned uBit, const char *psz, int bCut)
{
    const char *pszSlash = strchr(psz, '/');
    int iLen = pszSlash != NULL ? (int)(pszSlash - psz) : (int)strlen(psz);
    setCut(ptServer, uBit, textCopy(szPart, sizeof(szPart), psz, iLen) || (bCut && pszSlash == NULL));
    return pszSlash != NULL ? pszSlash + 1 : NULL;
}

// Splits the location after its first "//" into host, share and path; a
// part the location does not reach keeps what it held. bCut: the location
// was cut, so the part it ends in is cut too; a host or share cut is kept
// in uCut for the share writer, which leaves the server out, a folder cut
// is told here.
static void splitLocation(TXmlTT *ptxmlTT, TServer *ptServer, int bCut)
{
    const char *pszHost = ptServer->szLocation;
    while ((pszHost = strchr(pszHost, '/')) != NULL && pszHost[1] != '/')
        pszHost++;
    const char *pszShare = NULL;
    if (pszHost != NULL && pszHost[2] != '\0') {
        pszShare = takePart(ptServer, ptServer->szHost, kCutHost, pszHost + 2, bCut);
        if (pszShare == NULL)
            return;
    }
    if (pszShare != NULL && *pszShare != '\0') {
        const char *pszPath = takePart(ptServer, ptServer->szShare, kCutShare, pszShare, bCut);
        if (pszPath != NULL &&
            (textCopy(ptServer->szPath, sizeof(ptServer->szPath), pszPath, (int)strlen(pszPath)) || bCut))
            readerReport(ptxmlTT, ptxmlTT->iLine, "its folder is cut to %d bytes", (int)strlen(ptServer->szPath));
        return;
    }
    // The cut took what would have followed.
    if (bCut)
        readerReport(ptxmlTT, ptxmlTT->iLine, "its location is cut to %d bytes", (int)strlen(ptServer->szLocation));
}

static void nsLeafText(TXmlTT *ptxmlTT, const char *pchText, int iLen)
{
    TServer *ptServer = currentServer(ptxmlTT);
    int iSel = readerOf(ptxmlTT)->iSel;
    if (iSel < 0)
        return;
    const TField &tField = katFields[kFieldLocation + iSel];
    if (tField.iKind == kFieldMarked) {
        setCut(ptServer, 1u << tField.iLine, readerLeaf(ptxmlTT, tField, pchText, iLen));
        return;
    }
    // Windows-style locations (\\nas\share) become //nas/share.
    int bCut = textCopy(ptServer->szLocation, sizeof(ptServer->szLocation), pchText, iLen) || ptxmlTT->bTextCut;
    for (char *pc = ptServer->szLocation; *pc != '\0'; pc++)
        if (*pc == '\\')
            *pc = '/';
    splitLocation(ptxmlTT, ptServer, bCut);
}

static constexpr char kszNames[] = "root\0server\0name\0type\0ns\0";
static constexpr TXmlStartFn kapfnStart[] = {serverEntryStart, nsLeafStart};
static constexpr TXmlTextFn kapfnText[] = {serverItemLeafText, nsLeafText};

// The named children of an item come before "ns", whose leaves are a wildcard.
static constexpr TXmlRow katRows[] = {
    {kRoot, {.iName = xmltreeName(kszNames, "root"), .iParent = kXmlDocument, .iFirstChild = kServer,
         .iKnown = xmltreeKnownList(kszKnown, 0)}},
    {kServer, {.iName = xmltreeName(kszNames, "server"), .iParent = kRoot, .iFirstChild = kItem}},
    {kItem, {.iParent = kServer, .iFirstChild = kName, .iStart = xmltreeHandler(kapfnStart, serverEntryStart),
         .iKnown = xmltreeKnownList(kszKnown, 1)}},
    {kName, {.iName = xmltreeName(kszNames, "name"), .iParent = kItem, .iNext = kType,
         .iText = xmltreeHandler(kapfnText, serverItemLeafText)}},
    {kType, {.iName = xmltreeName(kszNames, "type"), .iParent = kItem, .iNext = kNs,
         .iText = xmltreeHandler(kapfnText, serverItemLeafText)}},
    {kNs, {.iName = xmltreeName(kszNames, "ns"), .iParent = kItem, .iFirstChild = kNsLeaf,
         .iKnown = xmltreeKnownList(kszKnown, 2)}},
    {kNsLeaf, {.iParent = kNs, .iStart = xmltreeHandler(kapfnStart, nsLeafStart),
         .iText = xmltreeHandler(kapfnText, nsLeafText)}},
};
static constexpr auto katElems = xmltreeTable<kElems>(katRows);

static const TXmlSchema ktSchema = {katElems.data(), kszNames, xmltreeStartOf<kapfnStart>, xmltreeTextOf<kapfnText>,
                                    kszKnown};

const TXmlSchema *serverSchemaRoot(void)
{
    return &ktSchema;
}
