#include "readers/profile_reader.h"

#include <string.h>

#include "base/textval.h"
#include "base/timeofday.h"
#include "readers/reader.h"

enum {
    kSelNone = -1,
    kSelEnable = 0,
    kSelPolicy = 1,
    kSelBegin = 2,
    kSelEnd = 3,
};

// root > any, a wildcard that is its own parent and child and so matches at
// every depth. The profile row hangs from no child list: the wildcard's
// start handler redirects to it, and since its parent is the wildcard,
// further profiles are found after one ends.
enum { kRoot, kAny, kProfile, kName, kItem, kLeaf, kElems };

// The names read inside a profile and its item (TXmlSchema::pszKnown); the
// item's leaves are looked up in the second list, in selector order.
static constexpr char kszKnown[] = "name\0\0enable\0policy\0begintime\0endtime\0";
static_assert(xmltreeKnownFits(kszKnown, 2));
static constexpr const char *kszLeaves = kszKnown + xmltreeKnownOffset(kszKnown, 1);

static int profileAnyStart(TXmlTT *ptxmlTT, const char *pszName, const char **)
{
    TReader *ptReader = readerOf(ptxmlTT);
    ptReader->iSubSel = -1;
    if (strcmp(pszName, "profile") != 0)
        return 0;
    TProfile *ptProfile = (TProfile *)newRecord(ptxmlTT, kListProfiles, sizeof(TProfile));
    if (ptProfile == NULL)
        return 0;
    storeAppendProfile(ptReader->ptStore, ptProfile);
    ptProfile->iLine = ptxmlTT->iLine;
    readerNameRecord(ptxmlTT, "profile", ptProfile->szName, 1);
    ptReader->pvCurrent = ptProfile;
    xmltreeRedirect(ptxmlTT, kProfile);
    return 0;
}

static int profileNameText(TXmlTT *ptxmlTT, const char *pchText, int iLen)
{
    TProfile *ptProfile = (TProfile *)readerOf(ptxmlTT)->pvCurrent;
    if (ptProfile != NULL) {
        readerCopy(ptxmlTT, ptProfile->szName, pchText, iLen, "name");
        ptProfile->iNameLine = ptxmlTT->iLine;
    }
    return 0;
}

static int profileItemStart(TXmlTT *ptxmlTT, const char *pszName, const char **)
{
    TReader *ptReader = readerOf(ptxmlTT);
    ptReader->iSubSel = -1;
    int iId = 0;
    if (!scanItemName(pszName, &iId)) {
        xmltreeReject(ptxmlTT);
        return 0;
    }
    ptReader->iSubSel = iId;
    return 0;
}

static int profileLeafStart(TXmlTT *ptxmlTT, const char *pszName, const char **)
{
    // In selector order; kSelNone for any other name.
    readerOf(ptxmlTT)->iSel = findWord(kszLeaves, pszName);
    return 0;
}

static int profileLeafText(TXmlTT *ptxmlTT, const char *pchText, int iLen)
{
    TReader *ptReader = readerOf(ptxmlTT);
    TProfile *ptProfile = (TProfile *)ptReader->pvCurrent;
    // Only item i0 carries a profile's settings.
    if (ptReader->iSubSel != 0 || ptProfile == NULL) {
        xmltreeReject(ptxmlTT);
        return 0;
    }
    switch (ptReader->iSel) {
    case kSelEnable:
        ptProfile->bEnable = textToEnable(pchText, iLen);
        break;
    case kSelPolicy:
        readerCopy(ptxmlTT, ptProfile->szPolicy, pchText, iLen, "policy");
        ptProfile->iPolicyLine = ptxmlTT->iLine;
        break;
    case kSelBegin:
        textToTime(pchText, iLen, &ptProfile->tBegin);
        break;
    case kSelEnd:
        textToTime(pchText, iLen, &ptProfile->tEnd);
        break;
    default:
        break;
    }
    return 0;
}

static constexpr char kszNames[] = "root\0profile\0name\0";
static constexpr TXmlStartFn kapfnStart[] = {profileAnyStart, profileItemStart, profileLeafStart};
static constexpr TXmlTextFn kapfnText[] = {profileNameText, profileLeafText};

static constexpr TXmlElem katElems[kElems] = {
    {.iName = findWord(kszNames, "root"), .iParent = kXmlDocument, .iFirstChild = kAny},
    {.iParent = kAny, .iFirstChild = kAny, .iStart = xmltreeHandler(kapfnStart, profileAnyStart)},
    {.iName = findWord(kszNames, "profile"), .iParent = kAny, .iFirstChild = kName,
     .iKnown = xmltreeKnownList(kszKnown, 0)},
    // Before the item wildcard, which would take "name" otherwise.
    {.iName = findWord(kszNames, "name"), .iParent = kProfile, .iNext = kItem,
     .iText = xmltreeHandler(kapfnText, profileNameText)},
    {.iParent = kProfile, .iFirstChild = kLeaf, .iStart = xmltreeHandler(kapfnStart, profileItemStart),
     .iKnown = xmltreeKnownList(kszKnown, 1)},
    {.iParent = kItem, .iStart = xmltreeHandler(kapfnStart, profileLeafStart),
     .iText = xmltreeHandler(kapfnText, profileLeafText)},
};

static const TXmlSchema ktSchema = {katElems, kszNames, xmltreeStartOf<kapfnStart>, xmltreeTextOf<kapfnText>,
                                    kszKnown};

const TXmlSchema *profileSchemaRoot(void)
{
    return &ktSchema;
}
