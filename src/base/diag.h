// diag: why a run left something out, cut it or could not do it. Each
// report is one line, "planforge: <file>:<line>: <what>: <why>" (or without
// the line, "planforge: <file>: ..."), on standard error when the run was
// asked to explain itself (-v, -n) and in the system log in every run.
// Reporting never fails the run and never blocks it.
//
// A hostile file can hold one finding a million times: of one kind of
// finding (its format text) about one file the first kKindLines are
// reported, of the run's findings the first kRunLines; diagFinish then
// tells how many more there were. Every finding counts in diagCount.
#pragma once

#include <stdarg.h>
#include <stddef.h>

enum { kKindLines = 5, kRunLines = 200 };

/// Shows the reports on standard error from now on (b = 1) or not (b = 0).
void diagSetVerbose(int b);
/// Reports one thing: pszFile as the device names it (or what the report is
/// about, such as the configuration daemon), then the formatted text.
void diagReport(const char *pszFile, const char *pszFmt, ...) __attribute__((format(printf, 2, 3)));
/// The same about line iLine of pszFile (0: no line); a null pszFile names no file.
void diagReportAt(const char *pszFile, int iLine, const char *pszFmt, ...) __attribute__((format(printf, 3, 4)));
/// Counts a finding of the kind pszKind (its format text) about pszFile: 1
/// when it is to be reported (with diagReportTaken), 0 when it is only
/// counted. What is not reported costs no formatting.
int diagTake(const char *pszFile, const char *pszKind);
/// Reports a finding that diagTake took, as diagReportAt does.
void diagReportTaken(const char *pszFile, int iLine, const char *pszFmt, ...) __attribute__((format(printf, 3, 4)));
/// Formats as vsnprintf into uSize bytes; a text too long loses its middle
/// (the long value in it), not its end (the reason), and is cut between
/// UTF-8 characters.
void diagFormat(char *psz, size_t uSize, const char *pszFmt, va_list tArgs);
/// Tells, as reports, how many findings were not: a line "... and N more
/// like this in <file>" for each kind that had more than its five, then
/// "... and N more found in this run" for the rest.
void diagFinish(void);
/// Findings so far in this run, reported or not.
int diagCount(void);
