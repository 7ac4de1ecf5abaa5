// A profile file through the profile task writer.
#include "fuzzrun.h"

static const char *const kapszFiles[] = {"profile.xml", nullptr};
static const char *const kapszArgs[] = {"-p", "profile.xml", "-o", "profile_task.xml", nullptr};
PLANFORGE_FUZZ_CONFIGURATION(kapszFiles, kapszArgs)
