// timeofday: the time of day of schedules and its 24:00 rule.
// Readers fill a TTimeOfDay from element text; writers print it. Nothing is
// allocated; normalizeTime24 reports whether it changed the time.
#pragma once

/// A weekday mask holds weekday d (0..6) in bit 6 - d: this is every day.
enum { kEveryDay = 127 };

/// A time of day; seconds are only ever set by the 24:00 rule.
struct TTimeOfDay {
    int iHour;
    int iMin;
    int iSec;
};

/// The 24:00 rule: 24:00 becomes 23:59:59 (returns 1); other times are kept (0).
int normalizeTime24(TTimeOfDay *ptTime);
/// Reads an hour and minute into ptTime and applies the 24:00 rule; a text
/// without a leading number leaves the time as it was, a lone hour keeps the
/// minute. Returns the bytes read.
int textToTime(const char *pchText, int iLen, TTimeOfDay *ptTime);
