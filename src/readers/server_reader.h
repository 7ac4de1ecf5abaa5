// server_reader: the schema and handlers that read server.xml into the
// store's server list, one TServer per item, with the location split into
// host, share and path. Handlers report nothing; results are ignored.
#pragma once

#include "xmltree/xmltree.h"

/// The server schema, to hand to readerParseFile with the store.
const TXmlSchema *serverSchemaRoot(void);
