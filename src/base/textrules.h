// textrules: where a configuration text may stand as it is. A text that
// lands as a bare word, an element name, a folder below a fixed folder or a
// plain option value is not escaped there: it is written only when it
// passes its check here. Checks return 1 or 0; the fault texts say why.
#pragma once

/// 1 when psz can stand as one bare word of a command line: not empty, only
/// ASCII letters, digits, '_', '-' and '.', and not beginning with '-'.
int isBareWord(const char *psz);
/// Why a text fails isBareWord, in words.
extern const char kszNotBareWord[];
/// 1 when one of the components of psz between slashes is "..".
int hasDotDotComponent(const char *psz);
/// 1 when a media prefix may go into file names and command lines: no '/',
/// double quote, backslash or control character.
int isSafeMediaPrefix(const char *pszPrefix);
/// Why a media prefix fails isSafeMediaPrefix, in words.
extern const char kszUnsafePrefix[];
/// 1 when psz holds only ASCII letters, digits, '_', '-' and '.' (or nothing).
int isNameText(const char *psz);
/// 1 when the trigger text and a window suffix together name a condition
/// element: a plain ASCII XML name that is none of the task file's own names.
int isConditionName(const char *pszTrigger, const char *pszSuffix);
/// 1 when psz holds no white space, no control character and none of pszForbidden.
int isPlainValue(const char *psz, const char *pszForbidden);
/// What makes psz fail isPlainValue, in words ("a comma"), or null when it passes.
const char *plainValueFault(const char *psz, const char *pszForbidden);
