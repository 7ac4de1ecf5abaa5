#include "writers/escape.h"

#include <stdlib.h>
#include <string.h>

// The replacement of one character, or null when it stands for itself.
static const char *replacement(int iKind, char c)
{
    // The characters handled here must match the set in specials for the same kind: one that is
    // listed there but gets null here would reach strlen as a null pointer.
    switch (iKind) {
    case kEscXml:
        if (c == '&') return "&amp;";
        if (c == '<') return "&lt;";
        if (c == '>') return "&gt;";
        return NULL;
    case kEscShellSq:
        // Nothing can be escaped inside single quotes, so the quote is closed, a backslashed one
        // added and the quote reopened: it's becomes it'\''s.
        return c == '\'' ? "'\\''" : NULL;
    case kEscShellDq:
        if (c == '\\') return "\\\\";
        if (c == '"') return "\\\"";
        if (c == '$') return "\\$";
        if (c == '`') return "\\`";
        return NULL;
    case kEscMap:
        if (c == '$') return "\\$";
        if (c == '&') return "\\&";
        return NULL;
    }
    return NULL;
}

size_t escapeText(int iKind, const char *psz, char *pszDest, size_t uSize)
{
    size_t uLen = 0;
    for (; *psz != '\0'; psz++) {
        const char *pszRep = replacement(iKind, *psz);
        char achOne[2] = {*psz, '\0'};
        if (pszRep == NULL)
            pszRep = achOne;
        for (; *pszRep != '\0'; pszRep++, uLen++)
            if (uLen + 1 < uSize)
                pszDest[uLen] = *pszRep;
    }
    if (uSize > 0)
        pszDest[uLen < uSize ? uLen : uSize - 1] = '\0';
    return uLen;
}

char *escapeDup(int iKind, const char *psz)
{
    // The first pass only measures: with size 0 nothing is written, so the null destination is
    // allowed.
    size_t uLen = escapeText(iKind, psz, NULL, 0);
    char *pszDest = (char *)malloc(uLen + 1);
    if (pszDest != NULL)
        escapeText(iKind, psz, pszDest, uLen + 1);
    return pszDest;
}

void writeEscaped(FILE *pf, int iKind, const char *psz)
{
    const char *pszRun = psz;
    for (; *psz != '\0'; psz++) {
        const char *pszRep = replacement(iKind, *psz);
        if (pszRep == NULL)
            continue;
        fwrite(pszRun, 1, (size_t)(psz - pszRun), pf);
        fputs(pszRep, pf);
        pszRun = psz + 1;
    }
    fwrite(pszRun, 1, (size_t)(psz - pszRun), pf);
}

void escapeMapText(const char *pszSource, char *pszDest)
{
    // Both map replacements are two characters long, so twice the length plus the zero is the
    // worst case: "$&" needs 5 bytes.
    escapeText(kEscMap, pszSource, pszDest, strlen(pszSource) * 2 + 1);
}

int isBareWord(const char *psz)
{
    if (psz[0] == '\0' || psz[0] == '-')
        return 0;
    for (; *psz != '\0'; psz++) {
        char c = *psz;
        int bOk = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '-' || c == '.';
        if (!bOk)
            return 0;
    }
    return 1;
}

int hasDotDotComponent(const char *psz)
{
    const char *pszStart = psz;
    for (;; psz++) {
        if (*psz == '/' || *psz == '\0') {
            // The end of the text closes a component just as a slash does, so "a/.." is found;
            // "..a" has length 3 and is not.
            if (psz - pszStart == 2 && pszStart[0] == '.' && pszStart[1] == '.')
                return 1;
            if (*psz == '\0')
                return 0;
            pszStart = psz + 1;
        }
    }
}
