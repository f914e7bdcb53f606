// Compact RINEX (1.0 over the 2.x codes, 3.0 over the 3.x codes): the epoch
// line as a text difference against the last one, the clock and every
// observation as the highest difference of an arc of order 3 ("3&" and the
// value start an arc), and the flags as a text difference per satellite.
//
// Text differences: a character equal to the one before becomes a blank, a
// changed one is written, and one that changed to a blank is written "&".
#include <cstring>

#include "convert/rinex_obs_internal.h"
#include "convert/rinex_text.h"

namespace {

// One value into an arc: the value starts the arc (order 0) when `start` or
// when there is no arc before, otherwise the order grows by one up to 3 and
// the difference of that order is written. Appends the text and a blank.
void put_arc_value(RinexLine& line, RinexCrxArc* arc, const RinexCrxArc* before, int64_t value, bool start,
                   const char* suffix)
{
    if (start || !before || before->order < 0) {
        line.put("3&", 2);
        arc->term[0] = value;
        arc->order = 0;
        line.n += static_cast<size_t>(modp_itoaS64(value, line.at()));
        if (value && suffix) line.put(suffix, std::strlen(suffix));
        return;
    }
    const int order = before->order < RINEX_CRX_ORDER ? before->order + 1 : RINEX_CRX_ORDER;
    arc->term[0] = value;
    for (int j = 1; j <= order; ++j) arc->term[j] = arc->term[j - 1] - before->term[j - 1];
    arc->order = static_cast<int8_t>(order);
    const int64_t written = arc->term[order];
    line.n += static_cast<size_t>(modp_itoaS64(written, line.at()));
    if (written && suffix) line.put(suffix, std::strlen(suffix));
}

char text_difference(char now, char before) { return now == before ? ' ' : (now == ' ' ? '&' : now); }

// The epoch line against the last one: no wrapping, and as long as the
// changes need, or with "&" up to the last line's length when it is shorter.
void write_epoch_line(RinexObsState* st, const uint8_t* sats, int count)
{
    RinexObsWriter& w = st->w;
    const bool v3 = rinex_v3(st);
    char now[RINEX_CRX_EPOCH_LINE];
    size_t n = rinex_epoch_fields(now, v3 ? '>' : '&', w.epoch, v3, 0, count);
    if (v3) {
        std::memset(now + n, ' ', 6);
        n += 6;
    }
    for (int k = 0; k < count; ++k, n += 3) rinex_sat_name(now + n, w.epoch.sats[sats[k]], v3);

    RinexLine line;
    const size_t before = w.prevEpochLength;
    size_t changedTo = 0;
    for (size_t i = 0; i < n; ++i) {
        if (i < before) {
            line.put(text_difference(now[i], w.prevEpochLine[i]));
            if (now[i] != w.prevEpochLine[i]) changedTo = i + 1;
        } else {
            line.put(now[i]);  // beyond the last line: written as it stands
            changedTo = i + 1;
        }
    }
    if (n >= before) {
        line.n = changedTo;
    } else {
        for (size_t i = n; i < before; ++i) line.put('&');
    }
    line.flush(st->out);
    std::memcpy(w.prevEpochLine, now, n);
    w.prevEpochLength = static_cast<uint16_t>(n);
}

// The clock in nanoseconds (RINEX 3: picoseconds, three zeros added to
// every value but 0); an empty line when the epoch has none.
void write_clock_line(RinexObsState* st)
{
    RinexObsWriter& w = st->w;
    RinexLine line;
    int64_t ns = 0;
    if (rinex_clock_ns(w.epoch.clockMs, &ns)) {
        RinexCrxArc before = w.clock;
        put_arc_value(line, &w.clock, &before, ns, false, rinex_v3(st) ? "000" : nullptr);
    } else {
        w.clock.order = -1;
    }
    line.flush(st->out);
}

// The position of a satellite in the last epoch's list, -1 when it is new.
int previous_position(const RinexObsWriter& w, const RinexSat& s, int k)
{
    auto same = [&](const RinexSat& p) { return p.number == s.number && p.system == s.system; };
    if (k < w.prevSatCount && same(w.prevSats[k])) return k;
    for (int i = 0; i < w.prevSatCount; ++i)
        if (same(w.prevSats[i])) return i;
    return -1;
}

void write_observation_lines(RinexObsState* st, const uint8_t* sats, int count)
{
    RinexObsWriter& w = st->w;
    const RinexEpoch& e = w.epoch;
    const bool v3 = rinex_v3(st);
    const int now = w.generation ^ 1, last = w.generation;
    RinexLine line;
    for (int k = 0; k < count; ++k) {
        const int pos = sats[k];
        const RinexSat& sat = e.sats[pos];
        const int prev = previous_position(w, sat, k);
        const int row = v3 ? sat.system : 0;
        const uint8_t n = w.typeListCount[row];
        char* flags = w.flags[now][k];
        for (int i = 0; i < n; ++i) {
            const uint8_t t = w.typeLists[row][i];
            RinexCrxArc* arc = &w.arcs[now][k][t];
            if (!e.present[pos][t]) {
                line.put(' ');
                arc->order = -1;
                flags[2 * i] = flags[2 * i + 1] = v3 ? '&' : ' ';
                continue;
            }
            const RinexObsSlot& s = e.obs[pos][t];
            const bool start = (s.lli & 1) || prev < 0 || w.arcs[last][prev][t].order < 0;
            put_arc_value(line, arc, prev < 0 ? nullptr : &w.arcs[last][prev][t], s.milli, s.lli & 1, nullptr);
            line.put(' ');
            if (s.strength) {
                flags[2 * i] = flags[2 * i + 1] = (v3 && start) ? '&' : ' ';
            } else {
                flags[2 * i] = s.lli ? static_cast<char>('0' + s.lli) : ' ';
                flags[2 * i + 1] = static_cast<char>('0' + s.ssi);
            }
        }
        // Flags against the satellite's flags of the last epoch (a new
        // satellite's against blanks).
        for (int c = 0; c < 2 * n; ++c)
            line.put(text_difference(flags[c], prev < 0 ? ' ' : w.flags[last][prev][c]));
        line.flush(st->out);
    }
}

}  // namespace

void rinex_crx_reset(RinexObsWriter* w)
{
    w->prevSatCount = 0;  // every satellite of the next epoch starts its arcs
    w->prevEpochLength = 0;
    std::memset(w->prevEpochLine, 0, sizeof w->prevEpochLine);
    w->clock.order = -1;
}

void rinex_crx_epoch(RinexObsState* st, const uint8_t* sats, int count)
{
    RinexObsWriter& w = st->w;
    write_epoch_line(st, sats, count);
    write_clock_line(st);
    write_observation_lines(st, sats, count);
    w.generation ^= 1;
    for (int k = 0; k < count; ++k) w.prevSats[k] = w.epoch.sats[sats[k]];
    w.prevSatCount = static_cast<uint8_t>(count);
}
