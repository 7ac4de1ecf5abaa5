// event_task: the event task file and the per-media destination masks.
// computeEventMasks sets aiMediaDest of every event the task holds once the
// files are read; writeEventTask then reads the enabled events and the media
// slots of the store and writes the task file through the output layer.
#pragma once

#include "output/output.h"
#include "store/store.h"

/// Writes the event task file to pszPath; 0, or -1 when it cannot be written.
int writeEventTask(TOutRun *ptRun, const char *pszPath, const TConfigStore *ptStore);
/// Sets the destination masks of every event the task holds (enabled, and
/// with a condition or "seq") from the media slots read; the others keep
/// theirs empty. Called once, after the reads and before any writer.
void computeEventMasks(TConfigStore *ptStore);
/// Adds the bit of every enabled destination to the mask of its media slot.
void computeMediaDest(TEvent *ptEvent, const TMedia atMedia[kMediaSlots]);
/// The number of condition elements writeEventConditions writes for the event.
int eventConditionCount(const TEvent *ptEvent);
/// Writes the event's condition elements, numbered from *piCounter on.
/// With pszPath, an enabled window whose condition is not written is reported
/// at its line of pszInput.
int writeEventConditions(TOutFile *ptOut, const TEvent *ptEvent, int *piCounter, const char *pszPath = NULL,
                         const char *pszInput = NULL);
/// Writes the event element; -1 and nothing written for a non-seq event without conditions.
int writeEventElement(TOutFile *ptOut, const TEvent *ptEvent, const TMedia atMedia[kMediaSlots], int iFirst, int iLast,
                      int iSchedule);
/// Writes the media function lines of the slots of atMedia the event delivers.
int writeMediaFunctions(TOutFile *ptOut, const TEvent *ptEvent, const TMedia atMedia[kMediaSlots]);
