// Record-35 store fixtures: each fills the rec35_t of an encoder state (slot
// 30), names record 35 in the DAT header of slot 0 and stores it through
// processDATStruct, the encoder's one record-35 path (schema record once per
// stream, key or delta record, pieces of at most 4000 bytes).
#include <cstdio>

#include "encode/dat_dispatch.h"
#include "rec35test/rec35_fixtures.h"

namespace {

// The text the subtype-304 fixture cycles through: 46 characters, the line
// feed included, no NUL.
constexpr char kFox[] = "The quick brown fox jumped over the lazy dog.\n";
constexpr int64_t kFoxLength = sizeof kFox - 1;
static_assert(kFoxLength == 46);

rec35_t* rec35_of(dat_encode_t* state)
{
    return state ? static_cast<rec35_t*>(state->datSlots[SLOT_REC35]) : nullptr;
}

// Names record 35 in the DAT header (byte 3 alone); false without a header.
bool name_rec35(dat_encode_t* state)
{
    auto* h = state ? static_cast<dat_header_t*>(state->datSlots[SLOT_HEADER]) : nullptr;
    if (!h) return false;
    h->type = 35;
    return true;
}

// Grows the sub-record of `subtype` in its slot with `grow` (a sizing wrapper
// taking the typed slot, then `counts`); the record, or null on failure.
template <class R, class Grow, class... Counts>
R* grown(rec35_t* rec, int64_t subtype, uint8_t* status, Grow grow, Counts... counts)
{
    if (!rec) {
        *status = 17;
        return nullptr;
    }
    void*& slot = rec->sub[rec35_slot_of(subtype)];
    auto* r = static_cast<R*>(slot);
    grow(&r, counts..., status);
    slot = r;
    return *status ? nullptr : r;
}

// Sets the keys and stores what the rec35_t holds; *status takes the
// encoder's status.
int store(dat_encode_t* state, int64_t subtype, uint8_t* status)
{
    rec35_t* rec = rec35_of(state);
    rec->subtype = subtype;
    rec->subsubtype = 1;
    if (!name_rec35(state)) {
        *status = 15;
        return 0;
    }
    return processDATStruct(state, status);
}

}  // namespace

int storeRec35_t01lib(dat_encode_t* state, int64_t subtype, int64_t subsubtype)
{
    uint8_t status = 0;
    int result = 0;
    if (!name_rec35(state)) status = 15;
    else storeRec35_helper(rec35_of(state), subtype, subsubtype, &status);
    if (!status) result = processDATStruct(state, &status);
    if (status) std::printf("T01 Rec 35 compression error %d\n", status);
    return result;
}

int store_rec35_sub300_test(dat_encode_t* state, int64_t count)
{
    std::printf("Call reallocate\n");
    uint8_t status = 0;
    rec35_sub300* r = grown<rec35_sub300>(rec35_of(state), 300, &status, reallocate_rec35_sub300, count);
    if (!r) {
        std::printf("Error %d in reallocate_rec35_sub300().\n", status);
        return 0;
    }
    auto* week = rec35_items<uint32_t>(r->week_number);
    for (int64_t i = 0; i < count; ++i) {
        week[i] = static_cast<uint32_t>(count);
        // The value prints as the signed 32-bit number it always printed as.
        std::printf("weeknumber[%lld] = %d\n", static_cast<long long>(i), static_cast<int32_t>(week[i]));
    }
    r->week_number.elements = count;
    return store(state, 300, &status);
}

int store_rec35_sub301_test(dat_encode_t* state, int64_t n, int64_t m)
{
    std::printf("Call reallocate\n");
    uint8_t status = 0;
    rec35_sub301* r =
        grown<rec35_sub301>(rec35_of(state), 301, &status, reallocate_rec35_sub301, int64_t{1}, n, m);
    if (!r) {
        std::printf("Error in reallocate\n");
        return 0;
    }
    rec35_sub301_test_t& meas = rec35_items<rec35_sub301_test_t>(r->meas)[0];
    const uint32_t p = static_cast<uint32_t>(n) * static_cast<uint32_t>(m);  // 32-bit, as the values are
    for (int64_t row = 0; row < n; ++row) {
        rec35_array& values = rec35_items<rec35_array>(meas.week_number)[row];
        for (int64_t col = 0; col < m; ++col) {
            rec35_items<uint32_t>(values)[col] = p;
            std::printf("weeknumber[%lld][%lld] = %lld*%lld = %d\n", static_cast<long long>(row),
                        static_cast<long long>(col), static_cast<long long>(n), static_cast<long long>(m),
                        static_cast<int32_t>(p));
        }
        values.elements = m;
    }
    meas.week_number.elements = n;
    r->meas.elements = 1;
    return store(state, 301, &status);
}

int store_rec35_sub304_test_bytes(dat_encode_t* state, int64_t length, int64_t rows, int64_t columns)
{
    std::printf("Call reallocate sub304\n");
    uint8_t status = 0;
    rec35_sub304* r =
        grown<rec35_sub304>(rec35_of(state), 304, &status, reallocate_rec35_sub304, length, rows, columns);
    if (!r) {
        std::printf("Error %d in reallocate_rec35_sub304().\n", status);
        return 0;
    }
    auto* bytes = rec35_items<uint8_t>(r->byte_array);
    for (int64_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(kFox[i % kFoxLength]);
    r->byte_array.elements = length;
    for (int64_t row = 0; row < rows; ++row) {
        U8_array& values = rec35_items<U8_array>(r->byte_matrix)[row];
        for (int64_t col = 0; col < columns; ++col)
            rec35_items<uint8_t>(values)[col] = static_cast<uint8_t>((row + 1) * (col + 1));
        values.elements = columns;
    }
    r->byte_matrix.elements = rows;
    return store(state, 304, &status);
}

int resync_t04_compression(dat_encode_t* state, uint8_t* status)
{
    *status = 0;
    rec35_t* rec = rec35_of(state);
    if (!rec || !name_rec35(state)) {
        *status = 15;
        return 0;
    }
    rec->subtype = REC35_SUBTYPE_SYNC;
    rec->subsubtype = 0;
    return processDATStruct(state, status);
}
