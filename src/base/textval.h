// textval: bounded scanning of text pieces into numbers, flags and strings.
// Text pieces are not zero-terminated: every function reads exactly iLen
// bytes. Numbers saturate at the int range instead of overflowing.
#pragma once

#include <stddef.h>

/// Leading decimal number like atoi, bounded by iLen; 0 when there is none.
int textToInt(const char *pchText, int iLen);
/// Scans an optionally signed decimal number after leading white space into
/// *piValue; returns the bytes it took, 0 when there are no digits.
int textScanInt(const char *pch, int iLen, int *piValue);
/// 1 when the text is empty or white space only.
int textIsBlank(const char *pch, int iLen);
/// 1 when the text begins with the character '1', else 0.
int textToEnable(const char *pchText, int iLen);
/// Copies as much of the text as fits into the uSize bytes of pszDest with a
/// terminating zero; a cut backs up to the start of the UTF-8 sequence it
/// would split. Returns 1 when the text was cut, else 0.
int textCopy(char *pszDest, size_t uSize, const char *pchText, int iLen);
/// The length of the first iLen bytes of the text, backed up to the start
/// of a UTF-8 sequence that the end would split (by at most three bytes,
/// the most a sequence has after its first one).
int textCutLength(const char *pchText, int iLen);
/// Scans "%d:%d" into *piHour and *piMin; returns the number of fields
/// filled, and with piUsed the bytes they took.
int textScanTime(const char *pchText, int iLen, int *piHour, int *piMin, int *piUsed = nullptr);
/// Reads a configuration item name by "i%d"; 1 with *piId set, or 0.
int scanItemName(const char *pszName, int *piId);

/// Fixed names form word lists, each word ended by '\0' and the list by an
/// empty word ("name\0enable\0"): one literal, where a table of pointers
/// would cost a relocation per name.
/// The place of pszWord in the word list pszWords, or -1; usable when compiling.
constexpr int findWord(const char *pszWords, const char *pszWord)
{
    for (int i = 0; *pszWords != '\0'; i++) {
        // Most words of a list differ in the first character already.
        if (*pszWords == *pszWord) {
            int k = 1;
            while (pszWords[k] != '\0' && pszWords[k] == pszWord[k])
                k++;
            if (pszWords[k] == pszWord[k])
                return i;
        }
        pszWords += __builtin_strlen(pszWords) + 1;
    }
    return -1;
}
/// The word at iWord of a word list; iWord must be within it.
const char *wordAt(const char *pszWords, int iWord);
/// 1 when pszName (uNameLen bytes) is within a small edit distance of
/// pszWord: insertions, deletions, substitutions and swaps of neighbours,
/// letters compared without case; at most 0 for a word of up to 2 bytes, 1
/// for up to 5, 2 for a longer one. A name or word of more than 32 bytes is
/// none. The cost is bounded: at most 32 rows of 5 cells.
int textNearMiss(const char *pszName, size_t uNameLen, const char *pszWord);
/// 1 when psz begins with pszPrefix (every text begins with the empty one).
int hasPrefix(const char *psz, const char *pszPrefix);
