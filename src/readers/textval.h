// textval: how the readers take values from a piece of element text.
// Text pieces are not zero-terminated: every function reads exactly iLen
// bytes. Numbers saturate at the int range instead of overflowing.
#pragma once

struct TTimeOfDay;

/// Leading decimal number like atoi, bounded by iLen; 0 when there is none.
int textToInt(const char *pchText, int iLen);
/// 1 when the text begins with the character '1', else 0.
int textToEnable(const char *pchText, int iLen);
/// Copies the first min(iLen, iCap) bytes and a terminating zero into pszDest.
void textCopy(char *pszDest, int iCap, const char *pchText, int iLen);
/// A new zero-terminated copy of the text, or null when memory runs out.
char *textDup(const char *pchText, int iLen);
/// Scans "%d:%d" into *piHour and *piMin; returns the number of fields filled.
int textScanTime(const char *pchText, int iLen, int *piHour, int *piMin);
/// Reads an hour and minute into ptTime and applies the 24:00 rule; a text
/// without a leading number leaves the time as it was, a lone hour keeps the minute.
void textToTime(const char *pchText, int iLen, TTimeOfDay *ptTime);
/// Reads a configuration item name by "i%d"; 1 with *piId set, or 0.
int scanItemName(const char *pszName, int *piId);
