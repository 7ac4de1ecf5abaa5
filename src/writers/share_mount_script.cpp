#include "writers/share_mount_script.h"

#include <stdio.h>
#include <stdint.h>
#include <string.h>

#include "base/diag.h"
#include "base/textval.h"
#include "store/idset.h"
#include "store/store.h"
#include "writers/emit.h"
#include "writers/escape.h"
#include "writers/script.h"

// "username=%s,workgroup=%s,password=%s" with three full credentials.
enum { kOptionsSize = 3 * 127 + 30 + 1, kShareSize = sizeof(((TServer *)0)->szShare) };

static int isNetworkShare(const TServer *ptServer)
{
    return ptServer->szName[0] != '\0' && strcmp(ptServer->szType, "ns") == 0;
}

// Whether the values keep the map entry and the link as configured. In the
// options a comma would start another option; quotes and backslashes are
// read specially by the map, and dash's echo turns backslash sequences into
// line breaks. The host gets no map escaping, so $ and & would be expanded.
// A slash would move the border between host, share and folder.
// A value the reader had to cut is a wrong one: mounting with a cut
// password is never right.
// With pszFile, a server left out is reported as left out of that file, at
// the line of the value in pszInput.
static int keepsStructure(const TServer *ptServer, const char *pszFile, const char *pszInput)
{
    static const char kszCredential[] = ",\"\\";
    enum { kCredentialMax = sizeof(ptServer->szUsername) - 1, kPartMax = sizeof(ptServer->szHost) - 1 };
    const struct {
        const char *pszWhat;
        const char *pszValue;
        const char *pszForbidden;
        int bChecked;
        int bRequired;
        int iLine;
        unsigned uCutBit;
        int iMax;
    } atValues[] = {
        {"user name", ptServer->szUsername, kszCredential, ptServer->szUsername[0] != '\0', 0, ptServer->aiLine[kServerUserLine],
         kCutUser, kCredentialMax},
        {"password", ptServer->szPasswd, kszCredential, ptServer->szUsername[0] != '\0', 0, ptServer->aiLine[kServerPasswdLine],
         kCutPasswd, kCredentialMax},
        {"workgroup", ptServer->szWorkgroup, kszCredential, ptServer->szUsername[0] != '\0', 0,
         ptServer->aiLine[kServerWorkgroupLine], kCutWorkgroup, kCredentialMax},
        {"host", ptServer->szHost, "$&\"\\/", 1, 1, ptServer->aiLine[kServerLocationLine], kCutHost, kPartMax},
        {"share", ptServer->szShare, "\"\\/", 1, 1, ptServer->aiLine[kServerLocationLine], kCutShare, kPartMax},
    };
    const char *pszWhat = NULL;
    const char *pszWhy = NULL;
    int iCutTo = 0;
    int iLine = ptServer->aiLine[kServerLocationLine];
    for (const auto &tValue : atValues) {
        if (!tValue.bChecked)
            continue;
        pszWhat = tValue.pszWhat;
        iLine = tValue.iLine;
        if (ptServer->uCut & tValue.uCutBit) {
            iCutTo = tValue.iMax;
            break;
        }
        pszWhy = tValue.bRequired && tValue.pszValue[0] == '\0' ? ""
                                                                  : plainValueFault(tValue.pszValue, tValue.pszForbidden);
        if (pszWhy != NULL)
            break;
    }
    if (iCutTo != 0) {
        if (pszFile != NULL)
            diagReportAt(pszInput, iLine != 0 ? iLine : ptServer->aiLine[kServerItemLine],
                         "server %s left out of %s: its %s is longer than %d bytes", ptServer->szItem, pszFile,
                         pszWhat, iCutTo);
        return 0;
    }
    if (pszWhy == NULL && hasDotDotComponent(ptServer->szPath)) {
        pszWhat = "folder";
        pszWhy = "\"..\"";
        iLine = ptServer->aiLine[kServerLocationLine];
    }
    if (pszWhy != NULL && pszFile != NULL)
        diagReportAt(pszInput, iLine != 0 ? iLine : ptServer->aiLine[kServerItemLine], "server %s left out of %s: its %s %s%s",
                     ptServer->szItem, pszFile, pszWhat, pszWhy[0] != '\0' ? "holds " : "is empty", pszWhy);
    return pszWhy == NULL;
}

int isShareWritten(const TConfigStore *ptStore, const TServer *ptServer)
{
    if (!isNetworkShare(ptServer) || !keepsStructure(ptServer, NULL, NULL))
        return 0;
    // A second entry under the same key is never the one mounted, and its
    // link would be made inside the first share's folder: the first one wins.
    for (const TServer *ptEarlier = ptStore->ptServerList; ptEarlier != NULL && ptEarlier != ptServer;
         ptEarlier = ptEarlier->ptNext)
        if (ptEarlier->iId == ptServer->iId && isNetworkShare(ptEarlier) && keepsStructure(ptEarlier, NULL, NULL))
            return 0;
    return 1;
}

static void buildOptions(const TServer *ptServer, char *pszOptions, size_t uSize)
{
    if (ptServer->szUsername[0] == '\0')
        textCopy(pszOptions, uSize, "sec=none", 8);
    else if (ptServer->szWorkgroup[0] != '\0')
        snprintf(pszOptions, uSize, "username=%s,workgroup=%s,password=%s", ptServer->szUsername,
                 ptServer->szWorkgroup, ptServer->szPasswd);
    else
        snprintf(pszOptions, uSize, "username=%s,password=%s", ptServer->szUsername,
                 ptServer->szPasswd);
}

static void writeShare(FILE *pf, const TServer *ptServer)
{
    char szOptions[kOptionsSize];
    char szMapOptions[2 * kOptionsSize];
    char szMapShare[2 * kShareSize];
    buildOptions(ptServer, szOptions, sizeof(szOptions));
    escapeMapText(szOptions, szMapOptions);
    escapeMapText(ptServer->szShare, szMapShare);

    emitf(pf, "echo 'i%d -fstype=cifs,sec=ntlm,", ptServer->iId);
    writeEscaped(pf, kEscShellSq, szMapOptions);
    emitText(pf, " ://", 4);
    writeEscaped(pf, kEscShellSq, ptServer->szHost);
    emitText(pf, "/", 1);
    writeEscaped(pf, kEscShellSq, szMapShare);
    emitf(pf, "' >> $TMP_FILE\nln -s '/mnt/auto/i%d/", ptServer->iId);
    writeEscaped(pf, kEscShellSq, ptServer->szPath);
    emitf(pf, "' /mnt/samba/link%d\n", ptServer->iId);
}

int writeShareMountScript(const char *pszPath, const TConfigStore *ptStore)
{
    TOutFile tOut;
    FILE *pf = openScript(&tOut, pszPath, 0, kSecretScriptMode);
    if (pf == NULL)
        return -1;
    // The new map is made beside the old one and renamed over it: a fixed
    // name in /tmp could be a link planted to make the script write elsewhere,
    // and a move from /tmp to the flash would not replace the map at once.
    emitString(pf, "TMP_FILE='/mnt/flash/etc/auto.conf.tmp'\n"
                   "AUTO_FILE='/mnt/flash/etc/auto.conf'\n"
                   "rm -f /mnt/samba/link*\n"
                   "echo 'CF -fstype=auto :/dev/localstoragep1' > $TMP_FILE\n");
    // The numbers of the shares written so far, so that finding an earlier
    // share of a number does not walk the list once per server; without
    // room for the table, a server is checked against the list.
    TIdSet tWritten = {};
    const char *pszInput = ptStore->apszFile[kListServers];
    for (const TServer *ptServer = ptStore->ptServerList; ptServer != NULL; ptServer = ptServer->ptNext) {
        if (strcmp(ptServer->szType, "ns") == 0 && ptServer->szName[0] == '\0')
            diagReportAt(pszInput, ptServer->aiLine[kServerItemLine], "server %s left out of %s: it has no name", ptServer->szItem,
                         pszPath);
        if (!isNetworkShare(ptServer) || !keepsStructure(ptServer, pszPath, pszInput))
            continue;
        int iAdded = idSetAdd(&tWritten, ptServer->iId, SIZE_MAX);
        if (iAdded < 0 ? isShareWritten(ptStore, ptServer) : iAdded)
            writeShare(pf, ptServer);
        else
            diagReportAt(pszInput, ptServer->aiLine[kServerItemLine], "server %s left out of %s: an earlier server has the same number",
                         ptServer->szItem, pszPath);
    }
    idSetFree(&tWritten);
    emitString(pf, "mv $TMP_FILE $AUTO_FILE\n");
    return outClose(&tOut);
}
