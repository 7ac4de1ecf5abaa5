// event_task: the event task file. Reads the events the findings kept in the
// task, their destination masks (derived after the reads) and the media
// slots of the store and writes the task file through the output layer.
#pragma once

#include "output/output.h"
#include "store/store.h"

/// Writes the event task file to pszPath; 0, or -1 when it cannot be written.
int writeEventTask(TOutRun *ptRun, const char *pszPath, const TConfigStore *ptStore);
/// Writes the condition elements of the windows the findings kept, numbered
/// from *piCounter on.
int writeEventConditions(TOutFile *ptOut, const TEvent *ptEvent, int *piCounter);
/// Writes the event element; -1 and nothing written for a non-seq event without conditions.
int writeEventElement(TOutFile *ptOut, const TEvent *ptEvent, const TMedia atMedia[kMediaSlots], int iFirst, int iLast,
                      int iSchedule);
/// Writes the media function lines of the slots of atMedia the event delivers.
int writeMediaFunctions(TOutFile *ptOut, const TEvent *ptEvent, const TMedia atMedia[kMediaSlots]);
