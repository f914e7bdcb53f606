// BINEX writer. Not built yet: every entry point writes nothing, so output
// type 15 and observation mode 2 produce no records until the writer
// replaces this file.
#include "convert/binex.h"

void BINEXparseRT27(void*, const uint8_t*, const uint8_t*, uint16_t) {}
void BINEXparseRec35sub9(const rec35_sub9*, RinexObsState*) {}
void formatBinexGpsEphemeris(const dat_rec21_t*, ConvertOut*) {}
void formatBinexGlonassEphemeris(const dat_rec28_t*, ConvertOut*) {}
void formatBinexGalileoEphemeris(const dat_rec28_t*, ConvertOut*) {}
void formatBinexQzssEphemeris(const dat_rec28_t*, ConvertOut*) {}
void formatBinexCompassEphemeris(const dat_rec28_t*, ConvertOut*) {}
