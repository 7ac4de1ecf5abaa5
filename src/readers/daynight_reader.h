// daynight_reader: reads the day-mode window of the IR filter configuration.
// Takes the begin and end times through the XML value reader library into
// the store's tDayBegin and tDayEnd; 0 when both were there, -1 otherwise.
#pragma once

struct TConfigStore;

/// Reads both times of the day-mode window from pszFile (as the device names
/// it) into the store. The library is handed a regular file only: any other
/// is reported as not read, as the other inputs are; and it is handed the
/// file that was looked at, not its name again (but where /proc is missing).
int readDayNightConfig(const char *pszFile, TConfigStore *ptStore);
