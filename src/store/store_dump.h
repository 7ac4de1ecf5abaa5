// store_dump: a canonical, compact text form of a store, used by tests.
// Only fields that differ from a fresh record are shown, in field order;
// texts are quoted with C escapes for quotes, backslashes and non-printables.
#pragma once

#include <stdio.h>

struct TConfigStore;

/// Writes the dump of the whole store (lists, then media slots) to pf.
void storeDump(FILE *pf, const TConfigStore *ptStore);
/// The dump as a malloc'd string (caller frees), or null.
char *storeDumpText(const TConfigStore *ptStore);
