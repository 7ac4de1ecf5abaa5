// The configuration daemon client against the real stand-in daemon (real
// semaphore, segment and socket), over crafted segment images, and against
// a fake socket server for the request texts.
#include <dlfcn.h>
#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "paramclient/paramclient.h"
#include "support/paramd_run.h"
#include "support/tempcwd.h"

// A seam in connect(): the tests can act between the client's connect and
// its write, as a daemon that hangs up at once would.
static void (*pfnAfterConnect)(void) = nullptr;

// Defined in the test program, this symbol is found before libc's when calls are resolved
// dynamically, so the client's own call to connect lands here as well. With no hook set it only
// forwards.
extern "C" int connect(int iFd, const struct sockaddr *ptAddr, socklen_t uLen)
{
    typedef int (*TConnect)(int, const struct sockaddr *, socklen_t);
    // Looked up on the first call and kept. RTLD_NEXT skips this definition; a plain lookup could
    // find it again and recurse.
    static TConnect pfnReal = (TConnect)dlsym(RTLD_NEXT, "connect");
    int iResult = pfnReal(iFd, ptAddr, uLen);
    // The hook runs only after a successful connect, so after a failure the caller still sees the
    // errno of the real call.
    if (iResult == 0 && pfnAfterConnect != nullptr)
        pfnAfterConnect();
    return iResult;
}

namespace {

using testsupport::ParamDaemon;
using testsupport::TempCwd;

// 63 characters is the longest text that leaves room for the ending zero in the 64-byte buffers
// used here.
const std::string k63(63, 'a');
// 64 characters fill such a buffer with no room for a zero. The different last letter shows that
// the last byte was really copied.
const std::string k64 = std::string(63, 'b') + "c";

// One tree for the lookups; every key of the table lives below "t".
const std::string kTree =
    "<root><t>"
    "<ten><value>0123456789</value></ten>"
    "<v63><value>" + k63 + "</value></v63>"
    "<v64><value>" + k64 + "</value></v64>"
    "<alias><aliasxpath>t_ten</aliasxpath></alias>"
    "<dangling><aliasxpath>t_nothere</aliasxpath></dangling>"
    "<valuefirst><value>direct</value><aliasxpath>t_ten</aliasxpath></valuefirst>"
    "<aliasfirst><other>x</other><aliasxpath>t_ten</aliasxpath><value>direct</value></aliasfirst>"
    "<empty><value></value></empty>"
    "<once9><value/><getonce>nine byte</getonce></once9>"
    "<once64><value/><getonce>" + k64 + "</getonce></once64>"
    "<oncefirst><getonce>before it</getonce><value/></oncefirst>"
    "<aliasonce><aliasxpath>t_once9</aliasxpath></aliasonce>"
    "<novalue><other>x</other></novalue>"
    "<Case><value>upper</value></Case>"
    "<prefix><value>p</value></prefix>"
    "<deep><er><value>nested</value></er></deep>"
    "</t>"
    "<cycle1><aliasxpath>cycle2</aliasxpath></cycle1><cycle2><aliasxpath>cycle1</aliasxpath></cycle2>"
    "<self><aliasxpath>self</aliasxpath></self>"
    "</root>";

// Expected content of a whole 64-byte buffer: "ok" becomes two letters and 62 zeros. The text must
// not exceed 64 characters, as the unsigned subtraction would wrap to a huge count.
std::string padded(const std::string &s)
{
    return s + std::string(64 - s.size(), '\0');
}

// Gives 1 when the semaphore is free, 0 when it is taken and -1 when there is none. The zero flags
// keep semget from creating one as a side effect.
int semValue(key_t iKey)
{
    int iSem = semget(iKey, 1, 0);
    return iSem == -1 ? -1 : semctl(iSem, 0, GETVAL);
}

struct Call {
    int iResult;
    std::string sBuf;  // all 64 bytes
    std::string sOut;
    std::string sErr;
};

// Makes one client call with both output streams captured. The buffer starts zeroed and comes back
// whole, so a test can tell what lies behind the text and whether a failed call left something in
// it.
Call getValue(const char *pszKey)
{
    Call t;
    char ach[64];
    memset(ach, 0, sizeof(ach));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    t.iResult = paramGetValue(pszKey, ach, sizeof(ach));
    fflush(stdout);
    t.sOut = testing::internal::GetCapturedStdout();
    t.sErr = testing::internal::GetCapturedStderr();
    t.sBuf.assign(ach, sizeof(ach));
    return t;
}

TEST(ParamClient, ValuesFromTheRealDaemon)
{
    TempCwd tCwd;
    // Declared after the directory, so it is destroyed first: the daemon is gone before the
    // directory it runs in.
    ParamDaemon tDaemon(tCwd.abs("."), kTree);
    // Of value and aliasxpath, the one that comes first in the element wins: t_valuefirst gives
    // its own text, t_aliasfirst that of t_ten. A getonce beside the value, before or after it,
    // sends the client to the socket. A 64-character text is still copied in full but counts as a
    // failure, as no zero fits behind it.
    struct {
        const char *pszKey;
        int iResult;
        std::string sBuf;
        std::string sRequestKey;  // the key of the socket request, empty for none
    } atCases[] = {
        {"t_ten", 0, padded("0123456789"), ""},
        {"t_v63", 0, padded(k63), ""},
        {"t_v64", -1, k64, ""},
        {"t_alias", 0, padded("0123456789"), ""},
        {"t_dangling", -1, padded(""), ""},
        {"t_valuefirst", 0, padded("direct"), ""},
        {"t_aliasfirst", 0, padded("0123456789"), ""},
        {"t_empty", 0, padded(""), ""},
        {"t_once9", 0, padded("nine byte"), "t_once9"},
        {"t_once64", -1, k64, "t_once64"},
        {"t_oncefirst", 0, padded("before it"), "t_oncefirst"},
        // The request names the key as asked, not the one the alias led to.
        {"t_aliasonce", 0, padded("nine byte"), "t_aliasonce"},
        {"t_novalue", -1, padded(""), ""},
        {"t_case", -1, padded(""), ""},
        {"t_Case", 0, padded("upper"), ""},
        {"t_pre", -1, padded(""), ""},
        {"t_prefixx", -1, padded(""), ""},
        {"t_deep_er", 0, padded("nested"), ""},
        {"t_deep", -1, padded(""), ""},
        {"t_deep_er_value", -1, padded(""), ""},
        {"t__ten", -1, padded(""), ""},
        {"_t_ten", -1, padded(""), ""},
        {"t_ten_", -1, padded(""), ""},
        {"ten", -1, padded(""), ""},
        {"", -1, padded(""), ""},
        {"cycle1", -1, padded(""), ""},
        {"self", -1, padded(""), ""},
    };
    for (auto &c : atCases) {
        SCOPED_TRACE(c.pszKey);
        // The daemon's log grows over all cases, so its length is noted here and only what this
        // call adds is compared below.
        size_t uLogBefore = tDaemon.log().size();
        Call t = getValue(c.pszKey);
        EXPECT_EQ(t.iResult, c.iResult);
        EXPECT_EQ(t.sBuf, c.sBuf);
        EXPECT_EQ(t.sOut, "");
        EXPECT_EQ(t.sErr, "");
        // The doubled backslash is meant: the log shows the line break of the request as a
        // backslash and an n, so t_once9 logs as one line. With no request key the log must not
        // grow at all.
        std::string sWant = c.sRequestKey.empty() ? "" : "request \"get Value 99 0\\n" + c.sRequestKey + "\"\n";
        EXPECT_EQ(tDaemon.log().substr(uLogBefore), sWant);
        // Failed lookups must give the semaphore back too, or the next case would block on it.
        EXPECT_EQ(semValue(tDaemon.key()), 1);
    }
    key_t iKey = tDaemon.key();
    EXPECT_EQ(tDaemon.stop(), 0);
    EXPECT_FALSE(testsupport::ipcObjectsExist(iKey));
    EXPECT_FALSE(tCwd.exists("tmp/paramd"));
}

// Goes through the client's steps in order, removing one obstacle at a time: no file to make the
// key from, then no semaphore, then no socket to connect to.
TEST(ParamClient, NoDaemon)
{
    TempCwd tCwd;
    Call t = getValue("t_ten");
    EXPECT_EQ(t.iResult, -1);
    EXPECT_EQ(t.sErr, "ftok: No such file or directory\n");
    EXPECT_EQ(t.sOut, "");

    // An empty file is enough, as ftok uses the file's identity and not its content.
    tCwd.write("usr/sbin/paramd", "");
    key_t iKey = ftok("usr/sbin/paramd", 99);
    // A leftover object under this key would let the client get further than semget and hide the
    // message expected below.
    ASSERT_FALSE(testsupport::ipcObjectsExist(iKey));
    t = getValue("t_ten");
    EXPECT_EQ(t.iResult, -1);
    EXPECT_EQ(t.sErr, "semget: No such file or directory\n");

    // Objects there, but nobody listening on the socket.
    {
        ParamDaemon tDaemon(tCwd.abs("."), kTree);
        // Removes only the name. The daemon goes on listening, but a connect by path no longer
        // finds it.
        ASSERT_EQ(unlink("tmp/paramd"), 0);
        t = getValue("t_once9");
        EXPECT_EQ(t.iResult, -1);
        EXPECT_EQ(t.sOut, "connect failed!");
        EXPECT_EQ(t.sErr, "");
        EXPECT_EQ(t.sBuf, padded(""));
        EXPECT_EQ(semValue(tDaemon.key()), 1);
        // A value in the segment needs no socket.
        t = getValue("t_ten");
        EXPECT_EQ(t.iResult, 0);
        EXPECT_EQ(t.sBuf, padded("0123456789"));
    }
    EXPECT_FALSE(testsupport::ipcObjectsExist(iKey));
}

TEST(ParamClient, ASemaphoreWithoutASegmentIsReleased)
{
    TempCwd tCwd;
    tCwd.write("usr/sbin/paramd", "");
    key_t iKey = ftok("usr/sbin/paramd", 99);
    // IPC_EXCL makes this fail if the key is already in use, so the test cannot take over, and
    // later remove, a semaphore it did not create.
    int iSem = semget(iKey, 1, IPC_CREAT | IPC_EXCL | 0600);
    ASSERT_NE(iSem, -1) << strerror(errno);
    // System V semaphores outlive the process, and a failing ASSERT returns from the test at once.
    // The destructor removes the semaphore on that way out too.
    struct Remove {
        int iSem;
        ~Remove() { semctl(iSem, 0, IPC_RMID); }
    } tRemove{iSem};
    // The client has to find the semaphore free. With 0 it would wait for a release that nobody
    // makes, instead of reaching shmget.
    ASSERT_EQ(semctl(iSem, 0, SETVAL, 1), 0);
    Call t = getValue("t_ten");
    EXPECT_EQ(t.iResult, -1);
    EXPECT_EQ(t.sErr, "shmget: No such file or directory\n");
    EXPECT_EQ(t.sOut, "");
    EXPECT_EQ(semctl(iSem, 0, GETVAL), 1);
}

// The child takes the semaphore, reports it through aiHeld, and lets go only once it has seen a
// waiter. What it saw comes back through aiSaw: 'w' for a waiting client, 'n' if none came.
TEST(ParamClient, WaitsWhileAnotherProcessHoldsTheSemaphore)
{
#ifdef PLANFORGE_CROSS
    GTEST_SKIP() << "needs fork, which user-mode emulation does not offer";
#endif
    TempCwd tCwd;
    ParamDaemon tDaemon(tCwd.abs("."), kTree);
    int iSem = semget(tDaemon.key(), 1, 0);
    ASSERT_NE(iSem, -1);
    int aiHeld[2], aiSaw[2];
    ASSERT_EQ(pipe(aiHeld), 0);
    ASSERT_EQ(pipe(aiSaw), 0);
    pid_t iPid = fork();
    ASSERT_GE(iPid, 0);
    if (iPid == 0) {
        // With SEM_UNDO the kernel reverses the operation when the child ends, however it ends, so
        // the parent cannot be left blocked by a dead child.
        struct sembuf tTake = {0, -1, SEM_UNDO};
        if (semop(iSem, &tTake, 1) != 0)
            _exit(1);
        char c = 'h';
        if (write(aiHeld[1], &c, 1) != 1)
            _exit(1);
        // Hold on until the client queues up on the semaphore, then let go.
        c = 'n';
        // GETNCNT counts the processes waiting for the value to rise. Polling it 500 times at 10
        // ms gives the parent about 5 seconds to get there before the child gives up.
        for (int i = 0; i < 500; i++) {
            if (semctl(iSem, 0, GETNCNT) == 1) {
                c = 'w';
                break;
            }
            usleep(10 * 1000);
        }
        // Holding on for another 100 ms after the waiter was seen gives the waiting time measured
        // by the parent a known lower bound.
        usleep(100 * 1000);
        if (write(aiSaw[1], &c, 1) != 1)
            _exit(1);
        // Leaving by _exit skips the destructors of the objects copied by fork; otherwise the
        // child would clean up the daemon and directory the parent still uses.
        _exit(0);  // SEM_UNDO gives the semaphore back
    }
    char c = 0;
    // Blocks until the child holds the semaphore, so the client call below cannot get in first.
    ASSERT_EQ(read(aiHeld[0], &c, 1), 1);
    ASSERT_EQ(semValue(tDaemon.key()), 0);
    struct timespec tStart, tEnd;
    clock_gettime(CLOCK_MONOTONIC, &tStart);
    Call t = getValue("t_ten");
    clock_gettime(CLOCK_MONOTONIC, &tEnd);
    EXPECT_EQ(t.iResult, 0);
    EXPECT_EQ(t.sBuf, padded("0123456789"));
    ASSERT_EQ(read(aiSaw[0], &c, 1), 1);
    EXPECT_EQ(c, 'w') << "the client did not wait on the semaphore";
    double dWaited = (tEnd.tv_sec - tStart.tv_sec) + (tEnd.tv_nsec - tStart.tv_nsec) / 1e9;
    // The clock starts before the client queues up and the child sleeps 100 ms after seeing it
    // there; 0.09 leaves 10 ms of slack.
    EXPECT_GE(dWaited, 0.09);
    int iWait = 0;
    waitpid(iPid, &iWait, 0);
    EXPECT_EQ(iWait, 0);
    EXPECT_EQ(semValue(tDaemon.key()), 1);
    for (int fd : {aiHeld[0], aiHeld[1], aiSaw[0], aiSaw[1]})
        close(fd);
}

// Attaches the daemon's segment for writing, as only a broken daemon would.
struct Attached {
    TParamSegment tSeg{};
    char *pch = nullptr;
    explicit Attached(key_t iKey)
    {
        // Size 0 and no flags look up the existing segment without creating one. Its real size is
        // then asked of the kernel through IPC_STAT.
        int iShm = shmget(iKey, 0, 0);
        struct shmid_ds tInfo;
        if (iShm == -1 || shmctl(iShm, IPC_STAT, &tInfo) != 0)
            throw std::runtime_error("segment");
        pch = (char *)shmat(iShm, nullptr, 0);
        tSeg.pvStart = pch;
        tSeg.uSize = tInfo.shm_segsz;
    }
    ~Attached() { shmdt(pch); }
    TParamHeader *header() { return (TParamHeader *)pch; }
    TParamNode *node(const char *pszKey)
    {
        // Each lookup uses up part of uLeft. It is refilled here so that a case may look up
        // several nodes without running out.
        tSeg.uLeft = tSeg.uSize * kParamLookTimes;
        // The constness is cast away because the cases damage the node in place.
        return (TParamNode *)paramFindNode(&tSeg, pszKey);
    }
    // Links in the segment are addresses counted from uBase, not pointers of this process: with a
    // base of 0x1000, a node 8 bytes into the mapping has address 0x1008.
    uint32_t addressOf(const void *pv) { return header()->uBase + (uint32_t)((const char *)pv - pch); }
};

// Each case gets a fresh daemon, damages one link or text in its segment and then asks for a key
// whose lookup passes the damage. The client must report not found, leave the buffer zeroed and
// release the semaphore.
TEST(ParamClient, CorruptedSegmentIsNotFoundWithoutCrashOrHang)
{
    struct {
        const char *pszWhat;
        void (*pfnBreak)(Attached &);
        const char *pszKey;
    } atCases[] = {
        {"root outside", [](Attached &a) { a.header()->uRoot = a.header()->uBase + (uint32_t)a.tSeg.uSize; },
         "t_ten"},
        {"root below the base", [](Attached &a) { a.header()->uRoot = a.header()->uBase - 36; }, "t_ten"},
        {"root not aligned", [](Attached &a) { a.header()->uRoot += 1; }, "t_ten"},
        {"first child outside", [](Attached &a) { a.node("t")->uFirstChild = 0xfffffff0u; }, "t_ten"},
        {"sibling loop", [](Attached &a) { a.node("t_ten")->uNext = a.addressOf(a.node("t_ten")); },
         "t_v63"},
        {"value text outside", [](Attached &a) { a.node("t_ten_value")->uValue = 0x10u; }, "t_ten"},
        {"name outside", [](Attached &a) { a.node("t")->uName = a.header()->uBase + 0x7fffffffu; },
         "t_ten"},
        {"value text without an end",
         [](Attached &a) {
             // The segment's last byte is made non-zero and the value text starts on that byte, so
             // a reader looking for the ending zero would run out of the segment.
             a.pch[a.tSeg.uSize - 1] = 'x';
             a.node("t_ten_value")->uValue = a.header()->uBase + (uint32_t)a.tSeg.uSize - 1;
         },
         "t_ten"},
        {"alias text outside", [](Attached &a) { a.node("t_alias_aliasxpath")->uValue = 1; }, "t_alias"},
        {"attribute loop",
         [](Attached &a) {
             // The element's only child becomes its own next sibling. Neither a value nor an alias
             // is ever found there, so only a bound on the search can end it.
             TParamNode *pt = a.node("t_novalue_other");
             pt->uNext = a.addressOf(pt);
         },
         "t_novalue"},
    };
    for (auto &c : atCases) {
        SCOPED_TRACE(c.pszWhat);
        TempCwd tCwd;
        ParamDaemon tDaemon(tCwd.abs("."), kTree);
        {
            // The mapping is detached at the end of this block, before the client runs. The damage
            // stays, as it was written to the shared segment itself.
            Attached tAt(tDaemon.key());
            // Shows that the lookup works on the intact segment, so a failure below comes from the
            // damage.
            ASSERT_NE(tAt.node("t_ten_value"), nullptr);
            c.pfnBreak(tAt);
        }
        Call t = getValue(c.pszKey);
        EXPECT_EQ(t.iResult, -1);
        EXPECT_EQ(t.sBuf, padded(""));
        EXPECT_EQ(semValue(tDaemon.key()), 1);
        key_t iKey = tDaemon.key();
        // The daemon must still end normally and remove its objects although its segment was
        // damaged.
        EXPECT_EQ(tDaemon.stop(), 0);
        EXPECT_FALSE(testsupport::ipcObjectsExist(iKey));
    }
}

// A crafted image: 32-bit words from a non-zero base, nodes and texts appended.
class Image {
public:
    // Not zero, so that an address mistaken for an offset gives a wrong result, and so that 0 can
    // stand for no link.
    static const uint32_t kBase = 0x1000;
    // The header is two words: the base, and the address of the root, which is filled in by the
    // first node without a parent.
    Image() { m_au = {kBase, 0}; }
    uint32_t text(const std::string &s)
    {
        uint32_t uAddr = kBase + 4 * (uint32_t)m_au.size();
        // Adds one to four zeros, so each text ends in a zero and the next item stays word
        // aligned: 2 for "va", 1 for seven characters, 4 for eight.
        std::string sPadded = s + std::string(4 - s.size() % 4, '\0');
        for (size_t i = 0; i < sPadded.size(); i += 4) {
            uint32_t u;
            memcpy(&u, sPadded.data() + i, 4);
            m_au.push_back(u);
        }
        return uAddr;
    }
    /// A node named sName with value text sValue under uParent (0: the root).
    uint32_t node(const std::string &sName, uint32_t uParent, const std::string &sValue = "")
    {
        // Both texts are appended before the node's address is taken, as they move the end of the
        // image.
        uint32_t uName = text(sName), uValue = text(sValue);
        uint32_t uAddr = kBase + 4 * (uint32_t)m_au.size();
        // Nine words. Those used here are 1 for the name, 2 for the value text, 6 for the first
        // child, 7 for the next sibling and 8 for the parent.
        m_au.insert(m_au.end(), {0, uName, uValue, 0, 0, 0, 0, 0, uParent});
        if (uParent == 0) {
            m_au[1] = uAddr;
        } else {
            // Follows the first child's link and then the sibling links to the first zero, so
            // children keep the order of their creation. The pointer is taken after the insert,
            // which may have moved the words.
            uint32_t *puLink = &at(uParent)[6];
            while (*puLink != 0)
                puLink = &at(*puLink)[7];
            *puLink = uAddr;
        }
        return uAddr;
    }
    // Turns an address into a word: 0x1008 is index 2. The pointer holds only until the image
    // grows again.
    uint32_t *at(uint32_t uAddr) { return &m_au[(uAddr - kBase) / 4]; }
    /// The image as a fresh segment: nothing looked at yet.
    TParamSegment seg() { return TParamSegment{m_au.data(), m_au.size() * 4, m_au.size() * 4 * kParamLookTimes}; }
    const TParamNode *ptr(uint32_t uAddr) { return (const TParamNode *)at(uAddr); }
    // Owns the storage that segments and node pointers refer to. Finish the image before calling
    // seg(); later changes to existing words are seen through the segment.
    std::vector<uint32_t> m_au;
};

TEST(ParamClient, CraftedImages)
{
    Image t;
    uint32_t uRoot = t.node("root", 0);
    uint32_t uA = t.node("a", uRoot);
    uint32_t uAValue = t.node("value", uA, "va");
    uint32_t uB = t.node("b", uRoot);
    uint32_t uBOnce = t.node("getonce", uB, "g");
    uint32_t uBValue = t.node("value", uB, "");
    TParamSegment tSeg = t.seg();
    EXPECT_EQ(paramFindNode(&tSeg, "a"), t.ptr(uA));
    EXPECT_EQ(paramFindNode(&tSeg, "a_value"), t.ptr(uAValue));
    // Keys start below the root, whose own name is not part of them.
    EXPECT_EQ(paramFindNode(&tSeg, "root"), nullptr);
    EXPECT_EQ(paramFindValueNode(&tSeg, "a"), t.ptr(uAValue));
    EXPECT_EQ(paramHasGetOnce(&tSeg, t.ptr(uAValue)), 0);
    EXPECT_EQ(paramHasGetOnce(&tSeg, t.ptr(uBValue)), 1);
    // Without a parent link the search starts at the attribute itself.
    t.at(uBValue)[8] = 0;
    EXPECT_EQ(paramHasGetOnce(&tSeg, t.ptr(uBValue)), 0);
    // Cut off from its parent, the search begins at getonce itself and finds it at once. The value
    // above comes after getonce in the list, so its search missed it.
    t.at(uBOnce)[8] = 0;
    EXPECT_EQ(paramHasGetOnce(&tSeg, t.ptr(uBOnce)), 1);
    // A parent link outside the segment finds nothing.
    t.at(uBValue)[8] = Image::kBase + (uint32_t)tSeg.uSize;
    EXPECT_EQ(paramHasGetOnce(&tSeg, t.ptr(uBValue)), 0);
    // All of that is well within the allowance of one call of the client.
    EXPECT_GT(tSeg.uLeft, 0u);

    // A segment cut before its end: nodes and texts must lie wholly inside.
    TParamSegment tShort = t.seg();
    // Ends the segment 4 bytes before the end of the node a_value. Its start is still inside, so
    // checking the start alone would not be enough. Node a lies wholly before the cut.
    tShort.uSize = (uAValue - Image::kBase) + sizeof(TParamNode) - 4;
    EXPECT_EQ(paramFindNode(&tShort, "a"), t.ptr(uA));
    EXPECT_EQ(paramFindNode(&tShort, "a_value"), nullptr);
    // Room for the base but not for the root's address, so not even the header is complete.
    tShort.uSize = 4;
    EXPECT_EQ(paramFindNode(&tShort, "a"), nullptr);
    tShort.uSize = 0;
    EXPECT_EQ(paramFindNode(&tShort, "a"), nullptr);
}

// The value's text is copied once and measured in the copy, as strncpy
// would copy it: zeros after it, cut to the buffer, nothing past the segment.
TEST(ParamClient, ValueCopies)
{
    Image t;
    uint32_t uRoot = t.node("root", 0);
    uint32_t uShort = t.node("value", t.node("s", uRoot), "va");
    uint32_t uExact = t.node("value", t.node("e", uRoot), std::string(7, 'x'));
    uint32_t uLong = t.node("value", t.node("l", uRoot), std::string(8, 'y'));
    uint32_t uNoText = t.node("value", t.node("n", uRoot));
    // A zero link means no text at all, which counts as an empty value and not as an error.
    t.at(uNoText)[2] = 0;
    uint32_t uOutside = t.node("value", t.node("x", uRoot));
    // The last node's text runs to the end of the segment, without a zero.
    uint32_t uOpen = t.node("value", t.node("o", uRoot));
    // The address of the word pushed next. Its four non-zero bytes are the last of the image, so
    // the text meets the segment's end without a zero.
    t.at(uOpen)[2] = Image::kBase + 4 * (uint32_t)t.m_au.size();
    t.m_au.push_back(0x61616161u);
    t.at(uOutside)[2] = Image::kBase + 4 * (uint32_t)t.m_au.size() + 64;
    TParamSegment tSeg = t.seg();
    // The result is the length of the text. A result equal to the buffer size, as for the eight
    // characters, means that no zero fitted. A text that does not end inside the segment gives -1
    // and a zeroed buffer.
    struct {
        uint32_t uNode;
        int iResult;
        std::string sBuf;  // all 8 bytes
    } atCases[] = {
        {uShort, 2, std::string("va") + std::string(6, '\0')},
        {uExact, 7, std::string(7, 'x') + '\0'},
        {uLong, 8, std::string(8, 'y')},
        {uNoText, 0, std::string(8, '\0')},
        {uOpen, -1, std::string(8, '\0')},
        {uOutside, -1, std::string(8, '\0')},
    };
    for (auto &c : atCases) {
        SCOPED_TRACE(c.iResult);
        char ach[8];
        // Filled with a non-zero byte, so each zero found afterwards was written by the copy.
        memset(ach, 'z', sizeof(ach));
        EXPECT_EQ(paramCopyValue(&tSeg, t.ptr(c.uNode), ach, sizeof(ach)), c.iResult);
        EXPECT_EQ(std::string(ach, sizeof(ach)), c.sBuf);
    }
}

TEST(ParamClient, AliasChainsAreBounded)
{
    // a0 -> a1 -> ... -> aN, where aN holds the value.
    for (int iHops : {(int)kParamMaxAliasHops, kParamMaxAliasHops + 1}) {
        SCOPED_TRACE(iHops);
        Image t;
        uint32_t uRoot = t.node("root", 0);
        for (int i = 0; i < iHops; i++)
            t.node("aliasxpath", t.node("a" + std::to_string(i), uRoot), "a" + std::to_string(i + 1));
        uint32_t uValue = t.node("value", t.node("a" + std::to_string(iHops), uRoot), "end");
        TParamSegment tSeg = t.seg();
        // A chain of exactly kParamMaxAliasHops aliases still reaches the value; one more gives
        // nothing.
        EXPECT_EQ(paramFindValueNode(&tSeg, "a0"), iHops <= kParamMaxAliasHops ? t.ptr(uValue) : nullptr);
    }
}

// A socket server in ./tmp/paramd that records one request and gives one reply.
class FakeServer {
public:
    // The socket is already listening when the constructor returns. A client can connect before
    // serveOne runs, and its connection then waits in the queue.
    explicit FakeServer(std::string sReply, bool bCloseAtOnce = false)
        : m_sReply(std::move(sReply)), m_bCloseAtOnce(bCloseAtOnce)
    {
        mkdir("tmp", 0755);
        m_iFd = socket(AF_UNIX, SOCK_STREAM, 0);
        struct sockaddr_un tAddr = {};
        tAddr.sun_family = AF_UNIX;
        strcpy(tAddr.sun_path, "tmp/paramd");
        if (bind(m_iFd, (struct sockaddr *)&tAddr, sizeof(tAddr)) != 0 || listen(m_iFd, 64) != 0)
            throw std::runtime_error("fake server");
    }
    ~FakeServer()
    {
        close(m_iFd);
        // Closing the socket leaves its name behind, and the next server's bind would fail on it.
        unlink("tmp/paramd");
    }
    /// Serves connections until the one given the reply; returns the request.
    void serveOne()
    {
        // Needs a thread of its own, as the test's thread is inside the client call meanwhile. It
        // takes a single connection and then ends.
        m_tThread = std::thread([this] {
            int iClient = accept(m_iFd, nullptr, nullptr);
            if (iClient < 0)
                return;
            if (!m_bCloseAtOnce) {
                char ach[16384];
                // One read only, so a request compares equal only if it arrives in one piece. The
                // buffer has room for the longest request used here.
                ssize_t n = read(iClient, ach, sizeof(ach));
                if (n > 0)
                    m_sRequest.assign(ach, (size_t)n);
                if (!m_sReply.empty() && write(iClient, m_sReply.data(), m_sReply.size()) < 0)
                    m_sRequest += "(reply failed)";
            }
            close(iClient);
        });
    }
    std::string request()
    {
        // The join makes it valid to read m_sRequest without a lock. Call this once after each
        // serveOne, even if the text is not needed: destroying a thread that was not joined ends
        // the program.
        m_tThread.join();
        return m_sRequest;
    }
    /// True when a connection is waiting to be accepted.
    bool pending()
    {
        // A listening socket polls as readable when a connection is queued. The zero timeout makes
        // this a look without waiting.
        struct pollfd t = {m_iFd, POLLIN, 0};
        return poll(&t, 1, 0) == 1;
    }

private:
    int m_iFd;
    std::string m_sReply;
    bool m_bCloseAtOnce;
    std::string m_sRequest;
    std::thread m_tThread;
};

// Object and apply text are copied into the request, but the key is only pointed to and must
// outlive it.
TParamRequest request(int iCmd, const char *pszObject, const char *pszKey, int i1, int i2, int i3,
                      const char *pszApply = "")
{
    TParamRequest t;
    memset(&t, 0, sizeof(t));
    t.iCmd = iCmd;
    strcpy(t.szObject, pszObject);
    strcpy(t.szApplyText, pszApply);
    t.pszKey = pszKey;
    t.iArg1 = i1;
    t.iArg2 = i2;
    t.iArg3 = i3;
    return t;
}

TEST(ParamClient, RequestTexts)
{
#ifdef PLANFORGE_CROSS
    GTEST_SKIP() << "needs a second thread, which user-mode emulation here does not run";
#endif
    TempCwd tCwd;
    std::string sLongKey(9000, 'k');
    // An overlong request is expected cut to kParamRequestMax - 2 characters in total, with the 15
    // characters of its first line counted in.
    std::string sLongRequest = ("get Value 99 0\n" + sLongKey).substr(0, kParamRequestMax - 2);
    struct {
        TParamRequest tReq;
        std::string sRequest;
    } atCases[] = {
        {request(kParamGet, "Value", "a_b", 99, 7, 0), "get Value 99 0\na_b"},
        {request(kParamSet, "Obj", "k", -1, 2, 3), "set Obj -1 2 3\nk"},
        {request(kParamApply, "Obj", "k", 1, 2, 3, "text here"), "apply Obj 1 2 text here\nk"},
        {request(kParamGet, "Value", sLongKey.c_str(), 99, 0, 0), sLongRequest},
    };
    for (auto &c : atCases) {
        SCOPED_TRACE(c.sRequest.substr(0, 20));
        FakeServer tServer("ok");
        tServer.serveOne();
        char ach[64];
        memset(ach, 0, sizeof(ach));
        EXPECT_EQ(paramRequest(&c.tReq, ach, sizeof(ach)), 0);
        EXPECT_EQ(tServer.request(), c.sRequest);
        EXPECT_EQ(std::string(ach, sizeof(ach)), padded("ok"));
    }
}

TEST(ParamClient, RequestsRefusedBeforeConnecting)
{
    TempCwd tCwd;
    // Listens but never accepts, so any connection the client made would stay queued and show up
    // in pending().
    FakeServer tServer("never");
    TParamRequest atCases[] = {
        request(kParamGet, "", "k", 99, 0, 0),
        request(kParamGet, "Value", nullptr, 99, 0, 0),
        request(kParamApply, "Obj", "k", 1, 2, 3, ""),
        request(3, "Obj", "k", 1, 2, 3, "x"),
        request(-1, "Obj", "k", 1, 2, 3, "x"),
    };
    for (auto &t : atCases) {
        char ach[64];
        memset(ach, 0, sizeof(ach));
        EXPECT_EQ(paramRequest(&t, ach, sizeof(ach)), -1);
        EXPECT_FALSE(tServer.pending());
    }
}

TEST(ParamClient, ASocketThatCannotBeCreated)
{
#ifdef PLANFORGE_CROSS
    GTEST_SKIP() << "needs fork, which user-mode emulation does not offer";
#endif
    TempCwd tCwd;
    int aiOut[2];
    ASSERT_EQ(pipe(aiOut), 0);
    pid_t iPid = fork();
    ASSERT_GE(iPid, 0);
    if (iPid == 0) {
        // The pipe replaces standard output before the limit is set, as dup2 would fail after it.
        dup2(aiOut[1], 1);
        close(aiOut[0]);
        close(aiOut[1]);
        struct rlimit tNone = {0, 0};
        // A limit of 0 forbids new descriptors while open ones go on working, so socket() fails
        // but the message still gets out.
        setrlimit(RLIMIT_NOFILE, &tNone);
        TParamRequest tReq = request(kParamGet, "Value", "k", 99, 0, 0);
        char ach[64];
        int iResult = paramRequest(&tReq, ach, sizeof(ach));
        // _exit does not flush stdio, and output to a pipe is buffered, so the message would be
        // lost without this.
        fflush(stdout);
        _exit(iResult == -1 ? 0 : 2);
    }
    // While the parent holds a writing end, the read loop below would never see the end of the
    // output.
    close(aiOut[1]);
    std::string sOut;
    char ach[256];
    ssize_t n;
    while ((n = read(aiOut[0], ach, sizeof(ach))) > 0)
        sOut.append(ach, (size_t)n);
    close(aiOut[0]);
    int iWait = 0;
    waitpid(iPid, &iWait, 0);
    EXPECT_EQ(iWait, 0);
    EXPECT_EQ(sOut, "cannot create socket (24).Too many open files\n");
}

TEST(ParamClient, Replies)
{
#ifdef PLANFORGE_CROSS
    GTEST_SKIP() << "needs a second thread, which user-mode emulation here does not run";
#endif
    TempCwd tCwd;
    TParamRequest tReq = request(kParamGet, "Value", "k", 99, 0, 0);
    struct {
        std::string sReply;
        int iSize;
        int iResult;
    } atCases[] = {
        {"", 64, 0},
        {"nine byte", 64, 0},
        {std::string(63, 'r'), 64, 0},
        {std::string(64, 'r'), 64, -1},
        {std::string(100, 'r'), 64, -1},
        {"abc", 3, -1},
    };
    for (auto &c : atCases) {
        SCOPED_TRACE(c.sReply.size());
        FakeServer tServer(c.sReply);
        tServer.serveOne();
        // 64 bytes even where the client is told a smaller size: with "abc" and size 3, a zero or
        // a letter written too far would land in this buffer and not outside it, and a letter
        // would show in the comparison.
        std::string sBuf(64, '\0');
        EXPECT_EQ(paramRequest(&tReq, &sBuf[0], c.iSize), c.iResult);
        // The text is of no interest here, but the thread has to be joined before the server is
        // destroyed.
        tServer.request();
        // The reply as far as it fits, even when the call fails: 100 characters into 64 leave the
        // first 64. A reply that fills the buffer is a failure, as no zero fits.
        std::string sWant = c.sReply.substr(0, (size_t)c.iSize);
        EXPECT_EQ(sBuf, sWant + std::string(64 - sWant.size(), '\0'));
    }

    // Without a buffer the whole reply is printed, block by block.
    std::string sLong;
    for (int i = 0; i < 300; i++)
        sLong += "line " + std::to_string(i) + "\n";
    FakeServer tServer(sLong);
    tServer.serveOne();
    testing::internal::CaptureStdout();
    EXPECT_EQ(paramRequest(&tReq, nullptr, 0), 0);
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), sLong);
    tServer.request();
}

// The hook is a plain function pointer, so its lambda cannot capture the server and reaches it
// through this.
FakeServer *ptHangingUp = nullptr;

TEST(ParamClient, APeerThatHangsUpDoesNotEndTheProgram)
{
#ifdef PLANFORGE_CROSS
    GTEST_SKIP() << "needs fork, which user-mode emulation does not offer";
#endif
    TempCwd tCwd;
    // Run in a child: a broken pipe would kill the process that writes.
    pid_t iPid = fork();
    ASSERT_GE(iPid, 0);
    if (iPid == 0) {
        FakeServer tServer("", true);
        tServer.serveOne();
        ptHangingUp = &tServer;
        // Runs inside the client's connect and waits until the server thread has closed the
        // connection, so the client's write is sure to meet a closed peer. The hook is set in the
        // child only; the parent's stays null.
        pfnAfterConnect = [] { ptHangingUp->request(); };
        TParamRequest tReq = request(kParamGet, "Value", "k", 99, 0, 0);
        char ach[64];
        // The hang-up counts as an empty reply, so 0 is expected here and not an error.
        int iResult = paramRequest(&tReq, ach, sizeof(ach));
        _exit(iResult == 0 ? 0 : 2);
    }
    int iWait = 0;
    waitpid(iPid, &iWait, 0);
    // A child killed by SIGPIPE would not count as exited, and the message then names the signal.
    EXPECT_TRUE(WIFEXITED(iWait)) << "killed by signal " << WTERMSIG(iWait);
    EXPECT_EQ(WEXITSTATUS(iWait), 0);
}

}  // namespace
