// The write floor of the benchmark: puts files of the sizes a run wrote at
// their names with the fewest calls a safe replacement takes (an exclusive
// temporary file, one write, fsync, close, rename), or, with "read", reads
// every such file once (open, one read, close), as a re-run that compares
// must. The manifest holds "size path" lines (paths relative to the working
// directory). Usage: bench_write_floor write|read MANIFEST
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

enum { kPathMax = 4096 };

int writeOne(const char *pszPath, const char *pchContent, size_t uSize)
{
    char szTemp[kPathMax + 16];
    snprintf(szTemp, sizeof(szTemp), "%s.floor.tmp", pszPath);
    int iFd = open(szTemp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (iFd < 0)
        return -1;
    int iResult = (size_t)write(iFd, pchContent, uSize) == uSize && fsync(iFd) == 0 ? 0 : -1;
    if (close(iFd) != 0 || iResult != 0 || rename(szTemp, pszPath) != 0) {
        unlink(szTemp);
        return -1;
    }
    return 0;
}

int readOne(const char *pszPath, char *pchBuf, size_t uSize)
{
    int iFd = open(pszPath, O_RDONLY | O_CLOEXEC);
    if (iFd < 0)
        return -1;
    ssize_t iGot = read(iFd, pchBuf, uSize);
    close(iFd);
    return iGot == (ssize_t)uSize ? 0 : -1;
}

}  // namespace

int main(int argc, char **argv)
{
    int bRead = argc == 3 && strcmp(argv[1], "read") == 0;
    if (argc != 3 || (!bRead && strcmp(argv[1], "write") != 0)) {
        fputs("usage: bench_write_floor write|read MANIFEST\n", stderr);
        return 2;
    }
    FILE *pf = fopen(argv[2], "r");
    if (pf == NULL) {
        perror(argv[2]);
        return 1;
    }
    char *pchBuf = NULL;
    size_t uBuf = 0;
    size_t uSize;
    char szPath[kPathMax];
    int iStatus = 0;
    while (fscanf(pf, "%zu %4095s", &uSize, szPath) == 2) {
        if (uSize > uBuf) {
            free(pchBuf);
            pchBuf = (char *)malloc(uSize);
            uBuf = uSize;
            if (pchBuf == NULL)
                return 1;
            memset(pchBuf, 'x', uSize);
        }
        if ((bRead ? readOne(szPath, pchBuf, uSize) : writeOne(szPath, pchBuf, uSize)) != 0) {
            fprintf(stderr, "bench_write_floor: %s: %s\n", szPath, strerror(errno));
            iStatus = 1;
        }
    }
    fclose(pf);
    free(pchBuf);
    return iStatus;
}
