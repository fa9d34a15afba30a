/*
 * Hands the command line to tandrel::run and returns its status.
 */
#include "driver/run.h"

int main(int argc, char** argv)
{
    return static_cast<int>(tandrel::run(argc, argv));
}
