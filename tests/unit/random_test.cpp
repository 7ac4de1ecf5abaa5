// Random bytes where getrandom fails, as on kernels before 3.17: each case
// runs in a child process whose getrandom a seccomp filter makes fail with
// ENOSYS, so the routine meets the fault as it happens on such a device.
#include <errno.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include "base/random.h"
#include "store/idset.h"

namespace {

enum { kNoFilter = 77, kNoFork = 78 };

// fnCase's result (0 to 76) as seen from the parent; kNoFilter where the
// filter cannot be set, kNoFork under user-mode emulation.
int withoutGetrandom(const std::function<int()> &fnCase)
{
#ifdef PLANFORGE_CROSS
    (void)fnCase;
    return kNoFork;
#else
    pid_t iPid = fork();
    if (iPid == 0) {
        struct sock_filter atFilter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_getrandom, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        struct sock_fprog tProgram = {sizeof(atFilter) / sizeof(atFilter[0]), atFilter};
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &tProgram) != 0)
            _exit(kNoFilter);
        _exit(fnCase());
    }
    int iStatus = 0;
    if (iPid < 0 || waitpid(iPid, &iStatus, 0) != iPid || !WIFEXITED(iStatus))
        return -1;
    return WEXITSTATUS(iStatus);
#endif
}

#define RUN_WITHOUT_GETRANDOM(iWant, ...)                                                \
    do {                                                                                  \
        int iGot = withoutGetrandom(__VA_ARGS__);                                         \
        if (iGot == kNoFork)                                                              \
            GTEST_SKIP() << "needs fork, which user-mode emulation does not offer";       \
        if (iGot == kNoFilter)                                                            \
            GTEST_SKIP() << "no seccomp filter can be set here";                          \
        EXPECT_EQ(iGot, iWant);                                                           \
    } while (0)

unsigned factorOfANewSet(void)
{
    TIdSet tSet = {};
    idSetAdd(&tSet, 1, SIZE_MAX);
    unsigned u = tSet.uFactor;
    idSetFree(&tSet);
    return u;
}

TEST(RandomBytes, GivesBytesWithGetrandom)
{
    unsigned char ab1[16] = {}, ab2[16] = {};
    ASSERT_EQ(randomBytes(ab1, sizeof(ab1)), 0);
    ASSERT_EQ(randomBytes(ab2, sizeof(ab2)), 0);
    EXPECT_NE(memcmp(ab1, ab2, sizeof(ab1)), 0);
}

// 1: the first call failed, 2: the two gave the same bytes, 3: the table
// factors of two sets came out the same (the fixed one).
TEST(RandomBytes, FallsBackToDevUrandomWhenGetrandomFails)
{
    RUN_WITHOUT_GETRANDOM(0, [] {
        unsigned char ab1[16] = {}, ab2[16] = {};
        unsigned char abProbe[4];
        if (getrandom(abProbe, sizeof(abProbe), GRND_NONBLOCK) != -1 || errno != ENOSYS)
            return 4;
        if (randomBytes(ab1, sizeof(ab1)) != 0 || randomBytes(ab2, sizeof(ab2)) != 0)
            return 1;
        if (memcmp(ab1, ab2, sizeof(ab1)) == 0)
            return 2;
        return factorOfANewSet() == factorOfANewSet() ? 3 : 0;
    });
}

// Neither source: -1, and the table still works with its fixed factor.
TEST(RandomBytes, FailsWithoutGetrandomAndDevUrandom)
{
    RUN_WITHOUT_GETRANDOM(0, [] {
        struct rlimit tNoFiles = {0, 0};
        if (setrlimit(RLIMIT_NOFILE, &tNoFiles) != 0)
            return 5;
        unsigned char ab[8];
        if (randomBytes(ab, sizeof(ab)) != -1)
            return 1;
        TIdSet tSet = {};
        int iAdded = idSetAdd(&tSet, 7, SIZE_MAX) == 1 && idSetAdd(&tSet, 7, SIZE_MAX) == 0;
        unsigned uFactor = tSet.uFactor;
        idSetFree(&tSet);
        return iAdded && uFactor == 2654435761u ? 0 : 2;
    });
}

}  // namespace
