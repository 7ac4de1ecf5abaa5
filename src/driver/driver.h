// driver: the command line and the order of a run.
// Parses the options, creates the parser and the store, runs the readers
// the options ask for, fixes the output path, runs the writers in their
// fixed order and releases everything. Returns the process exit status.
#pragma once

/// Runs the program on its command line; 0, or 255 for a usage error.
int driverMain(int argc, char **argv);

/// The output path of a run from the -o text: null for none, the text
/// itself when absolute, else a path below the task directory cut to 62
/// characters, allocated into *ppszComposed for the caller to free.
const char *composeOutputPath(const char *pszOutput, char **ppszComposed);

/// The day/night job alone: reads the IR filter configuration and writes its
/// task to pszTask; 0, or -1 when a time is unavailable or the file fails (used by tests).
int runDayNightJob(const char *pszTask);
