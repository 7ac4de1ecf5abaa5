// output_internal: what the files of the output layer share, one section per
// file. Nothing outside src/output/ includes it.
//   output.cpp         open and close: the order of the steps, the failures
//   output_temp.cpp    temporary names, and the ending signals that remove them
//   output_dir.cpp     the directories written: the syncs and the leftover sweep
//   output_sink.cpp    the sink and its pieces: compared with the old file, written from the first difference
//   output_check.cpp   the check-only run: its lines and what earlier files left
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>

#include "output/output.h"

// ------------------------------------------------------------ output.cpp

/// Counts a failure and reports it: "can't <what> <path>" and its report line.
void reportFailure(const TOutFile *ptOut, const char *pszWhat);

// ------------------------------------------------------------ output_temp.cpp

/// 0 when "<target>.<random>.tmp" fits a name and a path, else -1 with ENAMETOOLONG.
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
/// Eight random bytes from the pool the temporary names take theirs from
/// (the kernel's, else /dev/urandom): 0, or -1 when there are none.
int tempRandomWord(TOutRun *ptRun, uint64_t *puWord);

// ------------------------------------------------------------ output_dir.cpp

/// The name's last component: what follows its last slash.
const char *baseName(const char *pszPath);
/// The directory part of pszPath; "." for a name in the working directory.
void dirPart(char *pszDest, const char *pszPath);
/// The entry of the file's directory in the run's table, opened and checked
/// for writing at its first use; -1 with errno when the directory cannot be
/// written.
int dirEnter(const TOutFile *ptOut);
/// A real run writes the file's name in directory iDir: what ended runs left
/// beside it is removed at the end of the run.
void dirNoteName(int iDir, const TOutFile *ptOut);
/// The file got its new name (in a check-only run: would get it): its
/// directory is synced at the end of the run.
void dirRenamed(const TOutFile *ptOut);
/// Syncs each directory that got a new name, sweeps it and empties the table. 0, or -1.
int dirFinishRun(TOutRun *ptRun);

// ------------------------------------------------------------ output_sink.cpp

/// 1 when a file may be kept as the script: exactly its bits, the running user's.
int hasScriptBits(const TOutRun *ptRun, const struct stat *ptStat, mode_t uMode);
/// Takes a sink buffer for the file: 0, or -1 with errno.
int sinkBegin(TOutFile *ptOut);
/// Hands what the sink holds to the comparison or the file.
void sinkFlush(TOutFile *ptOut);
/// Gives the sink buffer back and closes the old file.
void sinkRelease(TOutFile *ptOut);
/// 1 when the name holds exactly the content (and, for a script, its mode
/// and owner); in a check-only run the shadow stands for the name.
int sameAsOld(TOutFile *ptOut);
/// A real run: nothing written yet, every byte was the old file's. Makes the
/// temporary file and begins it with them. 0, or -1 with iErrno
/// (bOpenFailed when it could not be made).
int writeDifference(TOutFile *ptOut);
/// Frees the buffers.
void sinkFinishRun(TOutRun *ptRun);

// ------------------------------------------------------------ output_check.cpp

/// 1 in a check-only run.
inline int checkOnly(const TOutRun *ptRun)
{
    return ptRun->pfCheck != NULL;
}
/// Check only: when an earlier file of the run would have left a file at the
/// name, takes it as what stands there: 1 with *ptStat filled, else 0.
int checkShadow(TOutFile *ptOut, struct stat *ptStat);
/// Check only: 1 when the content, of uSize bytes and uDigest, is what an
/// earlier file of the run left at the name.
int shadowHolds(const TOutFile *ptOut, size_t uSize, uint64_t uDigest);
/// The digest of uLen more bytes (a task file's content in a check-only
/// run, a name of the sweep's table): a polynomial in the run's random point.
uint64_t digestAdd(TOutRun *ptRun, uint64_t uDigest, const char *pch, size_t uLen);
/// Check only: 0 when the real run could open the file of type uMode at the
/// name to write it in place, else -1 with errno.
int checkInPlace(const TOutFile *ptOut, mode_t uMode);
/// Check only: the file's line, or its failure's.
void checkReport(const TOutFile *ptOut);
/// Check only: completes the file as the real run would, writing nothing.
int checkClose(TOutFile *ptOut);
/// Frees what the check-only run remembered.
void checkFinishRun(TOutRun *ptRun);
