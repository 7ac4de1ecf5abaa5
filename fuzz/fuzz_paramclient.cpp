// The configuration daemon client's reading of a segment image: key
// lookup, aliases and getonce over an arbitrary byte image. Every node and
// text it returns must lie inside the image; the image is a heap block of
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
    TParamSegment tSeg = {pvImage, uSize};
    for (const char *pszKey : kapszKeys) {
        const TParamNode *ptNode = paramFindNode(&tSeg, pszKey);
        if (ptNode != nullptr)
            checkInside(tSeg, ptNode, sizeof(TParamNode), pszKey);
        const TParamNode *ptValue = paramFindValueNode(&tSeg, pszKey);
        if (ptValue == nullptr)
            continue;
        checkInside(tSeg, ptValue, sizeof(TParamNode), pszKey);
        const char *pszText = paramTextAt(&tSeg, ptValue->uValue);
        if (pszText != nullptr)
            checkInside(tSeg, pszText, strlen(pszText) + 1, pszKey);
        paramHasGetOnce(&tSeg, ptValue);
    }
    free(pvImage);
    return 0;
}
