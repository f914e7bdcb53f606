/*
 * Builds the state that the navigation reader tests run on and hands each record to the reader for
 * its type. The constructor prepares the expander state and hangs zeroed DAT blocks in its slots,
 * sized by dat_size. read_record then copies a record into a fresh buffer and picks the reader by
 * the type in byte 2, so results collect in the state across calls.
 */
#include "nav_fixture.h"
#include <algorithm>

namespace navtest {

size_t dat_size(int type)
{
    switch (type) {
    case 14: case 22: case 23: case 24: return sizeof(dat_rec14_22_23_24_t);
    case 15: return sizeof(dat_rec15_t);
    case 16: return sizeof(dat_rec16_t);
    case 19: return sizeof(dat_rec19_t);
    case 21: return sizeof(dat_rec21_t);
    case 26: return sizeof(dat_rec26_t);
    case 28: return sizeof(dat_rec28_t);
    case 30: return sizeof(dat_rec30_t);
    case 31: return sizeof(dat_rec31_t);
    case 32: return sizeof(dat_rec32_t);
    case 33: return sizeof(dat_rec33_t);
    case 34: return sizeof(dat_rec34_t);
    case 98: return sizeof(dat_rec98_t);
    case 99: return sizeof(dat_rec99_t);
    default: return 0;
    }
}

NavState::NavState() : st(std::make_unique<t01_expand_t>())
{
    // Zeroing must come before initT01ExpandState, or it would wipe what that call sets.
    std::memset(st.get(), 0, sizeof *st);
    initT01ExpandState(st.get());
    auto add = [&](int slot, size_t n) {
        blocks.push_back(std::make_unique<uint8_t[]>(n));
        std::memset(blocks.back().get(), 0, n);
        // The slot is a bare pointer and blocks owns the memory. Growth of the vector moves only
        // the owning pointers, so the slot addresses stay valid.
        st->datSlots[slot] = blocks.back().get();
    };
    add(SLOT_HEADER, sizeof(dat_header_t));
    for (int type : {14, 15, 16, 19, 21, 26, 28, 30, 31, 32, 33, 34, 98, 99}) add(dat_slot_of(type), dat_size(type));
}

int read_record(NavState& s, const Bytes& rec)
{
    auto buf = std::make_unique<t01_record_buf_t>();
    std::memset(buf.get(), 0, sizeof *buf);
    // A record longer than the buffer is cut, and count is set to the bytes really copied.
    size_t n = std::min<size_t>(rec.size(), T01_RECORD_MAX);
    std::memcpy(buf->buf, rec.data(), n);
    buf->count = static_cast<uint16_t>(n);
    t01_expand_t* st = s.st.get();
    uint8_t remap = st->remap_compass_old_to_icd;
    // A record under three bytes has no type byte, so it counts as type 0 and returns 0 without
    // reaching a reader.
    switch (rec.size() > 2 ? rec[2] : 0) {
    case 14: case 22: case 23: case 24: return readRec_14_22_23_24_Buffer(buf.get(), st);
    case 15: return readRec15Buffer(buf.get(), st);
    case 16: return readRec16Buffer(buf.get(), st);
    case 19: return readRec19Buffer(buf.get(), st, &st->rec19Work);
    case 21: return readRec21Buffer(buf.get(), st);
    case 26: return readRec26Buffer(buf.get(), st, remap);
    case 28: return readRec28Buffer(buf.get(), st, remap);
    case 30: return readRec30Buffer(buf.get(), st);
    case 31: return readRec31Buffer(buf.get(), st);
    case 32: return readRec32Buffer(buf.get(), st);
    case 33: return readRec33Buffer(buf.get(), st, remap);
    case 34: return readRec34Buffer(buf.get(), st);
    case 98: return readRec98Buffer(buf.get(), st);
    case 99: return readRec99Buffer(buf.get(), st);
    default: return 0;
    }
}

}  // namespace navtest
