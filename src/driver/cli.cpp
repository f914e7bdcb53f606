#include <cstdio>

#include "driver/gavrel17.h"

int gavrel17_main(int, char**) { return 0; }
