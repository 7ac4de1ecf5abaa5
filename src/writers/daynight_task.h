// daynight_task: the task that switches the IR filter between day and night.
// Reads the day-mode window from the IR filter configuration through the
// XML value reader library and writes one task file; 0 when it was written.
#pragma once

/// Writes the day/night task to pszPath; -1 when a time is unavailable or the file fails.
int writeDayNightTask(const char *pszPath);
