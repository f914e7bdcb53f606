// Placeholder until the decoded-T01-record writer lands: nothing is written.
#include "download/rdlx.h"

int16_t rdlx_ProcessNextT01Record(FILE*, int16_t, dat_header_t*, void*) { return 0; }
