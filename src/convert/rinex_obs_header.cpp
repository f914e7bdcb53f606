// RINEX observation header start: the Compact RINEX lines, version, program
// and date, marker, observer, receiver, antenna and approximate position
// lines. The first epoch's type lines complete it (rinex_obs_text.cpp).
#include <cstdio>
#include <cstring>

#include "convert/convert_buffer.h"
#include "convert/rinex_obs_internal.h"
#include "convert/rinex_text.h"
#include "t01/t01_expand.h"

namespace {

// Writes the opening lines of an observation file, laid out so that labels start in column 61. One
// receiver text and one library version feed both the program field and the receiver line, and a
// single formatted date serves both date lines. The header is still open at the end:
// rinex_write_epoch adds the type lines and the closing label with the first epoch that has
// observations.
constexpr double kLibraryVersion = 8.63;

void fixed_line(ConvertOut* out, const char* line80)
{
    out->text(line80);
    out->u8('\n');
}

}  // namespace

void writeObsRINEXHeader(ConvertOut* out, const RinexObsState* st, int16_t, double antennaHeight, const char*,
                         const char* observer, const char* agency, const char* markerName, const char* markerNumber,
                         uint32_t time)
{
    const bool v3 = rinex_v3(st);
    char receiver[9];  // the 8-byte receiver text, NUL-padded
    // The precision stops the read at eight bytes, so the text needs no terminator of its own.
    std::snprintf(receiver, sizeof receiver, "%.8s", factoryInstalledRecStringID());
    char version[24], program[24];  // "T01Lib 8.63" padded to 20 characters
    std::snprintf(version, sizeof version, "%s %4.2f", receiver, kLibraryVersion);
    // The lines using this count on exactly 20 characters: 20 + 20 blanks + 18 for the date + 2
    // blanks puts the label in column 61.
    std::snprintf(program, sizeof program, "%-20.20s", version);
    struct tm t;
    local_gmtime(time, &t);
    char date[24];
    std::snprintf(date, sizeof date, "%02d-%s-%02d %02d:%02d:%02d", t.tm_mday, HeaderMonths[t.tm_mon % 12],
                  t.tm_year % 100, t.tm_hour, t.tm_min, t.tm_sec);

    // A Compact RINEX file opens with two lines of its own, ahead of the version line of the file
    // it packs.
    if (st->expand.mode == 3) {
        fixed_line(out, v3 ? "3.0                 COMPACT RINEX FORMAT                    CRINEX VERS   / TYPE"
                           : "1.0                 COMPACT RINEX FORMAT                    CRINEX VERS   / TYPE");
        out->format("%s                    %s  CRINEX PROG / DATE\n", program, date);
    }
    // Any code not listed is declared as 2.11, matching the type table that table_of falls back
    // to.
    switch (st->versionCode) {
    case 302: fixed_line(out, "     3.02           OBSERVATION DATA    M (MIXED)           RINEX VERSION / TYPE"); break;
    case 300: fixed_line(out, "     3.00           OBSERVATION DATA    M (MIXED)           RINEX VERSION / TYPE"); break;
    case 212:
        fixed_line(out, "     2.12           OBSERVATION DATA    M (MIXED)           RINEX VERSION / TYPE");
        fixed_line(out, "NOTE: OBS FILE INCLUDES QZSS EXTENSIONS                     COMMENT             ");
        break;
    default: fixed_line(out, "     2.11           OBSERVATION DATA    M (MIXED)           RINEX VERSION / TYPE"); break;
    }
    out->format("%sReceiver Operator   %s  PGM / RUN BY / DATE\n", program, date);
    out->format("%-60sMARKER NAME\n", markerName && *markerName ? markerName : "REFERENCE");
    if (markerNumber && *markerNumber) out->format("%-60sMARKER NUMBER\n", markerNumber);
    if (v3) fixed_line(out, "GEODETIC                                                    MARKER TYPE         ");
    // The precision cuts long names to their fields so that the label keeps its column; a null
    // pointer is replaced because %s must not receive one.
    out->format("%-20.20s%-40.40sOBSERVER / AGENCY   \n", observer ? observer : "", agency ? agency : "");
    out->format("%10s          Corvane %-11s %4.2f                REC # / TYPE / VERS\n",
                factoryInstalledSerialNumberName(), receiver, kLibraryVersion);
    fixed_line(out, "0000000000          Unknown External                        ANT # / TYPE        ");
    fixed_line(out, "        0.0000        0.0000        0.0000                  APPROX POSITION XYZ ");
    out->format(" %13.4f        0.0000        0.0000                  ANTENNA: DELTA H/E/N\n", antennaHeight);
    if (!v3) fixed_line(out, "     1     1                                                WAVELENGTH FACT L1/2");
}
