// Prints the size in bytes of one record of each list, for the benchmark's
// memory figures: "event N recording N server N profile N".
#include <stdio.h>

#include "store/store.h"

int main()
{
    printf("event %zu recording %zu server %zu profile %zu\n", sizeof(TEvent), sizeof(TRecording),
           sizeof(TServer), sizeof(TProfile));
    return 0;
}
