// The recording file through the recording task and the card destination
// script; no configuration daemon runs, so the storage version is unknown.
#include "fuzzrun.h"

static const char *const kapszFiles[] = {"etc/conf.d/event/recording.xml", nullptr};
static const char *const kapszArgs[] = {"-r", nullptr};
PLANFORGE_FUZZ_CONFIGURATION(kapszFiles, kapszArgs)
