// daynight_task: the task that switches the IR filter between day and night.
// Reads the day-mode window the day/night reader left in the store and
// writes one task file; 0 when it was written.
#pragma once

struct TConfigStore;
struct TOutRun;

/// Writes the day/night task for the store's window to pszPath; -1 when the file fails.
int writeDayNightTask(TOutRun *ptRun, const char *pszPath, const TConfigStore *ptStore);
