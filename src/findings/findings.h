// findings: what the run makes of the configuration once every file is
// read, before anything is written. The derive step works out what the
// writers need beyond the files (the destination masks, the daemon's
// answer) into the store; the findings pass then marks in the store what
// each output can use (the writers render only that and decide nothing
// again) and reports each thing left out at its input file and line, in
// the order the writers come, naming the output it is left out of.
#pragma once

#include <stdint.h>

struct TConfigStore;

/// Derive: for every enabled event, the windows whose condition the task
/// writes and whether it is in the task (fired by a condition or "seq"),
/// then the destination masks of those in it from the media slots read;
/// the others keep theirs empty.
void deriveEventMasks(TConfigStore *ptStore);
/// Derive: asks the configuration daemon once, when a recording is enabled,
/// whether the storage service knows the autostop command (TConfigStore::bAutostop).
void deriveAutostop(TConfigStore *ptStore);

/// After the reads: each destination of an enabled event naming a media
/// slot that media.xml does not hold, and, when the run read server.xml
/// too, a server item that server.xml does not hold.
void findReferences(const TConfigStore *ptStore);
/// The event job, its masks derived first: the events, conditions and media
/// of the task at pszTask, the actions of each trigger script, the media of
/// /tmp/pre_media.
void findEventJob(TConfigStore *ptStore, const char *pszTask);
/// The recording job, the daemon asked first: the card folders of /tmp/pre_recording.
void findRecordingJob(TConfigStore *ptStore, const char *pszTask);
/// The server job: the shares of /tmp/pre_server.
void findServerJob(TConfigStore *ptStore, const char *pszTask);
/// The profile job: the profiles of the task at pszTask (null: no task is written).
void findProfileJob(TConfigStore *ptStore, const char *pszTask);

/// The number of a dotted version, 1000 per piece, saturating; *pbAny is 0 without pieces.
int64_t storageVersionNumber(const char *pszVersion, int *pbAny);
/// 1 when the storage service version allows the autostop command.
int versionHasAutostop(const char *pszVersion);
