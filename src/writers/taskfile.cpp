#include "writers/taskfile.h"

void writeTaskEnvelope(FILE *pf, int iMaxProcess)
{
    fprintf(pf, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><eventmgr version=\"0102\"><maxprocess>%d</maxprocess>\n",
            iMaxProcess);
}

void writeTaskEnd(FILE *pf)
{
    fputs("</eventmgr>\n", pf);
}
