// Times a program for the benchmark: runs it R times (after a reset
// command each time, untimed), with its output streams sent to /dev/null,
// and prints the median wall time in milliseconds and the largest peak
// resident set size in KiB. Usage: bench_run R RESET PROGRAM ARG...
// (RESET is a shell command; an empty one is skipped.)
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

extern char **environ;

namespace {

enum { kMaxRuns = 101 };

double nowMs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Runs argv to its end; 0 when it exited (any status), -1 otherwise.
int runOnce(char **argv, int bQuiet, rusage *ptUsage)
{
    posix_spawn_file_actions_t tActions;
    posix_spawn_file_actions_init(&tActions);
    if (bQuiet) {
        posix_spawn_file_actions_addopen(&tActions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&tActions, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t iPid;
    int iErr = posix_spawnp(&iPid, argv[0], &tActions, NULL, argv, environ);
    posix_spawn_file_actions_destroy(&tActions);
    if (iErr != 0) {
        fprintf(stderr, "bench_run: cannot start %s\n", argv[0]);
        return -1;
    }
    int iStatus = 0;
    if (wait4(iPid, &iStatus, 0, ptUsage) != iPid || !WIFEXITED(iStatus))
        return -1;
    return 0;
}

int compareMs(const void *pv1, const void *pv2)
{
    double d1 = *(const double *)pv1, d2 = *(const double *)pv2;
    return d1 < d2 ? -1 : d1 > d2;
}

}  // namespace

int main(int argc, char **argv)
{
    int iRuns = argc >= 4 ? atoi(argv[1]) : 0;
    if (iRuns < 1 || iRuns > kMaxRuns) {
        fputs("usage: bench_run RUNS RESET PROGRAM ARG...\n", stderr);
        return 2;
    }
    char szSh[] = "/bin/sh", szC[] = "-c";
    char *apszReset[] = {szSh, szC, argv[2], NULL};
    double adMs[kMaxRuns];
    long lMaxRss = 0;
    for (int i = 0; i < iRuns; i++) {
        rusage tUsage;
        if (argv[2][0] != '\0' && runOnce(apszReset, 0, &tUsage) != 0)
            return 1;
        double dStart = nowMs();
        if (runOnce(argv + 3, 1, &tUsage) != 0)
            return 1;
        adMs[i] = nowMs() - dStart;
        if (tUsage.ru_maxrss > lMaxRss)
            lMaxRss = tUsage.ru_maxrss;
    }
    qsort(adMs, (size_t)iRuns, sizeof(adMs[0]), compareMs);
    double dMedian = iRuns % 2 ? adMs[iRuns / 2] : (adMs[iRuns / 2 - 1] + adMs[iRuns / 2]) / 2;
    printf("%.2f %ld\n", dMedian, lMaxRss);
    return 0;
}
