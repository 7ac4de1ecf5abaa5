// taskfile: the envelope that every task file shares.
// openTask creates the task file through the output layer and writes its
// first line (declaration, eventmgr opening, maxprocess); writeTaskEnd
// writes the closing line. The caller completes the file with outClose.
#pragma once

#include "output/output.h"

enum { kTaskFileMode = 0666 };  // a new task file's bits, under the umask

/// Creates the task file at pszPath and writes the declaration,
/// "<eventmgr version="0102">" and the maxprocess element. 0, or -1 after
/// "can't open %s".
int openTask(TOutRun *ptRun, TOutFile *ptOut, const char *pszPath, int iMaxProcess);
/// Writes "</eventmgr>" and a newline.
void writeTaskEnd(TOutFile *ptOut);
