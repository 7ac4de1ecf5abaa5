// script: the preamble every generated shell script starts with.
// The script is created through the output layer with its final mode from
// the first byte; the caller writes the rest and completes it with outClose.
#pragma once

#include "output/output.h"

enum { kScriptMode = 0744, kSecretScriptMode = 0700 };

/// Creates the script at pszPath and writes "#!/bin/sh\n", then with
/// bSourcing the line sourcing the device's shell library. 0, or -1 after
/// "can't open %s".
int openScript(TOutRun *ptRun, TOutFile *ptOut, const char *pszPath, int bSourcing, int iMode);
