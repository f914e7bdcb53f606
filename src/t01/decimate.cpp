// Decimation filter with slip and lock carry-over.
#include "t01/decimate.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "t01/dat_access.h"

namespace {

using namespace g17;

// Slip-history slot of one measurement block: last slip count and pending
// mark; null when the block lies outside the tables.
struct SlipSlot {
    int32_t* last;
    int32_t* pending;
};

// Only the satellite index is range-checked here; the caller must have bounded sig and trk. For
// the SBAS table the index is sv - 120, so satellite 119 gives -1 and 145 gives 25, and both get
// null pointers.
template <int N> SlipSlot slot_in(rclean_slip_table_t<N>& t, int sig, int trk, int index)
{
    if (index < 0 || index >= N) return {nullptr, nullptr};
    return {&t.lastSlip[sig][trk][index], &t.pending[sig][trk][index]};
}

// SBAS satellites share one slot for all their blocks.
SlipSlot slip_slot(RClean* rc, uint8_t type, uint8_t sv, uint8_t sig, uint8_t trk)
{
    if (type == 1) return slot_in(rc->sbas, 0, 0, sv - 120);
    if (sig >= RCLEAN_SIGNALS || trk >= RCLEAN_TRACKINGS) return {nullptr, nullptr};
    switch (type) {
    case 0: return slot_in(rc->gps, sig, trk, sv);
    case 2: return slot_in(rc->glonass, sig, trk, sv);
    case 3: return slot_in(rc->galileo, sig, trk, sv);
    default: return {nullptr, nullptr};
    }
}

enum { P_LOST = 0, P_SLIP = 1, P_SECOND = 2 };

// Notes the events of one record-17 block; on a dropped epoch the satellite
// goes into the flag table.
void SaveFlags17(RClean* rc, const dat_rec17_sv_t& b, t01_rec17_flag_table_t* table)
{
    const uint8_t n = b.sv;
    const uint8_t f = b.flags1;
    uint8_t* pend = rc->pending17[n];
    rclean_sv_stats_t& st = rc->svStats[n];
    bool event = false;
    // Both bits 0 and 2 must be set: 0x05 or 0x15 counts, 0x04 alone does not.
    const bool second = (f & 0x05) == 0x05;
    // With rx_bits bit 0 set and flags1 bit 6 clear, the lock and slip bits are not looked at;
    // only the second-frequency event counts.
    if ((b.rx_bits & 0x01) && !(f & 0x40)) {
        if (second) {
            pend[P_SECOND] = 1;
            ++st.secondFreq;
            event = true;
        }
    } else {
        // Lock loss is bit 4 being clear, the opposite sense to the slip bit.
        if (!(f & 0x10)) {
            pend[P_LOST] = 1;
            ++st.lostLock;
            // On a kept epoch ApplyFlags17 runs next on the same block, so these marks take effect
            // at once: flags1 0x01 leaves as 0x03, with lostLock, slip, restoredLoss and
            // carriedSlip each up by one.
            if (rc->keep) {
                rc->lockMark[n] = 1;
                pend[P_SLIP] = 1;
                ++st.slip;
            }
            event = true;
        }
        if (f & 0x02) {
            pend[P_SLIP] = 1;
            ++st.slip;
            event = true;
        }
        if (second) {
            pend[P_SECOND] = 1;
            ++st.secondFreq;
            event = true;
        }
    }
    // A full table only stops the listing; the pending marks set above are kept all the same.
    if (!rc->keep && event && table->count < REC17_FLAG_PAIRS) {
        table->pair[table->count][0] = n;
        table->pair[table->count][1] = f;
        ++table->count;
        ++rc->flagCount;
    }
}

// On a kept epoch: carries the pending events into the block's flags.
void ApplyFlags17(RClean* rc, dat_rec17_sv_t& b, t01_rec17_flag_table_t* table)
{
    const uint8_t n = b.sv;
    uint8_t* pend = rc->pending17[n];
    rclean_sv_stats_t& st = rc->svStats[n];
    uint8_t f = b.flags1;
    if (pend[P_LOST] && rc->lockMark[n] == 1) {
        f = static_cast<uint8_t>(f & ~0x10);
        ++st.restoredLoss;
    }
    if (pend[P_SLIP]) {
        f |= 0x02;
        ++st.carriedSlip;
    }
    if (pend[P_SECOND]) f |= 0x04;
    b.flags1 = f;
    // Cleared once used, so a slip is carried onto one kept epoch only.
    std::memset(pend, 0, 3);
    rc->lockMark[n] = 0;
    std::memset(table->pair, 0, sizeof table->pair);
}

}  // namespace

int initRClean(RClean* rc)
{
    std::memset(rc, 0, sizeof *rc);
    rclean_init_zeroed(rc);
    return 1;
}

void rclean_init_zeroed(RClean* rc)
{
    rc->intervalMs = -1;
    std::memset(rc->seen, 1, sizeof rc->seen);
}

void ProcessDecRate(RClean* rc, double epochTimeMs, int32_t intervalMs)
{
    rc->epochTime = epochTimeMs;
    rc->intervalMs = intervalMs;
    // Returning here also keeps a zero interval away from fmod, whose NaN would fail both
    // comparisons and drop the epoch.
    if (intervalMs <= 0) {
        rc->keep = 1;
        return;
    }
    const double r = std::fmod(epochTimeMs, static_cast<double>(intervalMs));
    // With an interval of 1000, remainders below 5 and from 995 up are kept: 4996 and 5004 pass,
    // 5005 does not.
    rc->keep = (r < 5.0 || r >= intervalMs - 5.0) ? 1 : 0;
}

uint8_t cleanRec11(RClean* rc, const dat_rec11_t* rec, int32_t intervalMs)
{
    ProcessDecRate(rc, static_cast<double>(rec->time_ms), intervalMs);
    return rc->keep;
}

uint8_t cleanRec29(RClean* rc, const dat_rec29_t* rec, int32_t intervalMs)
{
    ProcessDecRate(rc, static_cast<double>(dat_u4(rec->body + R29_TIME)), intervalMs);
    return rc->keep;
}

uint8_t cleanRec17(RClean* rc, dat_rec17_t* rec, int32_t intervalMs, t01_rec17_flag_table_t* flags)
{
    if (intervalMs == -1) return 1;
    // SaveFlags17 reads rc->keep, so the window test must run before the loop.
    ProcessDecRate(rc, rec->time_ms, intervalMs);
    flags->word = 0;
    flags->count = 0;
    flags->time = rec->time_ms;
    rc->flagCount = 0;
    const int n = rec->nsv <= DAT_REC17_MAX_SV ? rec->nsv : DAT_REC17_MAX_SV;
    for (int i = 0; i < n; ++i) {
        dat_rec17_sv_t& b = rec->sv[i];
        if (b.sv >= RCLEAN_SVS) continue;  // beyond the counters: passed as it is
        rc->seen[b.sv] = 1;
        // Saving first lets a kept epoch's own events join those pending from dropped epochs
        // before both go into the block.
        SaveFlags17(rc, b, flags);
        if (rc->keep) ApplyFlags17(rc, b, flags);
    }
    return rc->keep;
}

// Works in two passes: the first updates the slip history on every epoch, dropped or not; the
// second writes pending slips into the record, only when the epoch is kept. Unlike cleanRec17, an
// interval of -1 still runs both.
uint8_t cleanRec27(RClean* rc, dat_rec27_t* rec, int32_t intervalMs)
{
    const int nsv = r27_nsv(rec);
    for (int s = 0; s < nsv; ++s) {
        const uint8_t* sv = r27_sv(rec, s);
        if (sv[R27S_TYPE] > 3) continue;
        for (int m = 0; m < r27_nmeas(sv); ++m) {
            const uint8_t* mb = r27_meas(sv, m);
            SlipSlot slot = slip_slot(rc, sv[R27S_TYPE], sv[R27S_SV], mb[R27M_SIGNAL], mb[R27M_TRACK]);
            if (!slot.last) continue;
            // Counts are kept plus one: a zero slot has none yet.
            const int32_t count = mb[R27M_SLIP] + 1;
            // The first count seen seeds the slot, so it is not taken for a slip. Later, a count
            // of 3 is held as 4; a next count of 5 gives 6, differs and sets the mark.
            if (*slot.last == 0) *slot.last = count;
            if (count != *slot.last || (mb[R27M_FLAGS1] & 0x08)) *slot.pending = 1;
            *slot.last = count;
        }
    }
    ProcessDecRate(rc, dat_r8(rec->body + R27_TIME), intervalMs);
    if (!rc->keep) return 0;
    for (int s = 0; s < nsv; ++s) {
        uint8_t* sv = r27_sv(rec, s);
        if (sv[R27S_TYPE] > 3) continue;
        for (int m = 0; m < r27_nmeas(sv); ++m) {
            uint8_t* mb = r27_meas(sv, m);
            SlipSlot slot = slip_slot(rc, sv[R27S_TYPE], sv[R27S_SV], mb[R27M_SIGNAL], mb[R27M_TRACK]);
            // Taking the mark clears it, so where SBAS blocks share a slot only the first one gets
            // the flag.
            if (slot.pending && *slot.pending) {
                mb[R27M_FLAGS1] |= 0x08;
                *slot.pending = 0;
            }
        }
    }
    return 1;
}

void GetSVStatistics(const RClean* rc, int sv, uint16_t* restoredLoss, uint16_t* carriedSlip, uint16_t* lostLock,
                     uint16_t* slip, uint16_t* secondFreq)
{
    rclean_sv_stats_t st{};
    if (sv >= 0 && sv < RCLEAN_SVS) st = rc->svStats[sv];
    *restoredLoss = st.restoredLoss;
    *carriedSlip = st.carriedSlip;
    *lostLock = st.lostLock;
    *slip = st.slip;
    *secondFreq = st.secondFreq;
}

int ResetSVStatistics(RClean* rc)
{
    // Only the counters are cleared; pending marks, lock marks and slip history stay, so the
    // carry-over goes on undisturbed.
    std::memset(rc->svStats, 0, sizeof rc->svStats);
    return RCLEAN_SVS;
}
