// hostile_segment: makes the configuration daemon's semaphore set and
// segment under the key of KEYFILE as a hostile local user or a broken
// daemon would, and exits; the objects stay until someone removes them.
//
//   hostile_segment [-c UID] [-s UID] [-m UID] KEYFILE KIND SIZE
//
// The segment of SIZE bytes (a multiple of 4) holds the key the recording
// task asks for, capability_localstorage_shelverversion, and below it:
//   good   a "value" attribute of 1.0.9.12, the version that gives autostop;
//   loop   an attribute list that loops on itself, its one name running to
//          the end of the segment without a terminator;
//   alias  an "aliasxpath" whose text is one name of a quarter of the
//          segment; the root's child list then loops on a node whose name
//          holds that name and runs on to the segment's end, so each
//          comparison reads the whole name before it fails.
// -c creates both objects as user UID (root only); -s and -m then give the
// semaphore set or the segment to user UID. Both are made with mode 0666,
// the semaphore at 1 (free). Exit 0, or 1 after a message.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

const uint32_t kuBase = 0x5a000000u;

enum { kNodeWords = 9, kWName = 1, kWValue = 2, kWFirstChild = 6, kWNext = 7, kWParent = 8 };

class Image {
public:
    explicit Image(size_t uSize) : m_ab(uSize, 0), m_uUsed(8) { word(0, 0) = kuBase; }
    uint32_t text(const std::string &s)
    {
        uint32_t uOff = place(s.size() + 1);
        memcpy(&m_ab[uOff], s.data(), s.size());
        return kuBase + uOff;
    }
    /// A node named sName under uParent (an address, 0 for the root); its address.
    uint32_t node(const std::string &sName, uint32_t uParent)
    {
        uint32_t uName = text(sName);
        uint32_t uOff = place(kNodeWords * 4);
        word(uOff, kWName) = uName;
        if (uParent == 0) {
            word(0, 1) = kuBase + uOff;
        } else {
            word(uOff, kWParent) = uParent;
            uint32_t *puLink = &word(uParent - kuBase, kWFirstChild);
            while (*puLink != 0)
                puLink = &word(*puLink - kuBase, kWNext);
            *puLink = kuBase + uOff;
        }
        return kuBase + uOff;
    }
    uint32_t &word(uint32_t uOff, int iWord) { return *(uint32_t *)&m_ab[uOff + 4 * (size_t)iWord]; }
    uint32_t &at(uint32_t uAddr, int iWord) { return word(uAddr - kuBase, iWord); }
    /// Fills from offset uFrom to the end with the byte c; its address.
    uint32_t fillToEnd(uint32_t uFrom, char c)
    {
        memset(&m_ab[uFrom], c, m_ab.size() - uFrom);
        return kuBase + uFrom;
    }
    size_t used() const { return m_uUsed; }
    const std::vector<unsigned char> &bytes() const { return m_ab; }

private:
    uint32_t place(size_t uLen)
    {
        uint32_t uOff = (uint32_t)((m_uUsed + 3) & ~(size_t)3);
        if (uOff + uLen > m_ab.size()) {
            fprintf(stderr, "hostile_segment: SIZE too small\n");
            exit(1);
        }
        m_uUsed = uOff + uLen;
        return uOff;
    }
    std::vector<unsigned char> m_ab;
    size_t m_uUsed;
};

int fail(const char *pszWhat)
{
    perror(pszWhat);
    return 1;
}

}  // namespace

int main(int argc, char **argv)
{
    long lCreator = -1, lSemOwner = -1, lShmOwner = -1;
    int c;
    while ((c = getopt(argc, argv, "c:s:m:")) != -1) {
        long l = strtol(optarg, nullptr, 10);
        if (c == 'c')
            lCreator = l;
        else if (c == 's')
            lSemOwner = l;
        else if (c == 'm')
            lShmOwner = l;
        else
            return 1;
    }
    if (argc - optind != 3) {
        fprintf(stderr, "usage: hostile_segment [-c UID] [-s UID] [-m UID] KEYFILE good|loop|alias SIZE\n");
        return 1;
    }
    std::string sKind = argv[optind + 1];
    size_t uSize = strtoul(argv[optind + 2], nullptr, 10);
    if (uSize % 4 != 0 || uSize < 1024)
        return 1;

    Image t(uSize);
    uint32_t uRoot = t.node("root", 0);
    uint32_t uVersion = t.node("shelverversion", t.node("localstorage", t.node("capability", uRoot)));
    if (sKind == "good") {
        t.at(t.node("value", uVersion), kWValue) = t.text("1.0.9.12");
    } else if (sKind == "loop") {
        uint32_t uAttr = t.node("x", uVersion);
        t.at(uAttr, kWNext) = uAttr;
        t.at(uAttr, kWName) = t.fillToEnd((uint32_t)t.used(), 'v');
    } else if (sKind == "alias") {
        std::string sName(uSize / 4, 'c');
        t.at(t.node("aliasxpath", uVersion), kWValue) = t.text(sName);
        uint32_t uLoop = t.node("y", uRoot);
        t.at(uLoop, kWNext) = uLoop;
        t.at(uLoop, kWName) = t.fillToEnd((uint32_t)(t.used() + 3) & ~3u, 'c');
    } else {
        fprintf(stderr, "hostile_segment: unknown kind %s\n", sKind.c_str());
        return 1;
    }

    key_t iKey = ftok(argv[optind], 99);
    if (iKey == -1)
        return fail("ftok");
    if (lCreator >= 0 && (setgid((gid_t)lCreator) != 0 || setuid((uid_t)lCreator) != 0))
        return fail("setuid");
    int iSem = semget(iKey, 1, IPC_CREAT | IPC_EXCL | 0666);
    if (iSem == -1)
        return fail("semget");
    int iShm = shmget(iKey, uSize, IPC_CREAT | IPC_EXCL | 0666);
    if (iShm == -1) {
        semctl(iSem, 0, IPC_RMID);
        return fail("shmget");
    }
    void *pv = shmat(iShm, nullptr, 0);
    if (pv == (void *)-1 || semctl(iSem, 0, SETVAL, 1) != 0) {
        semctl(iSem, 0, IPC_RMID);
        shmctl(iShm, IPC_RMID, nullptr);
        return fail("shmat");
    }
    memcpy(pv, t.bytes().data(), uSize);
    shmdt(pv);
    if (lSemOwner >= 0) {
        struct semid_ds tInfo;
        semctl(iSem, 0, IPC_STAT, &tInfo);
        tInfo.sem_perm.uid = (uid_t)lSemOwner;
        if (semctl(iSem, 0, IPC_SET, &tInfo) != 0)
            return fail("semctl IPC_SET");
    }
    if (lShmOwner >= 0) {
        struct shmid_ds tInfo;
        shmctl(iShm, IPC_STAT, &tInfo);
        tInfo.shm_perm.uid = (uid_t)lShmOwner;
        if (shmctl(iShm, IPC_SET, &tInfo) != 0)
            return fail("shmctl IPC_SET");
    }
    return 0;
}
