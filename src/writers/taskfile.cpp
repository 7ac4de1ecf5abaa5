#include "writers/taskfile.h"

int openTask(TOutRun *ptRun, TOutFile *ptOut, const char *pszPath, int iMaxProcess)
{
    if (outOpen(ptRun, ptOut, pszPath, kOutTask, kTaskFileMode) != 0)
        return -1;
    outStrIntStr(ptOut,
                 "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><eventmgr version=\"0102\"><maxprocess>",
                 iMaxProcess, "</maxprocess>\n");
    return 0;
}

void writeTaskEnd(TOutFile *ptOut)
{
    outLit(ptOut, "</eventmgr>\n");
}
