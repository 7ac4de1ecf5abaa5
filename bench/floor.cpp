// The floor of the benchmark: reads the given XML files with libexpat in
// 8192-byte blocks, as the program does, and does nothing else (no
// handlers, no records, no output). Exit status 1 when a file cannot be
// read or is not well-formed. Usage: bench_floor FILE...
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <expat.h>

namespace {

enum { kBlockSize = 8192 };

int parseFile(XML_Parser ptParser, const char *pszFile)
{
    XML_ParserReset(ptParser, NULL);
    int iFd = open(pszFile, O_RDONLY | O_CLOEXEC);
    if (iFd < 0) {
        perror(pszFile);
        return -1;
    }
    char achBlock[kBlockSize];
    for (;;) {
        int iGot = 0;
        while (iGot < kBlockSize) {
            ssize_t n = read(iFd, achBlock + iGot, (size_t)(kBlockSize - iGot));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            iGot += (int)n;
        }
        int bFinal = iGot < kBlockSize;
        if (XML_Parse(ptParser, achBlock, iGot, bFinal) == XML_STATUS_ERROR) {
            fprintf(stderr, "%s: %s at line %d\n", pszFile,
                    XML_ErrorString(XML_GetErrorCode(ptParser)),
                    (int)XML_GetCurrentLineNumber(ptParser));
            close(iFd);
            return -1;
        }
        if (bFinal)
            break;
    }
    close(iFd);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    XML_Parser ptParser = XML_ParserCreate(NULL);
    if (ptParser == NULL)
        return 1;
    int iStatus = 0;
    for (int i = 1; i < argc; i++)
        if (parseFile(ptParser, argv[i]) != 0)
            iStatus = 1;
    XML_ParserFree(ptParser);
    return iStatus;
}
