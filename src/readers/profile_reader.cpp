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

static int profileAnyStart(TXmlTT *ptxmlTT, const char *pszName, const char **);
static int profileNameText(TXmlTT *ptxmlTT, const char *pchText, int iLen);
static int profileItemStart(TXmlTT *ptxmlTT, const char *pszName, const char **);
static int profileLeafStart(TXmlTT *ptxmlTT, const char *pszName, const char **);
static int profileLeafText(TXmlTT *ptxmlTT, const char *pchText, int iLen);

// root > any, a wildcard that is its own parent and child and so matches at
// every depth. The profile entry hangs from no child list: the wildcard's
// start handler redirects to it, and since its parent is the wildcard,
// further profiles are found after one ends.
enum { kRoot, kAny, kProfile, kName, kItem, kLeaf, kNodes };
// Columns: name, parent (null: the owner of its child list), first child,
// next sibling, start handler, text handler.
static TXmlElem atSchema[kNodes] = {
    {"root", NULL, &atSchema[kAny], NULL, NULL, NULL},
    {NULL, &atSchema[kAny], &atSchema[kAny], NULL, profileAnyStart, NULL},
    {"profile", &atSchema[kAny], &atSchema[kName], NULL, NULL, NULL},
    // Before the item wildcard, which would take "name" otherwise.
    {"name", NULL, NULL, &atSchema[kItem], NULL, profileNameText},
    {NULL, NULL, &atSchema[kLeaf], NULL, profileItemStart, NULL},
    {NULL, NULL, NULL, NULL, profileLeafStart, profileLeafText},
};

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
    ptReader->pvCurrent = ptProfile;
    xmltreeRedirect(ptxmlTT, &atSchema[kProfile]);
    return 0;
}

static int profileNameText(TXmlTT *ptxmlTT, const char *pchText, int iLen)
{
    TProfile *ptProfile = (TProfile *)readerOf(ptxmlTT)->pvCurrent;
    if (ptProfile != NULL)
        textCopy(ptProfile->szName, sizeof(ptProfile->szName), pchText, iLen);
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
    readerOf(ptxmlTT)->iSel = findWord("enable\0policy\0begintime\0endtime\0", pszName);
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
        textCopy(ptProfile->szPolicy, sizeof(ptProfile->szPolicy), pchText, iLen);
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

TXmlElem *profileSchemaRoot(void)
{
    return &atSchema[kRoot];
}
