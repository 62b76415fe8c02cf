/*
 * Passes the command line to `core_host_main`, whose result becomes the exit status.
 */
#include "tools/core_host/core_host.h"

int main(int argc, char** argv) { return tavolen::tools::core_host_main(argc, argv); }
