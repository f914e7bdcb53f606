// Record 35 subtype 9 to DAT record 27 and back.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "rec35/rec35_convert.h"
#include "rec35/rec35_isc.h"
#include "t01/dat_access.h"
#include "t01/fields.h"

using namespace g17;

namespace {

constexpr double kRangeRollover = 33554431.0;  // largest range a first block carries without extension
constexpr double kRangeOffsetMax = 100.0;      // later blocks carry their offset from the first one
constexpr uint8_t kHeadLength = 18;            // epoch head with its extra byte, without drift
constexpr uint8_t kSvLength = 10;              // satellite head without extension bytes
constexpr uint8_t kMeasLength = 27;            // measurement block without extension flags

bool bit(uint32_t v, int n) { return (v >> n) & 1u; }
// The result is one byte, so n must be 0 to 7: put(true, 8) would shift to 256 and be cut to 0.
// This is why meas_flags builds its bits 8 and 9 with plain shifts.
uint8_t put(bool on, int n) { return on ? static_cast<uint8_t>(1u << n) : 0; }

// Extension-flag code of a tracking status and back.
struct TrackingCode {
    int32_t status;
    uint8_t code;  // e1 bits 2 to 4
};
// Statuses 10 and 11 share code 1, so a status of 11 comes back as 10. The order matters, as the
// reverse lookup takes the first match.
constexpr TrackingCode kTracking[] = {{10, 1}, {11, 1}, {13, 2}, {22, 3}, {16, 4}, {20, 5}};

uint8_t tracking_code(int32_t status)
{
    for (const TrackingCode& t : kTracking)
        if (t.status == status) return static_cast<uint8_t>(t.code << 2);
    // An unlisted status gives code 0, which matches no table entry on the way back and reads as
    // -1.
    return 0;
}

// One measurement block of record 27 from a signal; returns its length.
uint8_t put_meas(uint8_t* mb, const rec35_sub9_meas_data_t& m, const rec35_sub9_meas_t& sv, double range0,
                 uint8_t extended)
{
    const uint32_t f = m.measFlags;
    // True for a block without the first-signal flag, that is, for a later block. Its range is
    // judged against range0, and it carries no tracking code.
    const bool base = !(f & REC35_MEAS_FIRST);
    const bool ext = extended && !base;
    mb[R27M_SIGNAL] = static_cast<uint8_t>(m.blockType);
    mb[R27M_TRACK] = static_cast<uint8_t>(m.trackType);
    // Clamping keeps a large value at the top of the field: 70000 is stored as 65535, where a bare
    // cast would wrap it to 4464.
    dat_put_u2(mb + R27M_SNR, static_cast<uint16_t>(std::min<uint32_t>(m.snr, UINT16_MAX)));
    dat_put_r8(mb + R27M_RANGE, m.range);
    dat_put_r8(mb + R27M_PHASE, m.phase);
    dat_put_r4(mb + R27M_DOPPLER, static_cast<float>(m.doppler));
    mb[R27M_SLIP] = static_cast<uint8_t>(m.slipCount);
    uint8_t f1 = 0x03 | put(bit(f, 10), 2) | put(bit(f, 9), 3) | put(bit(f, 4), 5) | put(bit(f, 5), 6);
    uint8_t e1;
    // The low bits of e1 mark a range that needs extension. A later block gets 1 when it differs
    // from the first by more than 100: 20000150 against 20000000 gives 1. A first block gets 2
    // above the rollover, except for satellite types 1 and 4.
    if (base)
        e1 = std::fabs(m.range - range0) > kRangeOffsetMax ? 1 : 0;
    else if (sv.rt_sattype == 1 || sv.rt_sattype == 4)
        e1 = 0;
    else
        e1 = m.range > kRangeRollover ? 2 : 0;
    uint8_t e2 = put(bit(f, 7), 2);
    if (ext) {
        e1 |= tracking_code(m.trackingStatus) | put(bit(f, 0), 5) | put(bit(f, 1), 6);
        e2 |= put(bit(f, 2), 0) | put(bit(f, 6), 1);
    }
    // The extension bytes form a chain: 0x80 in f1 announces e1, and 0x80 in e1 announces e2. An
    // extended first block sets both even if e2 is 0, so that the reader takes its flags from e1
    // and e2.
    if (e2 || ext) {
        f1 |= 0x80;
        e1 |= 0x80;
    }
    if (e1) f1 |= 0x80;
    mb[R27M_FLAGS1] = f1;
    mb[R27M_FLAGS2] = e1;
    mb[R27M_FLAGS3] = e2;
    // The length is 27 with no extension, 28 with e1 and 29 with both. All three flag bytes are
    // stored regardless, so the buffer must have room for them even when the length leaves them
    // out.
    mb[R27M_LEN] = static_cast<uint8_t>(kMeasLength + ((f1 & 0x80) ? 1 : 0) + ((e1 & 0x80) ? 1 : 0));
    return mb[R27M_LEN];
}

// The satellite head of record 27 from a satellite and its first signal.
void put_sv_head(uint8_t* b, const rec35_sub9_meas_t& sv, const rec35_sub9_meas_data_t& first, int k)
{
    const uint32_t s = sv.svFlags;
    b[R27S_LEN] = kSvLength;
    b[R27S_SV] = static_cast<uint8_t>(sv.svId);
    b[R27S_TYPE] = static_cast<uint8_t>(sv.rt_sattype);
    b[R27S_ANT] = static_cast<uint8_t>(sv.antennaNumber);
    // Type 2 puts its signed channel in this byte: -7 is stored as 0xF9, and the reader's int8_t
    // cast restores -7. Other types store the receiver channel.
    b[R27S_FREQ] = static_cast<uint8_t>(sv.rt_sattype == 2 ? static_cast<uint32_t>(sv.fdmaChannel) : sv.receiverChannel);
    b[R27S_NMEAS] = static_cast<uint8_t>(k);
    dat_put_u2(b + R27S_ELEV, static_cast<uint16_t>(round_saturated(sv.elevation, INT16_MIN, INT16_MAX)));
    dat_put_u2(b + R27S_AZ, static_cast<uint16_t>(round_saturated(sv.azimuth, 0, UINT16_MAX)));
    // Bit 1 comes from the first signal's measFlags, the rest from svFlags with changed positions.
    // Any change here needs its mirror in convert_rec27_to_rec35_sub9.
    b[R27S_FLAGS] = put(bit(first.measFlags, 8), 1) | put(bit(s, 4), 2) | put(bit(s, 3), 3) | put(bit(s, 1), 4) |
                    put(bit(s, 2), 5);
    b[R27S_FLAGS2] = 0;
    b[R27S_EXT] = static_cast<uint8_t>(sv.geomSlipCount);
    b[R27S_EXT + 1] = static_cast<uint8_t>(sv.ionoSlipCount);
    b[R27S_EXT + 2] = 0;
}

}  // namespace

int is_subchan_valid(const rec35_sub9_meas_data_t* meas, uint8_t extended)
{
    // Extended mode also accepts a first signal that lacks the valid flag.
    return (meas->measFlags & REC35_MEAS_VALID) || (extended && (meas->measFlags & REC35_MEAS_FIRST)) ? 1 : 0;
}

uint8_t convert_rec35_sub9_to_rec27(const rec35_sub9* rec, dat_rec27_t* rec27, uint8_t extended, uint8_t* err)
{
    *err = 0;
    if (!rec || !rec27) return *err = 17;
    uint8_t* d = rec27->body;
    const int64_t nsv = rec35_in_use(rec->sv);
    const auto* svs = rec35_items<const rec35_sub9_meas_t>(rec->sv);
    d[R27_HEAD_LEN] = kHeadLength;
    dat_put_u2(d + R27_WEEK, static_cast<uint16_t>(rec->epoch.weekNum));
    dat_put_r8(d + R27_TIME, rec->epoch.receiveTime);
    dat_put_r4(d + R27_CLOCK, static_cast<float>(rec->clock.clkOffset));
    // Bit 0x40 carries svFlags bit 5 of the first satellite for the whole epoch; nsv is tested
    // first because svs[0] does not exist in an empty record. Bit 0x20 tells the reader that clock
    // offsets are present.
    d[R27_FLAGS] = nsv > 0 && bit(svs[0].svFlags, 5) ? 0x70 : 0x30;
    dat_put_r4(d + R27_DRIFT, 0.0f);
    d[R27_EXTRA] = static_cast<uint8_t>(rec->epoch.raimFault);
    rec35_put_isc<rec35_sub9_system_t>(d + R27_ISC, rec->clock.referenceSystem, rec->clock.system);

    int n = 0;
    // The limit applies to n, the satellites written, so skipped ones do not use up room.
    for (int64_t i = 0; i < nsv && n < DAT_REC27_MAX_SV; ++i) {
        const rec35_sub9_meas_t& sv = svs[i];
        const int64_t nmeas = rec35_in_use(sv.meas);
        const auto* meas = rec35_items<const rec35_sub9_meas_data_t>(sv.meas);
        // A satellite is dropped whole when its first signal is not accepted, even if later ones
        // would be, because meas[0] supplies the reference range and a head flag. As n has not
        // advanced, the written satellites stay contiguous.
        if (nmeas == 0 || !is_subchan_valid(&meas[0], extended)) continue;
        uint8_t* b = r27_sv(rec27, n++);
        int k = 0;
        for (int64_t j = 0; j < nmeas && k < DAT_REC27_MAX_MEAS; ++j)
            if (is_subchan_valid(&meas[j], extended)) put_meas(r27_meas(b, k++), meas[j], sv, meas[0].range, extended);
        // The head comes after the blocks because k, the number of signals accepted, is known only
        // then.
        put_sv_head(b, sv, meas[0], k);
    }
    d[R27_NSV] = static_cast<uint8_t>(n);
    return *err;
}

int32_t detect_tracking_status(const uint8_t* mb, int is_first)
{
    // A later block, or one whose f1 announces no extension byte, has no tracking code to read.
    if (!is_first || !(mb[R27M_FLAGS1] & 0x80)) return -1;
    // Undoes the shift in tracking_code: 0x88 gives code 2, hence status 13.
    const uint8_t code = (mb[R27M_FLAGS2] >> 2) & 0x07;
    for (const TrackingCode& t : kTracking)  // code 1 names 10 first
        if (t.code == code) return t.status;
    return -1;
}

namespace {

// measFlags of a block of record 27 (the reverse of put_meas).
uint32_t meas_flags(const uint8_t* mb, const uint8_t* sv, int32_t status, bool first)
{
    // Extension bytes count only where the flags say they follow.
    const uint8_t f = mb[R27M_FLAGS1];
    const uint8_t e1 = (f & 0x80) ? mb[R27M_FLAGS2] : 0;
    const uint8_t e2 = (e1 & 0x80) ? mb[R27M_FLAGS3] : 0;
    uint32_t m = 0;
    // Without a tracking status the low flags come from f1, with bits 1 and 2 trading places: 0x03
    // becomes 0x05. With e2 present they come from the extension bytes. With e1 alone, bits 1 and
    // 2 are inferred from the status.
    if (status == -1) {
        m = put(bit(f, 0), 0) | put(bit(f, 2), 1) | put(bit(f, 1), 2);
    } else if (e1 & 0x80) {
        m = put(bit(e1, 5), 0) | put(bit(e1, 6), 1) | put(bit(e2, 0), 2) | put(bit(e2, 1), 6);
    } else {
        m = put(bit(e1, 5), 0);
        if (status == 13 || status == 16 || status == 20 || status == 22) m |= 0x06;
    }
    m |= (bit(f, 3) ? 1u << 9 : 0) | put(bit(f, 5), 4) | put(bit(f, 6), 5) |
         (bit(sv[R27S_FLAGS], 1) ? 1u << 8 : 0) | put(bit(e2, 2), 7);
    if (first) m |= REC35_MEAS_FIRST;
    return m | REC35_MEAS_VALID;
}

}  // namespace

uint8_t convert_rec27_to_rec35_sub9(const dat_rec27_t* rec27, rec35_sub9** rec, uint8_t* err)
{
    *err = 0;
    if (!rec27 || !rec) return *err = 17;
    const uint8_t* d = rec27->body;
    const bool has_isc = d[R27_FLAGS] & 0x20;
    const int m = rec35_isc_count(d + R27_ISC, has_isc);
    const int n = r27_nsv(rec27);
    int kmax = 0;
    // Sizing applies one count to all satellites, so the largest is needed: satellites with 2, 5
    // and 3 signals each get room for 5.
    for (int s = 0; s < n; ++s) kmax = std::max(kmax, r27_nmeas(r27_sv(rec27, s)));
    // The call may create the record, so *rec is read after it succeeds.
    if (reallocate_rec35_sub9(rec, m, n, kmax, err)) return *err;
    rec35_sub9* r = *rec;

    r->epoch.weekNum = dat_u2(d + R27_WEEK);
    r->epoch.receiveTime = static_cast<uint32_t>(trunc_saturated(dat_r8(d + R27_TIME), 0, UINT32_MAX));
    // Fields with no source in record 27 are set to zero explicitly, since a reused record may
    // still hold values from an earlier epoch.
    r->epoch.epochFlags = 0;
    r->epoch.raimFault = d[R27_EXTRA];
    r->clock.referenceSystem = has_isc ? d[R27_ISC + ISC_REF] : 0;
    r->clock.clkOffset = dat_r4(d + R27_CLOCK);
    r->clock.clkDrift = 0;
    rec35_get_isc<rec35_sub9_system_t>(d + R27_ISC, m, r->clock.system);

    auto* svs = rec35_items<rec35_sub9_meas_t>(r->sv);
    for (int s = 0; s < n; ++s) {
        const uint8_t* b = r27_sv(rec27, s);
        rec35_sub9_meas_t& sv = svs[s];
        const uint8_t flags = b[R27S_FLAGS];
        const bool glonass = b[R27S_TYPE] == 2;
        sv.svId = b[R27S_SV];
        sv.rt_sattype = b[R27S_TYPE];
        sv.antennaNumber = b[R27S_ANT];
        sv.fdmaChannel = glonass ? static_cast<int8_t>(b[R27S_FREQ]) : 0;
        sv.receiverChannel = glonass ? 0 : b[R27S_FREQ];
        sv.svFlags = put(bit(flags, 0), 0) | put(bit(flags, 4), 1) | put(bit(flags, 5), 2) | put(bit(flags, 3), 3) |
                     put(bit(flags, 2), 4) | put(bit(d[R27_FLAGS], 6), 5);
        sv.geomSlipCount = b[R27S_EXT];
        sv.ionoSlipCount = b[R27S_EXT + 1];
        sv.azimuth = dat_u2(b + R27S_AZ);
        // The signed cast restores negative elevations: 65533 becomes -3.
        sv.elevation = static_cast<int16_t>(dat_u2(b + R27S_ELEV));
        const int k = r27_nmeas(b);
        auto* meas = rec35_items<rec35_sub9_meas_data_t>(sv.meas);
        for (int j = 0; j < k; ++j) {
            const uint8_t* mb = r27_meas(b, j);
            rec35_sub9_meas_data_t& x = meas[j];
            x.blockType = mb[R27M_SIGNAL];
            x.trackType = mb[R27M_TRACK];
            x.slipCount = mb[R27M_SLIP];
            // The status must be found first because meas_flags chooses its source bits by it.
            x.trackingStatus = detect_tracking_status(mb, j == 0);
            x.measFlags = meas_flags(mb, b, x.trackingStatus, j == 0);
            x.snr = dat_u2(mb + R27M_SNR);
            x.propagation_count = 0;
            x.range = dat_r8(mb + R27M_RANGE);
            x.smoothed_range = 0;
            x.phase = dat_r8(mb + R27M_PHASE);
            x.doppler = dat_r4(mb + R27M_DOPPLER);
        }
        // Sizing grows capacity but leaves elements alone, so the number in use is set here, and
        // for the satellites after the loop.
        sv.meas.elements = k;
    }
    r->sv.elements = n;
    return *err;
}
