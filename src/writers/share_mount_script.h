// share_mount_script: writes /tmp/pre_server, the script that rebuilds the
// automounter map with the card entry and one CIFS entry and one link per
// network share server of the store. Reads the store only; results 0 or -1.
#pragma once

struct TConfigStore;
struct TOutRun;
struct TServer;

/// Writes the script at pszPath (mode 0700: it holds passwords); -1 when it cannot be created.
int writeShareMountScript(TOutRun *ptRun, const char *pszPath, const TConfigStore *ptStore);
/// 1 when the server gets a map entry and a link in the script, else 0.
int isShareWritten(const TConfigStore *ptStore, const TServer *ptServer);
