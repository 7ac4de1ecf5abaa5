/*
 * Opens and closes the XML root around the events that callers write in between, so both calls
 * must pair up on one stream.
 */
#include "writers/taskfile.h"

#include "writers/emit.h"

FILE *openTask(TOutFile *ptOut, const char *pszPath, int iMaxProcess)
{
    FILE *pf = outOpen(ptOut, pszPath, kOutTask, kTaskFileMode);
    if (pf == NULL)
        return NULL;
    emitf(pf, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><eventmgr version=\"0102\"><maxprocess>%d</maxprocess>\n",
          iMaxProcess);
    return pf;
}

void writeTaskEnd(FILE *pf)
{
    emitString(pf, "</eventmgr>\n");
}
