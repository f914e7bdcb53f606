// RINEX observation text of one epoch: the observation-type lines when the
// set of types changes (in an event record once the header is out), the end
// of the header, the epoch line and the observation lines. Compact RINEX
// shares all but the epoch and observation lines (rinex_obs_crx.cpp).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "convert/convert_buffer.h"
#include "convert/rinex_obs_internal.h"
#include "convert/rinex_text.h"

namespace {

// Turns one assembled epoch into RINEX text. rinex_write_epoch drives it: it gathers the types
// present, drops satellites that have none of them, writes type lines if the set changed, ends the
// header while that is pending, marks tracking changes, and then calls either the Compact RINEX
// writer or the plain epoch and observation lines. The order matters, since the type lists fix the
// columns of the observation fields and the loss-of-lock bits must be set before either writer
// runs. The last written lists and the tracking memory stay in the state between epochs.
constexpr int kTypesPerLineV2 = 9;
constexpr int kTypesPerLineV3 = 13;
constexpr int kFieldsPerLineV2 = 5;

// Two digits, blank-padded.
char* put2(char* q, int v)
{
    *q++ = v >= 10 ? static_cast<char>('0' + v / 10 % 10) : ' ';
    *q++ = static_cast<char>('0' + v % 10);
    return q;
}

// Observation-type lists of this epoch, per system row (version 2: row 0).
struct TypeLists {
    uint8_t type[RINEX_SYSTEMS][RINEX_OBS_TYPES];
    uint8_t count[RINEX_SYSTEMS];
    int rows;
    int total;
};

TypeLists epoch_type_lists(const RinexObsState* st)
{
    const RinexObsWriter& w = st->w;
    // Zeroed first, because write_type_lines copies both arrays whole into the state, unused rows
    // and tails included.
    TypeLists l{};
    l.rows = rinex_v3(st) ? RINEX_SYSTEMS : 1;
    for (int r = 0; r < l.rows; ++r) {
        uint8_t n = 0;
        // Ascending type order makes equal sets give equal lists, which the memcmp in lists_differ
        // relies on.
        for (int t = 0; t < w.typeCount; ++t)
            if (w.epoch.typesPresent[r][t]) l.type[r][n++] = static_cast<uint8_t>(t);
        l.count[r] = n;
        l.total += n;
    }
    return l;
}

bool lists_differ(const RinexObsState* st, const TypeLists& l)
{
    const RinexObsWriter& w = st->w;
    // prevTypeCount holds the total cut to 8 bits, so the new total is cut the same way; totals
    // that agree only through the cut are still told apart by the row counts below.
    if (static_cast<uint8_t>(l.total) != st->prevTypeCount) return true;
    for (int r = 0; r < l.rows; ++r)
        if (l.count[r] != w.typeListCount[r] || std::memcmp(l.type[r], w.typeLists[r], l.count[r]) != 0) return true;
    return false;
}

// Lines that the type lists take: 9 types a line in version 2, 13 a line
// per system in version 3.
int type_line_count(const TypeLists& l, bool v3)
{
    const int per = v3 ? kTypesPerLineV3 : kTypesPerLineV2;
    int lines = 0;
    // Rounds up: 14 types in version 3 give (14 + 12) / 13 = 2 lines. Rows without types take
    // none, just as write_type_lines skips them; the two must agree or the event record's count is
    // wrong.
    for (int r = 0; r < l.rows; ++r)
        if (l.count[r]) lines += (l.count[r] + per - 1) / per;
    return lines;
}

void pad_and_label(RinexLine& line, const char* label, ConvertOut* out)
{
    // Full lines fit ahead of the label: 6 + 9 * 6 = 60 columns in version 2 and 6 + 13 * 4 = 58
    // in version 3.
    if (line.n < 60) line.blanks(60 - line.n);
    line.put(label, std::strlen(label));
    line.flush(out);
}

// The type lines; once the header is out they form an event record (flag 4)
// whose count is the number of lines that follow, and Compact RINEX starts
// every arc anew after it.
void write_type_lines(RinexObsState* st, const TypeLists& l)
{
    RinexObsWriter& w = st->w;
    ConvertOut* out = st->out;
    const bool v3 = rinex_v3(st);
    const bool crx = st->expand.mode == 3;
    RinexLine line;
    if (!st->headerPending[HDR_OBS]) {
        // In Compact RINEX '&' opens a version 2 epoch line written in full rather than as
        // differences; version 3 uses '>' in both forms.
        line.n = rinex_epoch_fields(line.text, v3 ? '>' : (crx ? '&' : ' '), w.epoch, v3, 4, type_line_count(l, v3));
        line.flush(out);
        if (crx) rinex_crx_reset(&w);
    }
    const int per = v3 ? kTypesPerLineV3 : kTypesPerLineV2;
    const char* label = v3 ? "SYS / # / OBS TYPES" : "# / TYPES OF OBSERV";
    char head[8];
    for (int r = 0; r < l.rows; ++r) {
        if (!l.count[r]) continue;
        if (v3) {
            line.put(rinex_system_letter(static_cast<uint8_t>(r)));
            std::snprintf(head, sizeof head, "%5d", l.count[r]);
        } else {
            std::snprintf(head, sizeof head, "%6d", l.count[r]);
        }
        line.put(head, std::strlen(head));
        for (int k = 0; k < l.count[r]; ++k) {
            // The 6 blanks stand under the system letter and count of the first line. Testing k
            // first keeps a line from being closed before its first code.
            if (k && k % per == 0) {
                pad_and_label(line, label, out);
                line.blanks(6);
            }
            const char* code = w.typeCodes[l.type[r][k]];
            line.blanks(v3 ? 1 : 4);
            line.put(code, v3 ? 3 : 2);
        }
        pad_and_label(line, label, out);
    }
    std::memcpy(w.typeLists, l.type, sizeof l.type);
    std::memcpy(w.typeListCount, l.count, sizeof l.count);
    st->prevTypeCount = static_cast<uint8_t>(l.total);
}

void header_line(ConvertOut* out, const char* text, const char* label) { out->format("%-60s%s\n", text, label); }

// The header lines after the first type lines, ending the header.
void write_header_end(RinexObsState* st)
{
    ConvertOut* out = st->out;
    const RinexEpoch& e = st->w.epoch;
    if (st->headerIntervalMs)
        out->format("%10.3f%50sINTERVAL\n", st->headerIntervalMs / 1000.0, "");
    struct tm t;
    local_gmtime(e.week * 604800u + e.towMs / 1000, &t);
    out->format("  %3d %5d %5d %5d %5d  %11.7f     GPS         TIME OF FIRST OBS\n", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, (e.towMs % 60000) / 1000.0);
    static const char* const kShift302[] = {"G L2X -0.25000", "R L1P  0.25000", "R L2C -0.25000", "J L2X -0.25000"};
    static const char* const kShift212[] = {"G LC  -0.25000", "R L1   0.25000", "R LD  -0.25000", "J LC  -0.25000"};
    // These two codes list the phase shifts by signal, while the others state in comments that
    // shifts were removed. Either wording describes the phase values in the slots, so it has to
    // change together with the code that fills them.
    if (st->versionCode == 302 || st->versionCode == 212) {
        for (const char* s : st->versionCode == 302 ? kShift302 : kShift212) header_line(out, s, "SYS / PHASE SHIFT");
    } else {
        header_line(out, "L2C CARRIER PHASE MEASUREMENTS: PHASE SHIFTS REMOVED", "COMMENT");
        header_line(out, "L2C PHASE MATCHES L2 P PHASE", "COMMENT");
        header_line(out, "GLONASS C/A & P PHASE MATCH: PHASE SHIFTS REMOVED", "COMMENT");
    }
    header_line(out, "GIOVE-A if present is mapped to satellite ID 51", "COMMENT");
    header_line(out, "GIOVE-B if present is mapped to satellite ID 52", "COMMENT");
    if (rinex_v3(st)) header_line(out, "DBHZ", "SIGNAL STRENGTH UNIT");
    header_line(out, "", "END OF HEADER");
}

// A slot whose tracking type differs from the one that last filled the same
// type of the same satellite gets loss-of-lock bit 0.
void mark_tracking_changes(RinexObsState* st, const uint8_t* sats, int count, const TypeLists& l)
{
    RinexEpoch& e = st->w.epoch;
    const bool v3 = rinex_v3(st);
    for (int k = 0; k < count; ++k) {
        const int pos = sats[k];
        const RinexSat& s = e.sats[pos];
        // The number less one indexes the tracking memory, so satellites outside 1 to
        // RINEX_TRACK_SATS are left unmarked.
        if (s.number < 1 || s.number > RINEX_TRACK_SATS) continue;
        const int row = v3 ? s.system : 0;
        for (int i = 0; i < l.count[row]; ++i) {
            const uint8_t t = l.type[row][i];
            if (!e.present[pos][t]) continue;
            RinexObsSlot& slot = e.obs[pos][t];
            uint8_t& memory = st->trackingMemory[t][s.system][s.number - 1];
            // C2 of the 2.11 table, for example, can come from tracking type 3 or 4: a move from 3
            // to 4 sets the bit here, and the next epoch on 4 does not. An epoch without the type
            // leaves the memory as it was, so a change across a gap is still noticed.
            if (memory != 0xFF && memory != slot.track) slot.lli |= 1;
            memory = slot.track;
        }
    }
}

// One 16-column observation field: F14.3, loss-of-lock digit (blank for 0)
// and strength digit; two blanks for a strength type; all blank when missing.
char* put_field(char* q, const RinexEpoch& e, int pos, uint8_t t)
{
    if (!e.present[pos][t]) {
        std::memset(q, ' ', 16);
        return q + 16;
    }
    const RinexObsSlot& s = e.obs[pos][t];
    rinex_f14_3(q, s.milli);
    q[14] = s.strength || !s.lli ? ' ' : static_cast<char>('0' + s.lli);
    q[15] = s.strength ? ' ' : static_cast<char>('0' + s.ssi);
    return q + 16;
}

void write_observations(RinexObsState* st, const uint8_t* sats, int count, const TypeLists& l)
{
    const RinexEpoch& e = st->w.epoch;
    const bool v3 = rinex_v3(st);
    RinexLine line;
    for (int k = 0; k < count; ++k) {
        const int pos = sats[k];
        const int row = v3 ? e.sats[pos].system : 0;
        if (v3) {
            rinex_sat_name(line.text, e.sats[pos], true);
            line.n = 3;
        }
        for (int i = 0; i < l.count[row]; ++i) {
            // Five fields of 16 fill 80 columns. Breaking before the sixth field rather than after
            // the fifth avoids an extra line when the count is a multiple of five. Five missing
            // values in a row still leave an empty line, which readers count.
            if (!v3 && i && i % kFieldsPerLineV2 == 0) line.flush(st->out);
            line.n = static_cast<size_t>(put_field(line.at(), e, pos, l.type[row][i]) - line.text);
        }
        line.flush(st->out);
    }
}

}  // namespace

void RinexLine::put(const char* s, size_t len)
{
    std::memcpy(text + n, s, len);
    n += len;
}

void RinexLine::blanks(size_t len)
{
    std::memset(text + n, ' ', len);
    n += len;
}

void RinexLine::flush(ConvertOut* out)
{
    // The length counts buf[0] as well. With "AB  " it goes from 5 to 3, the newline lands on
    // text[2] and 3 characters are written; an all-blank line becomes a lone newline.
    size_t length = n + 1;
    removeTrailingSpace(buf, &length);  // stops before buf[0], so the whole line is stripped
    text[length - 1] = '\n';
    out->text(text, length);
    n = 0;
}

void rinex_sat_name(char* p, const RinexSat& s, bool v3)
{
    p[0] = rinex_system_letter(s.system);
    p[1] = s.number >= 10 ? static_cast<char>('0' + s.number / 10 % 10) : (v3 ? '0' : ' ');
    p[2] = static_cast<char>('0' + s.number % 10);
}

size_t rinex_epoch_fields(char* p, char lead, const RinexEpoch& e, bool v3, int flag, int count)
{
    struct tm t;
    local_gmtime(e.week * 604800u + e.towMs / 1000, &t);
    char* q = p;
    auto digit = [](int v) { return static_cast<char>('0' + v % 10); };
    *q++ = lead;
    const int year = t.tm_year + 1900;
    if (v3) {  // " %4d"
        *q++ = ' ';
        *q++ = digit(year / 1000);
        *q++ = digit(year / 100);
    }
    *q++ = digit(year / 10);  // version 2: "%02d" of the year in its century
    *q++ = digit(year);
    for (int v : {t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min}) {
        *q++ = ' ';
        q = put2(q, v);
    }
    // A week starts on a whole minute, so the remainder is the second of the minute: 345678250
    // leaves 18250, written as "18.250" and completed by four zeros, as the time is held only to
    // the millisecond.
    const uint32_t ms = e.towMs % 60000;  // seconds of the minute as %11.7f
    *q++ = ' ';
    q = put2(q, static_cast<int>(ms / 1000));
    *q++ = '.';
    *q++ = digit(static_cast<int>(ms / 100));
    *q++ = digit(static_cast<int>(ms / 10));
    *q++ = digit(static_cast<int>(ms));
    std::memcpy(q, "0000  ", 6);
    q += 6;
    *q++ = digit(flag);
    *q++ = count >= 100 ? digit(count / 100) : ' ';  // "%3d"
    *q++ = count >= 10 ? digit(count / 10) : ' ';
    *q++ = digit(count);
    return static_cast<size_t>(q - p);
}

void rinex_f14_3(char* p, int64_t milli)
{
    const bool negative = milli < 0;
    const uint64_t mag = negative ? 0 - static_cast<uint64_t>(milli) : static_cast<uint64_t>(milli);
    char whole[24];
    const int n = modp_itoaS64(static_cast<int64_t>(mag / 1000), whole);
    const unsigned frac = static_cast<unsigned>(mag % 1000);
    char* end = p + 14;
    end[-1] = static_cast<char>('0' + frac % 10);
    end[-2] = static_cast<char>('0' + frac / 10 % 10);
    end[-3] = static_cast<char>('0' + frac / 100);
    end[-4] = '.';
    // Built from the right: -1234567 gives ".567", then "1234", then the sign, 9 characters after
    // 5 blanks. The whole part and sign must fit 10 characters, or q would fall before p.
    char* q = end - 4 - n;
    std::memcpy(q, whole, static_cast<size_t>(n));
    if (negative) *--q = '-';
    std::memset(p, ' ', static_cast<size_t>(q - p));
}

bool rinex_clock_ns(double clockMs, int64_t* ns)
{
    // The negated test also turns away NaN, and the bound keeps the product within what llround
    // can return.
    if (!(std::fabs(clockMs) < 1.0e9)) return false;
    const int64_t v = std::llround(clockMs * 1.0e6);
    // A minus sign takes one of the 12 columns, so the limit is a digit shorter below zero.
    if (v > 99999999999LL || v < -9999999999LL) return false;  // "99.999999999", "-9.999999999"
    *ns = v;
    return true;
}

void rinex_clock_text(char* p, int64_t ns)
{
    const bool negative = ns < 0;
    const uint64_t mag = negative ? 0 - static_cast<uint64_t>(ns) : static_cast<uint64_t>(ns);
    uint64_t frac = mag % 1000000000u;
    for (int i = 11; i >= 3; --i, frac /= 10) p[i] = static_cast<char>('0' + frac % 10);
    p[2] = '.';
    const uint64_t whole = mag / 1000000000u;
    p[1] = static_cast<char>('0' + whole % 10);
    p[0] = whole >= 10 ? static_cast<char>('0' + whole / 10) : ' ';
    // The sign overwrites a column that rinex_clock_ns keeps free by limiting negative values to
    // one whole digit: -1500000000 becomes "-1.500000000" and -500000 becomes " -.000500000".
    if (negative) {
        if (whole == 0)
            p[1] = '-';  // "-0." is written " -."
        else
            p[0] = '-';
    }
}

void buildRINEXHeader(RinexObsState* st, const uint8_t* sats, int count)
{
    const RinexEpoch& e = st->w.epoch;
    const bool v3 = rinex_v3(st);
    int64_t ns = 0;
    const bool clock = rinex_clock_ns(e.clockMs, &ns);
    RinexLine line;
    line.n = rinex_epoch_fields(line.text, v3 ? '>' : ' ', e, v3, 0, count);
    if (v3) {
        if (clock) {
            line.blanks(6);
            rinex_clock_text(line.at(), ns);
            line.n += 12;
            line.put("000", 3);
        }
        line.flush(st->out);
        return;
    }
    // Version 2: 12 satellites a line, continuation lines from column 33;
    // the clock at column 69 of the first line.
    for (int k = 0; k < count || k == 0; k += 12) {
        if (k) line.blanks(32);
        for (int i = k; i < count && i < k + 12; ++i) {
            rinex_sat_name(line.at(), e.sats[sats[i]], false);
            line.n += 3;
        }
        if (k == 0 && clock) {
            // A full first line has 32 + 12 * 3 = 68 columns, so the difference never goes below
            // zero, and with fewer satellites the clock keeps its column.
            line.blanks(68 - line.n);
            rinex_clock_text(line.at(), ns);
            line.n += 12;
        }
        line.flush(st->out);
    }
}

void rinex_write_epoch(RinexObsState* st)
{
    RinexObsWriter& w = st->w;
    if (!st->out) return;
    const bool v3 = rinex_v3(st);
    const TypeLists l = epoch_type_lists(st);
    if (l.total == 0) return;
    // A satellite without an observation of its row's types is left out (in
    // version 2 one row serves every system), and an epoch left with none.
    uint8_t sats[RINEX_MAX_SATS];
    int count = 0;
    for (int i = 0; i < w.epoch.satCount; ++i) {
        const int row = v3 ? w.epoch.sats[i].system : 0;
        for (int k = 0; k < l.count[row]; ++k)
            if (w.epoch.present[i][l.type[row][k]]) {
                sats[count++] = static_cast<uint8_t>(i);
                break;
            }
    }
    if (count == 0) return;

    // The returns above come first so that an epoch with nothing to write cannot change the
    // remembered lists. The type lines must precede the header's end, as they belong inside the
    // header while it is pending.
    if (lists_differ(st, l)) write_type_lines(st, l);
    if (st->headerPending[HDR_OBS]) write_header_end(st);
    mark_tracking_changes(st, sats, count, l);
    if (st->expand.mode == 3) {
        rinex_crx_epoch(st, sats, count);
    } else {
        buildRINEXHeader(st, sats, count);
        write_observations(st, sats, count, l);
    }
}
