#include "base/diag.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "base/fixedpaths.h"
#include "base/textval.h"

enum { kDiagLineMax = 512, kLogHeadMax = 32 };

static const char kszPrefix[] = "planforge: ";

static int s_bVerbose = 0;
static int s_iLogFd = -2;  // -2 until a report makes it, -1 when no socket could be made

void diagSetVerbose(int b)
{
    s_bVerbose = b;
}


static int s_bLogStream = 0;  // the log socket is a stream one

// One line to the system log: facility user, level warning, as a datagram;
// a log daemon that listens on a stream socket (the datagram send says
// EPROTOTYPE) gets each line with its terminating zero, as the C library's
// syslog sends it. The log daemon stamps the line with its time of arrival.
// A missing or full log socket loses the line; the run never waits for it.
static void sendToLog(const char *pszText)
{
    struct sockaddr_un tAddr;
    memset(&tAddr, 0, sizeof(tAddr));
    tAddr.sun_family = AF_UNIX;
    snprintf(tAddr.sun_path, sizeof(tAddr.sun_path), "%s", hostPath("/dev/log"));
    char szMsg[kLogHeadMax + kDiagLineMax];
    int iLen = snprintf(szMsg, sizeof(szMsg), "<12>planforge[%d]: %s", (int)getpid(), pszText);
    if (iLen < 0)
        return;
    if (iLen >= (int)sizeof(szMsg))
        iLen = (int)sizeof(szMsg) - 1;
    if (s_iLogFd == -2)
        s_iLogFd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s_iLogFd < 0)
        return;
    if (!s_bLogStream) {
        if (sendto(s_iLogFd, szMsg, (size_t)iLen, MSG_DONTWAIT | MSG_NOSIGNAL, (struct sockaddr *)&tAddr,
                   sizeof(tAddr)) >= 0 || errno != EPROTOTYPE)
            return;
        close(s_iLogFd);
        s_bLogStream = 1;
        // Not blocking: a listener whose queue is full refuses at once.
        s_iLogFd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (s_iLogFd >= 0 && connect(s_iLogFd, (struct sockaddr *)&tAddr, sizeof(tAddr)) != 0) {
            close(s_iLogFd);
            s_iLogFd = -1;
        }
    }
    // The line goes whole or the connection is given up: a line cut in the
    // middle would run into the next one.
    if (s_iLogFd >= 0 && sendto(s_iLogFd, szMsg, (size_t)iLen + 1, MSG_DONTWAIT | MSG_NOSIGNAL, NULL, 0) == iLen + 1)
        return;
    // The next line starts anew: a datagram first, then a new connection.
    if (s_iLogFd >= 0)
        close(s_iLogFd);
    s_iLogFd = -2;
    s_bLogStream = 0;
}

// One kind of finding: its format text about one file, how many of them
// were reported and how many not. Files are told apart by their names (one
// buffer gives each trigger script's in turn); the name is kept for the
// line that tells the rest. A name too long for it is a kind of its own
// each time, within the table's bound.
struct TKind {
    const char *pszKind;  // null: a free entry
    int iShown;
    int iMore;
    char szFile[64];
};
enum { kKindsKept = 64 };
// A free entry ends the table; the last one stays free and stands for all
// the kinds past the table, as one kind.
static TKind s_atKind[kKindsKept + 1];
static int s_iCount;
static int s_iShown;
static int s_iRunMore;

int diagCount(void)
{
    return s_iCount;
}

int diagTake(const char *pszFile, const char *pszKind)
{
    s_iCount++;
    TKind *ptKind = s_atKind;
    const char *pszName = pszFile != NULL ? pszFile : "";
    while (ptKind->pszKind != NULL && (ptKind->pszKind != pszKind || strcmp(ptKind->szFile, pszName) != 0))
        ptKind++;
    TKind *ptPast = &s_atKind[kKindsKept];
    if (ptKind->pszKind == NULL && ptKind != ptPast) {
        ptKind->pszKind = pszKind;
        snprintf(ptKind->szFile, sizeof(ptKind->szFile), "%s", pszName);
    }
    if (ptKind->iShown == kKindLines) {
        ptKind->iMore++;
        return 0;
    }
    if (s_iShown == kRunLines) {
        s_iRunMore++;
        return 0;
    }
    ptKind->iShown++;
    s_iShown++;
    return 1;
}

void diagFormat(char *psz, size_t uSize, const char *pszFmt, va_list tArgs)
{
    va_list tCopy;
    va_copy(tCopy, tArgs);
    int iLen = vsnprintf(psz, uSize, pszFmt, tArgs);
    // Too long: a value made it so (the rest of a report is short words), and
    // it lies across the middle of the text, which is left out; the words
    // after it, the reason, stay whole.
    char *pszAll = iLen >= (int)uSize ? (char *)malloc((size_t)iLen + 1) : NULL;
    if (pszAll != NULL) {
        vsnprintf(pszAll, (size_t)iLen + 1, pszFmt, tCopy);
        int iHead = textCutLength(pszAll, (int)uSize / 2);
        int iTail = (int)uSize - 1 - iHead;
        while (((unsigned char)pszAll[iLen - iTail] & 0xc0) == 0x80)
            iTail--;
        memcpy(psz + iHead, pszAll + iLen - iTail, (size_t)iTail + 1);
        free(pszAll);
    }
    va_end(tCopy);
}

// What would shape the line on a terminal or in the log shows as one '?':
// a byte below the space (a line break, say) or DEL, a C1 control (U+0080
// to U+009F: on a terminal that takes C1 codes U+009B begins a control
// sequence), the line and paragraph separators and the bidirectional
// controls (U+202A to U+202E, U+2066 to U+2069).
static void showPlain(char *psz)
{
    unsigned char *pu = (unsigned char *)psz;
    unsigned char *puTo = pu;
    for (; *pu != 0; pu++) {
        unsigned u = pu[0];
        int iMore = u == 0xc2 && pu[1] >= 0x80 && pu[1] < 0xa0 ? 1
                    : u == 0xe2 && ((pu[1] == 0x80 && pu[2] >= 0xa8 && pu[2] <= 0xae) ||
                                    (pu[1] == 0x81 && pu[2] >= 0xa6 && pu[2] <= 0xa9))
                        ? 2
                        : 0;
        if (iMore != 0 || u < ' ' || u == 0x7f)
            u = '?';
        *puTo++ = (unsigned char)u;
        pu += iMore;
    }
    *puTo = 0;
}

static void diagVReport(const char *pszFile, int iLine, const char *pszFmt, va_list tArgs)
{
    int iErrno = errno;
    char szLine[kDiagLineMax];
    const char *pszHead = pszFile == NULL ? "%s" : iLine > 0 ? "%s%s:%d: " : "%s%s: ";
    int iLen = snprintf(szLine, sizeof(szLine), pszHead, kszPrefix, pszFile, iLine);
    if (iLen < 0)
        return;
    if (iLen < (int)sizeof(szLine))
        diagFormat(szLine + iLen, sizeof(szLine) - (size_t)iLen, pszFmt, tArgs);
    showPlain(szLine);
    if (s_bVerbose)
        fprintf(stderr, "%s\n", szLine);
    sendToLog(szLine + sizeof(kszPrefix) - 1);
    errno = iErrno;
}

void diagReportTaken(const char *pszFile, int iLine, const char *pszFmt, ...)
{
    va_list tArgs;
    va_start(tArgs, pszFmt);
    diagVReport(pszFile, iLine, pszFmt, tArgs);
    va_end(tArgs);
}

void diagReport(const char *pszFile, const char *pszFmt, ...)
{
    if (!diagTake(pszFile, pszFmt))
        return;
    va_list tArgs;
    va_start(tArgs, pszFmt);
    diagVReport(pszFile, 0, pszFmt, tArgs);
    va_end(tArgs);
}

void diagReportAt(const char *pszFile, int iLine, const char *pszFmt, ...)
{
    if (!diagTake(pszFile, pszFmt))
        return;
    va_list tArgs;
    va_start(tArgs, pszFmt);
    diagVReport(pszFile, iLine, pszFmt, tArgs);
    va_end(tArgs);
}

void diagFinish(void)
{
    const TKind *ptPast = &s_atKind[kKindsKept];
    for (const TKind *ptKind = s_atKind; ptKind < ptPast; ptKind++)
        if (ptKind->iMore > 0)
            diagReportTaken(NULL, 0, "... and %d more like this in %s", ptKind->iMore, ptKind->szFile);
    if (s_iRunMore + ptPast->iMore > 0)
        diagReportTaken(NULL, 0, "... and %d more found in this run", s_iRunMore + ptPast->iMore);
}
