// escape: how configuration text is written into generated files, one kind
// for each place a text can land: XML text content, a single- or
// double-quoted shell word, an automounter map value.
#pragma once

#include <stddef.h>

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
/// Map escaping into a buffer that holds twice the source length plus one.
void escapeMapText(const char *pszSource, char *pszDest);
/// The characters that iKind replaces; every other one stands for itself.
const char *escapeSpecials(int iKind);
/// The replacement of one of the characters escapeSpecials(iKind) lists.
const char *escapeReplacement(int iKind, char c);
