/*
 * Passes the command line to shell::run and exits with 0 once that returns.
 */
#include "app/startup.h"

int main(int argc, char** argv)
{
    shell::run(argc, argv);
}
