// paramd: a development stand-in for the device's configuration daemon.
// Builds its shared tree from an XML file, guards it with a one-semaphore
// set and answers get requests on DIR/tmp/paramd until SIGTERM or SIGINT;
// then, and on every failure, it removes every object it made. Exit 0 or 1.
//
//   paramd [-C DIR] [-D PIDFILE] [-S | -L | -H] TREE.xml
//
// It works in DIR: the key file and the socket are reached by paths relative
// to it, so that the socket's name fits its address however deep DIR is.
// -D detaches: the command returns once the segment, the semaphore and the
// socket exist, with 0 and the daemon's pid in PIDFILE (removed when it
// stops, after everything else), or with 1 after the daemon's message; its
// standard output and error then stay open only where they are files.
//
// The test modes make it a daemon that does not answer: -S accepts each
// request, logs it and never replies (nor closes); -L listens but never
// accepts, with its queue of connections full, so that a connect waits;
// -H holds the semaphore from the start.
//
// Every element of TREE.xml becomes a node named after it; its value text is
// the character data directly inside it. Children named "value",
// "aliasxpath" and "getonce" are attribute nodes. A get request for a key
// whose node has a "getonce" attribute is answered with that attribute's
// text, otherwise with the text of its "value" (aliases followed).
// Each request is logged on standard output as: request "<text, C escapes>".
#define _GNU_SOURCE
#include <errno.h>
#include <expat.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum {
    kProject = 99,
    kNodeWords = 9,
    kKindElement = 1,
    kKindAttribute = 2,
    kRequestMax = 8192,
    kMaxAliasHops = 16,
    kSemWaitSeconds = 2,
};

static const char kszKeyFile[] = "usr/sbin/paramd";

// The address value of segment offset 0: not 0, so clients must translate.
static const uint32_t kuBase = 0x5a000000u;

// Node words; the client reads name, value, first child, next and parent.
enum { kWKind, kWName, kWValue, kWValueLen, kWSerial, kWLastChild, kWFirstChild, kWNext, kWParent };

// The segment image, built in memory; links are address values.
struct TImage {
    unsigned char *pb;
    size_t uLen;
    size_t uCap;
    uint32_t uCurrent;  // offset of the open element's node, 0 before the root
    uint32_t uSerial;
    int bFailed;
    char *pchText;  // character data of the open elements, innermost last
    size_t uTextLen;
    size_t uTextCap;
    size_t *auTextStart;  // per open element: where its text begins
    size_t uDepth;
    size_t uDepthCap;
};

static struct TImage tImage;
static int iSemId = -1;
static int iShmId = -1;
static const char kszSocket[] = "tmp/paramd";
static int bSocketMade;
static const char *pszPidFile;  // -D: relative to iStartDir
static int iStartDir = -1;
static int bPidFileMade;
static volatile sig_atomic_t bStop;

enum { kModeServe, kModeSilent, kModeNoAccept, kModeHold };
static int iMode = kModeServe;
static int iFiller = -1;  // -L: the connection that fills the queue

static void cleanup(void)
{
    if (bSocketMade)
        unlink(kszSocket);
    bSocketMade = 0;
    if (iShmId != -1)
        shmctl(iShmId, IPC_RMID, NULL);
    iShmId = -1;
    if (iSemId != -1)
        semctl(iSemId, 0, IPC_RMID);
    iSemId = -1;
    // Last: whoever waits for the pid file to go may start the next daemon
    // at once, which needs the key free.
    if (bPidFileMade)
        unlinkat(iStartDir, pszPidFile, 0);
    bPidFileMade = 0;
    free(tImage.pb);
    free(tImage.pchText);
    free(tImage.auTextStart);
    memset(&tImage, 0, sizeof(tImage));
}

static int fail(const char *pszWhat)
{
    fprintf(stderr, "paramd: %s: %s\n", pszWhat, strerror(errno));
    cleanup();
    return 1;
}

// A failure on a file below DIR, named by its full path.
static int failBelow(const char *pszDir, const char *pszRel)
{
    char szPath[4096];
    snprintf(szPath, sizeof(szPath), "%s/%s", pszDir, pszRel);
    return fail(szPath);
}

static uint32_t *word(uint32_t uOff, int iWord)
{
    return (uint32_t *)(tImage.pb + uOff) + iWord;
}

static int grow(void **ppv, size_t *puCap, size_t uNeed, size_t uUnit)
{
    if (uNeed <= *puCap)
        return 0;
    size_t uCap = *puCap ? *puCap : 256;
    while (uCap < uNeed)
        uCap *= 2;
    void *pv = realloc(*ppv, uCap * uUnit);
    if (pv == NULL)
        return -1;
    *ppv = pv;
    *puCap = uCap;
    return 0;
}

// Appends uLen bytes (zeroed when pv is null), 4-aligned; their offset, or 0.
static uint32_t append(const void *pv, size_t uLen)
{
    size_t uOff = (tImage.uLen + 3) & ~(size_t)3;
    if (uOff + uLen > UINT32_MAX - kuBase ||
        grow((void **)&tImage.pb, &tImage.uCap, uOff + uLen, 1) != 0) {
        tImage.bFailed = 1;
        return 0;
    }
    memset(tImage.pb + tImage.uLen, 0, uOff - tImage.uLen);
    if (pv != NULL)
        memcpy(tImage.pb + uOff, pv, uLen);
    else
        memset(tImage.pb + uOff, 0, uLen);
    tImage.uLen = uOff + uLen;
    return (uint32_t)uOff;
}

static uint32_t appendText(const char *pch, size_t uLen)
{
    uint32_t uOff = append(NULL, uLen + 1);
    if (uOff != 0 && uLen > 0)
        memcpy(tImage.pb + uOff, pch, uLen);
    return uOff;
}

static void XMLCALL onStart(void *pvUser, const XML_Char *pszName, const XML_Char **ppszAttrs)
{
    (void)pvUser;
    (void)ppszAttrs;
    if (tImage.bFailed)
        return;
    uint32_t uNode = append(NULL, kNodeWords * sizeof(uint32_t));
    uint32_t uName = appendText(pszName, strlen(pszName));
    if (grow((void **)&tImage.auTextStart, &tImage.uDepthCap, tImage.uDepth + 1, sizeof(size_t)) != 0)
        tImage.bFailed = 1;
    if (tImage.bFailed)
        return;
    int bAttribute = strcmp(pszName, "value") == 0 || strcmp(pszName, "aliasxpath") == 0 ||
                     strcmp(pszName, "getonce") == 0;
    *word(uNode, kWKind) = bAttribute ? kKindAttribute : kKindElement;
    *word(uNode, kWName) = kuBase + uName;
    *word(uNode, kWSerial) = ++tImage.uSerial;
    uint32_t uParent = tImage.uCurrent;
    if (uParent != 0) {
        *word(uNode, kWParent) = kuBase + uParent;
        uint32_t uLast = *word(uParent, kWLastChild);
        if (uLast != 0)
            *word(uLast - kuBase, kWNext) = kuBase + uNode;
        else
            *word(uParent, kWFirstChild) = kuBase + uNode;
        *word(uParent, kWLastChild) = kuBase + uNode;
    } else {
        word(0, 0)[1] = kuBase + uNode;  // the header's root link
    }
    tImage.uCurrent = uNode;
    tImage.auTextStart[tImage.uDepth++] = tImage.uTextLen;
}

static void XMLCALL onEnd(void *pvUser, const XML_Char *pszName)
{
    (void)pvUser;
    (void)pszName;
    if (tImage.bFailed)
        return;
    size_t uStart = tImage.auTextStart[--tImage.uDepth];
    uint32_t uNode = tImage.uCurrent;
    uint32_t uText = appendText(tImage.pchText + uStart, tImage.uTextLen - uStart);
    if (tImage.bFailed)
        return;
    *word(uNode, kWValue) = kuBase + uText;
    *word(uNode, kWValueLen) = (uint32_t)(tImage.uTextLen - uStart);
    tImage.uTextLen = uStart;
    uint32_t uParent = *word(uNode, kWParent);
    tImage.uCurrent = uParent != 0 ? uParent - kuBase : 0;
}

static void XMLCALL onText(void *pvUser, const XML_Char *pch, int iLen)
{
    (void)pvUser;
    if (tImage.bFailed || tImage.uDepth == 0)
        return;
    if (grow((void **)&tImage.pchText, &tImage.uTextCap, tImage.uTextLen + (size_t)iLen + 1, 1) != 0) {
        tImage.bFailed = 1;
        return;
    }
    memcpy(tImage.pchText + tImage.uTextLen, pch, (size_t)iLen);
    tImage.uTextLen += (size_t)iLen;
}

// Builds the image from the tree file; 0, or 1 after a message.
static int buildImage(const char *pszTree)
{
    FILE *pf = fopen(pszTree, "r");
    if (pf == NULL) {
        fprintf(stderr, "paramd: cannot open %s: %s\n", pszTree, strerror(errno));
        return 1;
    }
    memset(&tImage, 0, sizeof(tImage));
    append(NULL, 2 * sizeof(uint32_t));
    word(0, 0)[0] = kuBase;
    XML_Parser ptParser = XML_ParserCreate(NULL);
    if (ptParser == NULL) {
        fclose(pf);
        fputs("paramd: cannot create the XML parser\n", stderr);
        return 1;
    }
    XML_SetElementHandler(ptParser, onStart, onEnd);
    XML_SetCharacterDataHandler(ptParser, onText);
    int iResult = 0;
    char achBlock[8192];
    for (;;) {
        size_t n = fread(achBlock, 1, sizeof(achBlock), pf);
        int bFinal = n < sizeof(achBlock);
        if (XML_Parse(ptParser, achBlock, (int)n, bFinal) == XML_STATUS_ERROR) {
            fprintf(stderr, "paramd: %s:%d: %s\n", pszTree, (int)XML_GetCurrentLineNumber(ptParser),
                    XML_ErrorString(XML_GetErrorCode(ptParser)));
            iResult = 1;
            break;
        }
        if (tImage.bFailed) {
            fprintf(stderr, "paramd: %s: the tree does not fit in memory\n", pszTree);
            iResult = 1;
            break;
        }
        if (bFinal)
            break;
    }
    XML_ParserFree(ptParser);
    fclose(pf);
    return iResult;
}

// --- looking keys up in the image, for the requests ---

static const char *textOf(uint32_t uAddr)
{
    return (const char *)tImage.pb + (uAddr - kuBase);
}

static uint32_t childNamed(uint32_t uNode, const char *pch, size_t uLen)
{
    for (uint32_t u = *word(uNode, kWFirstChild); u != 0; u = *word(u - kuBase, kWNext)) {
        const char *pszName = textOf(*word(u - kuBase, kWName));
        if (strlen(pszName) == uLen && memcmp(pszName, pch, uLen) == 0)
            return u - kuBase;
    }
    return 0;
}

static uint32_t findKey(const char *pszKey)
{
    uint32_t uNode = word(0, 0)[1] - kuBase;
    for (const char *psz = pszKey;; psz++) {
        size_t uLen = strcspn(psz, "_");
        uNode = childNamed(uNode, psz, uLen);
        psz += uLen;
        if (uNode == 0 || *psz == '\0')
            return uNode;
    }
}

// The reply to a get request for pszKey, or null when the key has none.
static const char *answerGet(const char *pszKey)
{
    uint32_t uNode = findKey(pszKey);
    for (int iHop = 0; uNode != 0 && iHop <= kMaxAliasHops; iHop++) {
        uint32_t uOnce = childNamed(uNode, "getonce", 7);
        if (uOnce != 0)
            return textOf(*word(uOnce, kWValue));
        for (uint32_t u = *word(uNode, kWFirstChild); u != 0; u = *word(u - kuBase, kWNext)) {
            const char *pszName = textOf(*word(u - kuBase, kWName));
            if (strcmp(pszName, "value") == 0)
                return textOf(*word(u - kuBase, kWValue));
            if (strcmp(pszName, "aliasxpath") == 0)
                break;
        }
        uint32_t uAlias = childNamed(uNode, "aliasxpath", 10);
        uNode = uAlias != 0 ? findKey(textOf(*word(uAlias, kWValue))) : 0;
    }
    return NULL;
}

// --- serving ---

static void logRequest(const char *pch, size_t uLen)
{
    fputs("request \"", stdout);
    for (size_t i = 0; i < uLen; i++) {
        unsigned char c = (unsigned char)pch[i];
        if (c == '\n')
            fputs("\\n", stdout);
        else if (c == '"' || c == '\\')
            printf("\\%c", c);
        else if (c < 0x20 || c >= 0x7f)
            printf("\\x%02x", c);
        else
            putchar(c);
    }
    fputs("\"\n", stdout);
    fflush(stdout);
}

// Takes the semaphore as the real daemon does while it reads its tree; a
// client that still holds it while asking gets no answer, and it is logged.
static int lockTree(int iDelta)
{
    struct sembuf tOp = {0, (short)iDelta, SEM_UNDO};
    struct timespec tWait = {kSemWaitSeconds, 0};
    if (semtimedop(iSemId, &tOp, 1, iDelta < 0 ? &tWait : NULL) == 0)
        return 0;
    printf("semaphore not free: %s\n", strerror(errno));
    fflush(stdout);
    return -1;
}

static void serve(int iClient)
{
    char achReq[kRequestMax];
    ssize_t n = read(iClient, achReq, sizeof(achReq) - 1);
    if (n <= 0)
        return;
    achReq[n] = '\0';
    logRequest(achReq, (size_t)n);
    if (iMode == kModeSilent)
        return;
    char *pszKey = strchr(achReq, '\n');
    char szObject[16];
    int iArg1, iArg3, iUsed = 0;
    if (pszKey == NULL)
        return;
    *pszKey++ = '\0';
    if (sscanf(achReq, "get %15s %d %d%n", szObject, &iArg1, &iArg3, &iUsed) != 3 || achReq[iUsed] != '\0')
        return;
    if (lockTree(-1) != 0)
        return;
    const char *pszAnswer = answerGet(pszKey);
    char achAnswer[kRequestMax];
    size_t uLen = 0;
    if (pszAnswer != NULL) {
        uLen = strlen(pszAnswer);
        if (uLen > sizeof(achAnswer))
            uLen = sizeof(achAnswer);
        memcpy(achAnswer, pszAnswer, uLen);
    }
    lockTree(1);
    if (uLen > 0 && send(iClient, achAnswer, uLen, MSG_NOSIGNAL) < 0)
        printf("reply failed: %s\n", strerror(errno));
}

static void onSignal(int iSig)
{
    (void)iSig;
    bStop = 1;
}

// The key file usr/sbin/paramd below the working directory.
static int makeKeyFile(void)
{
    if ((mkdir("usr", 0755) != 0 && errno != EEXIST) || (mkdir("usr/sbin", 0755) != 0 && errno != EEXIST))
        return -1;
    int iFd = open(kszKeyFile, O_WRONLY | O_CREAT | O_CLOEXEC, 0755);
    if (iFd < 0)
        return -1;
    close(iFd);
    return 0;
}

// Binds and listens under a temporary name and then renames, so that the
// socket's name appears only once it accepts connections. Messages name
// the socket by its full path.
static int makeSocket(const char *pszDir)
{
    static const char kszTemp[] = "tmp/paramd.new";
    if (mkdir("tmp", 0755) != 0 && errno != EEXIST) {
        failBelow(pszDir, "tmp");
        return -1;
    }
    int iFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (iFd < 0) {
        fail("socket");
        return -1;
    }
    struct sockaddr_un tAddr;
    memset(&tAddr, 0, sizeof(tAddr));
    tAddr.sun_family = AF_UNIX;
    memcpy(tAddr.sun_path, kszTemp, sizeof(kszTemp));
    unlink(kszTemp);
    // Without accepting, a queue of one that is taken makes every connect wait.
    int iBacklog = iMode == kModeNoAccept ? 0 : 16;
    if (bind(iFd, (struct sockaddr *)&tAddr, sizeof(tAddr)) != 0 || listen(iFd, iBacklog) != 0) {
        failBelow(pszDir, kszTemp);
        unlink(kszTemp);
        close(iFd);
        return -1;
    }
    if (iMode == kModeNoAccept) {
        iFiller = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (iFiller < 0 || connect(iFiller, (struct sockaddr *)&tAddr, sizeof(tAddr)) != 0) {
            fail("connect");
            unlink(kszTemp);
            close(iFd);
            return -1;
        }
    }
    // Another daemon on this tree would own the IPC key as well, so a
    // socket left at the name is a stale one.
    if (rename(kszTemp, kszSocket) != 0) {
        failBelow(pszDir, kszSocket);
        unlink(kszTemp);
        close(iFd);
        return -1;
    }
    bSocketMade = 1;
    return iFd;
}

// -D: the caller waits on a pipe until the daemon is ready (one byte) or
// has failed (end of file); the daemon runs on in a session of its own.
// Returns the pipe's writing end in the daemon; the caller's process ends here.
static int detach(void)
{
    int aiPipe[2];
    if (pipe2(aiPipe, O_CLOEXEC) != 0)
        exit(fail("pipe"));
    pid_t iPid = fork();
    if (iPid < 0)
        exit(fail("fork"));
    if (iPid > 0) {
        close(aiPipe[1]);
        char c;
        ssize_t n;
        while ((n = read(aiPipe[0], &c, 1)) < 0 && errno == EINTR) {
        }
        if (n == 1)
            exit(0);
        int iStatus;
        while (waitpid(iPid, &iStatus, 0) < 0 && errno == EINTR) {
        }
        exit(1);
    }
    close(aiPipe[0]);
    setsid();
    int iNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (iNull >= 0) {
        dup2(iNull, 0);
        close(iNull);
    }
    return aiPipe[1];
}

// -D: the pid file, written whole under a temporary name and renamed.
static int writePidFile(void)
{
    char szTemp[4096];
    if ((size_t)snprintf(szTemp, sizeof(szTemp), "%s.new", pszPidFile) >= sizeof(szTemp)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    int iFd = openat(iStartDir, szTemp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (iFd < 0)
        return -1;
    char szPid[16];
    int iLen = snprintf(szPid, sizeof(szPid), "%d\n", (int)getpid());
    int iOk = write(iFd, szPid, (size_t)iLen) == iLen;
    if (close(iFd) != 0 || !iOk || renameat(iStartDir, szTemp, iStartDir, pszPidFile) != 0) {
        unlinkat(iStartDir, szTemp, 0);
        return -1;
    }
    bPidFileMade = 1;
    return 0;
}

int main(int argc, char **argv)
{
    const char *pszDir = "/";
    int c;
    static const char kszUsage[] =
        "usage: paramd [-C DIR] TREE.xml\n"
        "-D PIDFILE: detach once the segment and the socket exist, its pid in PIDFILE\n"
        "test modes: -S accept and never answer, -L listen and never accept, -H hold the semaphore\n";
    while ((c = getopt(argc, argv, "C:D:SLH")) != -1) {
        switch (c) {
        case 'C': pszDir = optarg; break;
        case 'D': pszPidFile = optarg; break;
        case 'S': iMode = kModeSilent; break;
        case 'L': iMode = kModeNoAccept; break;
        case 'H': iMode = kModeHold; break;
        default: fputs(kszUsage, stderr); return 1;
        }
    }
    if (optind != argc - 1 || (pszPidFile != NULL && *pszPidFile == '\0')) {
        fputs(kszUsage, stderr);
        return 1;
    }
    int iReady = pszPidFile != NULL ? detach() : -1;

    // Signals wait until the loop, so that a stop request during the set-up
    // still removes everything.
    sigset_t tStopSet, tOldSet;
    sigemptyset(&tStopSet);
    sigaddset(&tStopSet, SIGTERM);
    sigaddset(&tStopSet, SIGINT);
    sigprocmask(SIG_BLOCK, &tStopSet, &tOldSet);
    struct sigaction tAction;
    memset(&tAction, 0, sizeof(tAction));
    tAction.sa_handler = onSignal;
    sigaction(SIGTERM, &tAction, NULL);
    sigaction(SIGINT, &tAction, NULL);
    signal(SIGPIPE, SIG_IGN);

    if (buildImage(argv[optind]) != 0) {
        cleanup();
        return 1;
    }
    if (word(0, 0)[1] == 0) {
        fprintf(stderr, "paramd: %s: no root element\n", argv[optind]);
        cleanup();
        return 1;
    }
    // The pid file's name is taken from where the daemon was started.
    iStartDir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (iStartDir < 0)
        return fail(".");
    if (chdir(pszDir) != 0)
        return fail(pszDir);
    if (strcmp(pszDir, "/") == 0)
        pszDir = "";
    if (makeKeyFile() != 0)
        return failBelow(pszDir, kszKeyFile);
    key_t iKey = ftok(kszKeyFile, kProject);
    if (iKey == -1)
        return fail("ftok");
    // Exclusive: objects under this key belong to someone else.
    iSemId = semget(iKey, 1, IPC_CREAT | IPC_EXCL | 0600);
    if (iSemId == -1)
        return fail("semget");
    iShmId = shmget(iKey, tImage.uLen, IPC_CREAT | IPC_EXCL | 0600);
    if (iShmId == -1)
        return fail("shmget");
    void *pvSeg = shmat(iShmId, NULL, 0);
    if (pvSeg == (void *)-1)
        return fail("shmat");
    memcpy(pvSeg, tImage.pb, tImage.uLen);
    shmdt(pvSeg);
    if (semctl(iSemId, 0, SETVAL, 1) != 0)
        return fail("semctl");
    if (iMode == kModeHold && lockTree(-1) != 0) {
        cleanup();
        return 1;
    }
    int iListen = makeSocket(pszDir);
    if (iListen < 0)
        return 1;
    if (iReady >= 0) {
        if (writePidFile() != 0)
            return fail(pszPidFile);
        // The caller goes on now.
        if (write(iReady, "", 1) != 1)
            return fail("pipe");
        close(iReady);
        // A caller reading our output through a pipe ($(paramd -D ...))
        // waits until every writer is gone: a stream that is not a file
        // (the log) goes to /dev/null.
        int iNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
        for (int iFd = 1; iFd <= 2 && iNull >= 0; iFd++) {
            struct stat tStat;
            if (fstat(iFd, &tStat) != 0 || !S_ISREG(tStat.st_mode))
                dup2(iNull, iFd);
        }
        if (iNull >= 0)
            close(iNull);
    }
    setvbuf(stdout, NULL, _IOLBF, 0);

    while (!bStop) {
        // Without accepting, only a stop request is waited for.
        struct pollfd tPoll = {iListen, POLLIN, 0};
        int n = ppoll(&tPoll, iMode == kModeNoAccept ? 0 : 1, NULL, &tOldSet);
        if (n < 0 && errno != EINTR)
            break;
        if (n <= 0)
            continue;
        int iClient = accept4(iListen, NULL, NULL, SOCK_CLOEXEC);
        if (iClient < 0)
            continue;
        serve(iClient);
        // A silent daemon keeps the connection open until it stops.
        if (iMode != kModeSilent)
            close(iClient);
    }
    close(iListen);
    if (iFiller != -1)
        close(iFiller);
    cleanup();
    return 0;
}
