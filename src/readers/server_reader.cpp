#include "readers/server_reader.h"

#include <stdlib.h>
#include <string.h>

#include "readers/textval.h"
#include "store/store.h"

enum { kSchemaRoot, kSchemaServer, kSchemaItem, kSchemaName, kSchemaType, kSchemaNs, kSchemaLeaf,
       kSchemaCount };

static TXmlElem atSchema[kSchemaCount] = {
    {"root", NULL, &atSchema[kSchemaServer], NULL, NULL, NULL},
    {"server", &atSchema[kSchemaRoot], &atSchema[kSchemaItem], NULL, NULL, NULL},
    {NULL, &atSchema[kSchemaServer], &atSchema[kSchemaName], NULL, serverEntryStart, NULL},
    {"name", &atSchema[kSchemaItem], NULL, &atSchema[kSchemaType], NULL, serverNameText},
    {"type", &atSchema[kSchemaItem], NULL, &atSchema[kSchemaNs], NULL, serverTypeText},
    {"ns", &atSchema[kSchemaItem], &atSchema[kSchemaLeaf], NULL, NULL, NULL},
    {NULL, &atSchema[kSchemaNs], NULL, NULL, nsLeafStart, nsLeafText},
};

TXmlElem *const ptServerSchema = &atSchema[kSchemaRoot];

// Leaf names inside "ns", in selector order.
static const char *const apszNsLeafNames[] = {"location", "username", "passwd", "workgroup"};
enum { kNsLocation = 0, kNsUsername = 1, kNsPasswd = 2, kNsWorkgroup = 3, kNsLeafCount = 4 };

static TConfigStore *storeOf(TXmlTT *ptxmlTT)
{
    return (TConfigStore *)ptxmlTT->pvUserData;
}

static TServer *currentServer(TXmlTT *ptxmlTT)
{
    return (TServer *)storeOf(ptxmlTT)->pvCurrent;
}

int serverEntryStart(TXmlTT *ptxmlTT, const char *pszName, const char **ppszAttrs)
{
    (void)ppszAttrs;
    int iId = 0;
    TServer *ptServer = NULL;
    if (scanItemName(pszName, &iId))
        ptServer = (TServer *)calloc(1, sizeof(TServer));
    if (ptServer == NULL) {
        // Not an item, or no memory for it: nothing inside may reach a record.
        xmltreeReject(ptxmlTT);
        return 0;
    }
    ptServer->iId = iId;
    TConfigStore *ptStore = storeOf(ptxmlTT);
    storeAppendServer(ptStore, ptServer);
    ptStore->pvCurrent = ptServer;
    return 0;
}

int serverNameText(TXmlTT *ptxmlTT, const char *pchText, int iLen)
{
    TServer *ptServer = currentServer(ptxmlTT);
    textCopy(ptServer->szName, sizeof(ptServer->szName) - 1, pchText, iLen);
    return 0;
}

int serverTypeText(TXmlTT *ptxmlTT, const char *pchText, int iLen)
{
    TServer *ptServer = currentServer(ptxmlTT);
    textCopy(ptServer->szType, sizeof(ptServer->szType) - 1, pchText, iLen);
    return 0;
}

int nsLeafStart(TXmlTT *ptxmlTT, const char *pszName, const char **ppszAttrs)
{
    (void)ppszAttrs;
    int iSel = -1;
    for (int i = 0; i < kNsLeafCount && iSel < 0; i++)
        if (strcmp(pszName, apszNsLeafNames[i]) == 0)
            iSel = i;
    storeOf(ptxmlTT)->iSel = iSel;
    return 0;
}

// Stores uLen characters of pch (a piece of the location) into a part of iSize bytes, cut to fit.
static void setPart(char *pszPart, int iSize, const char *pch, size_t uLen)
{
    textCopy(pszPart, iSize - 1, pch, (int)uLen);
}

// Splits the location after its first "//" into host, share and path; a
// part the location does not reach keeps what it held.
static void splitLocation(TServer *ptServer)
{
    const char *pszHost = strstr(ptServer->szLocation, "//");
    if (pszHost == NULL || pszHost[2] == '\0')
        return;
    pszHost += 2;
    const char *pszSlash = strchr(pszHost, '/');
    if (pszSlash == NULL) {
        setPart(ptServer->szHost, sizeof(ptServer->szHost), pszHost, strlen(pszHost));
        return;
    }
    setPart(ptServer->szHost, sizeof(ptServer->szHost), pszHost, (size_t)(pszSlash - pszHost));
    const char *pszShare = pszSlash + 1;
    if (*pszShare == '\0')
        return;
    pszSlash = strchr(pszShare, '/');
    if (pszSlash == NULL) {
        setPart(ptServer->szShare, sizeof(ptServer->szShare), pszShare, strlen(pszShare));
        return;
    }
    setPart(ptServer->szShare, sizeof(ptServer->szShare), pszShare, (size_t)(pszSlash - pszShare));
    setPart(ptServer->szPath, sizeof(ptServer->szPath), pszSlash + 1, strlen(pszSlash + 1));
}

int nsLeafText(TXmlTT *ptxmlTT, const char *pchText, int iLen)
{
    TServer *ptServer = currentServer(ptxmlTT);
    switch (storeOf(ptxmlTT)->iSel) {
    case kNsLocation:
        // Windows-style locations (\\nas\share) become //nas/share.
        textCopy(ptServer->szLocation, sizeof(ptServer->szLocation) - 1, pchText, iLen);
        for (char *pc = ptServer->szLocation; *pc != '\0'; pc++)
            if (*pc == '\\')
                *pc = '/';
        splitLocation(ptServer);
        break;
    case kNsUsername:
        textCopy(ptServer->szUsername, sizeof(ptServer->szUsername) - 1, pchText, iLen);
        break;
    case kNsPasswd:
        textCopy(ptServer->szPasswd, sizeof(ptServer->szPasswd) - 1, pchText, iLen);
        break;
    case kNsWorkgroup:
        textCopy(ptServer->szWorkgroup, sizeof(ptServer->szWorkgroup) - 1, pchText, iLen);
        break;
    default:
        break;
    }
    return 0;
}
