/*
 * Calls outPrepareRun before driverMain, whose result becomes the exit status.
 */
#include "driver/driver.h"
#include "output/output.h"

int main(int argc, char **argv)
{
    outPrepareRun();
    return driverMain(argc, argv);
}
