// The XML value reader library: the IR filter configuration read for the
// day/night task, and, when the input begins with a slash, its first line
// as one more element path asked for in the rest.
#include <string.h>

#include <string>

#include <quill.h>

#include "fuzzrun.h"

static const char *const kapszFiles[] = {"etc/conf.d/config_duskset.xml", nullptr};
static const char *const kapszArgs[] = {"-d", nullptr};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t uSize)
{
    if (uSize > 0 && pData[0] == '/') {
        const uint8_t *pEol = (const uint8_t *)memchr(pData, '\n', uSize);
        size_t uPath = pEol != nullptr ? (size_t)(pEol - pData) : uSize;
        std::string sPath((const char *)pData, uPath);
        size_t uSkip = pEol != nullptr ? uPath + 1 : uPath;
        pData += uSkip;
        uSize -= uSkip;
        fuzzrun::resetScratch();
        fuzzrun::writeScratchFile(kapszFiles[0], pData, uSize);
        const char *pszText = Quill_ReadContent(kapszFiles[0], sPath.c_str());
        if (pszText != nullptr && strlen(pszText) > kQuillTextMax)
            fuzzrun::fail("text longer than the library's bound", sPath.c_str(), "");
        // Asked again, the same bytes are answered from what the first call kept.
        std::string sFirst = pszText != nullptr ? pszText : "(null)";
        const char *pszAgain = Quill_ReadContent(kapszFiles[0], sPath.c_str());
        if (sFirst != (pszAgain != nullptr ? pszAgain : "(null)"))
            fuzzrun::fail("a second call answers otherwise", sPath.c_str(), "");
        fuzzrun::leaveScratch();
    }
    fuzzrun::runConfiguration(pData, uSize, kapszFiles, kapszArgs);
    return 0;
}
