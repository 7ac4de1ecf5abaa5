// runlock: one run at a time. A run holds an exclusive lock on the task
// directory from before its first read to after its last write, so that
// overlapping runs do not mix their outputs. The lock lives in an open
// descriptor of the directory; nothing is created for it.
#pragma once

enum { kRunLockWaitSeconds = 30 };  // past this a run goes on without the lock

/// The lock of one run; iFd is -1 while none is held.
struct TRunLock {
    int iFd;
};

/// Takes the lock on pszDir (a device path; links are followed), waiting at most iWaitSeconds
/// for another run to end. A missing directory gives no lock and no message;
/// any other failure, or the limit, a message. 0 when the lock is held.
int runLockTake(TRunLock *ptLock, const char *pszDir, int iWaitSeconds);
/// Gives the lock back; nothing when none is held.
void runLockRelease(TRunLock *ptLock);
