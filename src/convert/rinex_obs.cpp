// RINEX observation writer: the entry points of its two sources (record 27
// through the expanders' hooks, record 35 subtype 9), the assembly of an
// epoch, decimation with the slip memory, and the observation slots.
#include <cmath>
#include <cstring>

#include "convert/rinex_obs_internal.h"
#include "rec35/rec35_convert.h"
#include "t01/type_maps.h"

namespace {

RinexObsState* state_of(void* user) { return static_cast<RinexObsState*>(user); }

// RINEX number of a satellite: QZSS numbers + 64 (193 is J01), SBAS numbers
// - 100 (120 is S20). 0 for a number that the two-digit field cannot hold.
uint8_t rinex_number(uint8_t system, uint32_t id)
{
    if (id > 255) return 0;
    uint32_t n = id;
    if (system == 4)
        n = (id + 64) & 0xFF;
    else if (system == 1)
        n = id > 100 ? id - 100 : 0;
    return n <= 99 ? static_cast<uint8_t>(n) : 0;
}

// Whether a satellite may enter an epoch: the first antenna's, of a system
// the version has a form for, with a number RINEX can write. One refused for
// its system or number is counted; the record-27 road asks before it offers
// the satellite's signals, and does not offer those of a refused one.
bool admits(RinexObsState* st, const RinexSat& sat)
{
    if (sat.antenna != 0) return false;
    RinexLeftOut& left = st->w.epoch.leftOut;
    if (!checkRINEXSatType(sat.system, st->versionCode)) {
        ++left.noForm[sat.system < RINEX_SYSTEMS ? sat.system : RINEX_SYSTEMS - 1];
        return false;
    }
    if (sat.number == 0) {
        ++left.noNumber;
        return false;
    }
    return true;
}

// Enters a satellite into the epoch; its place, or -1 when it is left out
// (see admits; a satellite already entered; or 88 entered, counted).
int enter_satellite(RinexObsState* st, RinexSat sat)
{
    RinexEpoch& e = st->w.epoch;
    if (!admits(st, sat)) return -1;
    for (int i = 0; i < e.satCount; ++i)
        if (e.sats[i].number == sat.number && e.sats[i].system == sat.system) return -1;
    if (e.satCount >= RINEX_MAX_SATS) {
        ++e.leftOut.noRoom;
        return -1;
    }
    const int pos = e.satCount++;
    e.sats[pos] = sat;
    e.signalCount[pos] = 0;
    return pos;
}

// ---- slip memory (decimated output only)

int previous_place(const t01_slip_block_t& previous, const RinexSat& s, int pos)
{
    auto same = [&](const t01_slip_sat_t& p) {
        return p.number == s.number && p.system == s.system && p.antenna == s.antenna;
    };
    if (same(previous.sat[pos])) return pos;
    for (int k = 0; k < SLIP_MAX_SATS; ++k)
        if (same(previous.sat[k])) return k;
    return -1;
}

// Runs every epoch, written or not, so that a slip of a dropped epoch marks
// the next written one; slips[i][j] is 1 where signal j of satellite i is to
// carry it.
void run_slip_memory(RinexObsState* st, bool written, uint8_t (*slips)[RINEX_SAT_SIGNALS])
{
    t01_slip_memory_t& m = st->slip;
    const RinexEpoch& e = st->w.epoch;
    std::memset(&m.current, 0xFF, sizeof m.current);
    for (int i = 0; i < e.satCount; ++i) {
        const RinexSat& s = e.sats[i];
        const int prev = previous_place(m.previous, s, i);
        t01_slip_sat_t& c = m.current.sat[i];
        c.number = s.number;
        c.system = s.system;
        c.antenna = s.antenna;
        for (int j = 0; j < e.signalCount[i]; ++j) {
            const RinexSignal& g = e.signals[i][j];
            slips[i][j] = static_cast<uint8_t>(propSlip_helper(g.band, g.track, g.slipCount, g.slipBit, prev < 0, i,
                                                               j, prev, written ? 1 : 0, &m));
        }
    }
    m.previous = m.current;
}

// ---- observation slots

// A value as thousandths, when it fits F14.3 (-999999999.999 to
// 9999999999.999); a wider one is not written.
bool to_milli(double v, int64_t* milli)
{
    if (!(v > -1.0e9 && v < 1.0e10)) return false;
    const int64_t m = std::llround(v * 1000.0);
    if (m < -999999999999LL || m > 9999999999999LL) return false;
    *milli = m;
    return true;
}

// Version-3 strength digit: C/N0 in 0.1 dB-Hz / 60, at least 1, at most 9.
uint8_t strength_digit_v3(uint16_t cn0)
{
    const int d = cn0 / 60;
    return static_cast<uint8_t>(d < 1 ? 1 : (d > 9 ? 9 : d));
}

// One slot of a row's kind from a signal; false when the row has no value.
bool fill_slot(RinexObsSlot* slot, uint8_t flags, const RinexSignal& g, uint8_t slip, bool v3)
{
    RinexObsSlot s{};
    s.track = g.track;
    if (flags & RINEX_STRENGTH) {
        s.milli = int64_t{g.cn0 < 999 ? g.cn0 : 999} * 100;  // two digits before the point
        s.strength = 1;
        *slot = s;
        return true;
    }
    uint8_t base = (!v3 && g.track == 2) ? 4 : 0;
    if (g.phaseValid && (slip || g.slipBit)) base |= 1;
    s.ssi = v3 ? strength_digit_v3(g.cn0) : MapSignalStrength(g.cn0, g.track);
    if (flags & RINEX_CODE) {
        if (!to_milli(g.range, &s.milli)) return false;
        s.lli = base & ~3;
    } else {
        if (!g.phaseValid || !to_milli(-g.phase, &s.milli)) return false;
        s.lli = base;
    }
    *slot = s;
    return true;
}

// The slots of every satellite of the epoch; alternative sources fill what
// no primary source did.
void fill_epoch(RinexObsState* st, uint8_t (*slips)[RINEX_SAT_SIGNALS])
{
    RinexEpoch& e = st->w.epoch;
    const bool v3 = rinex_v3(st);
    if (st->useCollectedTypes)
        std::memcpy(e.typesPresent, st->collectedTypes, sizeof e.typesPresent);
    else
        std::memset(e.typesPresent, 0, sizeof e.typesPresent);
    for (int i = 0; i < e.satCount; ++i) {
        std::memset(e.present[i], 0, sizeof e.present[i]);
        RinexSideSlot side[RINEX_SIDE_SLOTS];
        int sideCount = 0;
        for (int j = 0; j < e.signalCount[i]; ++j)
            getRINEXsubchanObs_helper(st, i, e.signals[i][j], slips ? slips[i][j] : 0, side, &sideCount);
        const uint8_t row = v3 ? e.sats[i].system : 0;
        for (int k = 0; k < sideCount; ++k) {
            const RinexSideSlot& s = side[k];
            if (!s.filled || e.present[i][s.type]) continue;
            e.obs[i][s.type] = s.slot;
            e.present[i][s.type] = 1;
            if (!st->useCollectedTypes) e.typesPresent[row][s.type] = 1;
        }
    }
}

void collect_types(RinexObsState* st)
{
    const RinexEpoch& e = st->w.epoch;
    for (int r = 0; r < RINEX_SYSTEMS; ++r)
        for (int t = 0; t < RINEX_OBS_TYPES; ++t) st->collectedTypes[r][t] |= e.typesPresent[r][t];
}

// ---- record 27

// The RINEX satellite of a record-27 satellite block.
RinexSat r27_rinex_sat(const r27_sat_t& sat)
{
    const uint8_t system = map_RT_SatType_to_coreBuild_sat_type(sat.sysType);
    const uint8_t id = sat.sysType == 5 ? map_old_compass_svid_to_ICD(sat.id) : sat.id;
    return RinexSat{rinex_number(system, id), system, sat.antenna};
}

RinexSignal r27_signal(const r27_sat_t* sat, int j, double firstRange)
{
    const r27_signal_t& s = sat->sig[j];
    RinexSignal g{};
    g.band = s.head[1];
    g.track = s.head[2];
    g.cn0 = static_cast<uint16_t>(s.head[3] << 8 | s.head[4]);
    g.range = j == 0 ? firstRange : firstRange + computeDblRangeFromNBytes(sat, j);
    g17::ByteReader phase(s.phase, 6);
    g.phase = std::ldexp(static_cast<double>(phase.bes(6)), -15);
    g.phaseValid = (s.f1 >> 5) & 1;
    g.slipBit = (s.f1 >> 3) & 1;
    g.slipCount = s.slip;
    return g;
}

}  // namespace

char rinex_system_letter(uint8_t system)
{
    static constexpr char kLetters[] = {'G', 'S', 'R', 'E', 'J', 'C'};
    return system < sizeof kLetters ? kLetters[system] : 'X';
}

void rinex_epoch_begin(RinexObsState* st)
{
    st->w.epoch.satCount = 0;
    st->w.epoch.leftOut = RinexLeftOut{};
    st->w.gatherSat = nullptr;
    st->w.gatherPos = -1;
}

void rinex_take_signal(RinexObsState* st, const void* source, RinexSat sat, const RinexSignal& signal)
{
    RinexObsWriter& w = st->w;
    if (source != w.gatherSat) {
        w.gatherSat = source;
        w.gatherPos = static_cast<int8_t>(enter_satellite(st, sat));
    }
    if (w.gatherPos < 0) return;
    uint8_t& n = w.epoch.signalCount[w.gatherPos];
    if (n < RINEX_SAT_SIGNALS) w.epoch.signals[w.gatherPos][n++] = signal;
}

void rinex_epoch_end(RinexObsState* st, uint32_t week, uint32_t towMs, double clockMs)
{
    RinexEpoch& e = st->w.epoch;
    e.week = week;
    e.towMs = towMs;
    e.clockMs = clockMs;
    const uint32_t interval = st->expand.intervalMs;
    const bool written = interval == 0 || towMs % interval == 0;
    if (written && !st->scanPass) {
        RinexLeftOut& total = st->leftOut;
        for (int s = 0; s < RINEX_SYSTEMS; ++s) total.noForm[s] += e.leftOut.noForm[s];
        total.noRoom += e.leftOut.noRoom;
        total.noNumber += e.leftOut.noNumber;
    }
    uint8_t slips[RINEX_MAX_SATS][RINEX_SAT_SIGNALS];
    if (interval) run_slip_memory(st, written, slips);
    if (written && e.satCount) {
        fill_epoch(st, interval ? slips : nullptr);
        if (st->scanPass)
            collect_types(st);
        else
            rinex_write_epoch(st);
    }
    rinex_epoch_begin(st);
}

void getRINEXsubchanObs_helper(RinexObsState* st, int satPos, const RinexSignal& signal, uint8_t slip,
                               RinexSideSlot* side, int* sideCount)
{
    RinexObsWriter& w = st->w;
    RinexEpoch& e = w.epoch;
    const bool v3 = rinex_v3(st);
    const uint8_t row = v3 ? e.sats[satPos].system : 0;
    int matches = 0;
    for (int k = 0; k < w.entryCount && matches < 3; ++k) {
        const RinexTypeEntry& r = w.entries[k];
        if (r.track != signal.track || r.band != signal.band) continue;
        ++matches;
        if (!(r.flags & RINEX_ALTERNATIVE)) {
            if (!st->useCollectedTypes) e.typesPresent[row][r.type] = 1;
            if (fill_slot(&e.obs[satPos][r.type], r.flags, signal, slip, v3)) e.present[satPos][r.type] = 1;
        } else if (*sideCount < RINEX_SIDE_SLOTS) {
            RinexSideSlot& s = side[(*sideCount)++];
            s.type = r.type;
            s.filled = fill_slot(&s.slot, r.flags, signal, slip, v3) ? 1 : 0;
        }
    }
}

// ---- record 27: the expanders' hooks

int rinexAcceptsSatType(void* user, const r27_sat_t* sat)
{
    return admits(state_of(user), r27_rinex_sat(*sat));
}

void getRINEXsubchanObs(void* user, const r27_sat_t* sat, int signalIndex, double firstRange)
{
    rinex_take_signal(state_of(user), sat, r27_rinex_sat(*sat), r27_signal(sat, signalIndex, firstRange));
}

void buildRINEXEpoch(void* user, const uint8_t* plain, uint16_t plainLength)
{
    RinexObsState* st = state_of(user);
    st->w.status = 0;
    g17::ByteReader r(plain, plainLength);
    r.skip(R27H_WEEK);
    const uint16_t week = r.be16();
    const uint32_t tow = r.be32();
    const int64_t clock = r.bes(3);  // ms * 2^19
    if (!r.ok()) {
        st->w.status = T01_LENGTH_ERROR;
        rinex_epoch_begin(st);
        return;
    }
    rinex_epoch_end(st, week, tow, std::ldexp(static_cast<double>(clock), -19));
}

void RINEXparseRT27(void* user, const uint8_t*, const uint8_t* plain, uint16_t plainLength)
{
    RinexObsState* st = state_of(user);
    rinex_epoch_begin(st);
    uint8_t status = 0;
    if (!read_r27_buffer(&st->w.parsed, plain, plainLength, &status)) {
        st->w.status = T01_LENGTH_ERROR;  // a block runs past the record: the epoch ends here
        return;
    }
    r27_offer_rinex(&st->expand, &st->w.parsed);
    buildRINEXEpoch(st, plain, plainLength);
}

// ---- record 35 subtype 9

void RINEXparseRec35sub9(const rec35_sub9* m, RinexObsState* st)
{
    rinex_epoch_begin(st);
    st->w.status = 0;
    if (!m) return;
    const int64_t nsv = rec35_in_use(m->sv);
    const auto* svs = rec35_items<const rec35_sub9_meas_t>(m->sv);
    for (int64_t i = 0; i < nsv; ++i) {
        const rec35_sub9_meas_t& sv = svs[i];
        if (sv.antennaNumber != 0) continue;
        // A satellite type beyond a byte is of no system RINEX knows.
        const uint8_t system =
            sv.rt_sattype > 255 ? 0xFF : map_RT_SatType_to_coreBuild_sat_type(static_cast<uint8_t>(sv.rt_sattype));
        const RinexSat s{rinex_number(system, sv.svId), system, 0};
        const int64_t nmeas = rec35_in_use(sv.meas);
        const auto* meas = rec35_items<const rec35_sub9_meas_data_t>(sv.meas);
        for (int64_t j = 0; j < nmeas; ++j) {
            const rec35_sub9_meas_data_t& d = meas[j];
            if (!(d.measFlags & REC35_MEAS_VALID) || d.blockType > 255 || d.trackType > 255) continue;
            RinexSignal g{};
            g.band = static_cast<uint8_t>(d.blockType);
            g.track = static_cast<uint8_t>(d.trackType);
            g.cn0 = static_cast<uint16_t>(d.snr < 0xFFFF ? d.snr : 0xFFFF);
            g.range = d.range;
            g.phase = d.phase;
            g.phaseValid = (d.measFlags >> 4) & 1;
            g.slipBit = (d.measFlags >> 9) & 1;
            g.slipCount = static_cast<uint8_t>(d.slipCount);
            rinex_take_signal(st, &sv, s, g);
        }
    }
    rinex_epoch_end(st, m->epoch.weekNum, m->epoch.receiveTime, m->clock.clkOffset);
}
