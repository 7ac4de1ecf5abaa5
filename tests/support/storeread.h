// storeread: a document read by one of the program's readers into a fresh
// store, with the program's own bounded parser, and the store's dump after.
#pragma once

#include <string>

struct TConfigStore;
struct TXmlSchema;

namespace testsupport {

/// The store's dump, or "(no dump)" when it cannot be made.
std::string dumpStore(const TConfigStore *ptStore);

struct StoreRead {
    int iResult;        // the parse's result, 0 or -1
    std::string sDump;  // the store after it
    std::string sLines; // the lines its records keep (storeDumpLines)
    int iMediaSlots;    // the media slots it took
};

/// A slot's line as StoreRead::sLines shows it: " <slot>:<line>".
std::string lineAt(int iSlot, int iLine);

/// Reads sDoc against the schema ptSchema into a new store, and frees the
/// store and the parser after.
StoreRead readIntoFreshStore(const std::string &sDoc, const TXmlSchema *ptSchema);
/// The same for the file at pszPath, read as the program reads its files.
StoreRead readFileIntoFreshStore(const char *pszPath, const TXmlSchema *ptSchema);

}  // namespace testsupport
