// RINEX navigation writer. Not built yet: every entry point writes nothing,
// so navigation text (types 1, 3, 4, 5, 13, 19 to 22) stays empty until the
// writer replaces this file.
#include "convert/rinex_nav.h"

void WriteRINEXEphHeader(ConvertOut*, uint8_t, uint32_t, uint16_t, const RinexObsState*) {}
void WriteRINEXEphemeris_GPS(const dat_rec21_t*, ConvertOut*, uint8_t, uint16_t) {}
void WriteRINEXEphemeris_GPS(const dat_rec28_t*, ConvertOut*, uint8_t, uint16_t) {}
int WriteRINEXEphemeris_GLONASS(const dat_rec28_t*, ConvertOut*, uint16_t) { return 0; }
void WriteRINEXEphemeris_GAL(const dat_rec28_t*, ConvertOut*) {}
void WriteRINEXEphemeris_BDS(const dat_rec28_t*, ConvertOut*) {}
