// BINEX record 0x7F-05: one measurement epoch, from a rebuilt record 27 (the
// record-27 expanders' output mode 2) or from a record 35 subtype 9. Both
// sources hand their satellites to one epoch writer.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "convert/binex.h"
#include "rec35/rec35_sub9.h"
#include "t01/r27_state.h"
#include "t01/t01_types.h"
#include "t01/type_maps.h"

namespace {

constexpr uint8_t kRecordObservations = 0x7F, kSubrecordEpoch = 0x05;
constexpr int kMaxSatellites = 64;   // the 6-bit satellite count
constexpr int kMaxSignals = 7;       // the 3-bit signal count
constexpr int kMaxOffsets = 15;      // the 4-bit offset count
constexpr uint8_t kGlonass = 2;
constexpr int32_t kClockJumpNs = 500000;
constexpr double kFineLimitMaster = 41.94302, kFineLimitOther = 167.77216;  // m
constexpr double kFineScale = 50000.0, kCoarseScale = 10000.0;              // per metre
constexpr int64_t kMaxRangeMm = (int64_t{1} << 38) - 1;

int64_t round_away(double v) { return static_cast<int64_t>(std::llround(v)); }

int64_t clamp_bits(int64_t v, int bits)
{
    const int64_t hi = (int64_t{1} << (bits - 1)) - 1;
    return std::clamp(v, -hi - 1, hi);
}

// One signal as the epoch writer takes it.
struct Signal {
    uint8_t band, track;
    uint32_t cn0;     // 0.1 dB-Hz
    double range;     // m
    double phase;     // cycles, the sign of RINEX (the records keep the opposite sign)
    bool phaseValid;
    bool slip;        // cycle slip
    bool hasDoppler;
    double doppler;   // Hz
    uint8_t slipCount;
};

struct Satellite {
    uint8_t prn;
    uint8_t system;     // 0 GPS, 1 SBAS, 2 GLONASS, 3 Galileo, 4 QZSS, 5 BeiDou, 6
    int8_t channel;     // GLONASS frequency number
    bool flag7;         // bit 7 of the satellite's system byte
    uint8_t opt;        // optional flag byte; 1 says nothing and is left out
    bool markFlag;      // adds 0x10 to the optional byte on a marked code
    int count;          // signals offered (may exceed kMaxSignals)
    Signal sig[kMaxSignals];
};

struct ClockOffset {
    uint8_t system;  // BINEX system
    double ms;
};

// One record 0x7F-05 under construction.
struct Epoch {
    ConvertOut* out;
    RinexObsState* state;
    size_t start = 0;
    size_t countAt = 0;  // the satellite-count byte
    bool offsets = false;
    int32_t clockNs = 0;
    int satellites = 0;
    BinexLeftOut left{};  // what this epoch leaves out for want of a form
    Epoch(ConvertOut* o, RinexObsState* s) : out(o), state(s) {}
};

void begin_epoch(Epoch& ep, uint16_t week, uint32_t towMs, double clockMs, const ClockOffset* offsets, int n,
                 uint8_t reference)
{
    ConvertOut* out = ep.out;
    ep.start = startBinexRecord(out, kRecordObservations);
    out->u8(kSubrecordEpoch);
    out->be32(towMs / 60000 + static_cast<uint32_t>(week) * 10080u);
    out->be16(static_cast<uint16_t>(towMs % 60000));
    ep.countAt = out->length();
    out->u8(0);
    ep.offsets = n > 0;
    // Receiver clock: 22-bit nanoseconds; bits 7-6 mark a jump of more than
    // 0.5 ms since the previous epoch (01 up, 11 down).
    const int64_t ns = round_away(clockMs * 1.0e6);
    ep.clockNs = static_cast<int32_t>(std::clamp<int64_t>(ns, INT32_MIN + 1, INT32_MAX - 1));
    uint8_t jump = 0;
    if (ep.state->prevClockNs != INT32_MAX) {
        const int64_t d = ns - ep.state->prevClockNs;
        jump = d > kClockJumpNs ? 0x40 : d < -kClockJumpNs ? 0xC0 : 0;
    }
    const uint32_t v = static_cast<uint32_t>(clamp_bits(ns, 22)) & 0x3FFFFF;
    out->u8(static_cast<uint8_t>(jump | v >> 16));
    out->be16(static_cast<uint16_t>(v));
    if (n > 0) {
        out->u8(static_cast<uint8_t>(n << 4 | (reference & 0x0F)));
        for (int i = 0; i < n; ++i) {
            out->be24(static_cast<uint32_t>(clamp_bits(round_away(offsets[i].ms * 1.0e6), 24)) & 0xFFFFFF);
            out->u8(offsets[i].system);
        }
    }
}

// The fields of one signal ready to be written.
struct Coded {
    int64_t rangeMm;
    uint32_t phaseTerm;  // 22 bits (first signal) or 24 bits
    bool coarse;
};

// Phase term: wavelength x phase - range, in units of 0.02 mm, or 0.1 mm
// (coarse) when that does not fit; the "not valid" value when neither fits
// (the field's own marker: the most negative value). The range is the one
// the record carries (whole millimetres), so that a reader adding the two
// gets the phase back to the term's resolution. Returns false when a valid
// phase did not fit.
bool code_phase(const Signal& s, double wavelength, bool first, Coded* c)
{
    const int bits = first ? 22 : 24;
    const uint32_t invalid = 1u << (bits - 1);
    const uint32_t mask = (1u << bits) - 1;
    c->coarse = false;
    c->phaseTerm = invalid;
    if (!s.phaseValid) return true;
    const double term = wavelength * s.phase - static_cast<double>(c->rangeMm) / 1000.0;
    const double limit = first ? kFineLimitMaster : kFineLimitOther;
    const bool fine = first ? std::fabs(term) < limit : std::fabs(term) <= limit;
    const double scaled = term * (fine ? kFineScale : kCoarseScale);
    const double top = std::ldexp(1.0, bits - 1);
    if (!(scaled > -top && scaled < top - 1)) return false;
    c->coarse = !fine;
    c->phaseTerm = static_cast<uint32_t>(round_away(scaled)) & mask;
    return true;
}

// Appends one satellite; false when it cannot be carried (its first range
// outside 0 to 2^38 mm). Signals beyond 7, and signals whose range lies
// more than the 20-bit difference from the first, are left out.
bool add_satellite(Epoch& ep, const Satellite& sat)
{
    const int offered = std::min(sat.count, kMaxSignals);
    if (sat.count > kMaxSignals) ep.state->w.status = T01_REFUSED_RECORD;
    if (offered <= 0) return false;
    const int64_t firstMm = round_away(sat.sig[0].range * 1000.0);
    if (!std::isfinite(sat.sig[0].range) || firstMm < 0 || firstMm > kMaxRangeMm) return false;
    Coded coded[kMaxSignals];
    bool kept[kMaxSignals];
    double wavelength[kMaxSignals];
    int n = 0;
    for (int j = 0; j < offered; ++j) {
        const Signal& s = sat.sig[j];
        wavelength[j] = getWavelength(sat.system, s.band, sat.channel);
        coded[j].rangeMm = round_away(s.range * 1000.0);
        const int64_t d = coded[j].rangeMm - firstMm;
        kept[j] = j == 0 || (std::isfinite(s.range) && d >= -(1 << 19) && d < (1 << 19));
        if (!kept[j]) {
            ep.state->w.status = T01_REFUSED_RECORD;
            continue;
        }
        if (!code_phase(s, wavelength[j], j == 0, &coded[j])) ++ep.left.phases;
        ++n;
    }
    ConvertOut* out = ep.out;
    out->u8(sat.prn);
    out->u8(static_cast<uint8_t>(n << 4 | (sat.flag7 ? 0x80 : 0) | getBINEXSystem(sat.system)));
    // Doppler: from the first signal that carries one on, every signal takes
    // that signal's range rate in its own wavelength.
    int dopplerFrom = offered;
    for (int j = 0; j < offered; ++j)
        if (kept[j] && sat.sig[j].hasDoppler) {
            dopplerFrom = j;
            break;
        }
    const double rangeRate = dopplerFrom < offered ? sat.sig[dopplerFrom].doppler * wavelength[dopplerFrom] : 0.0;
    const bool glonass = sat.system == kGlonass;
    for (int j = 0; j < offered; ++j) {
        if (!kept[j]) continue;
        const Signal& s = sat.sig[j];
        const Coded& c = coded[j];
        const bool first = j == 0;
        bool mark;
        const uint8_t code = getBINEXType(sat.system, s.band, s.track, &mark);
        out->u8(static_cast<uint8_t>((first ? 0xC0 : 0x80) | (s.slip ? 0x20 : 0) | (code & 0x1F)));
        const uint8_t opt = static_cast<uint8_t>(sat.opt + (sat.markFlag && mark ? 0x10 : 0));
        const bool optPresent = opt != 1;
        const bool doppler = j >= dopplerFrom;
        uint8_t flags = 0x08;
        if (doppler) flags |= 0x04;
        if (optPresent || glonass) flags |= 0x80;
        if (!first) flags |= 0x40;
        if (c.coarse) flags |= 0x20;
        out->u8(flags);
        // Each flag byte's bit 7 says another follows; the GLONASS byte holds
        // the frequency number x 4 + 2 in 7 bits.
        if (optPresent) out->u8(static_cast<uint8_t>(opt | (glonass ? 0x80 : 0)));
        if (glonass) out->u8(static_cast<uint8_t>((sat.channel * 4 + 2) & 0x7F));
        // C/N0 in 0.4 dB-Hz, rounded, and its remainder in two bits.
        const uint32_t cn0 = std::min<uint32_t>(s.cn0, 1021);
        const uint8_t low = static_cast<uint8_t>((cn0 & 3) << 6);
        out->u8(static_cast<uint8_t>((cn0 + 2) / 4));
        if (first) {
            out->u8(static_cast<uint8_t>(low | ((c.rangeMm >> 32) & 0x3F)));
            out->be32(static_cast<uint32_t>(c.rangeMm));
            out->u8(static_cast<uint8_t>(low | (c.phaseTerm >> 16)));
            out->be16(static_cast<uint16_t>(c.phaseTerm));
        } else {
            const uint32_t d = static_cast<uint32_t>(c.rangeMm - firstMm) & 0xFFFFF;
            out->u8(static_cast<uint8_t>(low | d >> 16));
            out->be16(static_cast<uint16_t>(d));
            out->be24(c.phaseTerm);
        }
        if (doppler)
            out->be24(static_cast<uint32_t>(clamp_bits(round_away(rangeRate / wavelength[j] * 256.0), 24)) &
                      0xFFFFFF);
        out->u8(s.slipCount);
    }
    return true;
}

// Sets the satellite count and closes the record, or removes it when no
// satellite was written; adds what the epoch left out to the run's count.
void end_epoch(Epoch& ep)
{
    ConvertOut* out = ep.out;
    if (!ep.state->scanPass) {
        BinexLeftOut& total = ep.state->binexLeftOut;
        total.phases += ep.left.phases;
        total.otherSystems += ep.left.otherSystems;
        total.otherAntennas += ep.left.otherAntennas;
    }
    if (ep.satellites == 0 || !out->ok()) {
        if (out->ok()) out->rewind(ep.start);
        return;
    }
    out->begin()[ep.countAt] = static_cast<uint8_t>((ep.satellites - 1) | 0x80 | (ep.offsets ? 0x40 : 0));
    if (finishBinexRecord(out, ep.start)) ep.state->prevClockNs = ep.clockNs;
}

// Satellite numbers an epoch carries: the PRN as the system defines it (SBAS
// 120-158, QZSS 193-202, 1-255 elsewhere). A reader refuses the whole epoch
// for one number outside them, so such a satellite is left out.
bool carried_number(uint8_t system, uint32_t id)
{
    switch (system) {
    case 1: return id >= 120 && id <= 158;
    case 4: return id >= 193 && id <= 202;
    default: return id >= 1 && id <= 255;
    }
}

// Counts a satellite the format has no form for: another antenna than the
// first, or a satellite type without a BINEX system. True when it is left out.
bool without_form(Epoch& ep, uint32_t antenna, uint8_t system)
{
    if (antenna != 0) ++ep.left.otherAntennas;
    else if (system >= 7) ++ep.left.otherSystems;
    return antenna != 0 || system >= 7;
}

// Offers one satellite to the epoch; beyond 64, or with a number its system
// cannot have, it is dropped and noted.
void offer(Epoch& ep, const Satellite& sat, uint32_t id)
{
    if (ep.satellites == kMaxSatellites || !carried_number(sat.system, id)) {
        ep.state->w.status = T01_REFUSED_RECORD;
        return;
    }
    const size_t mark = ep.out->length();
    if (add_satellite(ep, sat))
        ++ep.satellites;
    else if (ep.out->ok())
        ep.out->rewind(mark);
}

// BINEX system of a clock-type code; kinds 4 and 7 to 15 carry no offset.
bool offset_system(uint32_t kind, uint8_t* system)
{
    if (kind == 4 || kind > 6) return false;
    *system = getBINEXSystem(map_RT_ClkType_to_coreBuild_sat_type(static_cast<uint8_t>(kind)));
    return true;
}

int64_t signed_bytes(const uint8_t* p, unsigned n)
{
    g17::ByteReader r(p, n);
    return r.bes(n);
}

// Satellite flag fields shared by both sources: bit 7 of the system byte,
// the optional byte (0x05, or 0x45 with `variant`, for `l2`; 0x08 for
// `extra`) and the mark flag.
void satellite_flags(Satellite* s, bool flag7, bool l2, bool variant, bool extra, bool mark)
{
    s->flag7 = flag7;
    s->opt = static_cast<uint8_t>((l2 ? (variant ? 0x45 : 0x05) : 1) + (extra ? 0x08 : 0));
    s->markFlag = mark;
}

}  // namespace

void BINEXparseRT27(void* user, const uint8_t*, const uint8_t* plain, uint16_t plainLength)
{
    auto* st = static_cast<RinexObsState*>(user);
    if (!st || !st->out) return;
    st->w.status = 0;
    t01_r27_state_t& r = st->w.parsed;
    uint8_t status = 0;
    if (!read_r27_buffer(&r, plain, plainLength, &status)) {
        st->w.status = T01_LENGTH_ERROR;  // a block runs past the record
        return;
    }
    if (r.head[R27H_NSATS] == 0) return;
    const uint8_t* h = r.head;
    const uint8_t flags = h[R27H_FLAGS];
    ClockOffset offsets[kMaxOffsets];
    int n = 0;
    uint8_t reference = getBINEXSystem(0);
    bool glonassListed = false;
    if (flags & 0x20) {
        reference = getBINEXSystem(map_RT_ClkType_to_coreBuild_sat_type(r.clk.B & 0x0F));
        const unsigned entries = (r.clk.B >> 4) & 7;
        for (unsigned e = 0; e < entries && n < kMaxOffsets; ++e) {
            uint8_t system;
            if (!offset_system(r.clk.code[e] & 0x0F, &system)) continue;
            offsets[n++] = {system, std::ldexp(static_cast<double>(signed_bytes(r.clk.value[e], 7)), -28)};
            glonassListed |= system == getBINEXSystem(kGlonass);
        }
    }
    if ((flags & 0x02) && !glonassListed && n < kMaxOffsets)
        offsets[n++] = {getBINEXSystem(kGlonass), std::ldexp(static_cast<double>(signed_bytes(h + R27H_DRIFT, 3)), -22)};

    Epoch ep(st->out, st);
    g17::ByteReader time(h + R27H_WEEK, 6);
    const uint16_t week = time.be16();
    const uint32_t tow = time.be32();
    begin_epoch(ep, week, tow, std::ldexp(static_cast<double>(signed_bytes(h + R27H_CLOCK, 3)), -19), offsets, n,
                reference);
    for (unsigned i = 0; i < h[R27H_NSATS]; ++i) {
        const r27_sat_t& rs = r.sat[i];
        const uint8_t system = map_RT_SatType_to_coreBuild_sat_type(rs.sysType);
        if (without_form(ep, rs.antenna, system)) continue;
        Satellite s;
        s.prn = rs.sysType == 5 ? map_old_compass_svid_to_ICD(rs.id) : rs.id;
        s.system = system;
        s.channel = static_cast<int8_t>(rs.head[0]);
        const uint8_t f = rs.head[4];
        satellite_flags(&s, f & 0x10, f & 0x04, flags & 0x40, f & 0x08, f & 0x02);
        s.count = rs.head[1];
        const double first = computeDblRangeFromNBytes(&rs, 0);
        for (int j = 0; j < std::min(s.count, kMaxSignals); ++j) {
            const r27_signal_t& g = rs.sig[j];
            Signal& sig = s.sig[j];
            sig.band = g.head[1];
            sig.track = g.head[2];
            sig.cn0 = static_cast<uint32_t>(g.head[3] << 8 | g.head[4]);
            sig.range = j == 0 ? first : first + computeDblRangeFromNBytes(&rs, j);
            sig.phase = -std::ldexp(static_cast<double>(signed_bytes(g.phase, 6)), -15);
            sig.phaseValid = (g.f1 & 0x21) == 0x21;
            sig.slip = g.f1 & 0x08;
            sig.hasDoppler = g.f1 & 0x04;
            sig.doppler = std::ldexp(static_cast<double>(signed_bytes(g.doppler, 3)), -8);
            sig.slipCount = g.slip;
        }
        offer(ep, s, s.prn);
    }
    end_epoch(ep);
}

void BINEXparseRec35sub9(const rec35_sub9* m, RinexObsState* st)
{
    if (!m || !st || !st->out) return;
    st->w.status = 0;
    const int64_t nsv = rec35_in_use(m->sv);
    if (nsv == 0) return;
    ClockOffset offsets[kMaxOffsets];
    int n = 0;
    const rec35_sub9_system_t* sys = rec35_items<const rec35_sub9_system_t>(m->clock.system);
    for (int64_t e = 0; e < rec35_in_use(m->clock.system) && n < 8; ++e) {
        uint8_t system;
        if (offset_system(sys[e].rt_clktype, &system)) offsets[n++] = {system, sys[e].systemClockOffset};
    }
    const uint8_t reference =
        getBINEXSystem(map_RT_ClkType_to_coreBuild_sat_type(static_cast<uint8_t>(m->clock.referenceSystem)));
    Epoch ep(st->out, st);
    begin_epoch(ep, static_cast<uint16_t>(m->epoch.weekNum), m->epoch.receiveTime, m->clock.clkOffset, offsets, n,
                reference);
    const rec35_sub9_meas_t* svs = rec35_items<const rec35_sub9_meas_t>(m->sv);
    for (int64_t i = 0; i < nsv; ++i) {
        const rec35_sub9_meas_t& v = svs[i];
        const uint8_t system = map_RT_SatType_to_coreBuild_sat_type(static_cast<uint8_t>(v.rt_sattype));
        const int64_t nmeas = rec35_in_use(v.meas);
        if (nmeas == 0 || without_form(ep, static_cast<uint32_t>(v.antennaNumber), system)) continue;
        const rec35_sub9_meas_data_t* meas = rec35_items<const rec35_sub9_meas_data_t>(v.meas);
        Satellite s;
        s.prn = static_cast<uint8_t>(v.svId);
        s.system = system;
        s.channel = static_cast<int8_t>(v.fdmaChannel);
        const uint32_t f = v.svFlags;
        satellite_flags(&s, f & 0x02, f & 0x10, f & 0x20, f & 0x08, meas[0].measFlags & 0x100);
        s.count = static_cast<int>(std::min<int64_t>(nmeas, INT_MAX));
        for (int j = 0; j < std::min(s.count, kMaxSignals); ++j) {
            const rec35_sub9_meas_data_t& d = meas[j];
            Signal& sig = s.sig[j];
            sig.band = static_cast<uint8_t>(d.blockType);
            sig.track = static_cast<uint8_t>(d.trackType);
            sig.cn0 = d.snr;
            sig.range = d.range;
            sig.phase = -d.phase;
            sig.phaseValid = (d.measFlags & 0x1011) == 0x1011;
            sig.slip = d.measFlags & 0x200;
            sig.hasDoppler = d.measFlags & 0x02;
            sig.doppler = d.doppler;
            sig.slipCount = static_cast<uint8_t>(d.slipCount);
        }
        offer(ep, s, v.svId);
    }
    end_epoch(ep);
}
