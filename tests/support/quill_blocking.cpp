// A libquill.so.1 for the tests that reads as an unknown device library
// might: it opens the file with no care for its type and reads it whole
// before it answers, so a FIFO without a writer holds it in open for ever.
// Its answers are fixed, 05:15 for a path naming a begin and 20:05 for any
// other, so that a run shows whether it was this library that answered.
//
// With QUILL_TEST_SWAP_FROM and QUILL_TEST_SWAP_TO set it first renames the
// one over the other (a FIFO over the configuration file, say), once, at
// the worst moment for its caller: after the caller looked at the file and
// before the library opens it; it then answers with the first line of what
// it read, so that a run shows which file it got.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern "C" __attribute__((visibility("default"))) const char *Quill_ReadContent(const char *pszFile,
                                                                                const char *pszPath)
{
    const char *pszFrom = getenv("QUILL_TEST_SWAP_FROM");
    const char *pszTo = getenv("QUILL_TEST_SWAP_TO");
    static int bSwapped;
    if (pszFrom != nullptr && pszTo != nullptr && !bSwapped) {
        bSwapped = 1;
        rename(pszFrom, pszTo);
    }
    int iFd = open(pszFile, O_RDONLY);
    if (iFd < 0)
        return nullptr;
    static char s_ach[4096];
    ssize_t iFirst = read(iFd, s_ach, sizeof(s_ach) - 1);
    char ach[4096];
    while (read(iFd, ach, sizeof(ach)) > 0) {
    }
    close(iFd);
    if (pszFrom != nullptr) {
        s_ach[iFirst > 0 ? iFirst : 0] = '\0';
        s_ach[strcspn(s_ach, "\n")] = '\0';
        return s_ach;
    }
    return strstr(pszPath, "begin") != nullptr ? "05:15" : "20:05";
}
