/*
 * Runs a writer against a memory stream and returns its bytes as a string.
 */
#include "support/written.h"

#include <stdlib.h>

#include <stdexcept>

namespace testsupport {

std::string written(const std::function<void(FILE *)> &fnWrite)
{
    char *pch = nullptr;
    size_t uLen = 0;
    FILE *pf = open_memstream(&pch, &uLen);
    if (pf == nullptr)
        throw std::runtime_error("open_memstream");
    fnWrite(pf);
    // Closing flushes the stream, which makes pch and uLen final.
    fclose(pf);
    std::string s(pch, uLen);
    free(pch);
    return s;
}

}  // namespace testsupport
