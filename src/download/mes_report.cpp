// MES report: the text description of the survey session, printed from the
// merged message record, the tracking statistics and the first epoch.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "download/dat_writer.h"
#include "download/msgfields.h"
#include "download/rdlx_core.h"
#include "download/report_util.h"
#include "download/reports.h"
#include "t01/dat_access.h"

namespace {

constexpr int kTrackingBlock = 10;  // satellites per block of the tracking table

const uint8_t* M() { return tv_message; }

// Character i of an identifier, blank past its end.
char id_char(const char* id, size_t i)
{
    if (!id) return ' ';
    // Looks for the terminator ahead of position i first, so id[i] is read only inside the string:
    // "AB" gives 'A', 'B' and then blanks.
    for (size_t k = 0; k < i; ++k)
        if (!id[k]) return ' ';
    return id[i] ? id[i] : ' ';
}

// One line of fixed columns: 256 blanks with texts placed at their columns,
// written up to the end of the last text. A text is cut at the line's end.
struct ColumnLine {
    std::array<char, 256> text;
    // One past the highest column filled so far; write() stops here, so the line carries no
    // padding out to 256.
    size_t end = 0;

    ColumnLine() { text.fill(' '); }
    void put(size_t col, const char* s)
    {
        for (; *s && col < text.size(); ++s, ++col) text[col] = *s;
        end = std::max(end, col);
    }
    __attribute__((format(printf, 3, 4))) void putf(size_t col, const char* fmt, ...)
    {
        char buf[256];
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        va_end(ap);
        put(col, buf);
    }
    void write(FILE* f) const
    {
        std::fwrite(text.data(), 1, end, f);
        std::fputc('\n', f);
    }
};

void put_angle(ColumnLine& line, size_t col, int longitude, double semicircles)
{
    char buf[64];
    position_to_buffer(buf, sizeof buf, longitude, semicircles, 5, 3);
    line.put(col, buf);
}

// Best and mean fix of one kind. Offsets: best latitude, longitude, height
// (3D only) and PDOP; mean latitude, longitude, height (3D only) and count.
struct FixLayout {
    const char* name;
    // Byte offsets in the message record. The PDOP follows the doubles of the best fix: 24 bytes
    // on with a height, 16 without.
    size_t best, best_pdop, mean, count;
    bool has_height;
};
constexpr FixLayout kFix3D = {"3D Position ", MSG_BEST3D, MSG_BEST3D + 24, MSG_MEAN3D, MSG_MEAN3D_COUNT, true};
constexpr FixLayout kFix2D = {"2D Position ", MSG_BEST2D, MSG_BEST2D + 16, MSG_MEAN2D, MSG_MEAN2D_COUNT, false};

// A best and a mean fix as the position block prints them: latitudes and
// longitudes in semicircles, heights in metres.
struct Fix {
    double best_lat, best_lon, best_height, pdop;
    double mean_lat, mean_lon, mean_height;
    long count;
};

// Reads a fix through the layout's offsets, eight bytes per double. A 2D layout leaves the heights
// at 0, because the double at best + 16 is its PDOP.
Fix message_fix(const FixLayout& k)
{
    Fix x{};
    x.best_lat = msg_double(M(), k.best);
    x.best_lon = msg_double(M(), k.best + 8);
    x.best_height = k.has_height ? msg_double(M(), k.best + 16) : 0;
    x.pdop = msg_double(M(), k.best_pdop);
    x.mean_lat = msg_double(M(), k.mean);
    x.mean_lon = msg_double(M(), k.mean + 8);
    x.mean_height = k.has_height ? msg_double(M(), k.mean + 16) : 0;
    x.count = msg_i32(M(), k.count);
    return x;
}

bool fix_available(const Fix& x)
{
    // All four coordinates at exactly zero mean that no fix was stored; one nonzero value is
    // enough to count as present. The PDOP limit also keeps the value within the four characters
    // of the heading's %4.1f: 99.9 is printed, 100.0 is rejected.
    return !((x.best_lat == 0 && x.best_lon == 0 && x.mean_lat == 0 && x.mean_lon == 0) || x.pdop > 99.9);
}

// Positions of the stream's records 29, by kind (0 3D, 1 2D): the fix of least
// PDOP and the sums of the mean. A source whose message records carry no fix
// (a T0x stream) has its MES position block from them.
struct StreamFixes {
    // Separate from count: a fix without a usable PDOP joins the mean but never sets the best.
    bool best_set;
    double best_lat, best_lon, best_height;  // degrees, metres
    float pdop;
    double lat_sum, lon_sum, height_sum;
    long count;
};
// Filled record by record by report_note_position and kept until report_positions_reset, so
// without a reset one stream's fixes would enter the next one's mean.
StreamFixes stream_fixes[2];

Fix stream_fix(const StreamFixes& s)
{
    Fix x{};
    // With no fixes the mean would divide by zero; the all-zero result is what fix_available
    // reports as absent.
    if (s.count == 0) return x;
    // Stream angles are degrees while the printing code takes semicircles: 45 degrees become 0.25.
    x.best_lat = s.best_lat / 180.0;
    x.best_lon = s.best_lon / 180.0;
    x.best_height = s.best_height;
    x.pdop = s.pdop;
    x.mean_lat = s.lat_sum / static_cast<double>(s.count) / 180.0;
    x.mean_lon = s.lon_sum / static_cast<double>(s.count) / 180.0;
    x.mean_height = s.height_sum / static_cast<double>(s.count);
    x.count = s.count;
    return x;
}

// The index kind has to match the layout: 0 with kFix3D, 1 with kFix2D. The message's own fix has
// priority, and the stream's replaces it only when that one is unavailable.
void write_position_block(FILE* f, const FixLayout& k, int kind)
{
    Fix x = message_fix(k);
    if (!fix_available(x) && stream_fixes[kind].best_set) x = stream_fix(stream_fixes[kind]);
    std::fputc('\n', f);
    ColumnLine head;
    head.put(0, k.name);
    if (!fix_available(x)) {
        head.put(17, "Position not available");
        head.write(f);
        return;
    }
    // These 20 characters start at column 17 and end just before column 37, where the PDOP follows
    // the bracket directly.
    head.put(17, "Best PDOP Position [");
    head.putf(37, "%4.1f]", x.pdop);
    head.putf(47, "Mean Position [%ld]", x.count);
    head.write(f);

    ColumnLine lat;
    lat.put(0, "Latitude:");
    put_angle(lat, 18, 0, x.best_lat);
    put_angle(lat, 48, 0, x.mean_lat);
    lat.write(f);
    ColumnLine lon;
    lon.put(0, "Longitude:");
    put_angle(lon, 17, 1, x.best_lon);
    put_angle(lon, 47, 1, x.mean_lon);
    lon.write(f);
    if (k.has_height) {
        ColumnLine h;
        h.put(0, "Height [m]:");
        h.putf(17, "%15.1f", x.best_height);
        h.putf(47, "%15.1f", x.mean_height);
        h.write(f);
    }
}

// One row of the tracking table: label, then one counter per satellite.
void write_tracking_row(FILE* f, const char* label, const int* svs, int n, int counter)
{
    // Labels are nine characters and each counter takes seven, the same widths as the "Tracking "
    // heading and its satellite cells, so the columns line up; a counter of seven or more digits
    // shifts the rest of its row.
    std::fputs(label, f);
    for (int i = 0; i < n; ++i) std::fprintf(f, " %6ld", static_cast<long>(tv_sv_tracking[svs[i]][counter]));
    std::fputc('\n', f);
}

// Satellites with a nonzero total L1 count, in blocks of at most ten.
void write_tracking_table(FILE* f)
{
    int svs[32], n = 0;
    for (int sv = 1; sv <= 32; ++sv)
        if (tv_sv_tracking[sv][1] != 0) svs[n++] = sv;
    bool l2 = msg_u8(M(), MSG_L2_TRACKED) != 0;
    for (int from = 0; from < n; from += kTrackingBlock) {
        // The last block takes the remainder: 23 satellites give blocks of 10, 10 and 3. With
        // none, the loop does not run and no heading appears.
        int count = std::min(kTrackingBlock, n - from);
        const int* block = svs + from;
        std::fputs("\nTracking ", f);
        for (int i = 0; i < count; ++i) std::fprintf(f, "  SV %2d", block[i]);
        std::fputc('\n', f);
        write_tracking_row(f, "total L1 ", block, count, 1);
        write_tracking_row(f, "cont  L1 ", block, count, 0);
        if (l2) {
            write_tracking_row(f, "total L2 ", block, count, 3);
            write_tracking_row(f, "cont  L2 ", block, count, 2);
        }
    }
}

void write_time(FILE* f, const char* fmt, uint16_t minutes_of_day)
{
    int h, m;
    time_hrs_mins(minutes_of_day, &h, &m);
    std::fprintf(f, fmt, h, m);
}

void write_header(FILE* f, const char* station, const char* session)
{
    if (msg_u8(M(), MSG_TEST_MODE)) std::fputs("SURVEY WAS CONDUCTED WITH THE RECEIVER IN TEST MODE\n\n", f);
    std::fprintf(f, "Station ID: %c%c%c%c  Session #: %c%c%c-%c     ", id_char(station, 0), id_char(station, 1),
                 id_char(station, 2), id_char(station, 3), id_char(session, 0), id_char(session, 1),
                 id_char(session, 2), id_char(session, 3));
    ReportDate d = report_date(get_first_tag(), get_report_week());
    // Reduces years of 100 and above to two digits, and the century is chosen from those: 124
    // becomes 24 and prints 2024, 94 stays and prints 1994. Values up to 80 count as 20xx.
    int yy = d.year >= 100 ? d.year - 100 : d.year;
    std::fprintf(f, yy <= 80 ? "%s%3d, 20%02d %02d:%02d\n" : "%s%3d, 19%02d %02d:%02d\n", report_month_name(d.month),
                 d.day, yy, d.hour, d.minute);
}

void write_station(FILE* f)
{
    // Read as signed so that the stored byte 0xFE compares equal to -2; any other nonzero value
    // counts as user specified.
    int8_t kind = msg_i8(M(), MSG_REF_KIND);
    std::fputs("Reference Position - ", f);
    std::fputs(kind == -2 ? "RTCM REFERENCE:" : kind != 0 ? "USER SPECIFIED:" : "NOT SPECIFIED:", f);
    std::fputc('\n', f);
    char lat[64], lon[64];
    position_to_buffer(lat, sizeof lat, 0, msg_double(M(), MSG_REF_LAT), 3, 3);
    position_to_buffer(lon, sizeof lon, 1, msg_double(M(), MSG_REF_LON), 3, 3);
    std::fprintf(f, "Lat.  = %s", lat);
    std::fprintf(f, "  Long. = %s", lon);
    std::fprintf(f, "  Height = %.1f  [meters]\n", msg_double(M(), MSG_REF_HEIGHT));
    std::fprintf(f, "Antenna height   = %7.4f  [meters]  ", msg_double(M(), MSG_ANT_HEIGHT));
    static constexpr const char* kUnits[4] = {
        "(entered in the field in inches)\n", "(entered in the field in feet)\n",
        "(entered in the field in meters)\n", "(entered in the field in centimeters)\n"};
    uint8_t unit = msg_u8(M(), MSG_ANT_HEIGHT_UNIT);
    // An unknown entry unit gets no unit text but still ends its line.
    std::fputs(unit < 4 ? kUnits[unit] : "\n", f);
    if (msg_u8(M(), MSG_PART2) && tv_rx_type > 1) {
        // The stored name: its length plus one characters, at most the 50 kept.
        int n = std::min(msg_u8(M(), MSG_TEXT_LEN) + 1, 50);
        // The precision bounds the read, so the name needs no terminator. The sum above is an int:
        // a length of 255 gives 256 and is cut to 50, not wrapped to 0.
        std::fprintf(f, "Long station name:  %.*s\n", n, reinterpret_cast<const char*>(M() + MSG_TEXT));
    }
    std::fputc('\n', f);
}

void write_receiver(FILE* f)
{
    // A serial found as text wins over the number in the message; the array size as precision lets
    // it fill the array without a terminator.
    if (tv_asc_serial_rx_found)
        std::fprintf(f, "Receiver serial # = %.*s\n", static_cast<int>(sizeof tv_asc_serial_rx), tv_asc_serial_rx);
    else
        std::fprintf(f, "Receiver serial # = %lu\n", static_cast<unsigned long>(msg_u32(M(), MSG_RX_SERIAL)));
    int32_t ant = msg_i32(M(), MSG_ANT_SERIAL);
    if (ant < 0) {
        std::fputs("Internal antenna\n", f);
    } else {
        if (tv_asc_serial_ant_found)
            std::fprintf(f, "Antenna serial  # = %.*s", static_cast<int>(sizeof tv_asc_serial_ant), tv_asc_serial_ant);
        else
            std::fprintf(f, "Antenna serial  # = %lu", static_cast<unsigned long>(ant));
        std::fputs(msg_u8(M(), MSG_ANT_SERIAL_ENTERED) ? "  (entered in the field)\n" : "  (entered in the office)\n", f);
    }
    // Versions are stored times 100: 705 prints as 7.05, where %02d keeps the zero.
    uint16_t np = msg_u16(M(), MSG_NP_VERSION), sp = msg_u16(M(), MSG_SP_VERSION);
    std::fprintf(f, "NP Software = %d.%02d     ", np / 100, np % 100);
    std::fprintf(f, "SP Software = %d.%02d     ", sp / 100, sp % 100);
    std::fprintf(f, "Download Software = %d.%02d.%02d\n", tv_major_release, tv_minor_release, tv_sub_release);
}

void write_session(FILE* f)
{
    std::fputs("\nSurvey schedule:  ", f);
    if (msg_u8(M(), MSG_SCHEDULED)) {
        write_time(f, "Start time = %02d:%02d", msg_u16(M(), MSG_SCHED_START));
        write_time(f, "  Stop time = %02d:%02d\n", msg_u16(M(), MSG_SCHED_STOP));
    } else {
        std::fputs("UNSPECIFIED\n", f);
    }
    // Start and stop are tested separately against MSG_NO_TIME, so a session can lack either. The
    // stop value also decides further down whether the positions are printed.
    uint16_t start = msg_u16(M(), MSG_LOG_START), stop = msg_u16(M(), MSG_LOG_STOP);
    if (start == MSG_NO_TIME)
        std::fputs("Session manually aborted before data-logging could start\n", f);
    else
        write_time(f, "Data-logging start time = %02d:%02d\n", start);
    if (stop == MSG_NO_TIME) {
        std::fputs("Session aborted due to receiver power failure\n", f);
    } else {
        write_time(f, "Data-logging stop  time = %02d:%02d\n", stop);
        write_tracking_table(f);
    }
    std::fputc('\n', f);

    std::fputs("SV Selection mode = ", f);
    std::fputs(msg_u8(M(), MSG_MANUAL_SV) ? "MANUAL SELECTION" : "AUTOMATIC", f);
    std::fputc('\n', f);
    std::fprintf(f, "Elevation mask    = %2d     [degrees]", msg_u8(M(), MSG_ELEV_MASK));
    std::fprintf(f, "   Minimum # of SVs  = %2d\n", msg_u8(M(), MSG_MIN_SVS));
    // The interval is kept in tenths of a second: 150 prints as 15.0.
    std::fprintf(f, "Survey sync rate  = %-5.1f  [sec]\n", msg_u16(M(), MSG_LOG_INTERVAL) * 0.1);
    if (msg_u8(M(), MSG_POS_LOG)) {
        if (msg_u8(M(), MSG_POS_LOG + 1)) std::fputs("LOGGED POSITION DATA ONLY\n", f);
        if (msg_u8(M(), MSG_POS_LOG + 2)) std::fputs("LOGGED POSITION DATA EVERY CYCLE\n", f);
    }
    if (stop == MSG_NO_TIME) {
        std::fputs("\nSession aborted due to receiver power failure\n", f);
    } else {
        write_position_block(f, kFix3D, 0);
        write_position_block(f, kFix2D, 1);
    }
    std::fputc('\n', f);
}

}  // namespace

void report_positions_reset() { stream_fixes[0] = stream_fixes[1] = StreamFixes{}; }

void report_note_position(const dat_rec29_t& rec)
{
    const uint8_t* d = rec.body;
    const uint8_t kind = d[g17::R29_B12];  // 5 three-dimensional, 3 and 4 two-dimensional
    if (kind < 3 || kind > 5) return;
    const double lat = g17::dat_r8(d + g17::R29_LAT), lon = g17::dat_r8(d + g17::R29_LON),
                 height = g17::dat_r8(d + g17::R29_HEIGHT);
    const float pdop = g17::dat_r4(d + g17::R29_SIGMA_RSS);
    // One NaN or infinity would spoil the sums for the rest of the stream; latitude and longitude
    // both 0 are taken as no fix.
    if (!std::isfinite(lat) || !std::isfinite(lon) || !std::isfinite(height) || (lat == 0 && lon == 0)) return;
    StreamFixes& s = stream_fixes[kind == 5 ? 0 : 1];
    s.lat_sum += lat;
    s.lon_sum += lon;
    s.height_sum += height;
    ++s.count;
    // The mean already includes this fix; only the best is skipped here. The negated comparisons
    // also catch a NaN PDOP, and a tie keeps the earlier fix: PDOPs 3, 2, 2 leave the second as
    // best with count 3.
    if (!(pdop > 0) || (s.best_set && !(pdop < s.pdop))) return;
    s.best_set = true;
    s.best_lat = lat;
    s.best_lon = lon;
    s.best_height = height;
    s.pdop = pdop;
}

int16_t rdlx_WriteMessageFile(FILE* mes, const char* station, const char* session)
{
    if (!mes) return 10;
    // The merge precedes the sections because the tracking table reads the accumulated counters. A
    // missing file returns before it and leaves that state untouched.
    report_merge_tracking();
    write_header(mes, station, session);
    write_station(mes);
    write_receiver(mes);
    write_session(mes);
    return 0;
}
