#include "store/store_dump.h"

#include <stdlib.h>
#include <string.h>

#include "store/store.h"

// Writes its own leading space, so fields can be chained without separators. psz must not be null.
// The bytes are read as unsigned: a plain char may be signed, and a byte such as 0xc3 would then
// be sign-extended and print as \xffffffc3 instead of \xc3.
static void dumpQuoted(FILE *pf, const char *pszKey, const char *psz)
{
    fprintf(pf, " %s=\"", pszKey);
    for (const unsigned char *p = (const unsigned char *)psz; *p != '\0'; p++) {
        switch (*p) {
        case '"': fputs("\\\"", pf); break;
        case '\\': fputs("\\\\", pf); break;
        case '\n': fputs("\\n", pf); break;
        case '\r': fputs("\\r", pf); break;
        case '\t': fputs("\\t", pf); break;
        default:
            // Leaves printable ASCII alone in the output, so a value cannot break its line. The
            // hex form has at least two digits: byte 1 becomes \x01.
            if (*p < 0x20 || *p >= 0x7f)
                fprintf(pf, "\\x%02x", *p);
            else
                fputc(*p, pf);
        }
    }
    fputc('"', pf);
}

// A text field: shown when not empty.
static void dumpText(FILE *pf, const char *pszKey, const char *psz)
{
    // The first character is read without a null test, so a pointer that may be null has to go
    // through dumpOwned instead.
    if (psz[0] != '\0')
        dumpQuoted(pf, pszKey, psz);
}

// An owned string: shown whenever it exists, even when empty.
static void dumpOwned(FILE *pf, const char *pszKey, const char *psz)
{
    // Null and "" stay apart in the dump: null leaves no trace, "" prints the key followed by an
    // empty pair of quotes.
    if (psz != NULL)
        dumpQuoted(pf, pszKey, psz);
}

// The caller names the value that counts as unset. With a default of 0 a zero disappears; with -1,
// as for a destination's media, a zero is printed.
static void dumpInt(FILE *pf, const char *pszKey, int iValue, int iDefault)
{
    if (iValue != iDefault)
        fprintf(pf, " %s=%d", pszKey, iValue);
}

// Midnight doubles as the unset value: a begin of 00:00:00 with an end of 06:30:00 prints only "
// end=06:30:00".
static void dumpTime(FILE *pf, const char *pszKey, const TTimeOfDay *ptTime)
{
    if (ptTime->iHour != 0 || ptTime->iMin != 0 || ptTime->iSec != 0)
        fprintf(pf, " %s=%02d:%02d:%02d", pszKey, ptTime->iHour, ptTime->iMin, ptTime->iSec);
}

// ptWindows must point to kWindowCount entries. Each one gets a line, even when it is off and
// empty.
static void dumpWindows(FILE *pf, const TTriggerWindow *ptWindows)
{
    for (int w = 0; w < kWindowCount; w++) {
        const TTriggerWindow *ptWin = &ptWindows[w];
        fprintf(pf, "  window%d %s", w, ptWin->bEnabled ? "on" : "off");
        dumpText(pf, "suffix", ptWin->szSuffix);
        // The separator doubles as the key: the first set entry prints " status=" and later ones a
        // comma, so entries 1 and 3 give " status=1,3" and no set entry gives nothing.
        const char *pszSep = " status=";
        for (int b = 0; b < kStatusBits; b++) {
            if (ptWin->aiStatus[b]) {
                fprintf(pf, "%s%d", pszSep, b);
                pszSep = ",";
            }
        }
        fputc('\n', pf);
    }
}

static void dumpAction(FILE *pf, int a, const TEventAction *ptAction)
{
    int bSources = 0;
    for (int i = 0; i < kActionSources; i++)
        bSources |= ptAction->atSource[i].iEnable != 0 || ptAction->atSource[i].pszValue != NULL;
    if (ptAction->szName[0] == '\0' && ptAction->iEnable == 0 && ptAction->pszValue == NULL &&
        ptAction->pszSync == NULL && !bSources)
        return;
    fprintf(pf, "  action%d", a);
    dumpText(pf, "name", ptAction->szName);
    dumpInt(pf, "enable", ptAction->iEnable, 0);
    dumpOwned(pf, "value", ptAction->pszValue);
    dumpOwned(pf, "sync", ptAction->pszSync);
    fputc('\n', pf);
    for (int i = 0; i < kActionSources; i++) {
        const TEventSource *ptSource = &ptAction->atSource[i];
        if (ptSource->iEnable == 0 && ptSource->pszValue == NULL)
            continue;
        fprintf(pf, "    source%d", i);
        dumpInt(pf, "enable", ptSource->iEnable, 0);
        dumpOwned(pf, "value", ptSource->pszValue);
        fputc('\n', pf);
    }
}

static void dumpEvent(FILE *pf, const TEvent *ptEvent)
{
    fprintf(pf, "event id=%d", ptEvent->iId);
    dumpText(pf, "name", ptEvent->szName);
    dumpInt(pf, "enable", ptEvent->bEnable, 0);
    dumpText(pf, "priority", ptEvent->szPriority);
    dumpInt(pf, "delay", ptEvent->iDelay, 0);
    dumpText(pf, "trigger", ptEvent->szTrigger);
    dumpText(pf, "status", ptEvent->szTriggerStatus);
    dumpText(pf, "ext0", ptEvent->szExtTriggerStatus);
    dumpText(pf, "ext1", ptEvent->szExtTriggerStatus1);
    dumpText(pf, "ext2", ptEvent->szExtTriggerStatus2);
    dumpText(pf, "ext3", ptEvent->szExtTriggerStatus3);
    dumpInt(pf, "weekdays", ptEvent->iWeekdays, 0);
    dumpInt(pf, "interval", ptEvent->iInterval, 0);
    dumpTime(pf, "begin", &ptEvent->tBegin);
    dumpTime(pf, "end", &ptEvent->tEnd);
    fputc('\n', pf);
    if (ptEvent->ptWindows != NULL)
        dumpWindows(pf, ptEvent->ptWindows);
    for (int k = 0; k < kDestCount; k++) {
        const TEventDest *ptDest = &ptEvent->atDest[k];
        if (ptDest->iEnable == 0 && ptDest->iMedia == -1 && ptDest->pszFolder == NULL)
            continue;
        fprintf(pf, "  dest%d", k);
        dumpInt(pf, "enable", ptDest->iEnable, 0);
        dumpInt(pf, "media", ptDest->iMedia, -1);
        dumpOwned(pf, "folder", ptDest->pszFolder);
        fputc('\n', pf);
    }
    for (int a = 0; a < kActionSlots; a++)
        dumpAction(pf, a, &ptEvent->atAction[a]);
    int bAny = 0;
    for (int s = 0; s < kMaskEntries; s++)
        bAny |= ptEvent->aiMediaDest[s];
    if (bAny) {
        fprintf(pf, "  mediadest");
        for (int s = 0; s < kMaskEntries; s++)
            if (ptEvent->aiMediaDest[s])
                fprintf(pf, " %d:%d", s, ptEvent->aiMediaDest[s]);
        fputc('\n', pf);
    }
}

static void dumpRecording(FILE *pf, const TRecording *ptRec)
{
    fprintf(pf, "recording id=%d", ptRec->iId);
    dumpText(pf, "name", ptRec->szName);
    dumpInt(pf, "enable", ptRec->bEnable, 0);
    dumpText(pf, "priority", ptRec->szPriority);
    dumpInt(pf, "source", ptRec->iSource, 0);
    dumpInt(pf, "weekdays", ptRec->iWeekdays, 0);
    dumpTime(pf, "begin", &ptRec->tBegin);
    dumpTime(pf, "end", &ptRec->tEnd);
    dumpText(pf, "dest", ptRec->szDest);
    dumpText(pf, "cffolder", ptRec->szCfFolder);
    dumpText(pf, "trigger", ptRec->szTrigger);
    fputc('\n', pf);
}

static void dumpServer(FILE *pf, const TServer *ptServer)
{
    fprintf(pf, "server id=%d", ptServer->iId);
    dumpText(pf, "name", ptServer->szName);
    dumpText(pf, "type", ptServer->szType);
    dumpText(pf, "location", ptServer->szLocation);
    dumpText(pf, "username", ptServer->szUsername);
    dumpText(pf, "passwd", ptServer->szPasswd);
    dumpText(pf, "workgroup", ptServer->szWorkgroup);
    dumpText(pf, "host", ptServer->szHost);
    dumpText(pf, "share", ptServer->szShare);
    dumpText(pf, "path", ptServer->szPath);
    // The marks by bit, with the names the dump gives the values.
    static const char kszCut[] = "location\0username\0passwd\0workgroup\0item\0host\0share\0";
    const char *pszSep = " cut=";
    const char *pszName = kszCut;
    for (unsigned uBit = 0; *pszName != '\0'; uBit++, pszName += strlen(pszName) + 1)
        if (ptServer->uCut & (1u << uBit)) {
            fprintf(pf, "%s%s", pszSep, pszName);
            pszSep = ",";
        }
    fputc('\n', pf);
}

static void dumpProfile(FILE *pf, const TProfile *ptProfile)
{
    fprintf(pf, "profile");
    dumpText(pf, "name", ptProfile->szName);
    dumpInt(pf, "enable", ptProfile->bEnable, 0);
    dumpTime(pf, "begin", &ptProfile->tBegin);
    dumpTime(pf, "end", &ptProfile->tEnd);
    dumpText(pf, "policy", ptProfile->szPolicy);
    fputc('\n', pf);
}

// The slot index and the id are separate numbers and both are printed: "media3 id=7" is the entry
// at index 3 whose id is 7.
static void dumpMedia(FILE *pf, int iSlot, const TMedia *ptMedia)
{
    fprintf(pf, "media%d id=%d", iSlot, ptMedia->iId);
    dumpInt(pf, "type", ptMedia->iType, 0);
    dumpInt(pf, "hasname", ptMedia->bHasName, 0);
    dumpInt(pf, "source", ptMedia->iSource, 0);
    dumpText(pf, "prefix", ptMedia->szPrefix);
    dumpInt(pf, "nodate", ptMedia->bNoDateSuffix, 0);
    dumpInt(pf, "pre", ptMedia->iPreEvent, 0);
    dumpInt(pf, "post", ptMedia->iPostEvent, 0);
    dumpInt(pf, "maxsize", ptMedia->iMaxSize, 0);
    fputc('\n', pf);
}

// Leaves pf open and unflushed, and reports no write error; both are up to the caller.
void storeDump(FILE *pf, const TConfigStore *ptStore)
{
    for (const TEvent *ptEvent = ptStore->ptEventList; ptEvent != NULL; ptEvent = ptEvent->ptNext)
        dumpEvent(pf, ptEvent);
    for (const TRecording *ptRec = ptStore->ptRecordingList; ptRec != NULL; ptRec = ptRec->ptNext)
        dumpRecording(pf, ptRec);
    for (const TServer *ptServer = ptStore->ptServerList; ptServer != NULL; ptServer = ptServer->ptNext)
        dumpServer(pf, ptServer);
    for (const TProfile *ptProfile = ptStore->ptProfileList; ptProfile != NULL;
         ptProfile = ptProfile->ptNext)
        dumpProfile(pf, ptProfile);
    // Empty slots (id -1 and nothing else set) are left out.
    for (int i = 0; i < kMediaSlots; i++) {
        const TMedia *ptMedia = &ptStore->atMedia[i];
        if (ptMedia->iId == -1 && ptMedia->iType == 0 && ptMedia->bHasName == 0 &&
            ptMedia->szPrefix[0] == '\0')
            continue;
        dumpMedia(pf, i, ptMedia);
    }
}

// A record's lines: "slot:line" for each slot that has one, the last
// slot (its item element's) as "item:line".
static void dumpLineSlots(FILE *pf, const int *paiLine, int iLines)
{
    for (int i = 0; i < iLines; i++) {
        if (paiLine[i] == 0)
            continue;
        if (i == iLines - 1)
            fprintf(pf, " item:%d", paiLine[i]);
        else
            fprintf(pf, " %d:%d", i, paiLine[i]);
    }
}

static void dumpEventLines(FILE *pf, const TEvent *ptEvent)
{
    fprintf(pf, "event %s", ptEvent->szItem);
    dumpLineSlots(pf, ptEvent->aiLine, kEventLines);
    for (int w = 0; ptEvent->ptWindows != NULL && w < kWindowCount; w++)
        if (ptEvent->ptWindows[w].iLine != 0)
            fprintf(pf, " window%d:%d", w, ptEvent->ptWindows[w].iLine);
    for (int k = 0; k < kDestCount; k++) {
        const int *paiLine = ptEvent->atDest[k].aiLine;
        if (paiLine[kDestElemLine] != 0)
            fprintf(pf, " dest%d:%d", k, paiLine[kDestElemLine]);
        if (paiLine[kDestMediaLine] != 0)
            fprintf(pf, " dest%dmedia:%d", k, paiLine[kDestMediaLine]);
    }
    for (int a = 0; a < kActionSlots; a++)
        if (ptEvent->atAction[a].iLine != 0)
            fprintf(pf, " action%d:%d", a, ptEvent->atAction[a].iLine);
    fputc('\n', pf);
}

void storeDumpLines(FILE *pf, const TConfigStore *ptStore)
{
    for (const TEvent *ptEvent = ptStore->ptEventList; ptEvent != NULL; ptEvent = ptEvent->ptNext)
        dumpEventLines(pf, ptEvent);
    for (const TRecording *ptRec = ptStore->ptRecordingList; ptRec != NULL; ptRec = ptRec->ptNext) {
        fprintf(pf, "recording %s", ptRec->szItem);
        dumpLineSlots(pf, ptRec->aiLine, kRecordingLines);
        fputc('\n', pf);
    }
    for (const TServer *ptServer = ptStore->ptServerList; ptServer != NULL; ptServer = ptServer->ptNext) {
        fprintf(pf, "server %s", ptServer->szItem);
        dumpLineSlots(pf, ptServer->aiLine, kServerLines);
        fputc('\n', pf);
    }
    for (const TProfile *ptProfile = ptStore->ptProfileList; ptProfile != NULL; ptProfile = ptProfile->ptNext) {
        fprintf(pf, "profile");
        dumpLineSlots(pf, ptProfile->aiLine, kProfileLines);
        fputc('\n', pf);
    }
    for (int i = 0; i < kMediaSlots && ptStore->atMedia[i].iId != -1; i++) {
        fprintf(pf, "media%d %s", i, ptStore->atMedia[i].szItem);
        dumpLineSlots(pf, ptStore->atMedia[i].aiLine, kMediaLines);
        fputc('\n', pf);
    }
}

static char *dumpText(void (*pfnDump)(FILE *, const TConfigStore *), const TConfigStore *ptStore)
{
    char *psz = NULL;
    size_t uSize = 0;
    FILE *pf = open_memstream(&psz, &uSize);
    if (pf == NULL)
        return NULL;
    pfnDump(pf, ptStore);
    fclose(pf);
    return psz;
}

char *storeDumpText(const TConfigStore *ptStore)
{
    return dumpText(storeDump, ptStore);
}

char *storeDumpLinesText(const TConfigStore *ptStore)
{
    return dumpText(storeDumpLines, ptStore);
}
