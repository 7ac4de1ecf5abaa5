// profile_task: writes the task that switches configuration profiles.
// Reads the store's profile list (changes nothing) and writes one task file:
// per profile the events that run the profile program by schedule or by
// day and night mode. Returns 0, or -1 when the file cannot be written.
#pragma once

#include "output/output.h"
#include "store/store.h"

/// Writes the profile task file at pszPath (a device path) from the store's profiles.
int writeProfileTask(TOutRun *ptRun, const char *pszPath, const TConfigStore *ptStore);
