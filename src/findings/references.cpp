/*
 * Checks the enabled destinations of enabled events against the media and servers in the store and
 * reports each missing one at its input line. Server numbers are gathered into a bit mask first,
 * so the server list is walked only once. The store is only read.
 */
#include "findings/findings.h"

#include "base/diag.h"
#include "store/store.h"

void findReferences(const TConfigStore *ptStore)
{
    const char *pszEvents = ptStore->apszFile[kListEvents];
    const char *pszMedia = ptStore->apszFile[kFileMedia];
    const char *pszServers = ptStore->apszFile[kListServers];
    int bMedia = ptStore->abFileRead[kFileMedia];
    // The server items a destination may name, i0 to i4, that the file holds
    // (of any type: the dispatcher serves them all).
    unsigned uServers = 0;
    for (const TServer *ptServer = ptStore->ptServerList; ptServer != NULL; ptServer = ptServer->ptNext)
        if (ptServer->iId >= 0 && ptServer->iId < kDestCount - 1)
            uServers |= 1u << ptServer->iId;
    for (const TEvent *ptEvent = ptStore->ptEventList; ptEvent != NULL; ptEvent = ptEvent->ptNext) {
        if (!ptEvent->bEnable)
            continue;
        for (int k = 0; k < kDestCount; k++) {
            const TEventDest *ptDest = &ptEvent->atDest[k];
            if (ptDest->bEnable != 1)
                continue;
            if (bMedia && ptDest->iMedia >= 0 && findMediaSlot(ptStore->atMedia, ptDest->iMedia) == kNoMediaSlot)
                diagReportAt(pszEvents, ptDest->iMediaLine, "event %s: media %d is not in %s", ptEvent->szItem,
                             ptDest->iMedia, pszMedia);
            // Destination 0 names no server; destination k stands for server k - 1, so k = 3 tests
            // bit 2 and reports i2. Had the server file not been read, the empty mask would flag
            // them all.
            if (k > 0 && ptStore->abFileRead[kListServers] && !(uServers & (1u << (k - 1))))
                diagReportAt(pszEvents, ptDest->iLine, "event %s: server i%d is not in %s", ptEvent->szItem, k - 1,
                             pszServers);
        }
    }
}
