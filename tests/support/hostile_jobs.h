// hostile_jobs: random configurations of the program's jobs, each with what
// a correct run makes of it. A generator writes the job's input files with
// its structure varied at random and hostile values in every text field,
// and works out from the values it chose what the run must produce: the
// events of its task file, the programs (with their arguments) that every
// command line of the task file and every script runs, and what the
// scripts leave behind. A job's generator is a file of its own,
// hostile_job_<job>.cpp, and one entry in jobGenerators().
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/hostile.h"
#include "support/privroot.h"

namespace hostile {

/// One program call: its path, then its arguments.
using Call = std::vector<std::string>;

struct ScriptExpectation {
    std::string sPath;         // device path, "/tmp/..."
    std::vector<Call> atCalls;  // the stub programs it runs, in order
};

struct JobCase {
    std::string sName;
    std::vector<std::string> asOptions;         // the job's options, "-o" aside
    std::map<std::string, std::string> mInputs;  // relative path -> content
    // Task file: the position of the job among the task writers of a run,
    // its default path (relative; empty: written only with -o), whether
    // this configuration makes it write the file at all, its event ids and
    // the calls of each command line (function and process elements, in
    // document order).
    int iTaskOrder = -1;
    std::string sDefaultTask;
    bool bWritesTask = false;
    std::vector<std::string> asEventIds;
    std::vector<std::vector<Call>> aatLineCalls;
    std::vector<ScriptExpectation> atScripts;
    std::vector<std::string> asRootDirs;  // folders the scripts expect
    std::vector<std::string> asStubs;     // programs of this configuration to stub
    // Checks what the scripts left in the root; returns what is wrong.
    std::function<std::string(const testsupport::PrivateRoot &)> fnCheckRoot;
};

using JobGenerator = JobCase (*)(Rng &r);

struct JobEntry {
    const char *pszName;
    JobGenerator pfnGenerate;
};

/// Every job the program has, in the order of its task writers.
const std::vector<JobEntry> &jobGenerators();

/// The stub programs every configuration may call ("boom" among them,
/// which none calls for), and the assignments of the device's shell library.
const std::vector<std::string> &stubPrograms();
const std::vector<std::string> &shellLibrary();

}  // namespace hostile
