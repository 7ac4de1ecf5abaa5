// recording_task: the recording task file and the card destination script.
// Reads the store's recording list and the storage service's answer the
// derive step kept (findings/); writes one file per call.
// Writers return 0, or -1 when their file cannot be created.
#pragma once

#include "output/output.h"
#include "store/store.h"

/// Writes the task file: a start and a stop event for every enabled recording.
int writeRecordingTask(TOutRun *ptRun, const char *pszPath, const TConfigStore *ptStore);
/// Writes the script that makes each card recording's folder and link.
int writeCardDestScript(TOutRun *ptRun, const char *pszPath, const TConfigStore *ptStore);
