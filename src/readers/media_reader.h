// media_reader: the schema and handlers that read /etc/conf.d/event/media.xml.
// Fills the six media slots of the store in document order; uses the walk's
// pvCurrent and iSel. Handlers report nothing.
#pragma once

#include "xmltree/xmltree.h"

/// The media schema, to hand to readerParseFile with the store.
const TXmlSchema *mediaSchemaRoot(void);
