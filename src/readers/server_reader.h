// server_reader: the schema and handlers that read server.xml into the
// store's server list, one TServer per item, with the location split into
// host, share and path. Handlers report nothing; results are ignored.
#pragma once

#include "xmltree/xmltree.h"

/// The level-1 descriptor ("root") of the server file's schema.
extern TXmlElem *const ptServerSchema;

/// Item start: appends a new server numbered by "i%d", or rejects the item.
int serverEntryStart(TXmlTT *ptxmlTT, const char *pszName, const char **ppszAttrs);
/// The server's name, at most 63 characters.
int serverNameText(TXmlTT *ptxmlTT, const char *pchText, int iLen);
/// The server's type, at most 15 characters.
int serverTypeText(TXmlTT *ptxmlTT, const char *pchText, int iLen);
/// Leaf start inside "ns": selects location, username, passwd, workgroup or nothing.
int nsLeafStart(TXmlTT *ptxmlTT, const char *pszName, const char **ppszAttrs);
/// Leaf text inside "ns": stores the selected credential, or the location and its parts.
int nsLeafText(TXmlTT *ptxmlTT, const char *pchText, int iLen);
