// taskfile: the envelope that every task file shares.
// Writes the first line (declaration, eventmgr opening, maxprocess) and the
// closing line to an open stream; nothing is checked here.
#pragma once

#include <stdio.h>

/// Writes the declaration, "<eventmgr version="0102">" and the maxprocess element.
void writeTaskEnvelope(FILE *pf, int iMaxProcess);
/// Writes "</eventmgr>" and a newline.
void writeTaskEnd(FILE *pf);
