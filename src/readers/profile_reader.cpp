#include "readers/profile_reader.h"

#include <string.h>

#include "base/diag.h"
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
    readerOf(ptxmlTT)->iSel = xmltreeFindWord(ptxmlTT, kszLeaves, pszName);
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
    const char *pszWhat = ptReader->iSel >= 0 ? wordAt(kszLeaves, ptReader->iSel) : NULL;
    switch (ptReader->iSel) {
    case kSelEnable:
        ptProfile->bEnable = readerFlag(ptxmlTT, pchText, iLen, pszWhat);
        break;
    case kSelPolicy:
        readerCopy(ptxmlTT, ptProfile->szPolicy, pchText, iLen, pszWhat);
        ptProfile->iPolicyLine = ptxmlTT->iLine;
        readerNearWord(ptxmlTT, ptProfile->szPolicy, "schedule\0day\0", pszWhat, "is taken for a night profile");
        break;
    case kSelBegin:
    case kSelEnd:
        readerTime(ptxmlTT, pchText, iLen, ptReader->iSel == kSelBegin ? &ptProfile->tBegin : &ptProfile->tEnd,
                   pszWhat);
        ptReader->iTimesLine = ptxmlTT->iLine;
        break;
    default:
        break;
    }
    return 0;
}

// At an enabled schedule profile's end: a window that begins where it ends.
static int profileEnd(TXmlTT *ptxmlTT)
{
    const TProfile *ptProfile = (const TProfile *)readerOf(ptxmlTT)->pvCurrent;
    if (ptProfile->bEnable && strcmp(ptProfile->szPolicy, "schedule") == 0)
        readerCheckSchedule(ptxmlTT, kEveryDay, &ptProfile->tBegin, &ptProfile->tEnd);
    return 0;
}

// Profiles may stand at any depth: only the whole file can hold none. The
// wildcard never hands back to root, so it takes root's end too (depth 1).
static int profileRootEnd(TXmlTT *ptxmlTT)
{
    if (ptxmlTT->iDepth == 1 && storeOf(ptxmlTT)->ptProfileList == NULL && ptxmlTT->pszShown != NULL)
        diagReportAt(ptxmlTT->pszShown, ptxmlTT->iTopLine, "nothing read: <root> holds no <profile>");
    return 0;
}

static constexpr char kszNames[] = "root\0profile\0name\0";
static constexpr TXmlStartFn kapfnStart[] = {profileAnyStart, profileItemStart, profileLeafStart};
static constexpr TXmlTextFn kapfnText[] = {profileNameText, profileLeafText};
static constexpr TXmlEndFn kapfnEnd[] = {profileEnd, profileRootEnd};

static constexpr TXmlElem katElems[kElems] = {
    {.iName = xmltreeName(kszNames, "root"), .iParent = kXmlDocument, .iFirstChild = kAny,
     .iEnd = xmltreeHandler(kapfnEnd, profileRootEnd)},
    {.iParent = kAny, .iFirstChild = kAny, .iStart = xmltreeHandler(kapfnStart, profileAnyStart),
     .iEnd = xmltreeHandler(kapfnEnd, profileRootEnd)},
    {.iName = xmltreeName(kszNames, "profile"), .iParent = kAny, .iFirstChild = kName,
     .iKnown = xmltreeKnownList(kszKnown, 0), .iEnd = xmltreeHandler(kapfnEnd, profileEnd)},
    // Before the item wildcard, which would take "name" otherwise.
    {.iName = xmltreeName(kszNames, "name"), .iParent = kProfile, .iNext = kItem,
     .iText = xmltreeHandler(kapfnText, profileNameText)},
    {.iParent = kProfile, .iFirstChild = kLeaf, .iStart = xmltreeHandler(kapfnStart, profileItemStart),
     .iKnown = xmltreeKnownList(kszKnown, 1)},
    {.iParent = kItem, .iStart = xmltreeHandler(kapfnStart, profileLeafStart),
     .iText = xmltreeHandler(kapfnText, profileLeafText)},
};

static const TXmlSchema ktSchema = {katElems, kszNames, xmltreeStartOf<kapfnStart>, xmltreeTextOf<kapfnText>,
                                    kszKnown, xmltreeEndOf<kapfnEnd>};

const TXmlSchema *profileSchemaRoot(void)
{
    return &ktSchema;
}
