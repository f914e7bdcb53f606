// RINEX observation state: initial values and the system admission rule.
#include <climits>
#include <cstring>

#include "convert/binex.h"
#include "convert/rinex_obs.h"

// Puts an observation state in its starting condition and hooks the writer's callbacks into the
// record expander; a separate rule decides which satellite systems a version code admits.
void rinex_obs_state_init(RinexObsState* st)
{
    st->scanPass = 0;
    st->useCollectedTypes = 0;
    st->prevClockNs = INT32_MAX;
    std::memset(st->headerPending, 1, sizeof st->headerPending);
    st->headerPending[HDR_NAV_MIXED] = 0;
    // 0xFF stands for no tracking type yet, so mark_tracking_changes does not take a first
    // observation for a change.
    std::memset(st->trackingMemory, 0xFF, sizeof st->trackingMemory);
    std::memset(&st->slip, 0xFF, sizeof st->slip);
    st->prevTypeCount = 0;
    st->expand.user = st;
    st->expand.RINEXparseRT27 = RINEXparseRT27;
    st->expand.checkRINEXSatType = rinexAcceptsSatType;
    st->expand.getRINEXsubchanObs = getRINEXsubchanObs;
    st->expand.buildRINEXEpoch = buildRINEXEpoch;
    st->expand.BINEXparseRT27 = BINEXparseRT27;
}

int checkRINEXSatType(uint8_t system, uint16_t versionCode)
{
    switch (system) {
    case 0: case 1: case 2: case 3: return 1;
    case 4: return versionCode == 212 || versionCode == 302;
    case 5: return versionCode > 211;
    default: return 0;
    }
}
