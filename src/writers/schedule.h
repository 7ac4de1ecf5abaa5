// schedule: the weekday mask and the schedule element of task files.
// A weekday mask holds weekday d (0..6) in bit 6 - d; 127 is every day.
// writeSchedule writes one element and advances the caller's counter.
#pragma once

#include "output/output.h"

#include "base/timeofday.h"

/// Writes the weekday list of a mask ("0,1,2" ...) into a 16-byte buffer.
void weekdayList(int iMask, char *pszList);
/// Writes one schedule element with id *piCounter and adds one to *piCounter.
int writeSchedule(TOutFile *ptOut, int iMask, const TTimeOfDay *ptBegin, const TTimeOfDay *ptEnd,
                  int *piCounter);
