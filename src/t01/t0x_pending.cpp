// Placeholder until the record dispatcher lands: every record is refused, so
// nothing is written from a T0x source and the run reports skipped errors.
#include "t01/t01_expand.h"
#include "t01/t01_process.h"

int processT01Record(t01_expand_t*, uint8_t, int16_t* datType, uint8_t* status)
{
    *datType = -1;
    *status = T01_UNKNOWN_MODE;
    return 0;
}
