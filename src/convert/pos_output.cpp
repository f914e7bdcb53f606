// Position outputs. Not built yet: every entry point writes nothing, so the
// position types (7, 8, 10, 11, 12, 16, 17, 24) produce no output until the
// writer replaces this file.
#include "convert/pos_output.h"

void processPosRecord(uint8_t, ConvertBuffer*, int, uint32_t, const uint8_t*, ConvertOut*) {}
void closeXMLFile(ConvertOut*) {}
