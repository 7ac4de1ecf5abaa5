// event_task: the event task file and the per-media destination masks.
// Reads the enabled events and the media slots of the store, writes the task
// file through the output layer and sets aiMediaDest of every event it writes.
#pragma once

#include <stdio.h>

#include "store/store.h"

/// Writes the event task file to pszPath; 0, or -1 when it cannot be written.
int writeEventTask(const char *pszPath, TConfigStore *ptStore);
/// Adds the bit of every enabled destination to the mask of its media slot.
void computeMediaDest(TEvent *ptEvent, const TMedia atMedia[kMediaSlots]);
/// The number of condition elements writeEventConditions writes for the event.
int eventConditionCount(const TEvent *ptEvent);
/// Writes the event's condition elements, numbered from *piCounter on.
/// With pszPath, an enabled window whose condition is not written is reported.
int writeEventConditions(FILE *pf, const TEvent *ptEvent, int *piCounter, const char *pszPath = NULL);
/// Writes the event element; -1 and nothing written for a non-seq event without conditions.
int writeEventElement(FILE *pf, const TEvent *ptEvent, const TMedia atMedia[kMediaSlots], int iFirst, int iLast,
                      int iSchedule);
/// Writes the media function lines of the slots of atMedia the event delivers.
int writeMediaFunctions(FILE *pf, const TEvent *ptEvent, const TMedia atMedia[kMediaSlots]);
