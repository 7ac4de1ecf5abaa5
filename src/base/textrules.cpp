#include "base/textrules.h"

#include <ctype.h>
#include <string.h>

#include "base/textval.h"

int isBareWord(const char *psz)
{
    return psz[0] != '\0' && psz[0] != '-' && isNameText(psz);
}

int hasDotDotComponent(const char *psz)
{
    const char *pszStart = psz;
    for (;; psz++) {
        if (*psz == '/' || *psz == '\0') {
            if (psz - pszStart == 2 && pszStart[0] == '.' && pszStart[1] == '.')
                return 1;
            if (*psz == '\0')
                return 0;
            pszStart = psz + 1;
        }
    }
}

const char kszNotBareWord[] = "is not a bare word (letters, digits, _ - . only)";
const char kszUnsafePrefix[] = "its prefix holds a slash, double quote, backslash or control character";

int isSafeMediaPrefix(const char *pszPrefix)
{
    for (const unsigned char *p = (const unsigned char *)pszPrefix; *p != '\0'; p++)
        if (*p == '/' || *p == '"' || *p == '\\' || *p < 0x20 || *p == 0x7f)
            return 0;
    return 1;
}

// ASCII letters and digits (the run keeps the C locale), "_", "-" and ".".
int isNameText(const char *psz)
{
    for (const unsigned char *p = (const unsigned char *)psz; *p != '\0'; p++)
        if (!isalnum(*p) && *p != '_' && *p != '-' && *p != '.')
            return 0;
    return 1;
}

// Element names of the task file itself, which no condition element may take.
static const char kszTaskElements[] = "eventmgr\0maxprocess\0schedule\0duration\0weekday\0time\0event\0"
                                      "description\0scheduleno\0condition\0delay\0priority\0trylater\0"
                                      "function\0process\0status\0";

int isConditionName(const char *pszTrigger, const char *pszSuffix)
{
    char cFirst = pszTrigger[0] != '\0' ? pszTrigger[0] : pszSuffix[0];
    if (!isalpha((unsigned char)cFirst) && cFirst != '_')
        return 0;
    if (!isNameText(pszTrigger) || !isNameText(pszSuffix))
        return 0;
    size_t uTrigger = strlen(pszTrigger);
    for (const char *pszTaken = kszTaskElements; *pszTaken != '\0'; pszTaken += strlen(pszTaken) + 1)
        if (hasPrefix(pszTaken, pszTrigger) && strcmp(pszTaken + uTrigger, pszSuffix) == 0)
            return 0;
    return 1;
}

const char *plainValueFault(const char *psz, const char *pszForbidden)
{
    // The characters the callers forbid, each with its name; "a" is the rest.
    static const char kszNamed[] = " ,\"\\/$&";
    static const char kszNames[] = "a space\0a comma\0a double quote\0a backslash\0a slash\0a dollar sign\0"
                                   "an ampersand\0";
    for (const unsigned char *p = (const unsigned char *)psz; *p != '\0'; p++) {
        if (*p < ' ' || *p == 0x7f)
            return "a control character";
        if (*p == ' ' || strchr(pszForbidden, *p) != NULL) {
            const char *pszAt = strchr(kszNamed, *p);
            return pszAt != NULL ? wordAt(kszNames, (int)(pszAt - kszNamed)) : "a character it may not hold";
        }
    }
    return NULL;
}

int isPlainValue(const char *psz, const char *pszForbidden)
{
    return plainValueFault(psz, pszForbidden) == NULL;
}
