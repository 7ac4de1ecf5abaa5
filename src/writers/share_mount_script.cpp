#include "writers/share_mount_script.h"

#include <stdio.h>
#include <string.h>

#include "base/textval.h"
#include "store/store.h"
#include "output/escape.h"
#include "writers/script.h"

// "username=%s,workgroup=%s,password=%s" with three full credentials.
enum { kOptionsSize = 3 * 127 + 30 + 1, kShareSize = sizeof(((TServer *)0)->szShare) };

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

static void writeShare(TOutFile *ptOut, const TServer *ptServer)
{
    char szOptions[kOptionsSize];
    char szMapOptions[2 * kOptionsSize];
    char szMapShare[2 * kShareSize];
    buildOptions(ptServer, szOptions, sizeof(szOptions));
    escapeMapText(szOptions, szMapOptions);
    escapeMapText(ptServer->szShare, szMapShare);

    outStrIntStr(ptOut, "echo 'i", ptServer->iId, " -fstype=cifs,sec=ntlm,");
    outEscaped(ptOut, kEscShellSq, szMapOptions);
    outLit(ptOut, " ://");
    outEscaped(ptOut, kEscShellSq, ptServer->szHost);
    outChar(ptOut, '/');
    outEscaped(ptOut, kEscShellSq, szMapShare);
    outStrIntStr(ptOut, "' >> $TMP_FILE\nln -s '/mnt/auto/i", ptServer->iId, "/");
    outEscaped(ptOut, kEscShellSq, ptServer->szPath);
    outStrIntStr(ptOut, "' /mnt/samba/link", ptServer->iId, "\n");
}

int writeShareMountScript(TOutRun *ptRun, const char *pszPath, const TConfigStore *ptStore)
{
    TOutFile tOut;
    if (openScript(ptRun, &tOut, pszPath, 0, kSecretScriptMode) != 0)
        return -1;
    // The new map is made beside the old one and renamed over it: a fixed
    // name in /tmp could be a link planted to make the script write elsewhere,
    // and a move from /tmp to the flash would not replace the map at once.
    outLit(&tOut, "TMP_FILE='/mnt/flash/etc/auto.conf.tmp'\n"
                   "AUTO_FILE='/mnt/flash/etc/auto.conf'\n"
                   "rm -f /mnt/samba/link*\n"
                   "echo 'CF -fstype=auto :/dev/localstoragep1' > $TMP_FILE\n");
    for (const TServer *ptServer = ptStore->ptServerList; ptServer != NULL; ptServer = ptServer->ptNext)
        if (ptServer->bMounted)
            writeShare(&tOut, ptServer);
    outLit(&tOut, "mv $TMP_FILE $AUTO_FILE\n");
    return outClose(&tOut);
}
