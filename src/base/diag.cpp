#include "base/diag.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "base/fixedpaths.h"

enum { kDiagLineMax = 512, kLogHeadMax = 32 };

static const char kszPrefix[] = "planforge: ";

static int s_bVerbose = 0;
static int s_iCount = 0;
static int s_iLogFd = -2;  // -2 until a report makes it, -1 when no socket could be made

void diagSetVerbose(int b)
{
    s_bVerbose = b;
}

int diagCount(void)
{
    return s_iCount;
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

// A byte of configuration text below the space (a line break, say) would
// start a line of its own in the log: it is shown as '?'.
static void diagVReport(const char *pszFile, int iLine, const char *pszFmt, va_list tArgs)
{
    int iErrno = errno;
    char szLine[kDiagLineMax];
    const char *pszHead = pszFile == NULL ? "%s" : iLine > 0 ? "%s%s:%d: " : "%s%s: ";
    int iLen = snprintf(szLine, sizeof(szLine), pszHead, kszPrefix, pszFile, iLine);
    if (iLen < 0)
        return;
    if (iLen < (int)sizeof(szLine))
        vsnprintf(szLine + iLen, sizeof(szLine) - (size_t)iLen, pszFmt, tArgs);
    for (char *pc = szLine; *pc != '\0'; pc++)
        if ((unsigned char)*pc < ' ' || *pc == 0x7f)
            *pc = '?';
    s_iCount++;
    if (s_bVerbose)
        fprintf(stderr, "%s\n", szLine);
    sendToLog(szLine + sizeof(kszPrefix) - 1);
    errno = iErrno;
}

void diagReport(const char *pszFile, const char *pszFmt, ...)
{
    va_list tArgs;
    va_start(tArgs, pszFmt);
    diagVReport(pszFile, 0, pszFmt, tArgs);
    va_end(tArgs);
}

void diagReportAt(const char *pszFile, int iLine, const char *pszFmt, ...)
{
    va_list tArgs;
    va_start(tArgs, pszFmt);
    diagVReport(pszFile, iLine, pszFmt, tArgs);
    va_end(tArgs);
}
