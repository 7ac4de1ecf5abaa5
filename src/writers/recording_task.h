// recording_task: the recording task file and the card destination script.
// Reads the store's recording list (and, once when a recording is enabled,
// the storage service version from the configuration daemon); writes one
// file per call.
// Writers return 0, or -1 when their file cannot be created.
#pragma once

#include <stdint.h>

#include "output/output.h"
#include "store/store.h"

/// Writes the task file: a start and a stop event for every enabled recording.
/// The daemon is asked once, before the file is opened, when a recording is enabled.
int writeRecordingTask(TOutRun *ptRun, const char *pszPath, const TConfigStore *ptStore);
/// Writes the script that makes each card recording's folder and link.
int writeCardDestScript(TOutRun *ptRun, const char *pszPath, const TConfigStore *ptStore);

/// The number of a dotted version, 1000 per piece, saturating; *pbAny is 0 without pieces.
int64_t storageVersionNumber(const char *pszVersion, int *pbAny);
/// 1 when the storage service version allows the autostop command.
int versionHasAutostop(const char *pszVersion);
