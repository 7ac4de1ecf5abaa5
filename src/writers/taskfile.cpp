#include "writers/taskfile.h"

#include "writers/emit.h"

void writeTaskEnvelope(FILE *pf, int iMaxProcess)
{
    emitf(pf, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><eventmgr version=\"0102\"><maxprocess>%d</maxprocess>\n",
          iMaxProcess);
}

void writeTaskEnd(FILE *pf)
{
    emitString(pf, "</eventmgr>\n");
}
