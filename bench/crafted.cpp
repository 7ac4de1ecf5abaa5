// Writes a device tree whose names are chosen against a table with a fixed
// key: the events' numbers make their trigger scripts' names fall into one
// chain of a table of 4,096 chains keyed by FNV-1a (as the sweep's table of
// written names once was), or, with "plain", are 0 to N - 1. Then, with
// LEFTOVERS, that many empty files of the program's temporary naming beside
// those names in tmp/, as any user may make them in /tmp.
// Usage: bench_crafted crafted|plain N DIR [LEFTOVERS]
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <vector>

namespace {

uint32_t fnv1a(const char *psz)
{
    uint32_t u = 2166136261u;
    for (; *psz != '\0'; psz++)
        u = (u ^ (unsigned char)*psz) * 16777619u;
    return u;
}

int writeEvents(const char *pszDir, const std::vector<int> &aiIds)
{
    char sz[4096];
    snprintf(sz, sizeof(sz), "%s/etc/conf.d/event/event.xml", pszDir);
    FILE *pf = fopen(sz, "w");
    if (pf == NULL)
        return -1;
    fputs("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<root><event>\n", pf);
    for (int i : aiIds)
        fprintf(pf, "<i%d><enable>1</enable><trigger>motion</trigger><weekday>127</weekday>"
                    "<endtime>24:00</endtime><action><cf><enable>1</enable><media>0</media></cf></action></i%d>\n",
                i, i);
    fputs("</event></root>\n", pf);
    int bFailed = ferror(pf);
    if (fclose(pf) != 0 || bFailed)
        return -1;
    snprintf(sz, sizeof(sz), "%s/etc/conf.d/event/media.xml", pszDir);
    pf = fopen(sz, "w");
    if (pf == NULL)
        return -1;
    fputs("<root><media><i0><name>m</name><type>snapshot</type></i0></media></root>\n", pf);
    return fclose(pf);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 4 || argc > 5 || (strcmp(argv[1], "crafted") != 0 && strcmp(argv[1], "plain") != 0)) {
        fputs("usage: bench_crafted crafted|plain N DIR [LEFTOVERS]\n", stderr);
        return 2;
    }
    int iN = atoi(argv[2]);
    const char *pszDir = argv[3];
    long lLeftovers = argc == 5 ? atol(argv[4]) : 0;
    std::vector<int> aiIds;
    char sz[4096];
    if (strcmp(argv[1], "plain") == 0) {
        for (int i = 0; i < iN; i++)
            aiIds.push_back(i);
    } else {
        // The chain of the first event's script: as many more numbers whose
        // script names fall into it.
        uint32_t uChain = fnv1a("trigger_event0") % 4096;
        for (int i = 0; (int)aiIds.size() < iN; i++) {
            snprintf(sz, sizeof(sz), "trigger_event%d", i);
            if (fnv1a(sz) % 4096 == uChain)
                aiIds.push_back(i);
        }
    }
    for (const char *pszSub : {"", "/etc", "/etc/conf.d", "/etc/conf.d/event", "/etc/conf.d/event/task", "/tmp"}) {
        snprintf(sz, sizeof(sz), "%s%s", pszDir, pszSub);
        if (mkdir(sz, 0755) != 0 && errno != EEXIST) {
            perror(sz);
            return 1;
        }
    }
    if (writeEvents(pszDir, aiIds) != 0) {
        fputs("bench_crafted: writing failed\n", stderr);
        return 1;
    }
    static const char kszAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    for (long l = 0; l < lLeftovers; l++) {
        char szRandom[13];
        for (int k = 0; k < 12; k++)
            szRandom[k] = kszAlphabet[((l >> (k % 6 * 6)) & 63) ^ k];
        szRandom[12] = '\0';
        snprintf(sz, sizeof(sz), "%s/tmp/trigger_event%d.%s.tmp", pszDir, aiIds[(size_t)l % aiIds.size()], szRandom);
        FILE *pf = fopen(sz, "w");
        if (pf == NULL || fclose(pf) != 0) {
            perror(sz);
            return 1;
        }
    }
    return 0;
}
