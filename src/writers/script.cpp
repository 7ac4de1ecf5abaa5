#include "writers/script.h"

int openScript(TOutRun *ptRun, TOutFile *ptOut, const char *pszPath, int bSourcing, int iMode)
{
    if (outOpen(ptRun, ptOut, pszPath, kOutScript, (mode_t)iMode) != 0)
        return -1;
    outLit(ptOut, "#!/bin/sh\n");
    if (bSourcing)
        outLit(ptOut, ". /etc/vexa_functions\n");
    return 0;
}
