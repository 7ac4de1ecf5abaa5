// event_reader: the schema and handlers that read /etc/conf.d/event/event.xml.
// Appends one TEvent per iN item to the store's event list and fills it; uses
// the walk's cursor (TReader). An allocation failure skips the element it was for.
#pragma once

#include "xmltree/xmltree.h"

/// The event schema, to hand to readerParseFile with the store.
const TXmlSchema *eventSchemaRoot(void);
