/*
 * Walks small XML documents by tables of element rows and compares the log written by the handlers
 * with the expected text. A row refers to its parent, first child and next sibling by their places
 * in the table, and to its name and handlers by numbers worked out when compiling; schemaOf joins
 * rows, names and handlers into a schema. The log travels as the parser's user data, where a start
 * adds the name in angle brackets and a text adds itself in square brackets. Table checks run as
 * static assertions, while the later tests read real files for block limits, errors, reuse of a
 * parser and size.
 */
#include <stdio.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "base/diag.h"
#include "base/textval.h"
#include "readers/event_reader.h"
#include "readers/media_reader.h"
#include "readers/profile_reader.h"
#include "readers/recording_reader.h"
#include "readers/server_reader.h"
#include "xmltree/xmltree.h"

namespace {

// Every handler appends what it saw to the log held as user data.
std::string &logOf(TXmlTT *ptxmlTT)
{
    // The cast holds only if the user data is a std::string, so each parse that reaches a handler
    // must pass the address of one.
    return *(std::string *)ptxmlTT->pvUserData;
}

void logStart(TXmlTT *ptxmlTT, const char *pszName, const char **)
{
    logOf(ptxmlTT) += "<" + std::string(pszName) + ">";
}

// The text is taken by its length; the handler does not count on a terminating NUL.
void logText(TXmlTT *ptxmlTT, const char *pch, int iLen)
{
    logOf(ptxmlTT) += "[" + std::string(pch, (size_t)iLen) + "]";
}

// Logs before it rejects, so the log shows that the handler ran even though the element's children
// are then skipped.
void rejectStart(TXmlTT *ptxmlTT, const char *pszName, const char **ppszAttrs)
{
    logStart(ptxmlTT, pszName, ppszAttrs);
    xmltreeReject(ptxmlTT);
}

// Rejects from within the text handler, after the element's start was already accepted and logged.
void rejectText(TXmlTT *ptxmlTT, const char *pch, int iLen)
{
    logText(ptxmlTT, pch, iLen);
    xmltreeReject(ptxmlTT);
}

// The tables that redirect put the row they redirect to at this place.
enum { kRedirectRow = 2 };

// Logs the start; an element named p goes on as row kRedirectRow.
void redirectStart(TXmlTT *ptxmlTT, const char *pszName, const char **ppszAttrs)
{
    logStart(ptxmlTT, pszName, ppszAttrs);
    // The name is compared by content, as the parser's string is a different object from the
    // literal.
    if (std::string(pszName) == "p")
        xmltreeRedirect(ptxmlTT, kRedirectRow);
}

// The names and handlers of every table below.
constexpr char kszNames[] = "root\0item\0leaf\0bad\0good\0named\0t\0";
// Rows hold a handler's place in these arrays and not its address, so a handler must be listed
// here before a row can use it.
constexpr TXmlStartFn kapfnStart[] = {logStart, rejectStart, redirectStart};
constexpr TXmlTextFn kapfnText[] = {logText, rejectText};

// Being consteval, this and the two functions below are worked out when compiling, which lets the
// tables be constants that static_assert can examine.
consteval int nameOf(const char *pszName)
{
    return xmltreeName(kszNames, pszName);
}
consteval int startOf(TXmlStartFn pfn)
{
    return xmltreeHandler(kapfnStart, pfn);
}
consteval int textOf(TXmlTextFn pfn)
{
    return xmltreeHandler(kapfnText, pfn);
}

// The schema keeps a pointer to the rows and no copy, so the rows must outlive it. This is also
// why the tables inside the tests are static: a constexpr schema cannot hold the address of an
// automatic variable.
constexpr TXmlSchema schemaOf(const TXmlElem *patElems)
{
    return TXmlSchema{patElems, kszNames, xmltreeStartOf<kapfnStart>, xmltreeTextOf<kapfnText>};
}

// Frees the Expat parser at the end of the scope, also when a failed assertion leaves the test
// early.
struct Parser {
    XML_Parser p = XML_ParserCreate(NULL);
    ~Parser() { XML_ParserFree(p); }
};

// Walks a document held in memory and returns its log. Each call makes a parser of its own, so the
// table is all that two calls have in common. The result is stored only for a caller that passes
// piResult.
std::string parse(const TXmlSchema *ptSchema, const std::string &sDoc, int *piResult = nullptr)
{
    Parser tParser;
    std::string sLog;
    int iResult = xmltreeParseBuffer(tParser.p, sDoc.data(), (int)sDoc.size(), ptSchema, &sLog);
    if (piResult)
        *piResult = iResult;
    return sLog;
}

// Writes the content to a new file and returns its path; mkstemp replaces the X's in sz with the
// name it chose. The caller has to unlink the file.
std::string tempFile(const std::string &sContent)
{
    char sz[] = "/tmp/xmltree-test.XXXXXX";
    int iFd = mkstemp(sz);
    EXPECT_GE(iFd, 0);
    EXPECT_EQ(write(iFd, sContent.data(), sContent.size()), (ssize_t)sContent.size());
    close(iFd);
    return sz;
}

// root > item (logs starts and text) > any (logs starts and text); other
// elements are not described.
constexpr TXmlElem katItems[] = {
    {.iName = nameOf("root"), .iParent = kXmlDocument, .iFirstChild = 1, .iStart = startOf(logStart)},
    {.iName = nameOf("item"), .iParent = 0, .iFirstChild = 2, .iStart = startOf(logStart), .iText = textOf(logText)},
    {.iParent = 1, .iStart = startOf(logStart), .iText = textOf(logText)},
};
constexpr TXmlSchema ktItems = schemaOf(katItems);

// The item inside other leaves no trace although its name is in the table, because the whole of an
// undescribed element is skipped. The b falls to the nameless row, and after its end the text c
// goes to item's handler again.
TEST(Xmltree, WalksMatchingElementsAndSkipsTheRest)
{
    EXPECT_EQ(parse(&ktItems, "<root><other><item>x</item></other><item>a<b>t</b>c</item></root>"),
              "<root><item>[a]<b>[t][c]");
}

// root > any, a wildcard that is its own parent and child; an element p
// redirects to row 2 ("t", whose parent is the wildcard), which logs its
// text. The rows are constant: a walk changes nothing that the next one
// reads, whatever document came between.
constexpr TXmlElem katRedirect[] = {
    {.iName = nameOf("root"), .iParent = kXmlDocument, .iFirstChild = 1},
    {.iParent = 1, .iFirstChild = 1, .iStart = startOf(redirectStart)},
    {.iName = nameOf("t"), .iParent = 1, .iText = textOf(logText)},
};
// Ties the number used by redirectStart to the place of row t; moving rows in the table without
// changing the constant stops the build.
static_assert(kRedirectRow == 2);
constexpr TXmlSchema ktRedirect = schemaOf(katRedirect);

// The checks a reader's table passes when compiling: the redirect table
// above passes (its redirect target and its wildcard name parents that do
// not list them); a child naming another parent, a circle of siblings and
// a row out of its place fail.
constexpr TXmlRow katRedirectRows[] = {
    {0, katRedirect[0]},
    {1, katRedirect[1]},
    {2, katRedirect[2]},
};
static_assert(xmltreeRowsInOrder(katRedirectRows) && xmltreeChildrenLinked(katRedirectRows));
// Dropping the place numbers must leave the rows themselves as they were; the text handler of the
// last row stands for this.
static_assert(xmltreeTable<3>(katRedirectRows)[2].iText == katRedirect[2].iText);
constexpr TXmlRow katWrongParent[] = {
    {0, {.iParent = kXmlDocument, .iFirstChild = 1}},
    {1, {.iParent = 0, .iFirstChild = 2}},
    {2, {.iParent = 0}},
};
// Row 1 lists row 2 as its child, but row 2 names row 0 as its parent.
static_assert(!xmltreeChildrenLinked(katWrongParent));
constexpr TXmlRow katCircle[] = {
    {0, {.iParent = kXmlDocument, .iFirstChild = 1}},
    {1, {.iParent = 0, .iNext = 2}},
    {2, {.iParent = 0, .iNext = 1}},
};
// Rows 1 and 2 name each other as next sibling, so a check that just followed the list would never
// come to an end.
static_assert(!xmltreeChildrenLinked(katCircle));
constexpr TXmlRow katChildOutside[] = {
    {0, {.iParent = kXmlDocument, .iFirstChild = 3}},
};
// The table has one row, place 0, so a first child at place 3 lies beyond its end.
static_assert(!xmltreeChildrenLinked(katChildOutside));
constexpr TXmlRow katSwapped[] = {
    {0, {.iParent = kXmlDocument, .iFirstChild = 1}},
    {2, {.iParent = 0}},
    {1, {.iParent = 0}},
};
// The links fit by position, since both children name row 0. Only the stated numbers, 0, 2, 1,
// give the swap away, which is why both checks are needed.
static_assert(xmltreeChildrenLinked(katSwapped) && !xmltreeRowsInOrder(katSwapped));

// The text "no" is lost because the wildcard row has no text handler. Inside p the walk is on row
// 2, which has no children: q is not logged, but its text reaches row 2's handler. When p ends,
// the walk returns to row 2's parent, the wildcard, which is its own child and so matches y, z and
// the later p.
TEST(Xmltree, RedirectAndSelfReferencingRowWalkAlikeEveryTime)
{
    const char *pszDoc = "<root><x>no</x><p>yes<q>in</q>after</p><y><z><p>deep</p></z></y><p/></root>";
    const char *pszLog = "<x><p>[yes][in][after]<y><z><p>[deep]<p>";
    EXPECT_EQ(parse(&ktRedirect, pszDoc), pszLog);
    // A document that ends inside a redirected element, then one whose top
    // element is not described.
    int iResult = 0;
    // The cut document makes the parser report an error; capturing it keeps it out of the test's
    // output.
    testing::internal::CaptureStderr();
    EXPECT_EQ(parse(&ktRedirect, "<root><a><p>cut", &iResult), "<a><p>[cut]");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(iResult, -1);
    EXPECT_EQ(parse(&ktRedirect, "<p>top</p>"), "");
    EXPECT_EQ(parse(&ktRedirect, pszDoc), pszLog);
}

TEST(Xmltree, TopElementOtherThanRootIsIgnored)
{
    // Starts at -1 so that the 0 checked below must come from the parse.
    int iResult = -1;
    EXPECT_EQ(parse(&ktItems, "<item><item>x</item></item>", &iResult), "");
    EXPECT_EQ(iResult, 0);
}

TEST(Xmltree, NullSchemaIgnoresDocument)
{
    int iResult = -1;
    EXPECT_EQ(parse(nullptr, "<root/>", &iResult), "");
    EXPECT_EQ(iResult, 0);
}

// The text c lies two undescribed elements deep and still reaches leaf's handler. Under root, z is
// undescribed as well, so e goes to root's handler and z itself is not logged.
TEST(Xmltree, SkippedElementTextGoesToEnclosingHandler)
{
    static constexpr TXmlElem katElems[] = {
        {.iName = nameOf("root"), .iParent = kXmlDocument, .iFirstChild = 1, .iText = textOf(logText)},
        {.iName = nameOf("leaf"), .iParent = 0, .iStart = startOf(logStart), .iText = textOf(logText)},
    };
    static constexpr TXmlSchema ktSchema = schemaOf(katElems);
    // Inside leaf nothing is described: <x> is skipped, its text reaches leaf's handler.
    EXPECT_EQ(parse(&ktSchema, "<root><leaf>a<x>b<y>c</y></x>d</leaf><z>e</z></root>"), "<leaf>[a][b][c][d][e]");
}

// Row 3 would match any child of bad and log it, yet c is missing from the log: after the
// rejection the children's rows are not used, while the texts t and u still arrive. The rejection
// ends with the element, so good is matched as usual.
TEST(Xmltree, RejectedElementSkipsChildrenAndTextGoesToParent)
{
    static constexpr TXmlElem katElems[] = {
        {.iName = nameOf("root"), .iParent = kXmlDocument, .iFirstChild = 1, .iText = textOf(logText)},
        {.iName = nameOf("bad"), .iParent = 0, .iFirstChild = 3, .iNext = 2, .iStart = startOf(rejectStart),
         .iText = textOf(logText)},
        {.iName = nameOf("good"), .iParent = 0, .iStart = startOf(logStart), .iText = textOf(logText)},
        {.iParent = 1, .iStart = startOf(logStart), .iText = textOf(logText)},
    };
    static constexpr TXmlSchema ktSchema = schemaOf(katElems);
    EXPECT_EQ(parse(&ktSchema, "<root><bad>t<c>u</c></bad><good>v</good></root>"), "<bad>[t][u]<good>[v]");
}

// The rejection made at text 1 does not lose text 2 and does not outlast its element: b matches
// the same nameless row afresh.
TEST(Xmltree, TextHandlerMayReject)
{
    static constexpr TXmlElem katElems[] = {
        {.iName = nameOf("root"), .iParent = kXmlDocument, .iFirstChild = 1},
        {.iName = nameOf("item"), .iParent = 0, .iFirstChild = 2, .iStart = startOf(logStart),
         .iText = textOf(logText)},
        {.iParent = 1, .iStart = startOf(logStart), .iText = textOf(rejectText)},
    };
    static constexpr TXmlSchema ktSchema = schemaOf(katElems);
    EXPECT_EQ(parse(&ktSchema, "<root><item><a>1<x/>2</a><b>3</b></item></root>"), "<item><a>[1][2]<b>[3]");
}

// Root's list of children starts with the nameless row, which matches any element, and the named
// row comes after it. A named row that is meant to match has to stand before the wildcard.
TEST(Xmltree, NamedChildAfterWildcardNeverMatches)
{
    static constexpr TXmlElem katElems[] = {
        {.iName = nameOf("root"), .iParent = kXmlDocument, .iFirstChild = 1},
        {.iParent = 0, .iNext = 2, .iStart = startOf(logStart)},
        {.iName = nameOf("named"), .iParent = 0, .iStart = startOf(rejectStart)},
    };
    static constexpr TXmlSchema ktSchema = schemaOf(katElems);
    EXPECT_EQ(parse(&ktSchema, "<root><named/><x/></root>"), "<named><x>");
}

// One row that is its own parent and first child serves any depth: each start goes down to the
// same row and each end comes back to it, so d is still matched after three levels have closed.
TEST(Xmltree, SelfReferencingElementSeesEveryDepth)
{
    static constexpr TXmlElem katElems[] = {
        {.iName = nameOf("root"), .iParent = kXmlDocument, .iFirstChild = 1},
        {.iParent = 1, .iFirstChild = 1, .iStart = startOf(logStart)},
    };
    static constexpr TXmlSchema ktSchema = schemaOf(katElems);
    EXPECT_EQ(parse(&ktSchema, "<root><a><b><c/></b></a><d/></root>"), "<a><b><c><d>");
}

// A table filled at run time walks as the constant one of the test above.
TEST(Xmltree, TableBuiltAtRunTimeWalksAsTheConstantOne)
{
    // Parents, first children and siblings are left out here; the calls below fill them in, and
    // the order of those calls becomes the order of the siblings.
    TXmlElem atElems[4] = {
        {.iName = nameOf("root"), .iParent = kXmlDocument, .iText = textOf(logText)},
        {.iName = nameOf("bad"), .iStart = startOf(rejectStart), .iText = textOf(logText)},
        {.iName = nameOf("good"), .iStart = startOf(logStart), .iText = textOf(logText)},
        {.iStart = startOf(logStart), .iText = textOf(logText)},
    };
    EXPECT_EQ(xmltreeAddChild(atElems, 0, 1), &atElems[0]);
    xmltreeAddChild(atElems, 0, 2);
    xmltreeAddChild(atElems, 1, 3);
    // Adding kXmlNone adds no child: row 1 keeps row 3, and the walk matches that of the constant
    // table.
    xmltreeAddChild(atElems, 1, kXmlNone);
    const TXmlSchema tSchema = schemaOf(atElems);
    EXPECT_EQ(parse(&tSchema, "<root><bad>t<c>u</c></bad><good>v</good></root>"), "<bad>[t][u]<good>[v]");
    // Row 2 was added to root after row 1, so row 1 links to it as its next sibling.
    EXPECT_EQ(atElems[1].iNext, 2);
    EXPECT_EQ(atElems[3].iParent, 1);
}

// A row whose parent is none: the end of its element stops the program
// with the C library's assertion, in release builds too.
TEST(XmltreeDeathTest, RowWithoutParentStopsAtTheEndOfItsElement)
{
#ifdef PLANFORGE_CROSS
    GTEST_SKIP() << "needs fork, which user-mode emulation does not offer";
#endif
    static constexpr TXmlElem katElems[] = {
        {.iName = nameOf("root"), .iParent = kXmlDocument, .iFirstChild = 1},
        {.iName = nameOf("item"), .iStart = startOf(logStart)},
    };
    static constexpr TXmlSchema ktSchema = schemaOf(katElems);
    // The pattern quotes the file, the function and the condition of the assertion in the C
    // library's wording, so renaming endElement or rewording that condition means changing it here
    // too.
    EXPECT_DEATH(parse(&ktSchema, "<root><item/></root>"),
                 "xmltree\\.cpp:[0-9]+: .*endElement.*: "
                 "Assertion `ptxmlTT->ptCurrentElem != \\(\\(void \\*\\)0\\)' failed");
}

// The program's schemas are constant data: rows and names lie in memory
// the process cannot write.
bool inReadOnlyMemory(const void *pv)
{
    // If the list of mappings cannot be opened, the answer is false, so the test of the schemas
    // fails instead of passing unchecked.
    FILE *pf = fopen("/proc/self/maps", "r");
    if (pf == nullptr)
        return false;
    unsigned long uStart = 0, uEnd = 0;
    char szPerms[8] = "";
    bool bReadOnly = false;
    char szLine[4096];
    while (fgets(szLine, sizeof(szLine), pf) != nullptr) {
        // A mapping's end address is the first one after it, hence the strict comparison. The
        // width 7 leaves room for the terminating NUL in szPerms.
        if (sscanf(szLine, "%lx-%lx %7s", &uStart, &uEnd, szPerms) == 3 && (unsigned long)pv >= uStart &&
            (unsigned long)pv < uEnd) {
            // Permissions such as "r--p" count as read-only and "rw-p" does not. An address found
            // in no mapping leaves the answer false.
            bReadOnly = szPerms[0] == 'r' && szPerms[1] != 'w';
            break;
        }
    }
    fclose(pf);
    return bReadOnly;
}

TEST(Xmltree, TheProgramsSchemasAreReadOnly)
{
    const struct {
        const char *pszWhat;
        const TXmlSchema *(*pfnSchema)(void);
    } atSchemas[] = {
        {"event", eventSchemaRoot}, {"media", mediaSchemaRoot}, {"recording", recordingSchemaRoot},
        {"server", serverSchemaRoot}, {"profile", profileSchemaRoot},
    };
    for (const auto &c : atSchemas) {
        const TXmlSchema *ptSchema = c.pfnSchema();
        EXPECT_TRUE(inReadOnlyMemory(ptSchema->patElems)) << c.pszWhat;
        EXPECT_TRUE(inReadOnlyMemory(ptSchema->pszNames)) << c.pszWhat;
        // A row's name is a byte offset into the list of names, not the number of a word; in
        // kszNames above, item would be 5, after the four letters of root and their NUL.
        EXPECT_STREQ(ptSchema->pszNames + ptSchema->patElems[0].iName, "root") << c.pszWhat;
    }
    // What the check tells apart.
    static char achWritable[8];
    // Without this counter-example, a check that always answered true would pass unnoticed.
    EXPECT_FALSE(inReadOnlyMemory(achWritable));
}

// Expat may hand over one text in several pieces, for instance around an entity, a line end or a
// CDATA section. A single pair of brackets per text shows that the pieces were joined before the
// handler saw them. An empty element causes no text call, and the parser turns a carriage return
// and newline into one newline.
TEST(Xmltree, TextArrivesWhole)
{
    struct {
        const char *pszDoc;
        const char *pszLog;
    } atCases[] = {
        {"<root><item>a&amp;b</item></root>", "<root><item>[a&b]"},
        {"<root><item>R&#38;D &lt;1&gt;</item></root>", "<root><item>[R&D <1>]"},
        {"<root><item>1\n</item></root>", "<root><item>[1\n]"},
        {"<root><item>line1\nline2\r\nline3</item></root>", "<root><item>[line1\nline2\nline3]"},
        {"<root><item><![CDATA[x<y]]>z</item></root>", "<root><item>[x<yz]"},
        {"<root><item>a<!-- c -->b</item></root>", "<root><item>[ab]"},
        {"<root><item></item></root>", "<root><item>"},
    };
    for (auto &c : atCases)
        EXPECT_EQ(parse(&ktItems, c.pszDoc), c.pszLog) << c.pszDoc;
}

TEST(Xmltree, ValueStraddlingBlockBoundaryArrivesWhole)
{
    // Place "value-straddling" so that byte 8192 falls inside it.
    std::string sHead = "<root><item>";
    // The head has 12 bytes, so the pad has 8160. With the 13 bytes of the tags after it, the
    // value starts at byte 8185, and the first block ends after "value-s".
    std::string sPad(8192 - sHead.size() - 20, ' ');
    std::string sDoc = sHead + sPad + "</item><item>value-straddling-the-block</item></root>";
    ASSERT_LT(sDoc.find("value"), 8192u);
    ASSERT_GT(sDoc.find("</item></root>"), 8192u);
    std::string sFile = tempFile(sDoc);
    Parser tParser;
    std::string sLog;
    EXPECT_EQ(xmltreeParseFile(tParser.p, sFile.c_str(), &ktItems, &sLog), 0);
    EXPECT_EQ(sLog, "<root><item>[" + sPad + "]<item>[value-straddling-the-block]");
    unlink(sFile.c_str());
}

TEST(Xmltree, DocumentOfExactlyOneBlock)
{
    std::string sDoc = "<root><item>x</item>";
    // The 20 bytes so far and the 7 of the closing tag leave 8165 spaces. They lie directly in
    // root, whose row has no text handler, so they do not show in the log.
    sDoc += std::string(8192 - sDoc.size() - 7, ' ') + "</root>";
    ASSERT_EQ(sDoc.size(), 8192u);
    std::string sFile = tempFile(sDoc);
    Parser tParser;
    std::string sLog;
    EXPECT_EQ(xmltreeParseFile(tParser.p, sFile.c_str(), &ktItems, &sLog), 0);
    EXPECT_EQ(sLog, "<root><item>[x]");
    unlink(sFile.c_str());
}

TEST(Xmltree, MissingFileReportsOnStdout)
{
    Parser tParser;
    std::string sLog;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(xmltreeParseFile(tParser.p, "/nonexistent/x.xml", &ktItems, &sLog), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "open conf file fail\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The message goes to standard error with the line of the fault, and the result is -1. What came
// before the fault stays in the log, including a text still open when the document breaks off,
// such as "ab".
TEST(Xmltree, ParseErrorsReportTextAndLineAndKeepWhatWasRead)
{
    struct {
        const char *pszDoc;
        const char *pszErr;
        const char *pszLog;
    } atCases[] = {
        {"", "no element found at line 1\n", ""},
        {"<root><item>ab", "no element found at line 1\n", "<root><item>[ab]"},
        {"<root>\n<item>x</item>\n<item>y</itm>", "mismatched tag at line 3\n",
         "<root><item>[x]<item>[y]"},
        {"garbage", "syntax error at line 1\n", ""},
    };
    for (auto &c : atCases) {
        std::string sFile = tempFile(c.pszDoc);
        Parser tParser;
        std::string sLog;
        testing::internal::CaptureStderr();
        EXPECT_EQ(xmltreeParseFile(tParser.p, sFile.c_str(), &ktItems, &sLog), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.pszErr) << c.pszDoc;
        EXPECT_EQ(sLog, c.pszLog) << c.pszDoc;
        unlink(sFile.c_str());
    }
}

// A file that cannot be opened: "open conf file fail" on standard output
// comes before the report of why, which a run that explains itself shows on
// standard error; with both on one stream (as under -n, standard output
// unbuffered) the order shows.
TEST(Xmltree, FileThatCannotBeOpenedIsToldBeforeWhy)
{
    FILE *pfBoth = tmpfile();
    ASSERT_NE(pfBoth, nullptr);
    // Output still in the buffers must leave before the descriptors are switched, or it would land
    // in the temporary file and spoil the comparison.
    fflush(stdout);
    fflush(stderr);
    int iOut = dup(STDOUT_FILENO);
    int iErr = dup(STDERR_FILENO);
    dup2(fileno(pfBoth), STDOUT_FILENO);
    dup2(fileno(pfBoth), STDERR_FILENO);
    // A buffered stdout would hold its line back while stderr wrote at once, and the order in the
    // file would no longer be the order of the calls.
    setvbuf(stdout, nullptr, _IONBF, 0);
    diagSetVerbose(1);
    Parser tParser;
    // No user data is needed: the file is never opened, so no handler runs.
    int iResult = xmltreeParseFile(tParser.p, "/nonexistent/planforge.xml", &ktItems, nullptr);
    // Back to quiet, as other tests expect nothing on standard error for a missing file.
    diagSetVerbose(0);
    dup2(iOut, STDOUT_FILENO);
    dup2(iErr, STDERR_FILENO);
    close(iOut);
    close(iErr);
    std::string sOut;
    char ach[256];
    // The copied descriptors share one file position, which stands after the last byte written, so
    // reading needs a return to the start.
    rewind(pfBoth);
    for (size_t n; (n = fread(ach, 1, sizeof(ach), pfBoth)) > 0;)
        sOut.append(ach, n);
    fclose(pfBoth);
    EXPECT_EQ(iResult, -1);
    EXPECT_EQ(sOut, "open conf file fail\n"
                    "planforge: /nonexistent/planforge.xml: not read: No such file or directory\n");
}

TEST(Xmltree, ParserIsReusedAcrossFiles)
{
    Parser tParser;
    std::string sLog;
    std::string sBad = tempFile("<root><item>");
    std::string sGood = tempFile("<root><item>ok</item></root>");
    testing::internal::CaptureStderr();
    EXPECT_EQ(xmltreeParseFile(tParser.p, sBad.c_str(), &ktItems, &sLog), -1);
    testing::internal::GetCapturedStderr();
    // The broken file has already logged the starts of root and item. Its open elements must not
    // carry over to the next file, or root would not be taken as the top element there.
    sLog.clear();
    EXPECT_EQ(xmltreeParseFile(tParser.p, sGood.c_str(), &ktItems, &sLog), 0);
    EXPECT_EQ(sLog, "<root><item>[ok]");
    unlink(sBad.c_str());
    unlink(sGood.c_str());
}

TEST(Xmltree, DeepAndLargeFilesWalkWithoutGrowing)
{
    // 200,000 nested undescribed elements and a few MB of text.
    std::string sDoc = "<root><item>";
    // Only the outermost d matches the nameless row under item and is logged; that row has no
    // children, so the other 199,999 are skipped.
    for (int i = 0; i < 200000; i++)
        sDoc += "<d>";
    for (int i = 0; i < 200000; i++)
        sDoc += "</d>";
    // The text is 3,145,728 bytes long, far more than one block of the file.
    sDoc += "</item><item>" + std::string(3 << 20, 'x') + "</item></root>";
    std::string sFile = tempFile(sDoc);
    Parser tParser;
    std::string sLog;
    EXPECT_EQ(xmltreeParseFile(tParser.p, sFile.c_str(), &ktItems, &sLog), 0);
    // The long text reaches the handler cut to the longest piece.
    EXPECT_EQ(sLog.size(), std::string("<root><item><d><item>[]").size() + kXmlTextMax);
    unlink(sFile.c_str());
}

}  // namespace
