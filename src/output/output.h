// output: the one way task files and scripts reach the disk.
// A writer hands its content to the file's sink, a buffer of the layer, in
// typed pieces (text, numbers, escaped text). Each time the buffer fills,
// and at the close, its bytes are compared with the old file's at the same
// offset. When the name already holds exactly the content (for a script also
// its mode and owner), nothing on disk is touched. From the first difference
// on, the content goes to a new temporary file beside the name (random name,
// created exclusively, with its final owner and bits before the first byte),
// which begins with the old file's equal bytes and is synced and renamed
// over the name, so the old content stays until the new one is complete. At
// the end of the run every directory that got a new name is synced once,
// then swept of the temporary files that ended runs left beside the names
// written.
// Results are 0 or -1; failures are reported as "can't open %s",
// "can't write %s" or "can't sync %s: <reason>" with the path.
// In a check-only run the same decisions are made and nothing is written:
// each file gets one line "<path>: new", "<path>: changed",
// "<path>: unchanged" or "<path>: cannot be written: <reason>" on the
// report stream, in the order the files are opened. A later file of the run
// at the same name is compared with what the earlier one would have left.
// Everything the layer keeps for a run lives in the run record, TOutRun.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/types.h>
#include <time.h>

#include "output/escape.h"

enum {
    // What is written, as outOpen's iKind.
    kOutTask = 0,     // a task file: followed through a link, written in place when a FIFO or a device
    kOutScript = 1,   // a script: never written through a link
    kOutPathMax = 4096,
    kOutSinkSize = 64 << 10,   // a sink's buffer: the piece compared or written at a time
    kOutSinkSlots = 4,         // files open at one time (a trigger script inside /tmp/pre_media)
    kOutCompareSize = 16 << 10,
    kOutDirMax = 8,
    kOutRandomPool = 1020,
};

// What outClose did with the file.
enum TOutResult {
    kOutFailed,      // not written: iErrno tells why
    kOutNew,         // there was no file at the name
    kOutChanged,     // the old file was replaced
    kOutUnchanged,   // the name already held the content: left alone
};

struct TOutDir;
struct TOutShadow;

// One run of the layer: made by the driver with outBeginRun, handed to every
// writer, completed with outFinishRun.
struct TOutRun {
    FILE *pfCheck;          // the report of a check-only run, null in a real run
    int bKeepLeftovers;     // the run goes on without the lock
    int iFailures;          // outputs that failed, or in a check-only run could not be written
    uid_t uUser;            // the user the run's scripts belong to: the one that runs it
    gid_t uGroup;
    int iOpenNow;           // check only: outputs open at this moment
    char *pchQueued;        // check only: lines of files completed inside another one
    size_t uQueued;
    TOutShadow *atShadows;  // check only: what earlier files of the run would have left
    int iShadows;
    uint64_t uDigestKey;    // the digests' random point, 0 until first drawn
    struct timespec tStart; // what was written since is this run's or an overlapping one's
    TOutDir *aptDirs[kOutDirMax];  // the directories written into
    int iDirs;
    char *apchSink[kOutSinkSlots];  // taken at a file's open, made at their first use
    int abSinkTaken[kOutSinkSlots];
    char *pchCompare;               // the old file's bytes as they are compared
    unsigned char auRandom[kOutRandomPool];
    size_t uRandomLeft;
};

// What stood at the name when the file was opened.
struct TOutOld {
    size_t uSize;      // its size when a regular file (no content of a run reaches SIZE_MAX)
    uid_t uUid;        // its owner (the new file's too when tNew.bChown)
    gid_t uGid;
    int bExisted;      // a file stood at the name
    int bCompare;      // it may already hold the new content
    int iFd;           // the old file open for comparing, -1 for none
    int iShadow;       // check only: what an earlier file of the run left at the name, -1 for none
};

// What the new file gets before its first byte.
struct TOutNew {
    mode_t uMode;
    int bChmod;        // uMode is set exactly (not left to the umask)
    int bChown;        // the old owner goes to the new file
};

// The bytes: given by the writer, compared with the old file until the
// first difference, written from it on.
struct TOutCount {
    size_t uGiven;     // bytes the writer gave
    size_t uWritten;   // bytes the file receiving them took, the old file's equal ones included
    int bDiffers;      // a difference was found, or the old file cannot hold the content
    int bFailed;       // a write failed: iErrno tells why, the bytes go nowhere
    uint64_t uDigest;  // check only, a task file: the digest of the bytes so far
};

struct TOutFile {
    char *pchPut;              // the sink: where the next byte goes
    char *pchEnd;              // the end of its buffer
    char *pchBuf;
    TOutRun *ptRun;
    const char *pszShown;      // the path as messages show it
    int iKind;                 // kOutTask or kOutScript
    int iFd;                   // the file receiving the bytes, -1 while they are compared
    int bInPlace;              // writing an existing FIFO or device directly
    int bOpenFailed;           // the temporary file could not be made: the bytes go nowhere
    int iPending;              // the signal cleanup entry of szTemp, -1 for none
    int iDir;                  // entry in the table of written directories, -1 for none
    int iSlot;                 // the sink buffer taken, -1 for none
    int iResult;               // TOutResult, once closed
    int iErrno;                // the reason of kOutFailed
    TOutOld tOld;
    TOutNew tNew;
    TOutCount tCount;
    char szTemp[kOutPathMax];  // the temporary file, renamed over szTarget
    char szTarget[kOutPathMax];
};

/// Called once before the run's first output: a closed pipe becomes a write
/// error, and SIGTERM, SIGINT and SIGHUP remove the temporary file being
/// written before they end the run.
void outPrepareRun(void);
/// Makes the run record ready for a real run.
void outBeginRun(TOutRun *ptRun);
/// From now on nothing is written: each output gets its line on pfReport.
void outSetCheckOnly(TOutRun *ptRun, FILE *pfReport);
/// The run goes on without the run lock: temporary files left beside the
/// names written are not removed (another run may be writing them), and
/// each one is reported.
void outKeepLeftovers(TOutRun *ptRun);
/// Outputs of this run that failed, or in a check-only run could not be written.
int outFailures(const TOutRun *ptRun);
/// Called once after the run's last output: syncs each directory that got a
/// new name, with "can't sync %s: <reason>" when that fails, removes the
/// leftovers and frees what the layer holds. 0, or -1 when a sync failed (in
/// a check-only run: would fail, as far as that can be known).
int outFinishRun(TOutRun *ptRun);

/// Opens pszPath for new content. A script (kOutScript) gets exactly the bits
/// uMode and the running user as its owner. A new task file (kOutTask) is
/// created with uMode under the umask; a replaced one keeps its old bits, and
/// its old owner when the run may give files away. 0, or -1 after
/// "can't open %s".
int outOpen(TOutRun *ptRun, TOutFile *ptOut, const char *pszPath, int iKind, mode_t uMode);
/// Completes the file: 0, or -1 after "can't open %s" or "can't write %s"
/// with the old file kept. ptOut->iResult tells what was done.
int outClose(TOutFile *ptOut);

// ------------------------------------------------------------ the sink

/// The sink's buffer is full: its bytes are compared or written, then uLen
/// bytes of pch go in.
void outTextSlow(TOutFile *ptOut, const char *pch, size_t uLen);

/// uLen bytes of pch.
inline void outText(TOutFile *ptOut, const char *pch, size_t uLen)
{
    if ((size_t)(ptOut->pchEnd - ptOut->pchPut) >= uLen) {
        memcpy(ptOut->pchPut, pch, uLen);
        ptOut->pchPut += uLen;
    } else {
        outTextSlow(ptOut, pch, uLen);
    }
}

/// A zero-terminated text.
void outStr(TOutFile *ptOut, const char *psz);

/// A text known when compiling, without its terminating zero.
template <size_t N>
inline void outLit(TOutFile *ptOut, const char (&ach)[N])
{
    outText(ptOut, ach, N - 1);
}

/// One character.
void outChar(TOutFile *ptOut, char c);
/// A decimal number, "-" before a negative one.
void outInt(TOutFile *ptOut, int i);
/// A number as "%02d" has it: 0 to 9 with a leading zero.
void outInt2(TOutFile *ptOut, int i);
/// pszBefore, the number, pszAfter: the most frequent shape of a line.
void outStrIntStr(TOutFile *ptOut, const char *pszBefore, int i, const char *pszAfter);
/// psz escaped for the place it lands (kEsc...).
void outEscaped(TOutFile *ptOut, int iKind, const char *psz);
