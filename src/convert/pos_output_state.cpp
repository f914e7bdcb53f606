// Position and KML output state: initial values.
#include "convert/pos_output.h"

// Sets only the fields named here; whatever else the two structures hold keeps the value it had
// before the call.
void pos_output_state_init(ConvertPosState* pos, ConvertKmlState* kml)
{
    pos->lastFixType = pos->lastSubKind = 255;
    pos->sigmaLimit = 1000000.0;
    pos->pdopLimit = 1000000.0f;
    pos->fixTypeFilter = 255;
    pos->windowStartWeek = 0;
    pos->windowEndWeek = 3549;
    kml->colour = 0x0000FF;
    kml->placemarkInterval = 1;
}
