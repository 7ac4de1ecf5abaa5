// fields: how a reader describes the leaves of a record type, one TField
// each in a constant table of the reader: where a leaf's text goes, how it
// is stored, which line slot keeps its element's line, and where its value
// will stand in the generated files.
#pragma once

/// TField::iLine of a leaf whose line the record does not keep.
enum { kNoLine = 0xff };

/// How a leaf's text is stored in its field (TField::iKind).
enum : unsigned char {
    kFieldText,    // copied; a cut is told (readerCopy)
    kFieldMarked,  // copied; a cut is not told here: the writer that leaves the record out tells it
    kFieldFlag,    // 1 when the text begins with '1' (readerFlag)
    kFieldInt,     // a number (readerInt)
    kFieldNoDate,  // a number; the field is 1 when it is 0
    kFieldDays,    // a weekday mask, a number; its line is kept for readerCheckSchedule
    kFieldTime,    // a time of day (readerTime); its line is kept for readerCheckSchedule
    kFieldOwn,     // read by the reader's own code
};

/// Where a field's value will stand in the generated files, and so what it
/// must be to stand there (TField::iRule); the writers check it.
enum : unsigned char {
    kRuleNone,        // a number, a flag or a time, or a text that is only compared
    kRuleEscaped,     // text escaped for the place it lands in
    kRuleBareWord,    // a bare word of a command line (isBareWord)
    kRuleCondition,   // with a window's suffix a condition name; alone a bare word
    kRuleNoDotDot,    // a folder below a fixed one: no ".." component
    kRuleCredential,  // a plain value without a comma, a double quote or a backslash
    kRuleLocation,    // host and share plain values, the folder without ".."
    kRuleMediaPrefix, // part of file names and command lines (isSafeMediaPrefix)
};

/// One leaf of a record: where its text goes and how. A table of them
/// describes a record type; it holds no pointer, so it needs no relocation.
struct TField {
    unsigned char iName;     // word of the schema's known names (TXmlSchema::pszKnown)
    unsigned char iKind;     // kField...
    unsigned char iLine;     // slot of the record's aiLine, and bit of its marks (TServer::uCut), or kNoLine
    unsigned char iRule;     // kRule...
    unsigned short uOffset;  // of the field in the record
    unsigned short uSize;
};
