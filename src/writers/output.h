// output: the one way task files and scripts reach the disk.
// A file is written to a new temporary file beside its name, created with
// its final permission bits, checked, synced and renamed over the name, so
// the old content stays until the new one is complete. Results are 0 or -1;
// failures are reported as "can't open %s" or "can't write %s" with the path.
#pragma once

#include <stdio.h>

enum {
    kOutTaskMode = -1,   // a task file: umask for a new file, the old bits otherwise
    kOutPathMax = 4096,
    kOutBufSize = 16384,
};

struct TOutFile {
    FILE *pf;
    const char *pszShown;      // the path as messages show it
    int bInPlace;              // writing an existing FIFO or device directly
    char szTemp[kOutPathMax];  // the temporary file, renamed over szTarget
    char szTarget[kOutPathMax];
    char achBuf[kOutBufSize];
};

/// Opens pszPath for new content. iMode is kOutTaskMode for a task file, or
/// the exact permission bits of a script (which is never written through a
/// symbolic link). Returns the stream, or null after "can't open %s".
FILE *outOpen(TOutFile *ptOut, const char *pszPath, int iMode);
/// Completes the file: 0, or -1 after "can't write %s" with the old file kept.
int outClose(TOutFile *ptOut);
