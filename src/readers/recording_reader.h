// recording_reader: the schema and handlers that read recording.xml.
// Appends one TRecording per item "iN" below root/recording to the store's
// recording list and fills it from the item's leaves. Handlers print nothing.
#pragma once

#include "xmltree/xmltree.h"

/// The recording schema, to hand to readerParseFile with the store.
const TXmlSchema *recordingSchemaRoot(void);

