/*
 * Hands the command line to gavrel17_main, whose result becomes the exit status.
 */
#include "driver/driver.h"

int main(int argc, char** argv) { return gavrel17_main(argc, argv); }
