// A libquill.so.1 for the tests that reads as an unknown device library
// might: it opens the file with no care for its type and reads it whole
// before it answers, so a FIFO without a writer holds it in open for ever.
// Its answers are fixed, 05:15 for a path naming a begin and 20:05 for any
// other, so that a run shows whether it was this library that answered.
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

extern "C" __attribute__((visibility("default"))) const char *Quill_ReadContent(const char *pszFile,
                                                                                const char *pszPath)
{
    int iFd = open(pszFile, O_RDONLY);
    if (iFd < 0)
        return nullptr;
    char ach[4096];
    while (read(iFd, ach, sizeof(ach)) > 0) {
    }
    close(iFd);
    return strstr(pszPath, "begin") != nullptr ? "05:15" : "20:05";
}
