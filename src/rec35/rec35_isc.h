// The inter-system clock block of DAT records 27 and 29 and the clock-system
// lists of record 35 subtypes 2 and 9 (items of rt_clktype and
// systemClockOffset): at most ISC_MAX entries go either way.
#pragma once

#include <algorithm>
#include <cstdint>

#include "rec35/rec35_avro.h"
#include "t01/dat_access.h"

// Writes the block at `isc` from the list; returns the entries written.
template <class System> int rec35_put_isc(uint8_t* isc, uint32_t reference, const rec35_array& systems)
{
    const int m = static_cast<int>(std::min<int64_t>(rec35_in_use(systems), g17::ISC_MAX));
    const System* sys = rec35_items<const System>(systems);
    isc[g17::ISC_LEN] = static_cast<uint8_t>(3 + 9 * m);
    isc[g17::ISC_REF] = static_cast<uint8_t>(reference);
    isc[g17::ISC_COUNT] = static_cast<uint8_t>(m);
    for (int e = 0; e < m; ++e) {
        isc[g17::ISC_SYSTEM + e] = static_cast<uint8_t>(sys[e].rt_clktype);
        g17::dat_put_r8(isc + g17::ISC_OFFSET + 8 * e, sys[e].systemClockOffset);
    }
    return m;
}

// Entries of a block present in a record (0 when absent), bounded.
inline int rec35_isc_count(const uint8_t* isc, bool present)
{
    return present ? std::min<int>(isc[g17::ISC_COUNT], g17::ISC_MAX) : 0;
}

// Fills a list grown to at least m items from the block's first m entries.
template <class System> void rec35_get_isc(const uint8_t* isc, int m, rec35_array& systems)
{
    System* sys = rec35_items<System>(systems);
    for (int e = 0; e < m; ++e)
        sys[e] = {isc[g17::ISC_SYSTEM + e], g17::dat_r8(isc + g17::ISC_OFFSET + 8 * e)};
    systems.elements = m;
}
