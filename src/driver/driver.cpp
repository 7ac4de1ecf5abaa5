#include "driver/driver.h"

#include <ctype.h>
#include <expat.h>
#include <fcntl.h>
#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "base/diag.h"
#include "base/fixedpaths.h"
#include "base/textval.h"
#include "driver/runlock.h"
#include "findings/findings.h"
#include "readers/daynight_reader.h"
#include "readers/event_reader.h"
#include "readers/media_reader.h"
#include "readers/profile_reader.h"
#include "readers/reader.h"
#include "readers/recording_reader.h"
#include "readers/server_reader.h"
#include "store/store.h"
#include "writers/daynight_task.h"
#include "writers/event_scripts.h"
#include "writers/event_task.h"
#include "output/output.h"
#include "writers/profile_task.h"
#include "writers/recording_task.h"
#include "writers/share_mount_script.h"
#include "xmltree/xmltree.h"

#define PLANFORGE_VERSION "1.0.2.1"
// The source revision the build was made from, when the build knew it.
#ifndef PLANFORGE_REVISION
#define PLANFORGE_REVISION ""
#endif

// Kept in the binary for the device's version tools; never printed.
[[gnu::used]] static const char kszIdent[] = "$Id: " PLANFORGE_VERSION ",planforge, 2015/06/12 19:59:00 $";

static const char kszTaskDir[] = "/etc/conf.d/event/task/";

enum { kArgMax = 63, kOutPathSize = 64, kJobCount = 5 };

struct TRun {
    XML_Parser ptParser;
    TConfigStore *ptStore;
    int abSelected[kJobCount];  // by table row
    char szProfile[kArgMax + 1];
    char szOutput[kArgMax + 1];
    int bCheckOnly;          // -n: read and render everything, write nothing
    TOutRun tOut;            // what the output layer keeps for the run
    int iReadFailures;
    const char *pszOutPath;  // null when no output path
    char *pszComposed;       // owned when the path was composed
};

// The fixed files the jobs read and write, one word each (the words as
// literals of their own: the man page check reads them), by kPath...
static constexpr char kszPaths[] = "/etc/conf.d/event/recording.xml" "\0"
                                   "/etc/conf.d/event/event.xml" "\0"
                                   "/etc/conf.d/event/media.xml" "\0"
                                   "/etc/conf.d/event/server.xml" "\0"
                                   "/etc/conf.d/config_duskset.xml" "\0"
                                   "/etc/conf.d/event/task/recording_task.xml" "\0"
                                   "/etc/conf.d/event/task/event_task.xml" "\0"
                                   "/etc/conf.d/event/task/daynight_task.xml" "\0";
enum : signed char {
    kPathNone = -1,
    kPathRecording,
    kPathEvent,
    kPathMedia,
    kPathServer,
    kPathDusk,
    kPathRecordingTask,
    kPathEventTask,
    kPathDayNightTask,
};

static const char *pathOf(int iPath)
{
    return iPath != kPathNone ? wordAt(kszPaths, iPath) : NULL;
}

/// The schemas the job table names by number.
enum : signed char { kSchemaNone = -1, kSchemaEvent, kSchemaMedia, kSchemaRecording, kSchemaServer, kSchemaProfile };

static const TXmlSchema *schemaOf(int iSchema)
{
    switch (iSchema) {
    case kSchemaEvent: return eventSchemaRoot();
    case kSchemaMedia: return mediaSchemaRoot();
    case kSchemaRecording: return recordingSchemaRoot();
    case kSchemaServer: return serverSchemaRoot();
    default: return profileSchemaRoot();
    }
}

enum { kJobInputs = 2 };

// One job a row, in the order of the usage text; the row holds no pointer,
// so it needs no relocation. Columns: option letter; whether it takes a
// path (then the first file it reads); its place in a run (reads,
// findings, then writes, go by it); the task it generates; the files it
// reads (kPath...: the profile path for none) and the schema and store file
// number of each; whether it reads its first file itself just before its
// writer; its task file without -o (kPathNone for none). What a job finds
// and writes is its option letter's (findJobFiles, writeJobFiles).
// Size on armhf: char columns save 8 bytes a row against ints, the name in the row 10 against a pointer.
static constexpr struct TJob {
    char cOption;
    char bPathArg;
    char iOrder;
    char szWhat[10];  // "generate <what> task"
    signed char aiInput[kJobInputs];
    signed char aiSchema[kJobInputs];
    char aiFile[kJobInputs];
    char bLateRead;
    signed char iTask;
} katJobs[kJobCount] = {
    {'r', 0, 1, "recording", {kPathRecording, kPathNone}, {kSchemaRecording, kSchemaNone}, {kListRecordings, 0}, 0,
     kPathRecordingTask},
    {'e', 0, 0, "event", {kPathEvent, kPathMedia}, {kSchemaEvent, kSchemaMedia}, {kListEvents, kFileMedia}, 0,
     kPathEventTask},
    {'s', 0, 2, "server", {kPathServer, kPathNone}, {kSchemaServer, kSchemaNone}, {kListServers, 0}, 0, kPathNone},
    // Read when it is written, after the jobs before it: with -o the file one
    // of them wrote may be its configuration. Last of the task writers: with
    // -o its task is what the file ends up holding.
    {'d', 0, 4, "daynight", {kPathDusk, kPathNone}, {kSchemaNone, kSchemaNone}, {0, 0}, 1, kPathDayNightTask},
    {'p', 1, 3, "profile", {kPathNone, kPathNone}, {kSchemaProfile, kSchemaNone}, {kListProfiles, 0}, 0, kPathNone},
};

// What each job derives and finds once every file is read. The destination
// masks, which the task and the scripts both carry, are worked out once
// both of the event job's files are read (or could not be).
static void findJobFiles(char cOption, TConfigStore *ptStore, const char *pszTask)
{
    switch (cOption) {
    case 'r': findRecordingJob(ptStore, pszTask); break;
    case 'e': findEventJob(ptStore, pszTask); break;
    case 's': findServerJob(ptStore, pszTask); break;
    case 'p': findProfileJob(ptStore, pszTask); break;
    default: break;
    }
}

// Writes a job's task file to pszTask and its scripts to their fixed names.
static int writeJobFiles(char cOption, TOutRun *ptOut, TConfigStore *ptStore, const char *pszTask)
{
    switch (cOption) {
    case 'r':
        writeRecordingTask(ptOut, pszTask, ptStore);
        return writeCardDestScript(ptOut, "/tmp/pre_recording", ptStore);
    case 'e':
        writeEventTask(ptOut, pszTask, ptStore);
        return writeEventScripts(ptOut, "/tmp/pre_media", ptStore);
    case 's': return writeShareMountScript(ptOut, "/tmp/pre_server", ptStore);
    // The profile task has no default file.
    case 'p': return pszTask != NULL ? writeProfileTask(ptOut, pszTask, ptStore) : 0;
    default: return writeDayNightTask(ptOut, pszTask, ptStore);
    }
}

// The first table row that fnMatch takes, or -1.
template <typename F>
static constexpr int findJob(F fnMatch)
{
    for (int i = 0; i < kJobCount; i++)
        if (fnMatch(katJobs[i]))
            return i;
    return -1;
}

// The table row of each place in a run, worked out when compiling.
struct TRunOrder {
    int aiRow[kJobCount];
};

static constexpr TRunOrder runOrder(void)
{
    TRunOrder tOrder{};
    for (int iOrder = 0; iOrder < kJobCount; iOrder++)
        tOrder.aiRow[iOrder] = findJob([iOrder](const TJob &tJob) { return tJob.iOrder == iOrder; });
    return tOrder;
}

static constexpr TRunOrder ktRunOrder = runOrder();
static_assert([] {
    for (int iRow : ktRunOrder.aiRow)
        if (iRow < 0)
            return false;
    return true;
}(), "every place in a run has its job");

// The usage line is read by the man page check; the option lines come from the table.
static void printUsage(void)
{
    fprintf(stdout,
            "Planforge Module Version: %s\n"
            "Usage: planforge [-r] [-e] [-s] [-d] [-p profile.xml] [-o output_task.xml]\n"
            "OPTIONS:\n",
            PLANFORGE_VERSION);
    for (const TJob &tJob : katJobs)
        fprintf(stdout, "-%c:\tgenerate %s task\n", tJob.cOption, tJob.szWhat);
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

// The job letters, a colon after those taking an argument, then -o, -n
// (check only), -v (explain what is left out) and -V (the version). The
// leading '-' hands over each operand in its place (ignored here) rather
// than letting getopt reorder the arguments, which it would stop doing when
// POSIXLY_CORRECT is set: the command line means the same in every
// environment.
static constexpr char kszOptions[] = "-resdp:o:nvV";

static constexpr bool optionsMatchJobs(void)
{
    const char *pc = kszOptions + 1;
    for (const TJob &tJob : katJobs) {
        if (*pc++ != tJob.cOption || (tJob.bPathArg && *pc++ != ':'))
            return false;
        if (*pc == ':')
            return false;
    }
    return pc[0] == 'o' && pc[1] == ':';
}
static_assert(optionsMatchJobs(), "the option string lists the jobs of the table");

// The values getopt_long gives for --help and --version: no option
// character, so that -V stays apart from --version.
enum { kOptHelp = 0x100, kOptVersion };

// The long options, taken where getopt takes an option (never as the
// argument of -p or -o); like every GNU program the run also takes an
// unambiguous abbreviation (--vers).
static const struct option katLongOptions[] = {
    {"help", no_argument, NULL, kOptHelp},
    {"version", no_argument, NULL, kOptVersion},
    {NULL, 0, NULL, 0},
};

// --help: the usage banner, then a line for each option it leaves out.
static void printHelp(void)
{
    printUsage();
    fputs("-o:\toutput task file (relative: below /etc/conf.d/event/task/)\n"
          "-n:\tcheck only: write nothing, tell what would be written\n"
          "-v:\ttell what the run leaves out or cannot do\n"
          "-V, --version:\tprint the version\n"
          "--help:\tprint this help\n",
          stdout);
}

// After getopt_long's own line: the option as written when it is a long
// one (none of them takes an argument), else the option character.
static void reportUnknownOption(const char *pszArg)
{
    if (optopt == 0 || optopt == kOptHelp || optopt == kOptVersion)
        fprintf(stderr, "Unknown option `%s'.\n", pszArg);
    else if (isprint((unsigned char)optopt))
        fprintf(stderr, "Unknown option `-%c'.\n", optopt);
    else
        fprintf(stderr, "Unknown option character `\\x%x'.\n", (unsigned)optopt);
    fflush(stderr);
    printUsage();
}

enum { kEndRunOk = -1 };

// Parses the options into ptRun; 0, 255 when the run must end, or
// kEndRunOk after the version or the help was printed.
static int parseOptions(TRun *ptRun, int argc, char **argv)
{
    int c;
    while ((c = getopt_long(argc, argv, kszOptions, katLongOptions, NULL)) != -1) {
        if (c == 1)
            continue;  // an operand
        int iJob = findJob([c](const TJob &tJob) { return tJob.cOption == c; });
        if (iJob >= 0) {
            ptRun->abSelected[iJob] = 1;
            // The one option argument of a job is the profile path.
            if (katJobs[iJob].bPathArg && takePathArg(ptRun->szProfile, optarg) != 0)
                return 255;
        } else if (c == 'o') {
            if (takePathArg(ptRun->szOutput, optarg) != 0)
                return 255;
        } else if (c == 'n') {
            ptRun->bCheckOnly = 1;
        } else if (c == 'v') {
            diagSetVerbose(1);
        } else if (c == 'V' || c == kOptVersion) {
            // -V prints its one line as it always has; --version
            // adds the source revision of the build when it is known.
            fputs("planforge " PLANFORGE_VERSION "\n", stdout);
            if (c == kOptVersion && sizeof(PLANFORGE_REVISION) > 1)
                fputs("built from " PLANFORGE_REVISION "\n", stdout);
            return kEndRunOk;
        } else if (c == kOptHelp) {
            printHelp();
            return kEndRunOk;
        } else {
            reportUnknownOption(argv[optind - 1]);
            return 255;
        }
    }
    return 0;
}

// Reads one configuration file into the store. libexpat keeps the memory a
// parse took across a reset, so a parser that took much is replaced by a
// fresh one: one hostile file cannot leave the later files of the run
// without memory.
static void readConfigFile(TRun *ptRun, const char *pszFile, const TXmlSchema *ptSchema, int iFile)
{
    TConfigStore *ptStore = ptRun->ptStore;
    ptStore->apszFile[iFile] = pszFile;
    // No memory left even for a parser: the file is not read.
    ptStore->abFileRead[iFile] = ptRun->ptParser != NULL &&
                                 readerParseFile(ptRun->ptParser, hostPath(pszFile), pszFile, ptSchema, ptStore) == 0;
    if (!ptStore->abFileRead[iFile])
        ptRun->iReadFailures++;
    if (ptRun->ptParser != NULL)
        ptRun->ptParser = xmltreeRenewParser(ptRun->ptParser);
}

// The job at place iOrder of the run, or null when it was not asked for.
static const TJob *selectedJob(const TRun *ptRun, int iOrder)
{
    int iJob = ktRunOrder.aiRow[iOrder];
    return ptRun->abSelected[iJob] ? &katJobs[iJob] : NULL;
}

// The task file a job writes: the output path, else its own (null for none).
static const char *taskPath(const TRun *ptRun, const TJob *ptJob)
{
    return ptRun->pszOutPath != NULL ? ptRun->pszOutPath : pathOf(ptJob->iTask);
}

static void readConfiguration(TRun *ptRun)
{
    for (int iOrder = 0; iOrder < kJobCount; iOrder++) {
        const TJob *ptJob = selectedJob(ptRun, iOrder);
        if (ptJob == NULL)
            continue;
        for (int i = 0; i < kJobInputs && ptJob->aiSchema[i] != kSchemaNone; i++) {
            // A relative profile path is taken relative to the working directory.
            const char *pszFile = ptJob->aiInput[i] != kPathNone ? pathOf(ptJob->aiInput[i]) : ptRun->szProfile;
            readConfigFile(ptRun, pszFile, schemaOf(ptJob->aiSchema[i]), ptJob->aiFile[i]);
        }
    }
    // What one file names in another.
    findReferences(ptRun->ptStore);
}

// Between the reads and the writes, once the output path is fixed: what
// each job derives and finds for the files it writes.
static void findBeforeWriting(TRun *ptRun)
{
    for (int iOrder = 0; iOrder < kJobCount; iOrder++) {
        const TJob *ptJob = selectedJob(ptRun, iOrder);
        if (ptJob != NULL)
            findJobFiles(ptJob->cOption, ptRun->ptStore, taskPath(ptRun, ptJob));
    }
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
    if (pszOutput[uRest] != '\0')
        diagReport(pszComposed, "-o path cut from %s%s", kszTaskDir, pszOutput);
    *ppszComposed = pszComposed;
    return pszComposed;
}

// Writes a job's files to pszTask and its fixed paths; kNothingRead when
// its late reader found nothing to write from, else the writer's result.
enum { kNothingRead = -2 };

static int writeJob(const TJob *ptJob, TOutRun *ptOut, TConfigStore *ptStore, const char *pszTask)
{
    const char *pszInput = pathOf(ptJob->aiInput[0]);
    if (ptJob->bLateRead && readDayNightConfig(pszInput, ptStore) != 0) {
        diagReport(pszInput, "no day mode times: %s not written", pszTask);
        return kNothingRead;
    }
    return writeJobFiles(ptJob->cOption, ptOut, ptStore, pszTask);
}

static void writeOutputs(TRun *ptRun)
{
    for (int iOrder = 0; iOrder < kJobCount; iOrder++) {
        const TJob *ptJob = selectedJob(ptRun, iOrder);
        if (ptJob != NULL)
            if (writeJob(ptJob, &ptRun->tOut, ptRun->ptStore, taskPath(ptRun, ptJob)) == kNothingRead)
                ptRun->iReadFailures++;
    }
}

int runDayNightJob(const char *pszTask)
{
    TConfigStore *ptStore = NULL;
    if (createConfigStore(&ptStore) != 0)
        return -1;
    int iJob = findJob([](const TJob &tJob) { return tJob.cOption == 'd'; });
    TOutRun tOut;
    outBeginRun(&tOut);
    int iResult = writeJob(&katJobs[iJob], &tOut, ptStore, pszTask) == 0 ? 0 : -1;
    outFinishRun(&tOut);
    destroyConfigStore(&ptStore);
    return iResult;
}

// -n: the per-file lines alone on standard output, for a program to read;
// whatever else the run prints there goes to standard error, unbuffered so
// that it keeps its place among the other messages. Null when that fails.
static FILE *beginCheckOnly(TOutRun *ptOut)
{
    int iFd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    FILE *pf = iFd < 0 ? NULL : fdopen(iFd, "w");
    if (pf == NULL || dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        return NULL;
    setvbuf(stdout, NULL, _IONBF, 0);
    diagSetVerbose(1);
    outSetCheckOnly(ptOut, pf);
    return pf;
}

int driverMain(int argc, char **argv)
{
    TRun tRun;
    memset(&tRun, 0, sizeof(tRun));
    outBeginRun(&tRun.tOut);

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
    FILE *pfCheck = NULL;
    if (iStatus == 0 && tRun.bCheckOnly && (pfCheck = beginCheckOnly(&tRun.tOut)) == NULL)
        iStatus = 255;
    if (iStatus == 0) {
        TRunLock tLock;
        // Without the lock another run may be writing: its files stay.
        if (runLockTake(&tLock, "/etc/conf.d/event/task", kRunLockWaitSeconds) != 0)
            outKeepLeftovers(&tRun.tOut);
        readConfiguration(&tRun);
        tRun.pszOutPath = composeOutputPath(tRun.szOutput, &tRun.pszComposed);
        findBeforeWriting(&tRun);
        writeOutputs(&tRun);
        int iFinished = outFinishRun(&tRun.tOut);
        diagFinish();
        runLockRelease(&tLock);
        destroyConfigStore(&tRun.ptStore);
        free(tRun.pszComposed);
        // Checked: 0 only when everything was read cleanly and could be
        // written whole; each report is a problem found.
        if (pfCheck != NULL && (fclose(pfCheck) != 0 || diagCount() != 0 || outFailures(&tRun.tOut) != 0 ||
                                iFinished != 0 || tRun.iReadFailures != 0))
            iStatus = 1;
        if (pfCheck != NULL && diagCount() != 0)
            fprintf(stderr, "planforge: %d problem%s found\n", diagCount(), diagCount() == 1 ? "" : "s");
    }
    XML_ParserFree(tRun.ptParser);
    return iStatus == kEndRunOk ? 0 : iStatus;
}
