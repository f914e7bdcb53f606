// The field-transfer cursors: a field that fits is converted whole; one that
// does not goes element by element, an element the record does not hold
// reading as 0 and one the destination has no room for latching it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "download/rdlx_core.h"
#include "download/rdlx_transfer.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Case {
    const char* what;
    TransferOp op;
    int count, k;
    Bytes source;    // the raw bytes the record holds from the cursor on
    size_t room;     // destination bytes
    Bytes written;   // destination after the transfer (unwritten bytes stay 0xEE)
    size_t read;     // source bytes taken
    bool source_ok, dest_ok;
};

Bytes doubled(double d)
{
    Bytes b(8);
    std::memcpy(b.data(), &d, 8);  // little-endian host, as the DAT format
    return b;
}

Bytes cat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Bytes kE4 = {0xEE, 0xEE, 0xEE, 0xEE};

TEST(Transfer, WholeFieldsAndElementsThatDoNotFit)
{
    const Bytes twelve = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const Case cases[] = {
        {"two doubles held whole", T_DBL, 2, 0, cat(twelve, {13, 14, 15, 16}), 16,
         {8, 7, 6, 5, 4, 3, 2, 1, 16, 15, 14, 13, 12, 11, 10, 9}, 16, true, true},
        {"second double cut by the record", T_DBL, 2, 0, twelve, 16,
         {8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0}, 8, false, true},
        {"second long has no room", T_LONG, 2, 0, {1, 2, 3, 4, 5, 6, 7, 8}, 6, {4, 3, 2, 1, 0xEE, 0xEE}, 8, true,
         false},
        {"bytes in order", T_SHORT_NOFLIP, 2, 0, {1, 2, 3}, 4, {1, 2, 0, 0}, 2, false, true},
        {"scaled field held", T_S4, 1, -2, {0xFF, 0xFF, 0xFF, 0xF8}, 8, doubled(-2.0), 4, true, true},
        {"scaled field cut reads 0", T_S6, 1, -3, {0, 0, 0, 0, 0}, 8, doubled(0.0), 0, false, true},
        {"scaled field without room", T_U2, 1, 0, {0, 9}, 4, kE4, 2, true, false},
        {"zero bytes without room", T_ZERO, 5, 0, {}, 3, {0xEE, 0xEE, 0xEE}, 0, true, false},
        {"signed byte as a word", T_S1_WORD, 1, 0, {0xFE}, 2, {0xFE, 0xFF}, 1, true, true},
        {"byte as a word, record empty", T_U1_WORD, 1, 0, {}, 2, {0, 0}, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(tv_rec_buf, 0x55, 64);  // bytes past the record must never be read
        if (!c.source.empty()) std::memcpy(tv_rec_buf, c.source.data(), c.source.size());
        tv_rec_len = static_cast<uint16_t>(c.source.size() + 3);
        Bytes dest(c.room, 0xEE);
        transfer_begin(0, dest.data(), dest.size());
        transfer_op(c.op, c.count, c.k, tv_global_pdest);
        EXPECT_EQ(dest, c.written);
        EXPECT_EQ(tv_global_psrc.pos, c.read);
        EXPECT_EQ(tv_global_psrc.ok(), c.source_ok);
        EXPECT_EQ(tv_global_pdest.ok(), c.dest_ok);
    }
}

// A constant list that fits is written at once; one the record cuts short
// keeps the fields before the cut and reports the failure.
constexpr TransferField kList[] = {{T_SHORT, 1, 0}, {T_U1, 1, 1}, {T_BYTE, 2, 0}};

TEST(Transfer, FieldListsWholeAndCut)
{
    const Bytes source = {0x12, 0x34, 0x03, 0xAA, 0xBB};
    for (size_t held : {source.size(), size_t{3}}) {
        SCOPED_TRACE(held);
        std::memset(tv_rec_buf, 0x55, 64);
        std::memcpy(tv_rec_buf, source.data(), held);
        tv_rec_len = static_cast<uint16_t>(held + 3);
        Bytes dest(12, 0xEE);
        transfer_begin(0, dest.data(), dest.size());
        transfer_fields<kList>();
        const Bytes tail = held == source.size() ? Bytes{0xAA, 0xBB} : Bytes{0, 0};
        EXPECT_EQ(dest, cat(cat({0x34, 0x12}, doubled(6.0)), tail));
        EXPECT_EQ(transfer_ok(), held == source.size());
    }
}

}  // namespace
