// schedule: time-of-day arithmetic and the schedule element of task files.
// A weekday mask holds weekday d (0..6) in bit 6 - d; 127 is every day.
// writeSchedule writes one element and advances the caller's counter.
#pragma once

#include <stdio.h>

#include "store/store.h"

/// The 24:00 rule: 24:00 becomes 23:59:59 (returns 1); other times are kept (0).
int normalizeTime24(TTimeOfDay *ptTime);
/// Writes the weekday list of a mask ("0,1,2" ...) into a 16-byte buffer.
void weekdayList(int iMask, char *pszList);
/// Writes one schedule element with id *piCounter and adds one to *piCounter.
int writeSchedule(FILE *pf, int iMask, const TTimeOfDay *ptBegin, const TTimeOfDay *ptEnd,
                  int *piCounter);
