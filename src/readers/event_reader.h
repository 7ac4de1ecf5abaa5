// event_reader: the schema and handlers that read /etc/conf.d/event/event.xml.
// Appends one TEvent per iN item to the store's event list and fills it; uses
// the walk's cursor (TReader). An allocation failure skips the element it was for.
#pragma once

#include "xmltree/xmltree.h"

/// The root of the event schema, to hand to readerParseFile with the store.
TXmlElem *eventSchemaRoot(void);
