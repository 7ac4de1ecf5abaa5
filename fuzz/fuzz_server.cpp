// The server file through the share mount script writer.
#include "fuzzrun.h"

static const char *const kapszFiles[] = {"etc/conf.d/event/server.xml", nullptr};
static const char *const kapszArgs[] = {"-s", nullptr};
PLANFORGE_FUZZ_CONFIGURATION(kapszFiles, kapszArgs)
