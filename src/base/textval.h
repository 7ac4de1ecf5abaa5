// textval: bounded scanning of text pieces into numbers, flags and strings.
// Text pieces are not zero-terminated: every function reads exactly iLen
// bytes. Numbers saturate at the int range instead of overflowing.
#pragma once

#include <stddef.h>

/// Leading decimal number like atoi, bounded by iLen; 0 when there is none.
int textToInt(const char *pchText, int iLen);
/// 1 when the text begins with the character '1', else 0.
int textToEnable(const char *pchText, int iLen);
/// Copies as much of the text as fits into the uSize bytes of pszDest with a
/// terminating zero, as snprintf does.
void textCopy(char *pszDest, size_t uSize, const char *pchText, int iLen);
/// A new zero-terminated copy of the text, or null when memory runs out.
char *textDup(const char *pchText, int iLen);
/// Scans "%d:%d" into *piHour and *piMin; returns the number of fields filled.
int textScanTime(const char *pchText, int iLen, int *piHour, int *piMin);
/// Reads a configuration item name by "i%d"; 1 with *piId set, or 0.
int scanItemName(const char *pszName, int *piId);

/// A table of names needs no pointers, which would each cost a relocation:
/// names looked up on every element are rows of one width (char [N][W]),
/// and names only picked by their place form one literal, each word ended
/// by '\0' and the list by an empty word ("name\0enable\0").
/// The row of uRows rows of uWidth bytes that holds pszName, or -1.
int findRow(const char *pchRows, size_t uWidth, size_t uRows, const char *pszName);
template <size_t R, size_t W>
inline int findRow(const char (&aachRows)[R][W], const char *pszName)
{
    return findRow(aachRows[0], W, R, pszName);
}
/// The word at iWord of a word list; iWord must be within it.
const char *wordAt(const char *pszWords, int iWord);
/// 1 when psz begins with pszPrefix (every text begins with the empty one).
int hasPrefix(const char *psz, const char *pszPrefix);
