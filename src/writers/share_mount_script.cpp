#include "writers/share_mount_script.h"

#include <stdio.h>
#include <stdint.h>
#include <string.h>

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
static int keepsStructure(const TServer *ptServer)
{
    static const char kszCredential[] = ",\"\\";
    if (ptServer->szUsername[0] != '\0') {
        if (!isPlainValue(ptServer->szUsername, kszCredential) ||
            !isPlainValue(ptServer->szPasswd, kszCredential))
            return 0;
        if (ptServer->szWorkgroup[0] != '\0' && !isPlainValue(ptServer->szWorkgroup, kszCredential))
            return 0;
    }
    if (ptServer->szHost[0] == '\0' || !isPlainValue(ptServer->szHost, "$&\"\\/"))
        return 0;
    if (ptServer->szShare[0] == '\0' || !isPlainValue(ptServer->szShare, "\"\\/"))
        return 0;
    return !hasDotDotComponent(ptServer->szPath);
}

int isShareWritten(const TConfigStore *ptStore, const TServer *ptServer)
{
    if (!isNetworkShare(ptServer) || !keepsStructure(ptServer))
        return 0;
    // A second entry under the same key is never the one mounted, and its
    // link would be made inside the first share's folder: the first one wins.
    for (const TServer *ptEarlier = ptStore->ptServerList; ptEarlier != NULL && ptEarlier != ptServer;
         ptEarlier = ptEarlier->ptNext)
        if (ptEarlier->iId == ptServer->iId && isNetworkShare(ptEarlier) && keepsStructure(ptEarlier))
            return 0;
    return 1;
}

static void buildOptions(const TServer *ptServer, char *pszOptions, size_t uSize)
{
    if (ptServer->szUsername[0] == '\0')
        snprintf(pszOptions, uSize, "sec=none");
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
    for (const TServer *ptServer = ptStore->ptServerList; ptServer != NULL; ptServer = ptServer->ptNext) {
        int bWritten = isNetworkShare(ptServer) && keepsStructure(ptServer);
        if (bWritten) {
            int iAdded = idSetAdd(&tWritten, ptServer->iId, SIZE_MAX);
            bWritten = iAdded < 0 ? isShareWritten(ptStore, ptServer) : iAdded;
        }
        if (bWritten)
            writeShare(pf, ptServer);
    }
    idSetFree(&tWritten);
    emitString(pf, "mv $TMP_FILE $AUTO_FILE\n");
    return outClose(&tOut);
}
