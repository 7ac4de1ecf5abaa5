// inputfile: how the program opens what it reads. An input is opened
// without waiting (a FIFO without a writer, a device) and never becomes the
// controlling terminal; links are followed; only a regular file is taken.
#pragma once

/// A descriptor of pszFile (a host path) open for reading, or -1 after the
/// report "<pszShown>: not read: <reason>" ("not a regular file" for a
/// FIFO, a directory, a device or a socket). errno is EINVAL for a file
/// that is not regular, else the system's. pszFirst, when given, is written
/// to standard output before the report.
int inputOpen(const char *pszFile, const char *pszShown, const char *pszFirst = nullptr);
