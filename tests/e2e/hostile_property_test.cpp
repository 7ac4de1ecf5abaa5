// Random configurations of every job, with hostile values in every text
// field, run through build/planforge-sandbox. For each one: the task files
// are well-formed, hold only the task vocabulary and exactly the events the
// configuration calls for; every script passes `sh -n` under dash and
// busybox sh; every script and every command line of the task files, run
// in a private root against stub programs (dash and busybox sh taking
// turns), calls exactly the programs the configuration calls for, each
// value arriving as one argument, verbatim.
//
// The seed is printed; PLANFORGE_HOSTILE_SEED=<seed> replays a run and
// PLANFORGE_HOSTILE_ONLY=<n> its configuration n alone.
// PLANFORGE_HOSTILE_CONFIGS sets how many configurations all shards try.
#include <stdio.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/hostile.h"
#include "support/hostile_jobs.h"
#include "support/privroot.h"
#include "support/sandbox.h"
#include "support/xmlcheck.h"

namespace {

using hostile::Call;
using hostile::JobCase;
using testsupport::PrivateRoot;

// Doubles as the stride of the test loop: configuration u belongs to shard u % 6 and is that
// shard's round u / 6, so configuration 14 is round 2 of shard 2.
constexpr int kShards = 6;
#ifdef PLANFORGE_CROSS
constexpr uint64_t kDefaultConfigs = 120;  // every program runs under the emulator
#else
constexpr uint64_t kDefaultConfigs = 300;
#endif

// The function-local static is set on the first call, so every shard run in one process draws from
// the same base seed. Without the environment variable the seed mixes the time in microseconds
// with the process id, so that processes started together still differ.
uint64_t baseSeed()
{
    static const uint64_t uSeed = [] {
        struct timeval tv;
        gettimeofday(&tv, nullptr);
        return hostile::numberFromEnv("PLANFORGE_HOSTILE_SEED",
                                      hostile::mixSeed((uint64_t)tv.tv_sec * 1000000 + tv.tv_usec, getpid()));
    }();
    return uSeed;
}

// The brackets show where one argument ends and the next begins, and line breaks are written as \n
// and \r so that a call stays on one line of the report. The call {"a", "b c"} becomes [a] [b c],
// and an empty argument still shows as [].
std::string show(const Call &t)
{
    std::string s;
    for (const std::string &sArg : t) {
        s += s.empty() ? "" : " ";
        s += "[";
        for (char c : sArg)
            s += c == '\n' ? std::string("\\n") : c == '\r' ? std::string("\\r") : std::string(1, c);
        s += "]";
    }
    return s;
}

std::string showCalls(const std::vector<Call> &at)
{
    std::string s;
    for (const Call &t : at)
        s += "    " + show(t) + "\n";
    return s.empty() ? "    (none)\n" : s;
}

// The text of every function and process element, in document order.
std::vector<std::string> commandLines(const std::string &sTask)
{
    std::vector<std::string> as;
    testsupport::XmlDoc tDoc = testsupport::parseXml(sTask);
    // Only direct children of the root and of each event are looked at. The order found here
    // matters, because tryConfiguration pairs line u with entry u of the job's aatLineCalls.
    for (const testsupport::XmlNode &tEvent : tDoc.tRoot.atChildren)
        if (tEvent.sName == "event")
            for (const testsupport::XmlNode &tChild : tEvent.atChildren)
                if (tChild.sName == "function" || tChild.sName == "process")
                    as.push_back(tChild.sText);
    return as;
}

// mkdir -p without a shell: the roots are set up afresh for every configuration.
void makeDirs(const std::string &sPath)
{
    // The search starts at 1 to step over the leading slash, and the round that finds no further
    // slash makes the full path before the loop ends. "/a/b" gives "/a", then "/a/b". The result
    // of mkdir is ignored, so folders that exist already do no harm.
    for (size_t u = sPath.find('/', 1); ; u = sPath.find('/', u + 1)) {
        mkdir(sPath.substr(0, u).c_str(), 0755);
        if (u == std::string::npos)
            break;
    }
}

// sAbs is a path as seen inside the root. Its parent folders are made first, so callers need not
// prepare them.
void writeIn(const PrivateRoot &tRoot, const std::string &sAbs, const std::string &sContent, mode_t uMode = 0644)
{
    makeDirs(tRoot.abs(sAbs.substr(0, sAbs.rfind('/'))));
    sandbox::writeFile(tRoot.abs(sAbs), sContent, uMode);
}

// What one shell makes of the scripts and the command lines: the calls of
// each, told apart by the marks the runner puts between them.
struct Segment {
    bool bScript;         // a script of the root, or a command line
    std::string sRun;     // the script's path, or the command line
    // Names the segment in a failure report; it is not run.
    std::string sWhat;
    // Compared as a whole with the recorded calls, so the order of the calls and of their
    // arguments counts.
    std::vector<Call> atExpected;
};

// Holds one private root for each shell available on the host. The roots live as long as the
// object and are used again for one configuration after another, so run() has to clear what the
// previous one left before it starts.
class Roots {
public:
    Roots()
    {
        for (PrivateRoot::Shell eShell : {PrivateRoot::kDash, PrivateRoot::kBusybox}) {
            // A shell that is not there just gets no root. With neither, the list stays empty, and
            // callers must ask empty() before run().
            if (!PrivateRoot::available(eShell))
                continue;
            auto ptRoot = std::make_unique<PrivateRoot>(eShell);
            for (const std::string &sStub : hostile::stubPrograms())
                ptRoot->stub(sStub);
            m_atRoots.push_back({eShell, std::move(ptRoot)});
        }
    }
    bool empty() const { return m_atRoots.empty(); }

    // Runs every segment in one of the roots, the shells taking turns by
    // iTurn; returns what differs.
    std::string run(int iTurn, const std::vector<JobCase> &atJobs, const std::map<std::string, std::string> &mScripts,
                    const std::vector<Segment> &atSegments)
    {
        std::string sErrors;
        {
            // With both shells present, even turns use dash and odd turns busybox; with one, each
            // turn falls to it. An empty list would make this a division by zero.
            auto &[eShell, ptRoot] = m_atRoots[(size_t)iTurn % m_atRoots.size()];
            const PrivateRoot &tRoot = *ptRoot;
            // The root has served earlier configurations, so these folders are removed and made
            // anew. Otherwise files from an earlier run could change what the scripts do or what
            // fnCheckRoot finds.
            for (const char *pszDir : {"/tmp", "/mnt", "/run"}) {
                sandbox::removeTree(tRoot.abs(pszDir));
                makeDirs(tRoot.abs(pszDir));
            }
            std::string sLibrary;
            for (const std::string &sLine : hostile::shellLibrary())
                sLibrary += sLine + "\n";
            writeIn(tRoot, "/etc/vexa_functions", sLibrary);
            for (const JobCase &tJob : atJobs) {
                for (const std::string &sDir : tJob.asRootDirs)
                    makeDirs(tRoot.abs(sDir));
                // Stubs stay in the root from one configuration to the next, and two jobs may name
                // the same one, so only those still absent are made.
                for (const std::string &sStub : tJob.asStubs)
                    if (!tRoot.exists(sStub))
                        tRoot.stub(sStub);
            }
            for (const auto &[sPath, sContent] : mScripts)
                writeIn(tRoot, sPath, sContent, 0755);
            std::string sRunner = "#!/bin/sh\n";
            for (size_t u = 0; u < atSegments.size(); u++) {
                const Segment &tSegment = atSegments[u];
                // The mark is itself a recorded call and carries the segment's number. Everything
                // recorded after it, up to the next mark, belongs to this segment.
                sRunner += "/usr/bin/mark " + std::to_string(u) + "\n";
                if (tSegment.bScript) {
                    sRunner += "/bin/sh " + tSegment.sRun + "\n";
                } else {
                    // The command line goes through a file, so it needs no second layer of quoting
                    // in the runner. The shell does not expand the output of $(cat ...) again
                    // inside double quotes, so quotes and dollar signs reach sh -c unchanged; only
                    // newlines at the very end are dropped.
                    std::string sFile = "/run/line" + std::to_string(u);
                    writeIn(tRoot, sFile, tSegment.sRun);
                    sRunner += "/bin/sh -c \"$(cat " + sFile + ")\"\n";
                }
            }
            writeIn(tRoot, "/run/all", sRunner, 0755);
            // The root may still hold the calls of its previous configuration, which would be
            // counted as calls of this one.
            tRoot.clearCalls();
            sandbox::Result tRun = tRoot.runScript("/run/all");

            // Each mark opens a new group and other calls join the latest group. The record "mark
            // 0, a, mark 1" gives two groups, {a} and {}, so a segment that calls nothing still
            // has its place and the indexes keep matching atSegments.
            std::vector<std::vector<Call>> aatGot;
            for (const Call &t : tRoot.calls()) {
                if (t.size() == 2 && t[0] == "/usr/bin/mark")
                    aatGot.emplace_back();
                else if (!aatGot.empty())
                    aatGot.back().push_back(t);
                else
                    sErrors += "call before the first script: " + show(t) + "\n";
            }
            std::string sShell = PrivateRoot::shellName(eShell);
            // A program that is not there was called all the same.
            if (tRun.sErr.find(": not found") != std::string::npos)
                sErrors += sShell + ": " + tRun.sErr;
            // The comparison below reads aatGot[u] for each segment, so the counts must agree
            // first. A runner that stopped halfway ends here, with its standard error in the
            // report.
            if (aatGot.size() != atSegments.size()) {
                return sErrors + sShell + ": " + std::to_string(aatGot.size()) + " of " +
                       std::to_string(atSegments.size()) + " scripts and lines ran\n" + tRun.sErr;
            }
            for (size_t u = 0; u < atSegments.size(); u++) {
                const Segment &tSegment = atSegments[u];
                if (aatGot[u] != tSegment.atExpected)
                    sErrors += sShell + ": " + tSegment.sWhat + " called\n" + showCalls(aatGot[u]) +
                               "  expected\n" + showCalls(tSegment.atExpected);
            }
            for (const JobCase &tJob : atJobs) {
                // The check is optional. It sees the root as the scripts left it, so it has to
                // come after the run and before the next turn clears the folders.
                std::string sJob = tJob.fnCheckRoot ? tJob.fnCheckRoot(tRoot) : "";
                if (!sJob.empty())
                    sErrors += sShell + ": " + sJob;
            }
        }
        return sErrors;
    }

private:
    // Filled in the order dash, busybox, which is the order in which the turns pass.
    std::vector<std::pair<PrivateRoot::Shell, std::unique_ptr<PrivateRoot>>> m_atRoots;
};

// `sh -n` under both shells for every script, in one shell command.
std::string syntaxErrors(const sandbox::Dir &tDir, const std::vector<std::string> &asScripts)
{
    if (asScripts.empty())
        return "";
    std::string sLoop = "for f in";
    for (const std::string &sScript : asScripts)
        sLoop += " '" + hostile::shellQuoted(tDir.abs(sScript)) + "'";
    sLoop += "; do";
    // The shell's own message goes to standard output along with the line from echo, because popen
    // reads only that stream. Any output at all counts as an error for the caller.
    if (PrivateRoot::available(PrivateRoot::kDash))
        sLoop += " dash -n \"$f\" 2>&1 || echo \"dash -n $f failed\";";
    if (PrivateRoot::available(PrivateRoot::kBusybox))
        sLoop += " busybox sh -n \"$f\" 2>&1 || echo \"busybox sh -n $f failed\";";
    sLoop += " done";
    std::string sOut;
    if (FILE *pf = popen(sLoop.c_str(), "r")) {
        char ach[4096];
        size_t n;
        while ((n = fread(ach, 1, sizeof(ach), pf)) > 0)
            sOut.append(ach, n);
        // A script that fails its check still ends in a successful echo, so a non-zero status here
        // means that the loop itself went wrong, not one of the scripts.
        if (pclose(pf) != 0)
            sOut += "syntax check did not run\n";
    }
    return sOut;
}

// One configuration: generated, run, judged. Returns what is wrong.
std::string tryConfiguration(uint64_t uIndex, uint64_t uSeed, Roots &tRoots)
{
    // All random choices of a configuration come from this one generator. The same seed gives the
    // same configuration only as long as the draws keep their number and order, so an added or
    // moved draw changes what an old seed replays.
    hostile::Rng r(uSeed);
    std::vector<JobCase> atJobs;
    // Each generator is drawn on its own, so a round may pick no job at all; rounds repeat until
    // there is at least one.
    while (atJobs.empty())
        for (const hostile::JobEntry &tEntry : hostile::jobGenerators())
            if (r.chance(70))
                atJobs.push_back(tEntry.pfnGenerate(r));

    bool bProfile = false;
    for (const JobCase &tJob : atJobs)
        bProfile = bProfile || tJob.sName == "profile";
    std::string sOutput;
    // One draw decides the form of -o. With a profile job 0 to 74 give the relative name, 75 to 89
    // the absolute one and 90 to 99 no -o; without one the ranges are 0 to 9, 10 to 14 and 15 to
    // 99.
    int iOut = r.below(100);
    if (iOut < (bProfile ? 75 : 10))
        sOutput = "t.xml";
    else if (iOut < (bProfile ? 90 : 15))
        sOutput = "/x.xml";
    // Each option stays in one group with its argument, so that the shuffle can reorder options
    // without parting "-o" from its file name.
    std::vector<std::vector<std::string>> aasOptions;
    for (const JobCase &tJob : atJobs)
        aasOptions.push_back(tJob.asOptions);
    if (!sOutput.empty())
        aasOptions.push_back({"-o", sOutput});
    // A Fisher-Yates shuffle from the back: group i - 1 changes places with one of the groups 0 to
    // i - 1, possibly itself.
    for (size_t i = aasOptions.size(); i > 1; i--)
        std::swap(aasOptions[i - 1], aasOptions[(size_t)r.below((int)i)]);
    std::vector<std::string> asArgs;
    for (const auto &as : aasOptions)
        asArgs.insert(asArgs.end(), as.begin(), as.end());

    sandbox::Dir tDir;
    // Remembered so that the files the test wrote itself are not reported as unexpected output
    // later.
    std::set<std::string> setInputs;
    for (const JobCase &tJob : atJobs)
        for (const auto &[sPath, sContent] : tJob.mInputs) {
            tDir.write(sPath, sContent);
            setInputs.insert(sPath);
        }
    tDir.mkdirs("etc/conf.d/event/task");
    tDir.mkdirs("tmp");
    sandbox::Result tRun = tDir.run(asArgs);

    std::string sArgs;
    for (const std::string &s : asArgs)
        sArgs += " " + s;
    std::string sErrors;
    if (tRun.iStatus != 0)
        sErrors += "exit status " + std::to_string(tRun.iStatus) + "\n";
    // No configuration daemon runs here: the recording task's question for
    // the storage version fails at its first step, as it should.
    std::string sErr;
    for (size_t uStart = 0, uEnd; uStart < tRun.sErr.size(); uStart = uEnd + 1) {
        uEnd = tRun.sErr.find('\n', uStart);
        // A last line without a newline is still looked at: uEnd becomes the length of the text,
        // and the next start lies past it, which ends the loop.
        if (uEnd == std::string::npos)
            uEnd = tRun.sErr.size();
        std::string sLine = tRun.sErr.substr(uStart, uEnd - uStart);
        if (sLine.compare(0, 6, "ftok: ") != 0)
            sErr += sLine + "\n";
    }
    if (!sErr.empty())
        sErrors += "standard error: " + sErr + "\n";

    // The task writers run in a fixed order; with -o each replaces the
    // file the one before wrote.
    std::map<std::string, const JobCase *> mTasks;
    std::vector<const JobCase *> aptWriters;
    for (const JobCase &tJob : atJobs)
        if (tJob.iTaskOrder >= 0 && tJob.bWritesTask)
            aptWriters.push_back(&tJob);
    // atJobs is in generator order, so the writers are sorted into the order in which the program
    // runs them. Each one that maps to the same path replaces the entry before it: with "-o t.xml"
    // and writers of order 0 and 2, only the job of order 2 is held against the file.
    std::sort(aptWriters.begin(), aptWriters.end(),
              [](const JobCase *a, const JobCase *b) { return a->iTaskOrder < b->iTaskOrder; });
    for (const JobCase *ptJob : aptWriters) {
        // Paths are relative to the tree, as in tDir.files(): "/x.xml" becomes "x.xml", and
        // "t.xml" becomes "etc/conf.d/event/task/t.xml". Without -o an empty default name means
        // that no task file is expected.
        std::string sPath = sOutput.empty()       ? ptJob->sDefaultTask
                            : sOutput[0] == '/' ? sOutput.substr(1)
                                                : "etc/conf.d/event/task/" + sOutput;
        if (!sPath.empty())
            mTasks[sPath] = ptJob;
    }
    std::map<std::string, std::string> mScripts;  // device path -> content
    std::vector<Segment> atSegments;
    std::set<std::string> setExpected;
    for (const auto &[sPath, ptJob] : mTasks)
        setExpected.insert(sPath);
    // Script paths are device paths with a leading slash, which is cut off to match the keys of
    // tDir.files().
    for (const JobCase &tJob : atJobs)
        for (const hostile::ScriptExpectation &tScript : tJob.atScripts)
            setExpected.insert(tScript.sPath.substr(1));

    std::map<std::string, std::string> mFiles = tDir.files();
    // The two loops check both directions: nothing may appear beyond the inputs and the expected
    // files, and no expected file may be absent.
    for (const auto &[sPath, sContent] : mFiles)
        if (!setInputs.count(sPath) && !setExpected.count(sPath))
            sErrors += "unexpected file " + sPath + "\n";
    for (const std::string &sPath : setExpected)
        if (!mFiles.count(sPath))
            sErrors += "missing file " + sPath + "\n";

    for (const auto &[sPath, ptJob] : mTasks) {
        // Already reported as missing. Going on would make mFiles[sPath] insert an empty file and
        // add misleading errors about its content.
        if (!mFiles.count(sPath))
            continue;
        const std::string &sTask = mFiles[sPath];
        std::string sVocabulary = testsupport::taskVocabularyErrors(sTask);
        if (!sVocabulary.empty())
            sErrors += sPath + ": " + sVocabulary + "\n";
        std::vector<std::string> asIds = testsupport::taskEventIds(sTask);
        if (asIds != ptJob->asEventIds) {
            std::string sGot, sWant;
            for (const std::string &s : asIds)
                sGot += " " + s;
            for (const std::string &s : ptJob->asEventIds)
                sWant += " " + s;
            sErrors += sPath + ": events" + sGot + ", expected" + sWant + "\n";
        }
        std::vector<std::string> asLines = commandLines(sTask);
        // Lines and expected calls are paired by index, so with different counts the pairs would
        // mean nothing. The lines of this file are then left out of the run.
        if (asLines.size() != ptJob->aatLineCalls.size()) {
            sErrors += sPath + ": " + std::to_string(asLines.size()) + " command lines, expected " +
                       std::to_string(ptJob->aatLineCalls.size()) + "\n";
            continue;
        }
        for (size_t u = 0; u < asLines.size(); u++)
            atSegments.push_back({false, asLines[u], sPath + " line \"" + asLines[u] + "\"", ptJob->aatLineCalls[u]});
    }
    std::vector<std::string> asScripts;
    for (const JobCase &tJob : atJobs)
        for (const hostile::ScriptExpectation &tScript : tJob.atScripts) {
            std::string sRel = tScript.sPath.substr(1);
            if (!mFiles.count(sRel))
                continue;
            asScripts.push_back(sRel);
            // run() writes all of these into the root before anything starts, so a command line
            // that calls a script finds it there.
            mScripts[tScript.sPath] = mFiles[sRel];
            atSegments.push_back({true, tScript.sPath, tScript.sPath, tScript.atCalls});
        }
    sErrors += syntaxErrors(tDir, asScripts);
    // The index is divided by kShards because a shard's indexes are all even or all odd. Shard 1
    // has 1, 7 and 13, which would pick the same shell each time; divided they are 0, 1 and 2, and
    // the shells alternate.
    if (!tRoots.empty())
        sErrors += tRoots.run((int)(uIndex / kShards), atJobs, mScripts, atSegments);
    if (!sErrors.empty())
        sErrors = "planforge" + sArgs + "\n" + sErrors;
    return sErrors;
}

// The parameter is the shard's number, which is also its first configuration index.
class HostileConfigurations : public ::testing::TestWithParam<int> {};

TEST_P(HostileConfigurations, EveryFileSafeAndExact)
{
    uint64_t uSeed = baseSeed();
    uint64_t uTotal = hostile::numberFromEnv("PLANFORGE_HOSTILE_CONFIGS", kDefaultConfigs);
    // UINT64_MAX stands for "not set"; with it the loop below skips nothing.
    uint64_t uOnly = hostile::numberFromEnv("PLANFORGE_HOSTILE_ONLY", UINT64_MAX);
    Roots tRoots;
    uint64_t uTried = 0;
    for (uint64_t u = (uint64_t)GetParam(); u < uTotal || u == uOnly; u += kShards) {
        if (uOnly != UINT64_MAX && u != uOnly) {
            if (u > uOnly)
                break;
            continue;
        }
        // The seed depends only on the base seed and the index, not on the configurations tried
        // before, which is what lets a single one be replayed alone.
        std::string sErrors = tryConfiguration(u, hostile::mixSeed(uSeed, u), tRoots);
        uTried++;
        // The first failure ends the shard, and the message holds the two settings that bring the
        // configuration back.
        ASSERT_EQ(sErrors, "") << "replay: PLANFORGE_HOSTILE_SEED=" << uSeed << " PLANFORGE_HOSTILE_ONLY=" << u;
    }
    hostile::reportFigure("hostile configurations: shard " + std::to_string(GetParam()) + " tried " +
                          std::to_string(uTried) + " (PLANFORGE_HOSTILE_SEED=" + std::to_string(uSeed) + ")" +
                          (tRoots.empty() ? ", scripts not run: no busybox" : ""));
}

// Range leaves out its upper end, so the shards are 0 to 5.
INSTANTIATE_TEST_SUITE_P(Shards, HostileConfigurations, ::testing::Range(0, kShards));

}  // namespace
