// references: what one configuration file of the run names in another that
// the run read whole. A reference that nothing answers is told at its line;
// nothing of the store changes.
#pragma once

#include "store/store.h"

/// After the reads: each destination of an enabled event naming a media
/// slot that media.xml does not hold, and, when the run read server.xml
/// too, a server item that server.xml does not hold.
void checkReferences(const TConfigStore *ptStore);
