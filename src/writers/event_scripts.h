// event_scripts: the trigger script of every enabled event and /tmp/pre_media.
// Reads the events, their destination masks and what the findings kept of
// their actions and media; writes the scripts through openScript. Results 0 or -1.
#pragma once

#include "output/output.h"
#include "store/store.h"

/// Writes the trigger scripts and the media preparation script at pszPath;
/// -1 (and no trigger script) when the media preparation script cannot be created.
int writeEventScripts(TOutRun *ptRun, const char *pszPath, const TConfigStore *ptStore);
/// Writes the event's kept action lines and the dispatch lines of the slots of
/// atMedia it delivers, each between pszPrefix and pszSuffix; values are
/// quoted with cQuote, a single or a double quote.
int writeActionLines(TOutFile *ptOut, const TEvent *ptEvent, const TMedia atMedia[kMediaSlots], const char *pszPrefix,
                     const char *pszSuffix, char cQuote);
