// Placeholder until the MES, summary and APP writers land: the reports are
// left empty, so their outputs are deleted when the download ends.
#include "download/reports.h"

int16_t rdlx_WriteMessageFile(FILE* mes, const char*, const char*) { return mes ? 0 : 10; }
int16_t rdlx_WriteSummaryFile(FILE* summary, const char*, const char*) { return summary ? 0 : 21; }
void WriteAppFile(const uint8_t*, int, FILE*) {}
