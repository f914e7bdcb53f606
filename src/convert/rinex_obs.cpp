// RINEX observation writer. Not built yet: every entry point writes nothing,
// so the observation outputs (types 1, 2, 5, 6, 21, 22 in modes 1 and 3)
// produce no text until the writer replaces this file.
#include "convert/rinex_obs.h"

int rinex_config_obs_fields(RinexObsState*) { return 1; }
void RINEXparseRT27(void*, const uint8_t*, const uint8_t*, uint16_t) {}
int rinexAcceptsSatType(void*, uint8_t) { return 0; }
void getRINEXsubchanObs(void*, const r27_sat_t*, int, double, uint8_t*) {}
void buildRINEXEpoch(void*, const uint8_t*, uint16_t, uint8_t*) {}
void RINEXparseRec35sub9(const rec35_sub9*, RinexObsState*) {}
void writeObsRINEXHeader(ConvertOut*, const RinexObsState*, int16_t, double, const char*, const char*, const char*,
                         const char*, const char*, uint32_t)
{
}
