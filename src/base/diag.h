// diag: why a run left something out, cut it or could not do it. Each
// report is one line, "planforge: <file>: <what>: <why>", on standard error
// when the run was asked to explain itself (-v, -n) and in the system log in
// every run. Reporting never fails the run and never blocks it.
#pragma once


/// Shows the reports on standard error from now on (b = 1) or not (b = 0).
void diagSetVerbose(int b);
/// Reports one thing: pszFile as the device names it (or what the report is
/// about, such as the configuration daemon), then the formatted text.
void diagReport(const char *pszFile, const char *pszFmt, ...) __attribute__((format(printf, 2, 3)));
/// Reports made so far in this run.
int diagCount(void);
