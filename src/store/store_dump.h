// store_dump: a canonical, compact text form of a store, used by tests.
// Only fields that differ from a fresh record are shown, in field order;
// texts are quoted with C escapes for quotes, backslashes and non-printables.
// A server's marks show as "cut=username,host". The lines each record keeps
// for reports have a dump of their own, one text line per record in the
// same order, taken media slots included: "event i3 7:4 item:2 dest0:6".
#pragma once

#include <stdio.h>

struct TConfigStore;

/// Writes the dump of the whole store (lists, then media slots) to pf.
void storeDump(FILE *pf, const TConfigStore *ptStore);
/// The dump as a malloc'd string (caller frees), or null.
char *storeDumpText(const TConfigStore *ptStore);
/// Writes the records' lines to pf.
void storeDumpLines(FILE *pf, const TConfigStore *ptStore);
/// The lines' dump as a malloc'd string (caller frees), or null.
char *storeDumpLinesText(const TConfigStore *ptStore);
