// output_internal: what the files of the output layer share, one section per
// file. Nothing outside src/writers/output*.cpp includes it.
//   output.cpp         open and close: the order of the steps, the failures
//   output_temp.cpp    temporary names, and the ending signals that remove them
//   output_dir.cpp     the directories written: the leftover sweep and the syncs
//   output_render.cpp  the content in memory, and the comparison with the old file
//   output_check.cpp   the check-only run: its lines and what earlier files left
#pragma once

#include <stddef.h>
#include <stdio.h>
#include <sys/stat.h>

#include "writers/output.h"

// ------------------------------------------------------------ output_temp.cpp

/// 0 when "<target>.<random>.tmp" fits a path, else -1 with ENAMETOOLONG.
int tempNameFits(const TOutFile *ptOut);
/// Creates the temporary file with the new file's owner and bits. 0, or -1
/// with iErrno set and bOpenFailed: the content then goes nowhere.
int tempBegin(TOutFile *ptOut);
/// Closes and removes the temporary file, if there is one; errno is kept.
void tempDiscard(TOutFile *ptOut);
/// The temporary file has become the name: a signal no longer removes it.
void tempRenamed(TOutFile *ptOut);
/// For a name this program gives its temporary files, the length of the
/// name it stands beside; 0 for any other name.
size_t tempBaseLength(const char *pszName);

// ------------------------------------------------------------ output_dir.cpp

/// The entry of pszTarget's directory in the run's table, opened, checked for
/// writing and searched for leftover temporary files at its first use; -1
/// when the table is full, -2 with errno when the directory cannot be written.
int dirEnter(const char *pszTarget);
/// Removes what an earlier run left beside pszTarget in directory iDir.
void dirSweep(int iDir, const char *pszTarget);
/// pszTarget got a new name: its directory is synced at the end of the run,
/// or now when it is not in the table (iDir -1).
void dirRenamed(int iDir, const char *pszTarget);
/// Syncs each directory that got a new name and empties the table. 0, or -1.
int dirFinishRun(void);

// ------------------------------------------------------------ output_render.cpp

/// The user the run's scripts belong to: the one that runs it.
uid_t runningUser(void);
/// 1 when a file may be kept as the script: exactly its bits, the running user's.
int hasScriptBits(const struct stat *ptStat, mode_t uMode);
/// Takes a render buffer for the file and attaches the stream to it: 1, or 0
/// when none is free (no stream then), or -1 when the stream cannot be made.
int renderBegin(TOutFile *ptOut);
/// Attaches the stream to the file's own small buffer: the bytes go out as they come.
FILE *attachStream(TOutFile *ptOut);
/// Gives the render buffer back.
void releaseSlot(TOutFile *ptOut);
/// 0 when all uLen bytes reached iFd, -1 with errno.
int writeAll(int iFd, const char *pch, size_t uLen);
/// 1 when the name holds exactly the rendered content (and, for a script, its
/// mode and owner); in a check-only run the shadow stands for the name.
int sameAsOld(TOutFile *ptOut);
/// Check only: 1 when the bytes compared as they came were exactly the old
/// content; closes the old file.
int compareEnd(TOutFile *ptOut);
/// Frees the buffers.
void renderFinishRun(void);

// ------------------------------------------------------------ output_check.cpp

/// 1 in a check-only run.
int checkOnly(void);
/// Check only: when an earlier file of the run would have left a file at the
/// name, takes it as what stands there: 1 with *ptStat filled, else 0.
int checkShadow(TOutFile *ptOut, struct stat *ptStat);
/// The content an earlier file of the run left at the name, or null when it
/// was not kept (past the render budget).
const char *shadowData(int iShadow);
/// Check only: 0 when the real run could open the FIFO or device at the
/// name, else -1 with errno.
int checkInPlace(const TOutFile *ptOut);
/// Check only: 0 when the real run could make its temporary file beside the
/// name, else -1 with errno.
int checkReplace(const TOutFile *ptOut);
/// Check only: a file was opened; its line waits for the files opened inside it.
void checkOpened(void);
/// Check only: the file's line, or its failure's.
void checkReport(const TOutFile *ptOut);
/// Check only: completes the file as the real run would, writing nothing.
int checkClose(TOutFile *ptOut);
/// Frees what the check-only run remembered.
void checkFinishRun(void);
