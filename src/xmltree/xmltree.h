// xmltree: walks one XML document with libexpat against a static schema of
// element descriptors, calling each matching descriptor's start and text
// handlers and skipping whatever the schema does not describe.
// Parse operations return 0 when the whole document was read, -1 otherwise.
#pragma once

#include <stddef.h>

#include <expat.h>

struct TXmlTT;

// The walker does not read a handler's result: handlers return 0 and
// refuse an element with xmltreeReject.
/// Start handler: context, element name, attribute pairs ended by null.
typedef int (*TXmlStartFn)(TXmlTT *ptxmlTT, const char *pszName, const char **ppszAttrs);
/// Text handler: context, text (not zero-terminated), its length in bytes.
typedef int (*TXmlTextFn)(TXmlTT *ptxmlTT, const char *pchText, int iLen);

/// One schema element; a null name matches any element.
struct TXmlElem {
    const char *pszName;
    // Where the walker returns when the element ends. A null parent becomes
    // the descriptor whose child list the element was first found in, so
    // static tables set it only for a descriptor that is its own parent or
    // is only reached by a redirect.
    TXmlElem *ptParent;
    TXmlElem *ptFirstChild;
    TXmlElem *ptNext;
    TXmlStartFn pfnStart;
    TXmlTextFn pfnText;
};

/// Longest text handed to a text handler in one piece; longer text is cut.
enum { kXmlTextMax = 8192 };
/// Most memory all parsers made by xmltreeCreateParser hold at once, in bytes.
enum { kXmlMemoryMax = 8 << 20 };
/// Most memory a parser may keep from one file to the next, in bytes.
enum { kXmlKeptMax = 256 << 10 };

/// The walker context every handler receives.
struct TXmlTT {
    TXmlElem *ptCurrentElem;
    int iSkipDepth;
    void *pvUserData;
    // Character data gathered since the last element start or end, handed
    // to the current descriptor's text handler as one piece at the next one.
    int iTextLen;
    char achText[kXmlTextMax];
    // The parser of the walk, and whether its character data handler is
    // installed: only while the current descriptor has a text handler, so
    // that the parser neither converts nor delivers text nobody reads.
    XML_Parser ptParser;
    int bTextInstalled;
    // Set when a handler ran out of memory: the parse is being stopped.
    int bOutOfMemory;
    const char *pszShown;  // the file as reports name it; null for a buffer
};

/// Creates a parser for the readers, taking each document's own encoding.
/// Its memory is bounded: a document that would need more (one huge token, a
/// very deep nesting) fails with libexpat's "out of memory" parse error.
XML_Parser xmltreeCreateParser(void);
/// The parser for the next file after ptParser's parse: ptParser itself
/// while the parsers hold no more than kXmlKeptMax bytes (it is reset by the
/// next parse), else ptParser freed and a new one (null when none can be made).
XML_Parser xmltreeRenewParser(XML_Parser ptParser);
/// Bytes all parsers made by xmltreeCreateParser hold now (used by tests).
size_t xmltreeMemoryHeld(void);
/// Parses a file in 8192-byte blocks; reports open, read and parse failures.
/// Only a regular file is read: any other kind is a file that cannot be opened.
int xmltreeParseFile(XML_Parser ptParser, const char *pszFile, TXmlElem *ptRoot, void *pvUserData);
/// The same, naming the file pszShown in the run's reports (base/diag.h),
/// which also tell of a document whose top element the schema does not know.
int xmltreeParseNamed(XML_Parser ptParser, const char *pszFile, const char *pszShown, TXmlElem *ptRoot,
                      void *pvUserData);
/// Parses a document held in memory, passed to the parser as one final piece.
int xmltreeParseBuffer(XML_Parser ptParser, const char *pchDoc, int iLen, TXmlElem *ptRoot,
                       void *pvUserData);
/// Links ptChild as the last child of ptParent; returns ptParent.
TXmlElem *xmltreeAddChild(TXmlElem *ptParent, TXmlElem *ptChild);

/// Handler protocol: skip the current element with its content; the parent
/// descriptor becomes current again.
void xmltreeReject(TXmlTT *ptxmlTT);
/// Handler protocol: continue the current element as if it had matched ptElem.
void xmltreeRedirect(TXmlTT *ptxmlTT, TXmlElem *ptElem);
/// Handler protocol: no memory for what the document holds. The parse ends
/// as at the parser's own bound, with its "out of memory" error at the
/// current line; no handler runs after this one, and what they stored stays.
void xmltreeStopOutOfMemory(TXmlTT *ptxmlTT);
