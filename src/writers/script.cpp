/*
 * Creates a script and starts it with the interpreter line, which the kernel honours only as the
 * first bytes.
 */
#include "writers/script.h"

#include "writers/emit.h"

FILE *openScript(TOutFile *ptOut, const char *pszPath, int bSourcing, int iMode)
{
    FILE *pf = outOpen(ptOut, pszPath, kOutScript, (mode_t)iMode);
    if (pf == NULL)
        return NULL;
    emitString(pf, "#!/bin/sh\n");
    if (bSourcing)
        emitString(pf, ". /etc/vexa_functions\n");
    return pf;
}
