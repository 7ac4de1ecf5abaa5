// The event and media files together (cut apart at the first NUL byte)
// through the event task writer and the trigger and media scripts.
#include "fuzzrun.h"

static const char *const kapszFiles[] = {"etc/conf.d/event/event.xml", "etc/conf.d/event/media.xml", nullptr};
static const char *const kapszArgs[] = {"-e", nullptr};
PLANFORGE_FUZZ_CONFIGURATION(kapszFiles, kapszArgs)
