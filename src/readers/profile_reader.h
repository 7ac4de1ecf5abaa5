// profile_reader: the schema and handlers that read a profile file.
// Appends one TProfile per "profile" element found at any depth below
// "root" to the store's profile list; only item i0 of a profile counts.
#pragma once

#include "xmltree/xmltree.h"

/// The profile file schema, to hand to readerParseFile with the store.
const TXmlSchema *profileSchemaRoot(void);
