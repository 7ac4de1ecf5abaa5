// output: the one way task files and scripts reach the disk.
// A writer's content is rendered in memory first. When the name already
// holds exactly that content (for a script also its mode and owner), nothing
// on disk is touched. Otherwise the content goes to a new temporary file
// beside the name (random name, created exclusively, with its final owner
// and bits before the first byte), which is synced and renamed over the
// name, so the old content stays until the new one is complete. Content past
// the render budget is compared with the old file as it comes; from its
// first difference on it goes to the temporary file, which begins with the
// old file's equal bytes. At the end of the run every directory that got a
// new name is synced once, then swept of the temporary files that ended runs
// left beside the names written.
// Results are 0 or -1; failures are reported as "can't open %s",
// "can't write %s" or "can't sync %s: <reason>" with the path.
// In a check-only run the same decisions are made and nothing is written:
// each file gets one line "<path>: new", "<path>: changed",
// "<path>: unchanged" or "<path>: cannot be written: <reason>" on the
// report stream, in the order the files are opened. A later file of the run
// at the same name is compared with what the earlier one would have left.
#pragma once

#include <stddef.h>
#include <stdio.h>
#include <sys/types.h>

enum {
    // What is written, as outOpen's iKind.
    kOutTask = 0,     // a task file: followed through a link, written in place when a FIFO or a device
    kOutScript = 1,   // a script: never written through a link
    kOutPathMax = 4096,
    kOutBufSize = 16384,
};

// What outClose did with the file.
enum TOutResult {
    kOutFailed,      // not written: iErrno tells why
    kOutNew,         // there was no file at the name
    kOutChanged,     // the old file was replaced
    kOutUnchanged,   // the name already held the content: left alone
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

// The content while it is rendered in memory.
struct TOutRender {
    int iSlot;             // render buffer taken, -1 for none
    int bClosing;          // the stream's last flush: its bytes are the whole content
    const char *pchData;   // the content, when it stayed in memory
    size_t uLen;
};

// The content compared with the old one as it comes, once past the render
// budget (or with no buffer to render into).
struct TOutCompare {
    int bStreaming;          // bytes came past the render budget
    int bDiffers;            // a difference was found, or the old file cannot hold the content
    size_t uDone;            // bytes compared
    unsigned long long uDigest;  // check only, a task file: the digest of the bytes so far
};

struct TOutFile {
    FILE *pf;
    const char *pszShown;      // the path as messages show it
    int iKind;                 // kOutTask or kOutScript
    int iFd;                   // the file receiving the bytes, -1 while they are in memory
    int bInPlace;              // writing an existing FIFO or device directly
    int bOpenFailed;           // the temporary file could not be made: the bytes go nowhere
    int iPending;              // the signal cleanup entry of szTemp, -1 for none
    int iDir;                  // entry in the table of written directories, -1 for none
    int iResult;               // TOutResult, once closed
    int iErrno;                // the reason of kOutFailed
    TOutOld tOld;
    TOutNew tNew;
    TOutRender tRender;
    TOutCompare tCompare;
    char szTemp[kOutPathMax];  // the temporary file, renamed over szTarget
    char szTarget[kOutPathMax];
    char achBuf[kOutBufSize];
};

/// Called once before the run's first output: a closed pipe becomes a write
/// error, and SIGTERM, SIGINT and SIGHUP remove the temporary file being
/// written before they end the run.
void outPrepareRun(void);
/// Opens pszPath for new content. A script (kOutScript) gets exactly the bits
/// uMode and the running user as its owner. A new task file (kOutTask) is
/// created with uMode under the umask; a replaced one keeps its old bits, and
/// its old owner when the run may give files away. Returns the stream, or
/// null after "can't open %s".
FILE *outOpen(TOutFile *ptOut, const char *pszPath, int iKind, mode_t uMode);
/// Completes the file: 0, or -1 after "can't open %s" or "can't write %s"
/// with the old file kept. ptOut->iResult tells what was done.
int outClose(TOutFile *ptOut);
/// From now on nothing is written: each output gets its line on pfReport.
void outSetCheckOnly(FILE *pfReport);
/// Outputs of this run that failed, or in a check-only run could not be written.
int outFailures(void);
/// The run goes on without the run lock: temporary files left beside the
/// names written are not removed (another run may be writing them), and
/// each one is reported.
void outKeepLeftovers(void);
/// Called once after the run's last output: syncs each directory that got a
/// new name, with "can't sync %s: <reason>" when that fails, removes the
/// leftovers and frees what the layer holds. 0, or -1 when a sync failed (in
/// a check-only run: would fail, as far as that can be known).
int outFinishRun(void);
