// Placeholder until the record dispatcher lands: no record is decoded.
#include "t01/t01_expand.h"
#include "t01/t01_process.h"

int processT01Record(t01_expand_t*, uint8_t, int16_t* datType, uint8_t* status)
{
    *datType = -1;
    *status = 0;
    return 0;
}
