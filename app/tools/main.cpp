/*
 * Passes the command line to Startup::main and exits with its result.
 */
#include "Startup.h"

int main(int argc, char* argv[]) {
    return Startup::main(argc, argv);
}
