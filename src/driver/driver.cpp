#include "driver/driver.h"

#include <ctype.h>
#include <expat.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "driver/fixedpaths.h"
#include "readers/event_reader.h"
#include "readers/media_reader.h"
#include "readers/profile_reader.h"
#include "readers/recording_reader.h"
#include "readers/server_reader.h"
#include "store/store.h"
#include "writers/daynight_task.h"
#include "writers/event_scripts.h"
#include "writers/event_task.h"
#include "writers/output.h"
#include "writers/profile_task.h"
#include "writers/recording_task.h"
#include "writers/share_mount_script.h"
#include "xmltree/xmltree.h"

#define PLANFORGE_VERSION "1.0.2.1"

// Kept in the binary for the device's version tools; never printed.
[[gnu::used]] static const char kszIdent[] = "$Id: " PLANFORGE_VERSION ",planforge, 2015/06/12 19:59:00 $";

static const char kszTaskDir[] = "/etc/conf.d/event/task/";

enum { kArgMax = 63, kOutPathSize = 64 };

struct TRun {
    XML_Parser ptParser;
    TConfigStore *ptStore;
    int bEvent;
    int bRecording;
    int bServer;
    int bDayNight;
    int bProfile;
    char szProfile[kArgMax + 1];
    char szOutput[kArgMax + 1];
    const char *pszOutPath;  // null when no output path
    char *pszComposed;       // owned when the path was composed
};

static void printUsage(void)
{
    printf("Planforge Module Version: %s\n"
           "Usage: planforge [-r] [-e] [-s] [-d] [-p profile.xml] [-o output_task.xml]\n"
           "OPTIONS:\n"
           "-r:\tgenerate recording task\n"
           "-e:\tgenerate event task\n"
           "-s:\tgenerate server task\n"
           "-d:\tgenerate daynight task\n"
           "-p:\tgenerate profile task\n",
           PLANFORGE_VERSION);
}

// Takes a -p or -o argument whole; 0, or -1 when it is too long.
static int takePathArg(char *pszDest, const char *pszArg)
{
    size_t uLen = strlen(pszArg);
    if (uLen > kArgMax) {
        fputs("Config file path too long!\n", stderr);
        return -1;
    }
    memcpy(pszDest, pszArg, uLen + 1);
    return 0;
}

// Parses the options into ptRun; 0, or 255 when the run must end.
static int parseOptions(TRun *ptRun, int argc, char **argv)
{
    int c;
    while ((c = getopt(argc, argv, "resdp:o:")) != -1) {
        switch (c) {
        case 'r': ptRun->bRecording = 1; break;
        case 'e': ptRun->bEvent = 1; break;
        case 's': ptRun->bServer = 1; break;
        case 'd': ptRun->bDayNight = 1; break;
        case 'p':
            ptRun->bProfile = 1;
            if (takePathArg(ptRun->szProfile, optarg) != 0)
                return 255;
            break;
        case 'o':
            if (takePathArg(ptRun->szOutput, optarg) != 0)
                return 255;
            break;
        default:
            if (isprint(optopt))
                fprintf(stderr, "Unknown option `-%c'.\n", optopt);
            else
                fprintf(stderr, "Unknown option character `\\x%x'.\n", (unsigned)optopt);
            fflush(stderr);
            printUsage();
            return 255;
        }
    }
    return 0;
}

// Reads one configuration file into the store. libexpat keeps the memory a
// parse took across a reset, so a parser that took much is replaced by a
// fresh one: one hostile file cannot leave the later files of the run
// without memory.
static void readConfigFile(TRun *ptRun, const char *pszFile, TXmlElem *ptSchema)
{
    if (ptRun->ptParser == NULL)
        return;  // no memory left even for a parser
    xmltreeParseFile(ptRun->ptParser, pszFile, ptSchema, ptRun->ptStore);
    ptRun->ptParser = xmltreeRenewParser(ptRun->ptParser);
}

static void readConfiguration(TRun *ptRun)
{
    if (ptRun->bEvent) {
        readConfigFile(ptRun, hostPath("/etc/conf.d/event/event.xml"), eventSchemaRoot());
        readConfigFile(ptRun, hostPath("/etc/conf.d/event/media.xml"), mediaSchemaRoot());
        // Published whether or not the media file could be read.
        publishMediaIndex(ptRun->ptStore);
    }
    if (ptRun->bRecording)
        readConfigFile(ptRun, hostPath("/etc/conf.d/event/recording.xml"), recordingSchemaRoot());
    if (ptRun->bServer)
        readConfigFile(ptRun, hostPath("/etc/conf.d/event/server.xml"), ptServerSchema);
    // A relative profile path is taken relative to the working directory.
    if (ptRun->bProfile)
        readConfigFile(ptRun, hostPath(ptRun->szProfile), profileSchemaRoot());
}

const char *composeOutputPath(const char *pszOutput, char **ppszComposed)
{
    *ppszComposed = NULL;
    if (pszOutput[0] == '\0')
        return NULL;
    if (pszOutput[0] == '/')
        return pszOutput;
    char *pszComposed = (char *)calloc(1, kOutPathSize);
    if (pszComposed == NULL)
        return NULL;
    // Bounded to 63 bytes with the terminating zero: at most 62 characters.
    size_t uDir = sizeof(kszTaskDir) - 1;
    size_t uRest = strlen(pszOutput);
    if (uDir + uRest > kOutPathSize - 2)
        uRest = kOutPathSize - 2 - uDir;
    memcpy(pszComposed, kszTaskDir, uDir);
    memcpy(pszComposed + uDir, pszOutput, uRest);
    *ppszComposed = pszComposed;
    return pszComposed;
}

static void writeOutputs(TRun *ptRun)
{
    // The event task first: it computes the destination masks the scripts use.
    if (ptRun->bEvent) {
        writeEventTask(ptRun->pszOutPath != NULL ? ptRun->pszOutPath : "/etc/conf.d/event/task/event_task.xml",
                       ptRun->ptStore);
        writeEventScripts("/tmp/pre_media", ptRun->ptStore);
    }
    if (ptRun->bRecording) {
        writeRecordingTask(ptRun->pszOutPath != NULL ? ptRun->pszOutPath
                                                     : "/etc/conf.d/event/task/recording_task.xml",
                           ptRun->ptStore);
        writeCardDestScript("/tmp/pre_recording", ptRun->ptStore);
    }
    if (ptRun->bServer)
        writeShareMountScript("/tmp/pre_server", ptRun->ptStore);
    // The profile task has no default file.
    if (ptRun->bProfile && ptRun->pszOutPath != NULL)
        writeProfileTask(ptRun->pszOutPath, ptRun->ptStore);
    // Last of the task writers: with -o its task is what the file ends up holding.
    if (ptRun->bDayNight)
        writeDayNightTask(ptRun->pszOutPath != NULL ? ptRun->pszOutPath
                                                    : "/etc/conf.d/event/task/daynight_task.xml");
}

int driverMain(int argc, char **argv)
{
    TRun tRun;
    memset(&tRun, 0, sizeof(tRun));

    tRun.ptParser = xmltreeCreateParser();
    if (tRun.ptParser == NULL) {
        fputs("can't create the XML parser\n", stderr);
        return 255;
    }
    int iStatus = 0;
    if (argc < 2) {
        printUsage();
        iStatus = 255;
    } else {
        iStatus = parseOptions(&tRun, argc, argv);
    }
    if (iStatus == 0 && createConfigStore(&tRun.ptStore) != 0)
        iStatus = 255;
    if (iStatus == 0) {
        readConfiguration(&tRun);
        tRun.pszOutPath = composeOutputPath(tRun.szOutput, &tRun.pszComposed);
        writeOutputs(&tRun);
        outFinishRun();
        destroyConfigStore(&tRun.ptStore);
        free(tRun.pszComposed);
    }
    XML_ParserFree(tRun.ptParser);
    return iStatus;
}
