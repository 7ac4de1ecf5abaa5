#include "readers/profile_reader.h"

#include <stddef.h>
#include <string.h>

#include "base/diag.h"
#include "base/textval.h"
#include "base/timeofday.h"
#include "readers/reader.h"

// root > any, a wildcard that is its own parent and child and so matches at
// every depth. The profile row hangs from no child list: the wildcard's
// start handler redirects to it, and since its parent is the wildcard,
// further profiles are found after one ends.
enum { kRoot, kAny, kProfile, kName, kItem, kLeaf, kElems };

// The names read inside a profile and its item (TXmlSchema::pszKnown); the
// item's leaves are looked up in the second list, in the order of their
// fields after the name.
static constexpr char kszKnown[] = "name\0\0enable\0policy\0begintime\0endtime\0";
static_assert(xmltreeKnownFits(kszKnown, 2));
static constexpr const char *kszLeaves = kszKnown + xmltreeKnownOffset(kszKnown, 1);

// The name, then the leaves of item i0 in the order of the second list.
enum { kFieldName, kFieldEnable, kFieldPolicy };

// A profile's lines are kept with its values: only item i0 has them.
#define FIELD(m, iList, pszWord, iKind, iLine, iRule) READER_FIELD(TProfile, m, iList, pszWord, iKind, iLine, iRule)
static constexpr TField katFields[] = {
    FIELD(szName, 0, "name", kFieldText, kProfileNameLine, kRuleBareWord),
    FIELD(bEnable, 1, "enable", kFieldFlag, kNoLine, kRuleNone),
    FIELD(szPolicy, 1, "policy", kFieldText, kProfilePolicyLine, kRuleBareWord),
    FIELD(tBegin, 1, "begintime", kFieldTime, kNoLine, kRuleNone),
    FIELD(tEnd, 1, "endtime", kFieldTime, kNoLine, kRuleNone),
};
#undef FIELD
static_assert(readerFieldsFollow(katFields, kFieldEnable, kszKnown, 1) &&
              readerFieldsFit(katFields, sizeof(TProfile), kProfileLines));

// Reads a leaf's text into the profile with the element's line.
static void readProfileLeaf(TXmlTT *ptxmlTT, int iField, const char *pchText, int iLen)
{
    readerLeaf(ptxmlTT, katFields[iField], pchText, iLen);
    readerKeepLine(ptxmlTT, katFields[iField]);
}

static void profileAnyStart(TXmlTT *ptxmlTT, const char *pszName, const char **)
{
    TReader *ptReader = readerOf(ptxmlTT);
    ptReader->iSubSel = -1;
    if (strcmp(pszName, "profile") != 0)
        return;
    TProfile *ptProfile = (TProfile *)newRecord(ptxmlTT, kListProfiles, sizeof(TProfile));
    if (ptProfile == NULL)
        return;
    storeAppendProfile(ptReader->ptStore, ptProfile);
    readerNameRecord(ptxmlTT, "profile", ptProfile->szName, ptProfile->aiLine, kProfileItemLine, 1);
    ptReader->pvCurrent = ptProfile;
    xmltreeRedirect(ptxmlTT, kProfile);
}

static void profileNameText(TXmlTT *ptxmlTT, const char *pchText, int iLen)
{
    if (readerOf(ptxmlTT)->pvCurrent != NULL)
        readProfileLeaf(ptxmlTT, kFieldName, pchText, iLen);
}

static void profileItemStart(TXmlTT *ptxmlTT, const char *pszName, const char **)
{
    TReader *ptReader = readerOf(ptxmlTT);
    ptReader->iSubSel = -1;
    int iId = 0;
    if (!scanItemName(pszName, &iId)) {
        xmltreeReject(ptxmlTT);
        return;
    }
    ptReader->iSubSel = iId;
}

static void profileLeafStart(TXmlTT *ptxmlTT, const char *pszName, const char **)
{
    // -1 for a name of no leaf.
    readerOf(ptxmlTT)->iSel = xmltreeFindWord(ptxmlTT, kszLeaves, pszName);
}

static void profileLeafText(TXmlTT *ptxmlTT, const char *pchText, int iLen)
{
    TReader *ptReader = readerOf(ptxmlTT);
    TProfile *ptProfile = (TProfile *)ptReader->pvCurrent;
    // Only item i0 carries a profile's settings.
    if (ptReader->iSubSel != 0 || ptProfile == NULL) {
        xmltreeReject(ptxmlTT);
        return;
    }
    if (ptReader->iSel < 0)
        return;
    int iField = kFieldEnable + ptReader->iSel;
    readProfileLeaf(ptxmlTT, iField, pchText, iLen);
    if (iField == kFieldPolicy)
        readerNearWord(ptxmlTT, ptProfile->szPolicy, "schedule\0day\0", wordAt(kszLeaves, ptReader->iSel),
                       "is taken for a night profile");
}

// At an enabled schedule profile's end: a window that begins where it ends.
static void profileEnd(TXmlTT *ptxmlTT)
{
    const TProfile *ptProfile = (const TProfile *)readerOf(ptxmlTT)->pvCurrent;
    if (ptProfile->bEnable && strcmp(ptProfile->szPolicy, "schedule") == 0)
        readerCheckSchedule(ptxmlTT, kEveryDay, &ptProfile->tBegin, &ptProfile->tEnd);
}

// Profiles may stand at any depth: only the whole file can hold none. The
// wildcard never hands back to root, so it takes root's end too (depth 1).
static void profileRootEnd(TXmlTT *ptxmlTT)
{
    if (ptxmlTT->iDepth == 1 && storeOf(ptxmlTT)->ptProfileList == NULL && ptxmlTT->pszShown != NULL)
        diagReportAt(ptxmlTT->pszShown, ptxmlTT->iTopLine, "nothing read: <root> holds no <profile>");
}

static constexpr char kszNames[] = "root\0profile\0name\0";
static constexpr TXmlStartFn kapfnStart[] = {profileAnyStart, profileItemStart, profileLeafStart};
static constexpr TXmlTextFn kapfnText[] = {profileNameText, profileLeafText};
static constexpr TXmlEndFn kapfnEnd[] = {profileEnd, profileRootEnd};

static constexpr TXmlRow katRows[] = {
    {kRoot, {.iName = xmltreeName(kszNames, "root"), .iParent = kXmlDocument, .iFirstChild = kAny,
         .iEnd = xmltreeHandler(kapfnEnd, profileRootEnd)}},
    {kAny, {.iParent = kAny, .iFirstChild = kAny, .iStart = xmltreeHandler(kapfnStart, profileAnyStart),
         .iEnd = xmltreeHandler(kapfnEnd, profileRootEnd)}},
    {kProfile, {.iName = xmltreeName(kszNames, "profile"), .iParent = kAny, .iFirstChild = kName,
         .iKnown = xmltreeKnownList(kszKnown, 0), .iEnd = xmltreeHandler(kapfnEnd, profileEnd)}},
    // Before the item wildcard, which would take "name" otherwise.
    {kName, {.iName = xmltreeName(kszNames, "name"), .iParent = kProfile, .iNext = kItem,
         .iText = xmltreeHandler(kapfnText, profileNameText)}},
    {kItem, {.iParent = kProfile, .iFirstChild = kLeaf, .iStart = xmltreeHandler(kapfnStart, profileItemStart),
         .iKnown = xmltreeKnownList(kszKnown, 1)}},
    {kLeaf, {.iParent = kItem, .iStart = xmltreeHandler(kapfnStart, profileLeafStart),
         .iText = xmltreeHandler(kapfnText, profileLeafText)}},
};
static constexpr auto katElems = xmltreeTable<kElems>(katRows);

static const TXmlSchema ktSchema = {katElems.data(), kszNames, xmltreeStartOf<kapfnStart>, xmltreeTextOf<kapfnText>,
                                    kszKnown, xmltreeEndOf<kapfnEnd>};

const TXmlSchema *profileSchemaRoot(void)
{
    return &ktSchema;
}
