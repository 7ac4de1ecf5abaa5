#include "readers/server_reader.h"

#include <string.h>

#include "base/textval.h"
#include "readers/reader.h"

// Selectors of the leaves inside "ns".
enum { kNsLocation = 0, kNsUsername = 1, kNsPasswd = 2, kNsWorkgroup = 3 };

static TServer *currentServer(TXmlTT *ptxmlTT)
{
    return (TServer *)readerOf(ptxmlTT)->pvCurrent;
}

static int serverEntryStart(TXmlTT *ptxmlTT, const char *pszName, const char **)
{
    int iId = 0;
    // Items of one number stay apart here: the share writer picks among them.
    TServer *ptServer = (TServer *)newItemRecord(ptxmlTT, kListServers, pszName, sizeof(TServer), 0, &iId);
    if (ptServer == NULL)
        return 0;
    ptServer->iId = iId;
    keepItemName(ptServer->szItem, pszName);
    ptServer->iLine = ptxmlTT->iLine;
    storeAppendServer(storeOf(ptxmlTT), ptServer);
    readerOf(ptxmlTT)->pvCurrent = ptServer;
    return 0;
}

static int serverNameText(TXmlTT *ptxmlTT, const char *pchText, int iLen)
{
    TServer *ptServer = currentServer(ptxmlTT);
    textCopy(ptServer->szName, sizeof(ptServer->szName), pchText, iLen);
    return 0;
}

static int serverTypeText(TXmlTT *ptxmlTT, const char *pchText, int iLen)
{
    TServer *ptServer = currentServer(ptxmlTT);
    textCopy(ptServer->szType, sizeof(ptServer->szType), pchText, iLen);
    return 0;
}

static int nsLeafStart(TXmlTT *ptxmlTT, const char *pszName, const char **)
{
    int iSel = findWord("location\0username\0passwd\0workgroup\0", pszName);
    readerOf(ptxmlTT)->iSel = iSel;
    TServer *ptServer = currentServer(ptxmlTT);
    int *apiLine[] = {&ptServer->iLocationLine, &ptServer->iUserLine, &ptServer->iPasswdLine,
                      &ptServer->iWorkgroupLine};
    if (iSel >= 0)
        *apiLine[iSel] = ptxmlTT->iLine;
    return 0;
}

// Splits the location after its first "//" into host, share and path; a
// part the location does not reach keeps what it held.
static void splitLocation(TServer *ptServer)
{
    const char *pszHost = ptServer->szLocation;
    while ((pszHost = strchr(pszHost, '/')) != NULL && pszHost[1] != '/')
        pszHost++;
    if (pszHost == NULL || pszHost[2] == '\0')
        return;
    pszHost += 2;
    const char *pszSlash = strchr(pszHost, '/');
    if (pszSlash == NULL) {
        textCopy(ptServer->szHost, sizeof(ptServer->szHost), pszHost, (int)strlen(pszHost));
        return;
    }
    textCopy(ptServer->szHost, sizeof(ptServer->szHost), pszHost, (int)(pszSlash - pszHost));
    const char *pszShare = pszSlash + 1;
    if (*pszShare == '\0')
        return;
    pszSlash = strchr(pszShare, '/');
    if (pszSlash == NULL) {
        textCopy(ptServer->szShare, sizeof(ptServer->szShare), pszShare, (int)strlen(pszShare));
        return;
    }
    textCopy(ptServer->szShare, sizeof(ptServer->szShare), pszShare, (int)(pszSlash - pszShare));
    textCopy(ptServer->szPath, sizeof(ptServer->szPath), pszSlash + 1, (int)strlen(pszSlash + 1));
}

static int nsLeafText(TXmlTT *ptxmlTT, const char *pchText, int iLen)
{
    TServer *ptServer = currentServer(ptxmlTT);
    switch (readerOf(ptxmlTT)->iSel) {
    case kNsLocation:
        // Windows-style locations (\\nas\share) become //nas/share.
        textCopy(ptServer->szLocation, sizeof(ptServer->szLocation), pchText, iLen);
        for (char *pc = ptServer->szLocation; *pc != '\0'; pc++)
            if (*pc == '\\')
                *pc = '/';
        splitLocation(ptServer);
        break;
    case kNsUsername:
        textCopy(ptServer->szUsername, sizeof(ptServer->szUsername), pchText, iLen);
        break;
    case kNsPasswd:
        textCopy(ptServer->szPasswd, sizeof(ptServer->szPasswd), pchText, iLen);
        break;
    case kNsWorkgroup:
        textCopy(ptServer->szWorkgroup, sizeof(ptServer->szWorkgroup), pchText, iLen);
        break;
    default:
        break;
    }
    return 0;
}

enum { kRoot, kServer, kItem, kName, kType, kNs, kNsLeaf, kElems };

static constexpr char kszNames[] = "root\0server\0name\0type\0ns\0";
static constexpr TXmlStartFn kapfnStart[] = {serverEntryStart, nsLeafStart};
static constexpr TXmlTextFn kapfnText[] = {serverNameText, serverTypeText, nsLeafText};

// The named children of an item come before "ns", whose leaves are a wildcard.
static constexpr TXmlElem katElems[kElems] = {
    {.iName = findWord(kszNames, "root"), .iParent = kXmlDocument, .iFirstChild = kServer},
    {.iName = findWord(kszNames, "server"), .iParent = kRoot, .iFirstChild = kItem},
    {.iParent = kServer, .iFirstChild = kName, .iStart = xmltreeHandler(kapfnStart, serverEntryStart)},
    {.iName = findWord(kszNames, "name"), .iParent = kItem, .iNext = kType,
     .iText = xmltreeHandler(kapfnText, serverNameText)},
    {.iName = findWord(kszNames, "type"), .iParent = kItem, .iNext = kNs,
     .iText = xmltreeHandler(kapfnText, serverTypeText)},
    {.iName = findWord(kszNames, "ns"), .iParent = kItem, .iFirstChild = kNsLeaf},
    {.iParent = kNs, .iStart = xmltreeHandler(kapfnStart, nsLeafStart), .iText = xmltreeHandler(kapfnText, nsLeafText)},
};

static const TXmlSchema ktSchema = {katElems, kszNames, xmltreeStartOf<kapfnStart>, xmltreeTextOf<kapfnText>};

const TXmlSchema *serverSchemaRoot(void)
{
    return &ktSchema;
}
