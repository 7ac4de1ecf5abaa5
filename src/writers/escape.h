// escape: how configuration text is written into generated files.
// One function per place a text can land: XML text content, a single- or
// double-quoted shell word, an automounter map value. What a text may hold
// to stand somewhere at all is base/textrules.h.
#pragma once

#include <stddef.h>
#include <stdio.h>

#include "base/textrules.h"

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
