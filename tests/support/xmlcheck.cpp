/*
 * Expat callbacks build a tree of XmlNode values, which parseXml returns as a copy of the root
 * element. The task file checks each parse the text again and walk that tree from the root's
 * children. No state outlives a call except the constant word list.
 */
#include "support/xmlcheck.h"

#include <expat.h>

#include <set>

namespace testsupport {

namespace {

// The path of open elements, innermost last, above an unnamed node that receives the root element.
struct Builder {
    std::vector<XmlNode *> aptStack;
    XmlNode tTop;
};

void XMLCALL onStart(void *pv, const XML_Char *pszName, const XML_Char **ppszAttrs)
{
    Builder *ptB = (Builder *)pv;
    XmlNode tNode;
    tNode.sName = pszName;
    // Expat passes names and values alternately and ends the array with null.
    for (int i = 0; ppszAttrs[i] != nullptr; i += 2)
        tNode.mAttrs[ppszAttrs[i]] = ppszAttrs[i + 1];
    XmlNode *ptParent = ptB->aptStack.empty() ? &ptB->tTop : ptB->aptStack.back();
    // The node must be in its parent before its address is taken. Growing the vector can move
    // earlier siblings, but those are closed and off the stack by then.
    ptParent->atChildren.push_back(tNode);
    ptB->aptStack.push_back(&ptParent->atChildren.back());
}

void XMLCALL onEnd(void *pv, const XML_Char *)
{
    ((Builder *)pv)->aptStack.pop_back();
}

// Expat may deliver one run of text in several pieces without a terminator, hence the append by
// length.
void XMLCALL onText(void *pv, const XML_Char *pch, int iLen)
{
    Builder *ptB = (Builder *)pv;
    if (!ptB->aptStack.empty())
        ptB->aptStack.back()->sText.append(pch, (size_t)iLen);
}

const std::set<std::string> &vocabulary()
{
    static const std::set<std::string> s = {
        "schedule", "duration", "weekday", "time", "event", "description", "scheduleno",
        "condition", "delay", "priority", "trylater", "function", "process", "status", "maxprocess",
    };
    return s;
}

// Goes on below an unexpected element, so sErrors can gather several lines from one document.
void checkNode(const XmlNode &tNode, const std::string &sParent, std::string &sErrors)
{
    bool bKnown = vocabulary().count(tNode.sName) != 0;
    // For example, <motion condition="..."> passes directly under eventmgr but not inside an
    // event.
    bool bCondition = sParent == "eventmgr" && tNode.mAttrs.count("condition") != 0 &&
                      tNode.sName != "event" && tNode.sName != "schedule";
    if (!bKnown && !bCondition)
        sErrors += "unexpected element <" + tNode.sName + "> in <" + sParent + ">\n";
    for (const XmlNode &tChild : tNode.atChildren)
        checkNode(tChild, tNode.sName, sErrors);
}

}  // namespace

XmlDoc parseXml(const std::string &sDoc)
{
    XmlDoc tDoc;
    Builder tB;
    XML_Parser p = XML_ParserCreate(nullptr);
    XML_SetUserData(p, &tB);
    XML_SetElementHandler(p, onStart, onEnd);
    XML_SetCharacterDataHandler(p, onText);
    // The final 1 marks this as the whole input, so an element left open is an error.
    if (XML_Parse(p, sDoc.data(), (int)sDoc.size(), 1) == XML_STATUS_ERROR) {
        // The error text and line are read from the parser, so this has to happen before it is
        // freed.
        tDoc.sError = std::string(XML_ErrorString(XML_GetErrorCode(p))) + " at line " +
                      std::to_string(XML_GetCurrentLineNumber(p));
    } else {
        tDoc.bOk = true;
        if (!tB.tTop.atChildren.empty())
            tDoc.tRoot = tB.tTop.atChildren[0];
    }
    XML_ParserFree(p);
    return tDoc;
}

std::string taskVocabularyErrors(const std::string &sDoc)
{
    XmlDoc tDoc = parseXml(sDoc);
    if (!tDoc.bOk)
        return "not well-formed: " + tDoc.sError;
    // The root is compared here because its name is not in the vocabulary that checkNode uses.
    if (tDoc.tRoot.sName != "eventmgr")
        return "root element is <" + tDoc.tRoot.sName + ">";
    std::string sErrors;
    for (const XmlNode &tChild : tDoc.tRoot.atChildren)
        checkNode(tChild, "eventmgr", sErrors);
    return sErrors;
}

const XmlNode *childNamed(const XmlNode &tNode, const std::string &sName)
{
    for (const XmlNode &tChild : tNode.atChildren)
        if (tChild.sName == sName)
            return &tChild;
    return nullptr;
}

std::vector<std::string> taskEventIds(const std::string &sDoc)
{
    std::vector<std::string> as;
    XmlDoc tDoc = parseXml(sDoc);
    // Only direct children of the root count. An event without an id gives an empty string, and a
    // document that does not parse gives an empty list.
    for (const XmlNode &tChild : tDoc.tRoot.atChildren)
        if (tChild.sName == "event")
            as.push_back(tChild.mAttrs.count("id") ? tChild.mAttrs.at("id") : "");
    return as;
}

}  // namespace testsupport
