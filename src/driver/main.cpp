/*
 * Calls outPrepareRun before any option is parsed, then exits with the driver's status.
 */
#include "driver/driver.h"
#include "writers/output.h"

int main(int argc, char **argv)
{
    outPrepareRun();
    return driverMain(argc, argv);
}
