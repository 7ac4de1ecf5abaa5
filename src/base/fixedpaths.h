// fixedpaths: where the program's fixed absolute paths are opened.
// The device build opens them as they stand; the sandbox build opens every
// absolute path relative to the working directory. The two builds differ in
// kbSandboxPaths alone; messages and file contents always show the device path.
#pragma once

/// 1 in the sandbox build, 0 in the device build.
extern const int kbSandboxPaths;

/// The path to hand to the system for pszPath (a suffix of it, never a copy).
const char *hostPath(const char *pszPath);
