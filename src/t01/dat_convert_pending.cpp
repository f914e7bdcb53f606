// Placeholder until the DAT record conversions land: nothing is converted.
#include "t01/dat_convert.h"

int datT01ConvertRec29toRec11(dat_header_t*, const dat_rec29_t*, dat_rec11_t*) { return 0; }
int datT01ConvertRec27toRec17(dat_header_t*, const dat_rec27_t*, dat_rec17_t*, int) { return 0; }
