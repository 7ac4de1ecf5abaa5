#include "base/textval.h"

#include <ctype.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

// As the "%d" conversion does; strtol cannot, the text not being zero-terminated.
int textScanInt(const char *pch, int iLen, int *piValue)
{
    int i = 0;
    while (i < iLen && isspace((unsigned char)pch[i]))
        i++;
    int bNegative = 0;
    if (i < iLen && (pch[i] == '+' || pch[i] == '-')) {
        bNegative = pch[i] == '-';
        i++;
    }
    int iFirstDigit = i;
    long long llValue = 0;
    while (i < iLen && pch[i] >= '0' && pch[i] <= '9') {
        if (llValue <= (long long)INT_MAX + 1)
            llValue = llValue * 10 + (pch[i] - '0');
        i++;
    }
    if (i == iFirstDigit)
        return 0;
    if (bNegative)
        llValue = -llValue;
    if (llValue > INT_MAX)
        llValue = INT_MAX;
    if (llValue < INT_MIN)
        llValue = INT_MIN;
    *piValue = (int)llValue;
    return i;
}

int textToInt(const char *pchText, int iLen)
{
    int iValue = 0;
    textScanInt(pchText, iLen, &iValue);
    return iValue;
}

int textToEnable(const char *pchText, int iLen)
{
    return iLen > 0 && pchText[0] == '1';
}

int textCutLength(const char *pchText, int iLen)
{
    // pchText[iLen] is the first byte left out: a continuation byte
    // (10xxxxxx) there means the sequence it belongs to began before.
    for (int i = 0; i < 3 && iLen > 0 && ((unsigned char)pchText[iLen] & 0xc0) == 0x80; i++)
        iLen--;
    return iLen;
}

int textCopy(char *pszDest, size_t uSize, const char *pchText, int iLen)
{
    if (uSize == 0)
        return iLen > 0;
    size_t n = iLen > 0 ? (size_t)iLen : 0;
    int bCut = n > uSize - 1;
    if (bCut)
        n = (size_t)textCutLength(pchText, (int)uSize - 1);
    memcpy(pszDest, pchText, n);
    pszDest[n] = '\0';
    return bCut;
}

int textScanTime(const char *pchText, int iLen, int *piHour, int *piMin, int *piUsed)
{
    int iUsed = textScanInt(pchText, iLen, piHour);
    int iFields = iUsed > 0;
    if (iFields && iUsed < iLen && pchText[iUsed] == ':') {
        int n = textScanInt(pchText + iUsed + 1, iLen - iUsed - 1, piMin);
        if (n > 0) {
            iUsed += 1 + n;
            iFields = 2;
        }
    }
    if (piUsed != NULL)
        *piUsed = iUsed;
    return iFields;
}

int textIsBlank(const char *pch, int iLen)
{
    for (int i = 0; i < iLen; i++)
        if (!isspace((unsigned char)pch[i]))
            return 0;
    return 1;
}

int scanItemName(const char *pszName, int *piId)
{
    if (pszName[0] != 'i')
        return 0;
    return textScanInt(pszName + 1, (int)strlen(pszName + 1), piId) > 0;
}

const char *wordAt(const char *pszWords, int iWord)
{
    const char *psz = pszWords;
    for (; iWord > 0; iWord--)
        psz += strlen(psz) + 1;
    return psz;
}

int textNearMiss(const char *pszName, size_t uNameLen, const char *pszWord)
{
    enum { kLongest = 32, kFar = 3 };  // kFar: more than any distance allowed
    int n = uNameLen > kLongest ? kLongest + 1 : (int)uNameLen;
    int m = (int)strlen(pszWord);
    int k = m <= 2 ? 0 : m <= 5 ? 1 : 2;
    if (n > kLongest || m > kLongest || n - m > k || m - n > k)
        return 0;
    // Each edit adds or takes away at most two of the characters present
    // (told apart by their low five bits, case folded): most words of a list
    // are refused here, before the table. Costs 108 bytes on armhf; saves
    // 4.8 M instructions (2%) of a boot run on 1,000 events.
    unsigned uNameSet = 0, uWordSet = 0;
    for (int i = 0; i < n; i++)
        uNameSet |= 1u << ((pszName[i] | 0x20) & 31);
    for (int j = 0; j < m; j++)
        uWordSet |= 1u << ((pszWord[j] | 0x20) & 31);
    if (__builtin_popcount(uNameSet ^ uWordSet) > 2 * k)
        return 0;
    // d[i][j]: the distance between the first i bytes of the name and the
    // first j of the word, worked out only within k of the diagonal; the
    // cells beside the band read as kFar.
    unsigned char d[kLongest + 1][kLongest + 1];
    for (int j = 0; j <= m && j <= k + 1; j++)
        d[0][j] = (unsigned char)j;
    for (int i = 1; i <= n; i++) {
        int iLo = i - k > 1 ? i - k : 1;
        int iHi = i + k < m ? i + k : m;
        d[i][iLo - 1] = iLo == 1 && i < kFar ? (unsigned char)i : (unsigned char)kFar;
        if (iHi < m)
            d[i][iHi + 1] = kFar;
        int iRowLeast = kFar;
        int a = tolower((unsigned char)pszName[i - 1]);
        for (int j = iLo; j <= iHi; j++) {
            int b = tolower((unsigned char)pszWord[j - 1]);
            int v = d[i - 1][j - 1] + (a != b);
            if (d[i - 1][j] + 1 < v)
                v = d[i - 1][j] + 1;
            if (d[i][j - 1] + 1 < v)
                v = d[i][j - 1] + 1;
            // Two neighbours swapped.
            if (i > 1 && j > 1 && a == tolower((unsigned char)pszWord[j - 2]) &&
                tolower((unsigned char)pszName[i - 2]) == b && d[i - 2][j - 2] + 1 < v)
                v = d[i - 2][j - 2] + 1;
            d[i][j] = (unsigned char)(v < kFar ? v : kFar);
            if (d[i][j] < iRowLeast)
                iRowLeast = d[i][j];
        }
        // Every way on costs more than k already.
        if (iRowLeast > k)
            return 0;
    }
    return d[n][m] <= k;
}

int hasPrefix(const char *psz, const char *pszPrefix)
{
    return strncmp(psz, pszPrefix, strlen(pszPrefix)) == 0;
}
