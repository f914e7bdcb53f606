// Placeholder until the T0x stream reader and record dispatcher land: every
// T0x read fails with "unknown mode", so a T0x source ends with a clear code.
#include "t01/t01_expand.h"
#include "t01/t01_process.h"
#include "t01/t0x_reader.h"

int getT00Record(t01_expand_t*, FILE*, uint8_t* status)
{
    *status = T01_UNKNOWN_MODE;
    return -1;
}

int getT01Record(t01_expand_t*, FILE*, uint8_t* status)
{
    *status = T01_UNKNOWN_MODE;
    return -1;
}

int processT01Record(t01_expand_t*, uint8_t, int16_t* datType, uint8_t* status)
{
    *datType = -1;
    *status = 0;
    return 0;
}

long long getT0xInputPosition(const t01_expand_t*) { return 0; }
int getT0xAtEnd(const t01_expand_t*) { return 1; }
void freeT01ExpandState(t01_expand_t*) {}
