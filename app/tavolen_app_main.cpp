/*
 * Hands the command line to the desktop runner and returns its result.
 */
#include "app/desktop/run.h"

int main(int argc, char** argv) { return tavolen::app::desktop::run(argc, argv); }
