// Command-line driver of gavrel17.
#pragma once

int gavrel17_main(int argc, char** argv);
