// recording_reader: the schema and handlers that read recording.xml.
// Appends one TRecording per item "iN" below root/recording to the store's
// recording list and fills it from the item's leaves. Handlers print nothing.
#pragma once

#include "xmltree/xmltree.h"

/// The root descriptor of the recording file schema, to hand to xmltreeParseFile.
TXmlElem *recordingSchemaRoot(void);

/// Item start: appends a new recording numbered by "i%d", or rejects the item.
int recordingItemStart(TXmlTT *ptxmlTT, const char *pszName, const char **ppszAttrs);
/// Leaf start: selects the field the leaf's text goes to, or none.
int recordingLeafStart(TXmlTT *ptxmlTT, const char *pszName, const char **ppszAttrs);
/// Leaf text: stores the text into the selected field of the current recording.
int recordingLeafText(TXmlTT *ptxmlTT, const char *pchText, int iLen);
