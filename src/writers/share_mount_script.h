// share_mount_script: writes /tmp/pre_server, the script that rebuilds the
// automounter map with the card entry and one CIFS entry and one link per
// network share server the findings marked mounted. Reads the store only;
// results 0 or -1.
#pragma once

struct TConfigStore;
struct TOutRun;

/// Writes the script at pszPath (mode 0700: it holds passwords); -1 when it cannot be created.
int writeShareMountScript(TOutRun *ptRun, const char *pszPath, const TConfigStore *ptStore);
