// Cycle-slip memory of the RINEX observation output.
#include "t01/slip_memory.h"

namespace {

bool in_range(int v, int n) { return v >= 0 && v < n; }

}  // namespace

int propSlip_helper(uint8_t band, uint8_t trackType, int16_t slipCount, uint8_t slipBit, uint8_t newSat, int satPos,
                    int signalIndex, int prevPos, uint8_t written, t01_slip_memory_t* state)
{
    if (!state || !in_range(satPos, SLIP_MAX_SATS) || !in_range(signalIndex, SLIP_MAX_SIGNALS)) return 0;
    // Stays -1 when no earlier signal matches, so a counter of 0 or more then differs from it and
    // counts as a slip.
    int16_t prevCount = -1;
    uint8_t carried = 0;
    if (!newSat && in_range(prevPos, SLIP_MAX_SATS)) {
        // Searches by band and tracking type because a signal may sit in another slot than last
        // epoch; negative counts are empty slots.
        for (const t01_slip_signal_t& p : state->previous.sat[prevPos].sig) {
            if (p.count < 0 || p.band != band || p.track != trackType) continue;
            prevCount = p.count;
            carried = p.mark == 1;
            break;
        }
    }
    t01_slip_signal_t& cur = state->current.sat[satPos].sig[signalIndex];
    cur.band = band;
    cur.track = trackType;
    cur.count = slipCount;
    cur.mark = (carried || newSat || slipBit || prevCount != slipCount) ? 1 : 0;
    // With counters 4, 5, 5 and only the middle epoch unwritten, the change to 5 returns 0 but
    // leaves the mark, which the third epoch carries over, returns as 1 and clears.
    if (cur.mark && written == 1) {
        cur.mark = 0;
        return 1;
    }
    return 0;
}

int propSlip(const r27_signal_t* signal, uint8_t newSat, int satPos, int signalIndex, int prevPos, uint8_t written,
             t01_slip_memory_t* state)
{
    return propSlip_helper(signal->head[1], signal->head[2], signal->slip, (signal->f1 >> 3) & 1, newSat, satPos,
                           signalIndex, prevPos, written, state);
}
