#include "writers/script.h"

FILE *openScript(TOutFile *ptOut, const char *pszPath, int bSourcing, int iMode)
{
    FILE *pf = outOpen(ptOut, pszPath, iMode);
    if (pf == NULL)
        return NULL;
    fputs("#!/bin/sh\n", pf);
    if (bSourcing)
        fputs(". /etc/vexa_functions\n", pf);
    return pf;
}
