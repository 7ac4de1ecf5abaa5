// xmlcheck: parses a generated task file with libexpat into a small tree,
// so that tests can check that it is well-formed and holds only the task
// file vocabulary, whatever configuration text went into it.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace testsupport {

struct XmlNode {
    std::string sName;
    std::map<std::string, std::string> mAttrs;
    std::string sText;  // character data directly inside, joined
    std::vector<XmlNode> atChildren;
};

struct XmlDoc {
    bool bOk = false;
    std::string sError;  // libexpat's text and line when not well-formed
    XmlNode tRoot;
};

XmlDoc parseXml(const std::string &sDoc);

/// The first child of tNode named sName, or null.
const XmlNode *childNamed(const XmlNode &tNode, const std::string &sName);

/// Empty when the task file is well-formed and every element belongs to the
/// task vocabulary (a condition element: a child of eventmgr with a
/// "condition" attribute); otherwise what is wrong.
std::string taskVocabularyErrors(const std::string &sDoc);

/// The ids of the event elements of a task file, in order.
std::vector<std::string> taskEventIds(const std::string &sDoc);

}  // namespace testsupport
