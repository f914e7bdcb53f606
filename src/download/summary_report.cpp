// Summary report: first and last measurement, serial numbers, versions and
// the tracking totals per satellite.
#include <cstdio>

#include "download/dat_writer.h"
#include "download/msgfields.h"
#include "download/rdlx_core.h"
#include "download/report_util.h"
#include "download/reports.h"

namespace {

// "yy.mm.dd hh:mm:ss   week tow" of one measurement time tag.
void write_measurement(FILE* f, const char* label, double tow, int week)
{
    // A tag without a calendar date leaves every field 0, so the line shows zeros for date and
    // time while week and time of week are still printed as given.
    ReportDate d = report_date(tow, week);
    // Years count from 1900, so 124 (2024) prints as 24.
    int yy = d.year >= 0 ? d.year % 100 : d.year;
    // The cast cuts, so the 0.01 lifts a value held just under a whole second: 29.9999 prints as
    // 30, not 29.
    int seconds = static_cast<int>(d.seconds + 0.01);
    std::fprintf(f, "%s%02d.%02d.%02d %2d:%02d:%02d   %3d %6.0f\n", label, yy, d.month, d.day, d.hour, d.minute,
                 seconds, week, report_whole(tow));
}

}  // namespace

// The merge has to run before the satellite table is printed, since it changes the totals that
// table reads. A null station or session prints as empty text.
int16_t rdlx_WriteSummaryFile(FILE* summary, const char* station, const char* session)
{
    if (!summary) return 21;
    FILE* f = summary;
    const uint8_t* m = tv_message;
    report_merge_tracking();
    std::fprintf(f, "Station         : %s\n", station ? station : "");
    std::fprintf(f, "Session         : %s\n", session ? session : "");
    write_measurement(f, "First meas      : ", get_first_tag(), get_report_week());
    write_measurement(f, "Last  meas      : ", get_last_tag(), get_last_report_week());
    std::fputc('\n', f);

    // A text serial number takes precedence over the numeric message field. The precision bounds
    // the read to the array, so the text needs no terminating NUL.
    if (tv_asc_serial_rx_found)
        std::fprintf(f, "Rx  Serial#     : %.*s\n", static_cast<int>(sizeof tv_asc_serial_rx), tv_asc_serial_rx);
    else
        std::fprintf(f, "Rx  Serial#     : %lu\n", static_cast<unsigned long>(msg_u32(m, MSG_RX_SERIAL)));
    // Read as signed because a negative value marks a modular antenna; this test comes first and
    // so wins even when a text serial was found.
    int32_t ant = msg_i32(m, MSG_ANT_SERIAL);
    if (ant < 0)
        std::fputs("Ant Serial#     : Modular antenna\n", f);
    else if (tv_asc_serial_ant_found)
        std::fprintf(f, "Ant Serial#     : %.*s\n", static_cast<int>(sizeof tv_asc_serial_ant), tv_asc_serial_ant);
    else
        std::fprintf(f, "Ant Serial#     : %lu\n", static_cast<unsigned long>(ant));
    // Versions are held in hundredths: 405 prints as 4.05.
    uint16_t np = msg_u16(m, MSG_NP_VERSION), sp = msg_u16(m, MSG_SP_VERSION);
    std::fprintf(f, "NP version      : %d.%02d\n", np / 100, np % 100);
    std::fprintf(f, "SP Software     : %d.%02d\n", sp / 100, sp % 100);
    std::fprintf(f, "Download version: %d.%02d.%02d\n", tv_major_release, tv_minor_release, tv_sub_release);
    std::fputc('\n', f);

    std::fputs("Tracking        : Total L1  Cont  L1  Total L2  Cont  L2\n", f);
    for (int sv = 1; sv <= 32; ++sv) {
        const int32_t* t = tv_sv_tracking[sv];
        // Total L1 alone decides whether a satellite is listed; its L2 counts are not looked at.
        if (t[1] <= 0) continue;
        std::fprintf(f, "SV %2d           : ", sv);
        // Each pair is stored continuous first, total second, so the indexes are swapped to match
        // the column headings.
        std::fprintf(f, "%8ld  %8ld  ", static_cast<long>(t[1]), static_cast<long>(t[0]));
        std::fprintf(f, "%8ld  %8ld\n", static_cast<long>(t[3]), static_cast<long>(t[2]));
    }
    return 0;
}
