// Record-35 test fillers: the raw test blocks and the records of subtypes 302
// and 303, and storeRec35_helper, which fills a rec35_t by subtype.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "rec35test/rec35_fixtures.h"

namespace {

// Process counters of the fillers, never reset.
uint32_t wn = 1234;  // week number of the next subtype-302 record
// Raised before use in populate_rec35_sub303, so the first record gets the base 10000 and not 0.
int64_t iter = 0;    // subtype-303 records filled

// Creates the block on first use and keeps an existing one with its contents. *err is not cleared,
// so a caller has to enter with 0: a value left from before comes back as if the allocation had
// failed.
uint8_t make_block(uint8_t** block, uint32_t size, uint8_t* err)
{
    if (!block) return *err = 17;
    if (*block) return *err;
    // Cleared: a record carries bytes of the block that no filler may have set.
    *block = static_cast<uint8_t*>(std::calloc(1, size));
    if (!*block) *err = 17;
    return *err;
}

// `count` little-endian 32-bit values value(i) from the start of the block.
template <class F>
uint8_t put_values(uint8_t* block, uint32_t count, F value, uint8_t* err)
{
    if (!block) return *err = 17;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t v = value(i);
        // Shifting writes the low byte first whatever the byte order of the host: 100001 is
        // 0x000186A1 and is stored as A1 86 01 00.
        for (int b = 0; b < 4; ++b) block[4 * i + b] = static_cast<uint8_t>(v >> (8 * b));
    }
    return *err;
}


}  // namespace

uint8_t reallocate_rec35_sub0_test(uint8_t** block, uint8_t* err)
{
    return make_block(block, REC35_SUB0_BLOCK_SIZE, err);
}

uint8_t reallocate_rec35_sub12345678_test(uint8_t** block, uint8_t* err)
{
    return make_block(block, REC35_SUB12345678_BLOCK_SIZE, err);
}

uint8_t populate_rec35_sub0_test(uint8_t* block, uint8_t* err)
{
    return put_values(block, REC35_SUB0_BLOCK_SIZE / 4, [](uint32_t i) { return i * 100001u; }, err);
}

uint8_t populate_rec35_sub12345678_test(uint8_t* block, uint8_t* err)
{
    // The subtraction wraps in unsigned arithmetic and yields the two's complement pattern of the
    // negative value: i = 1 gives 0xFFFE795F, stored as 5F 79 FE FF.
    return put_values(block, REC35_SUB12345678_BLOCK_SIZE / 4, [](uint32_t i) { return 0u - i * 100001u; }, err);
}

uint8_t populate_rec35_sub302(rec35_sub302* rec, uint8_t* err)
{
    if (!rec) return *err = 17;
    rec->week_number = wn;
    rec->msecs_of_week = 123456.789;
    rec->x = 3.14159f;
    rec->y = 2.71828f;
    rec->z = 1.61803f;
    // Advances only when a record was filled; a null record returns earlier and uses up no week
    // number.
    wn += 1000;
    return *err;
}

// Each array's element count restarts at 0 and is capped by its allocation, so refilling a record
// overwrites it and a smaller record is filled as far as it goes. No array is grown here.
uint8_t populate_rec35_sub303(rec35_sub303* rec, uint8_t* err)
{
    if (!rec) return *err = 17;
    ++iter;
    // The product is formed in 32-bit unsigned arithmetic, so a long run wraps without signed
    // overflow.
    const int32_t b = static_cast<int32_t>(10000u * static_cast<uint32_t>(iter));
    rec->real = 32;
    rec->imag.elements = 0;
    for (int64_t i = 0; i < std::min<int64_t>(rec->imag.allocated, 3); ++i)
        rec35_items<float>(rec->imag)[rec->imag.elements++] = static_cast<float>(static_cast<double>(i) * 1.1);
    rec->zdim.elements = 0;
    // The row index k goes into the value as 100k: in the first record row 3 holds 10300 and
    // 10301. Rows are capped one by one, as each has its own allocation.
    for (int64_t k = 0; k < std::min<int64_t>(rec->zdim.allocated, 4); ++k) {
        rec35_array& row = rec35_items<rec35_array>(rec->zdim)[k];
        row.elements = 0;
        for (int64_t j = 0; j < std::min<int64_t>(row.allocated, 2); ++j)
            rec35_items<int32_t>(row)[row.elements++] = b + static_cast<int32_t>(100 * k + j);
        ++rec->zdim.elements;
    }
    rec->meas.elements = 0;
    // With the 8 elements storeRec35_helper asks for on a fresh record, the allocation and not the
    // 12 ends this loop. The last element, i = 7, gets x 707 and, in the first record, y 17000 and
    // 17001.
    for (int64_t i = 0; i < std::min<int64_t>(rec->meas.allocated, 12); ++i) {
        rec35_sub303_meas_t& m = rec35_items<rec35_sub303_meas_t>(rec->meas)[i];
        m.x = static_cast<int32_t>(101 * i);
        m.y.elements = 0;
        for (int64_t j = 0; j < std::min<int64_t>(m.y.allocated, 2); ++j)
            rec35_items<int32_t>(m.y)[m.y.elements++] = b + static_cast<int32_t>(1000 * i + j);
        ++rec->meas.elements;
    }
    rec->height = 77.3;
    return *err;
}

// Picks the sizing and filling pair by subtype. The sizing for 302 and 303 clears *err, while the
// raw blocks keep what they find, so callers enter with *err at 0. The keys are set first and stay
// changed even when the subtype is refused.
uint8_t storeRec35_helper(rec35_t* rec, int64_t subtype, int64_t subsubtype, uint8_t* err)
{
    char text[96] = "";
    if (!rec) return *err = 17;
    rec->subtype = subtype;
    rec->subsubtype = subsubtype;
    if (subtype == 302) {
        void*& slot = rec->sub[rec35_slot_of(302)];
        auto* r = static_cast<rec35_sub302*>(slot);
        const uint8_t grown = reallocate_rec35_sub302(&r, err);
        // Written back before the result is looked at, so a record created by the call stays owned
        // by the slot even if the sizing then failed.
        slot = r;
        if (grown)
            std::snprintf(text, sizeof text, "Error %d from reallocate_rec35_sub302\r\n", *err);
        else if (populate_rec35_sub302(r, err))
            std::snprintf(text, sizeof text, "Error %d from populate_rec35_sub302\r\n", *err);
    } else if (subtype == 303) {
        void*& slot = rec->sub[rec35_slot_of(303)];
        auto* r = static_cast<rec35_sub303*>(slot);
        // The room exceeds what the filler uses for imag, zdim and y: 3 of 5 imag values, 4 of 6
        // rows with 2 of 7 values, and 2 of 9 y values end up as elements.
        const uint8_t grown = reallocate_rec35_sub303(&r, 5, 6, 7, 8, 9, err);
        slot = r;
        if (grown)
            std::snprintf(text, sizeof text, "Error %d from reallocate_rec35_sub303\r\n", *err);
        else if (populate_rec35_sub303(r, err))
            std::snprintf(text, sizeof text, "Error %d from populate_rec35_sub303\r\n", *err);
        if (*err) std::printf("%s", text);
    } else if (subtype == REC35_SUBTYPE_RAW0) {
        if (reallocate_rec35_sub0_test(&rec->sub0_block, err))
            std::snprintf(text, sizeof text, "Error %d from reallocate_rec35_sub0\r\n", *err);
        else if (populate_rec35_sub0_test(rec->sub0_block, err))
            std::snprintf(text, sizeof text, "Error %d from populate_rec35_sub0\r\n", *err);
    } else if (subtype == REC35_SUBTYPE_RAW12345678) {
        if (reallocate_rec35_sub12345678_test(&rec->sub12345678_block, err))
            std::snprintf(text, sizeof text, "Error %d from reallocate_rec35_sub12345678\r\n", *err);
        else if (populate_rec35_sub12345678_test(rec->sub12345678_block, err))
            std::snprintf(text, sizeof text, "Error %d from populate_rec35_sub12345678\r\n", *err);
    } else {
        // Nothing to fill: refused, so that nothing the caller left behind is stored.
        *err = 15;
        std::snprintf(text, sizeof text, "Error %d: no test record of subtype %lld\r\n", *err,
                      static_cast<long long>(subtype));
    }
    if (*err) std::printf("%s err=%d\n", text, *err);
    return *err;
}
