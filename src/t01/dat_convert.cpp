// Conversions between the in-memory DAT records: the multi-system records 27
// and 29 into the older GPS records 17 and 11 for software that reads only
// those, the reverse measurement conversion, and the antenna filter.
#include "t01/dat_convert.h"

#include <cstddef>
#include <cstring>

#include "t01/dat_access.h"
#include "t01/fields.h"
#include "t01/read_common.h"

using namespace g17;

// Counters kept between calls, one row of LAST_SLIP_SVS entries for L1 and then one for L2. The
// record 17 to 27 conversion advances them and does not reset them, so its output depends on the
// epochs converted before.
uint8_t lastSlipCount[2 * LAST_SLIP_SVS];

namespace {

constexpr double kSpeedOfLightKmS = 299792.458;  // metres per millisecond
constexpr double kSpeedOfLightMS = 299792458.0;
constexpr double kL1Wavelength = 0.19029367279836487;
constexpr double kL1MHz = 1575.42, kL2MHz = 1227.6;
// Also keeps the record-11 length within one byte: 32 satellites give 82 + 64 = 146.
constexpr int kRec11MaxSv = 32;

// Position flags of record 11 from the record-29 solution bytes.
uint8_t rec11_flags(const uint8_t* p)
{
    const uint8_t b12 = p[R29_B12], solution = p[R29_SOLUTION];
    uint8_t f;
    // The low three bits take a code from this switch; the tests below only add bits from 0x08 up.
    // For b12 = 5 and solution 6 the code is 5, then 0x48 makes 0x4D, and R29_B7 = 1 makes 0xCD.
    switch (b12) {
    case 3: f = 2; break;
    case 4: f = 3; break;
    case 5: f = (solution == 5 || solution == 6) ? 5 : 4; break;
    default: f = 0; break;
    }
    if (solution == 1) f |= 0x10;
    if (solution == 2) f |= 0x50;
    if (solution == 7) f |= 0x30;
    if (p[R29_B14] == 3) f |= 0x20;
    if (solution >= 3 && solution <= 6) {
        f |= (solution == 4 || solution == 6) ? 0x48 : 0x40;
        if (p[R29_B7] == 1) f |= 0x80;
    }
    return f;
}

// An L2 block kept aside while a satellite of record 27 is converted.
struct L2Candidate {
    bool seen = false;
    double snr = 0, rangeDiff = 0, phase = 0;
    uint8_t flags1 = 0, flags2 = 0;
};

const L2Candidate* choose_l2(const L2Candidate& p, const L2Candidate& other, int preference)
{
    // p holds tracking type 2, other holds the remaining types. 0 and 1 accept one kind only, 2
    // prefers p and 3 prefers other, each falling back to the second kind. Null, also for an
    // unknown preference, leaves the satellite with L1 only.
    switch (preference) {
    case 0: return p.seen ? &p : nullptr;
    case 1: return other.seen ? &other : nullptr;
    case 2: return p.seen ? &p : (other.seen ? &other : nullptr);
    case 3: return (p.seen && !other.seen) ? &p : (other.seen ? &other : nullptr);
    default: return nullptr;
    }
}

// L2 code kind bits of flags 2 by tracking type.
uint8_t l2_flags2(uint8_t f2, uint8_t tracking)
{
    switch (tracking) {
    case 0: return static_cast<uint8_t>(f2 & ~0x02);
    case 2: return static_cast<uint8_t>((f2 & ~0x02) | 0x04);
    case 1: return f2 | 0x02;
    case 9: return f2 | 0x06;
    case 3: case 4: case 5: return static_cast<uint8_t>(f2 & ~0x04);
    default: return f2;
    }
}

// Gate for convert_sv27, which needs an L1 block as the base for the L2 range difference and
// flags.
bool has_l1(const uint8_t* sv)
{
    const int nmeas = r27_nmeas(sv);
    for (int m = 0; m < nmeas; ++m)
        if (r27_meas(sv, m)[R27M_SIGNAL] == 0) return true;
    return false;
}

// Converts one GPS satellite of record 27 into block b; returns its DAT length.
int convert_sv27(const uint8_t* sv, dat_rec17_sv_t& b, int l2_preference)
{
    b.sv = sv[R27S_SV];
    b.elevation = dat_u2(sv + R27S_ELEV);
    b.azimuth = dat_u2(sv + R27S_AZ);
    // Base size of a block; L1 adds 40 and a chosen L2 adds 24, so a satellite takes 48 or 72
    // bytes.
    int length = 8;
    bool l1 = false;
    L2Candidate pcode, other;
    // The counts are read once: the stores into the block may alias the image.
    const int nmeas = r27_nmeas(sv);
    const uint8_t svFlags = sv[R27S_FLAGS];
    for (int m = 0; m < nmeas; ++m) {
        const uint8_t* mb = r27_meas(sv, m);
        const uint8_t signal = mb[R27M_SIGNAL];
        // An L2 block counts only after an L1 block, because its range difference and flags are
        // built on the L1 values already in b. One that comes earlier in the image is passed over.
        if (signal != 0 && (signal != 1 || !l1)) continue;
        const uint8_t mf1 = mb[R27M_FLAGS1], tracking = mb[R27M_TRACK];
        // Stored as signed tenths: 450 reads as 45.0.
        const double snr = static_cast<int16_t>(dat_u2(mb + R27M_SNR)) / 10.0;
        if (signal == 0) {
            b.snr1 = snr;
            b.range = dat_r8(mb + R27M_RANGE);
            b.phase = dat_r8(mb + R27M_PHASE);
            b.d40 = 0.0;
            uint8_t f1 = (mf1 & 0x08) ? 0xC2 : 0xC0;
            if (mf1 & 0x40) f1 |= 0x08;
            if (mf1 & 0x20) f1 |= 0x10;
            uint8_t f2 = b.flags2;
            if (svFlags & 0x04) f2 |= 0x08;
            if (tracking == 0) f2 &= static_cast<uint8_t>(~0x01);
            if (tracking == 1) f2 |= 0x01;
            // Bit 0x04 says the Doppler is present. Its absence is carried as 0x80 in flags 2,
            // which the reverse conversion turns back into a cleared 0x04.
            if (mf1 & 0x04) {
                b.doppler = dat_r4(mb + R27M_DOPPLER);
            } else {
                b.doppler = 0.0;
                f2 |= 0x80;
            }
            b.flags1 = f1;
            b.flags2 = f2;
            if (!l1) length += 40;  // a second L1 block replaces the first
            l1 = true;
        } else {
            // A later block of the same kind overwrites the earlier one. The choice waits until
            // the loop ends, since the preference may depend on both kinds.
            L2Candidate& c = tracking == 2 ? pcode : other;
            c.seen = true;
            c.snr = snr;
            c.rangeDiff = dat_r8(mb + R27M_RANGE) - b.range;
            c.phase = dat_r8(mb + R27M_PHASE);
            // 0x01 marks L2 as present and 0x04 marks an L2 slip; datT01ConvertRec17toRec27 tests
            // both bits.
            c.flags1 = b.flags1 | ((mf1 & 0x08) ? 0x25 : 0x21);
            c.flags2 = l2_flags2(b.flags2, tracking);
        }
    }
    if (const L2Candidate* c = choose_l2(pcode, other, l2_preference)) {
        b.snr2 = c->snr;
        b.phase2 = c->phase;
        b.range_diff = c->rangeDiff;
        b.flags1 = c->flags1;
        b.flags2 = c->flags2;
        length += 24;
    }
    b.rx_bits |= 0x03;
    return length;
}

// Slip counter of a satellite and frequency, or null beyond the table.
uint8_t* slip_counter(uint8_t sv, int frequency)
{
    return sv < LAST_SLIP_SVS ? &lastSlipCount[frequency * LAST_SLIP_SVS + sv] : nullptr;
}

// Measurement flags 1 and slip count of one converted block: a slip in
// record 17 advances the satellite's counter, which every block carries.
void convert_slip(uint8_t* mb, uint8_t f1, bool slipped, bool locked, uint8_t sv, int frequency)
{
    uint8_t* counter = slip_counter(sv, frequency);
    // The counter moves before it is stored, so the block that reports a slip already has the new
    // count: 4 becomes 5, and 255 wraps to 0. A satellite beyond the table keeps its slip flag but
    // has count 0.
    if (slipped) {
        if (counter) ++*counter;
        f1 |= 0x08;
    }
    if (locked) f1 |= 0x20;
    mb[R27M_SLIP] = counter ? *counter : 0;
    mb[R27M_FLAGS1] = f1;
}

void put_meas17(uint8_t* mb, uint8_t signal, uint8_t tracking, double snr, double range, double phase, float doppler)
{
    mb[R27M_LEN] = 27;
    mb[R27M_SIGNAL] = signal;
    mb[R27M_TRACK] = tracking;
    dat_put_u2(mb + R27M_SNR, static_cast<uint16_t>(static_cast<int>(snr) * 10));
    dat_put_r8(mb + R27M_RANGE, range);
    dat_put_r8(mb + R27M_PHASE, phase);
    dat_put_r4(mb + R27M_DOPPLER, doppler);
}

void set_long_header(dat_header_t* header, uint8_t type, int length)
{
    // The high length byte goes in the sub-type place: 1000 (0x3E8) is stored as 0xE8 and 0x03.
    if (header) dat_set_header(header, type, length, length >> 8);
}

}  // namespace

int datT01ConvertRec29toRec11(dat_header_t* header, const dat_rec29_t* rec29, dat_rec11_t* rec11)
{
    if (!rec29 || !rec11) return 0;
    const uint8_t* p = rec29->body;
    // Scales by half a turn: 45.0 becomes 0.25.
    rec11->latitude = dat_r8(p + R29_LAT) / 180.0;
    rec11->longitude = dat_r8(p + R29_LON) / 180.0;
    rec11->height = dat_r8(p + R29_HEIGHT);
    rec11->d52 = dat_r8(p + R29_VEL);
    rec11->d60 = dat_r8(p + R29_VEL + 8);
    rec11->d68 = dat_r8(p + R29_VEL + 16);
    rec11->time_ms = dat_u4(p + R29_TIME);
    rec11->clock = dat_r4(p + R29_CLOCK) * kSpeedOfLightKmS;
    // Parts per million to a fraction, then to metres per second, then to L1 cycles per second: a
    // drift of 1.0 gives about 1575.42.
    rec11->drift = dat_r4(p + R29_DRIFT) / 1.0e6 * kSpeedOfLightMS / kL1Wavelength;
    rec11->d44 = dat_r4(p + R29_SIGMA_RSS);
    rec11->flags = rec11_flags(p);

    // Satellites used in the solution fill the places in list order.
    const int n = p[R29_NUSED] < kRec11MaxSv ? p[R29_NUSED] : kRec11MaxSv;
    const int listed = p[R29_NLIST] < DAT_REC29_MAX_SV ? p[R29_NLIST] : DAT_REC29_MAX_SV;
    rec11->nsv = static_cast<uint8_t>(n);
    std::memset(rec11->pairs, 0, sizeof rec11->pairs);
    int place = 0;
    for (int k = 0; k < listed && place < n; ++k) {
        const uint8_t* e = p + R29_LIST + 3 * k;
        // Bit 0x02 marks a satellite used in the solution. If fewer are marked than R29_NUSED
        // says, the remaining pairs stay zero while nsv and the length still follow n.
        if (!(e[2] & 0x02)) continue;
        rec11->pairs[place] = static_cast<uint8_t>(place);
        // The ids start at offset n, after all the place numbers, so n must be fixed before the
        // loop. Type 2 ids are shifted by 51: satellite 5 is written as 56.
        rec11->pairs[n + place] = static_cast<uint8_t>(e[0] + (e[1] == 2 ? 51 : 0));
        ++place;
    }
    const int length = 82 + 2 * n;
    if (header) dat_set_header(header, 11, length, 0);
    return length;
}

int datT01ConvertRec27toRec17(dat_header_t* header, const dat_rec27_t* rec27, dat_rec17_t* rec17, int l2_preference)
{
    if (!rec27 || !rec17) return 0;
    // The image is cleared piecewise rather than whole first: the head, each
    // block just before it is filled, and what the last image had past them.
    const size_t had = rec17_used(rec17);
    // This zeroes nsv as well, so the extent of the old image has to be read before it.
    std::memset(static_cast<void*>(rec17), 0, offsetof(dat_rec17_t, sv));
    rec17->time_ms = dat_r8(rec27->body + R27_TIME);
    rec17->clock_offset = dat_r4(rec27->body + R27_CLOCK);
    int length = 21, n = 0;
    const int nsv = r27_nsv(rec27);
    for (int s = 0; s < nsv && n < DAT_REC17_MAX_SV; ++s) {
        const uint8_t* sv = r27_sv(rec27, s);
        // Only type 0 satellites with an L1 block are converted; the others take no place in the
        // output.
        if (sv[R27S_TYPE] != 0 || !has_l1(sv)) continue;
        // convert_sv27 ORs bits into flags2 and rx_bits, so the block must start at zero.
        rec17->sv[n] = dat_rec17_sv_t{};
        length += convert_sv27(sv, rec17->sv[n], l2_preference);
        ++n;
    }
    const size_t filled = offsetof(dat_rec17_t, sv) + static_cast<size_t>(n) * sizeof(dat_rec17_sv_t);
    if (had > filled) t01_clear(reinterpret_cast<uint8_t*>(rec17) + filled, had - filled);
    rec17->nsv = static_cast<uint8_t>(n);
    set_long_header(header, 17, length);
    return length;
}

int datT01ConvertRec17toRec27(uint16_t week, dat_header_t* header, const dat_rec17_t* rec17, dat_rec27_t* rec27)
{
    if (!rec17 || !rec27) return 0;
    std::memset(rec27, 0, sizeof *rec27);
    uint8_t* d = rec27->body;
    const int n = rec17->nsv <= DAT_REC17_MAX_SV ? rec17->nsv : DAT_REC17_MAX_SV;
    // The 17-byte head and the 4-byte DAT header make the starting length of 21.
    d[R27_HEAD_LEN] = 17;
    dat_put_u2(d + R27_WEEK, week);
    dat_put_r8(d + R27_TIME, rec17->time_ms);
    dat_put_r4(d + R27_CLOCK, static_cast<float>(rec17->clock_offset));
    d[R27_NSV] = static_cast<uint8_t>(n);
    int length = 21;
    for (int k = 0; k < n; ++k) {
        const dat_rec17_sv_t& b = rec17->sv[k];
        uint8_t* sv = r27_sv(rec27, k);
        sv[R27S_LEN] = 10;
        sv[R27S_SV] = b.sv;
        sv[R27S_TYPE] = b.sv > 32 ? 1 : 0;
        dat_put_u2(sv + R27S_ELEV, b.elevation);
        dat_put_u2(sv + R27S_AZ, b.azimuth);
        sv[R27S_FLAGS] = (b.flags2 & 0x08) ? 6 : 2;
        const bool locked = b.flags1 & 0x10;
        uint8_t* l1 = r27_meas(sv, 0);
        put_meas17(l1, 0, 0, b.snr1, b.range, b.phase, static_cast<float>(b.doppler));
        convert_slip(l1, (b.flags2 & 0x80) ? 3 : 7, b.flags1 & 0x02, locked, b.sv, 0);
        sv[R27S_NMEAS] = 1;
        length += 37;
        if (b.flags1 & 0x01) {
            uint8_t* l2 = r27_meas(sv, 1);
            // The L2 range is rebuilt from the stored difference, and the Doppler is scaled by the
            // frequency ratio: 1540 on L1 gives 1200 on L2.
            put_meas17(l2, 1, 2, b.snr2, b.range + b.range_diff, b.phase2,
                       static_cast<float>(b.doppler * kL2MHz / kL1MHz));
            convert_slip(l2, 7, b.flags1 & 0x04, locked, b.sv, 1);
            sv[R27S_NMEAS] = 2;
            length += 27;
        }
    }
    set_long_header(header, 27, length);
    return length;
}

// Works in place, moving the kept satellites down over the dropped ones. With mask 0x02 and
// antennas 0, 1, 1, two satellites remain and both get antenna 0.
int datT01Rec27FilterAnt(dat_header_t* header, dat_rec27_t* rec27, uint8_t mask)
{
    if (!rec27) return 0;
    uint8_t* d = rec27->body;
    int antennas = 0;
    for (int a = 0; a < 4; ++a) antennas += (mask >> a) & 1;
    const int nsv = r27_nsv(rec27);
    int kept = 0;
    for (int s = 0; s < nsv; ++s) {
        const uint8_t* sv = r27_sv(rec27, s);
        if (!((mask >> (sv[R27S_ANT] & 0x07)) & 1)) continue;
        uint8_t* to = r27_sv(rec27, kept);
        if (to != sv) std::memmove(to, sv, DAT_REC27_SV);
        // With fewer than two of the low four mask bits set, the antenna number no longer tells
        // satellites apart and is cleared.
        if (antennas < 2) to[R27S_ANT] = 0;
        ++kept;
    }
    // Blocks past the count must be zero, because r27_clear and r27_copy touch only the part in
    // use.
    if (kept < nsv) std::memset(r27_sv(rec27, kept), 0, static_cast<size_t>(nsv - kept) * DAT_REC27_SV);
    // Has to be stored before r27_dat_length, which walks the satellites by this count.
    d[R27_NSV] = static_cast<uint8_t>(kept);
    const int length = r27_dat_length(rec27);
    set_long_header(header, 27, length);
    return length;
}
