// quill: the XML value reader, one element's text from one XML file.
// Owns one static text buffer, the result of the latest call, and keeps the
// latest small document it read, so that a call on a file that still holds
// the same bytes is answered without parsing them again; reads the named
// file and writes nothing. Results: the text, or a null pointer.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

enum {
    kQuillTextMax = 4095,  // longer text is cut to this many bytes
    kQuillPathMax = 255,   // longest element path, in bytes
    kQuillDepthMax = 32,   // most names in an element path
};

/// The text of the first element at pszPath in the XML file pszFile, or null.
///
/// pszPath is absolute from the document element, one name per level:
/// "/root/dusksetting/daymodebegintime". Names are compared byte for byte
/// (a prefix is part of the name). Every name must be non-empty: "", "/",
/// "root/x", "//x" and "/root/" are of the wrong form and give null, as does
/// a path longer than kQuillPathMax bytes or deeper than kQuillDepthMax names.
///
/// The first element in document order whose own name and whose ancestors'
/// names match the path wins. Its text is its own character data, whole, in
/// UTF-8: the pieces around its child elements are joined, the text inside
/// its child elements is not part of it, references and CDATA sections are
/// resolved, comments and processing instructions are left out. An element
/// without character data gives the empty text. Text longer than
/// kQuillTextMax bytes is cut there, at a character boundary.
///
/// A missing or unreadable file, one that is not a regular file (a FIFO, a
/// directory, a device, a socket), a document that is not well-formed anywhere
/// in the file, an element not found or a path of the wrong form gives null.
///
/// The text stays valid until the next call, which reuses its buffer; the
/// caller neither changes nor releases it. Not safe for concurrent callers.
const char *Quill_ReadContent(const char *pszFile, const char *pszPath);

#ifdef __cplusplus
}
#endif
