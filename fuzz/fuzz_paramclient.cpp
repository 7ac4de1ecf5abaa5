// The configuration daemon client's reading of a segment image: key
// lookup, aliases and getonce over an arbitrary byte image. Every node and
// text it returns must lie inside the image, and the lookups of one key
// look at no more than their allowance; the image is a heap block of
// exactly its size, so any read beyond it is reported.
#include <stdlib.h>
#include <string.h>

#include "fuzzrun.h"
#include "paramclient/paramclient.h"

namespace {

const char *const kapszKeys[] = {
    "capability_localstorage_shelverversion", "t_ten", "t_alias", "t_once9", "cycle1", "self", "", "_", "a__b",
};

void checkInside(const TParamSegment &tSeg, const void *pv, size_t uNeed, const char *pszKey)
{
    const char *pch = (const char *)pv;
    const char *pchStart = (const char *)tSeg.pvStart;
    if (pch < pchStart || uNeed > tSeg.uSize || (size_t)(pch - pchStart) > tSeg.uSize - uNeed)
        fuzzrun::fail("result outside the segment image", pszKey, "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t uSize)
{
    // The daemon's segment starts page-aligned; a heap block is aligned enough.
    void *pvImage = malloc(uSize > 0 ? uSize : 1);
    if (pvImage == nullptr)
        return 0;
    if (uSize > 0)
        memcpy(pvImage, pData, uSize);
    for (const char *pszKey : kapszKeys) {
        // Each lookup starts with the whole allowance, as each call of the client does.
        TParamSegment tSeg = {pvImage, uSize, uSize * kParamLookTimes};
        const TParamNode *ptNode = paramFindNode(&tSeg, pszKey);
        if (ptNode != nullptr)
            checkInside(tSeg, ptNode, sizeof(TParamNode), pszKey);
        const TParamNode *ptValue = paramFindValueNode(&tSeg, pszKey);
        if (ptValue != nullptr) {
            checkInside(tSeg, ptValue, sizeof(TParamNode), pszKey);
            char achValue[64];
            int iLen = paramCopyValue(&tSeg, ptValue, achValue, sizeof(achValue));
            if (iLen >= 0 && iLen < (int)sizeof(achValue) && strlen(achValue) != (size_t)iLen)
                fuzzrun::fail("value length differs from its copy", pszKey, "");
            paramHasGetOnce(&tSeg, ptValue);
        }
        // Spending past the allowance would wrap it round.
        if (tSeg.uLeft > uSize * kParamLookTimes)
            fuzzrun::fail("the lookups looked past their allowance", pszKey, "");
    }
    free(pvImage);
    return 0;
}
