/*
 * Escapes text by kind, using two tables that must agree: escapeSpecials lists the characters
 * where escapeText stops, escapeReplacement gives what is put there. A character listed only in
 * the first would hand a null to strlen. escapeDup runs escapeText twice, to measure and then to
 * fill.
 */
#include "output/escape.h"

#include <stdlib.h>
#include <string.h>

#include "base/textval.h"

// The replacement of one character, or null when it stands for itself.
const char *escapeReplacement(int iKind, char c)
{
    switch (iKind) {
    case kEscXml:
        if (c == '&') return "&amp;";
        if (c == '<') return "&lt;";
        if (c == '>') return "&gt;";
        return NULL;
    case kEscShellSq:
        // Ends the quoted word, adds an escaped quote and reopens it: a'b becomes a'\''b.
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

// The characters that iKind replaces; every other one stands for itself.
const char *escapeSpecials(int iKind)
{
    // In the order of the kinds.
    return iKind >= kEscXml && iKind <= kEscMap ? wordAt("&<>\0'\0\\\"$`\0$&\0", iKind) : "";
}

// Runs of plain characters are found with strcspn and copied whole.
size_t escapeText(int iKind, const char *psz, char *pszDest, size_t uSize)
{
    const char *pszSpecial = escapeSpecials(iKind);
    size_t uLen = 0;
    for (;;) {
        size_t uRun = strcspn(psz, pszSpecial);
        const char *pszRep = psz[uRun] != '\0' ? escapeReplacement(iKind, psz[uRun]) : "";
        for (int iPart = 0; iPart < 2; iPart++) {
            const char *pch = iPart == 0 ? psz : pszRep;
            size_t n = iPart == 0 ? uRun : strlen(pszRep);
            // Once the buffer is full, copying stops but uLen keeps counting, so a null buffer of
            // size 0 just measures. Written as uLen + 1 because uSize - 1 would wrap at 0.
            if (uLen + 1 < uSize) {
                size_t uRoom = uSize - 1 - uLen;
                memcpy(pszDest + uLen, pch, n < uRoom ? n : uRoom);
            }
            uLen += n;
        }
        if (psz[uRun] == '\0')
            break;
        psz += uRun + 1;
    }
    if (uSize > 0)
        pszDest[uLen < uSize ? uLen : uSize - 1] = '\0';
    return uLen;
}

char *escapeDup(int iKind, const char *psz)
{
    size_t uLen = escapeText(iKind, psz, NULL, 0);
    char *pszDest = (char *)malloc(uLen + 1);
    if (pszDest != NULL)
        escapeText(iKind, psz, pszDest, uLen + 1);
    return pszDest;
}

void escapeMapText(const char *pszSource, char *pszDest)
{
    // Map escaping at most doubles the text, so nothing is cut: a$b needs 5 bytes of the 7
    // allowed.
    escapeText(kEscMap, pszSource, pszDest, strlen(pszSource) * 2 + 1);
}
