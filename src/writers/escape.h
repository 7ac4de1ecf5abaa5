// escape: how configuration text is written into generated files.
// One function per place a text can land: XML text content, a single- or
// double-quoted shell word, an automounter map value; and every check of a
// text that may only stand somewhere as it is. Checks return 1 or 0.
#pragma once

#include <stddef.h>
#include <stdio.h>

enum {
    kEscXml = 0,       // & < > as entity references
    kEscShellSq = 1,   // inside '...': every ' as '\''
    kEscShellDq = 2,   // inside "...": a backslash before \ " $ and `
    kEscMap = 3,       // automounter map text: a backslash before $ and &
};

/// Writes psz escaped by iKind into pszDest (at most uSize bytes with the
/// terminating zero) and returns the full escaped length, as snprintf does.
size_t escapeText(int iKind, const char *psz, char *pszDest, size_t uSize);
/// The escaped text in a new buffer (caller frees), or null when memory runs out.
char *escapeDup(int iKind, const char *psz);
/// Writes psz escaped by iKind to the stream.
void writeEscaped(FILE *pf, int iKind, const char *psz);
/// Map escaping into a buffer that holds twice the source length plus one.
void escapeMapText(const char *pszSource, char *pszDest);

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
