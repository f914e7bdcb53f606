// Record 35 through the encoder: positions stored as subtype 2 (the schema
// record once per stream, then key and delta records) and back as record 29,
// the sync record, keys the record-35 layer refuses, and the cutter's stop at
// a piece the packet writer could not store.
#include <memory>

#include "common/dat_carried.h"
#include "common/rec29_gen.h"
#include "common/t01_state.h"
#include "encode/dat_encoders.h"
#include "encode/encode_fixture.h"
#include "rec35/rec35_convert.h"
#include "t01/fields.h"
#include "t01/t01_readers.h"

namespace g17test {
namespace {

class Rec35Encode : public EncoderTest {};

// Subsubtypes of the records 35 of a stream of stored packets, one for each
// whole or first piece (a piece's keys follow its 4-byte head as varints).
std::vector<uint64_t> piece_subsubtypes(const Bytes& stream)
{
    std::vector<uint64_t> out;
    for (size_t p = 0; p + 4 <= stream.size();) {
        const size_t end = p + 4 + (size_t{stream[p + 1]} << 16 | size_t{stream[p + 2]} << 8 | stream[p + 3]);
        if (stream[p] == PACKET_STORED) {
            for (size_t f = p + 4 + 6; f + 4 <= end;) {
                const uint8_t* r = stream.data() + f;
                if (r[2] == 35 && ((r[3] >> 4) & 3) <= REC35_KIND_FIRST) {
                    uint64_t subtype = 0, subsubtype = 0;
                    const size_t n = io_read_varint(r + 4, end - f - 4, &subtype);
                    io_read_varint(r + 4 + n, end - f - 4 - n, &subsubtype);
                    out.push_back(subsubtype);
                }
                f += t01_frame_length(r[1], r[2], r[3]);
            }
        }
        p = end;
    }
    return out;
}

TEST_F(Rec35Encode, PositionsTravelAsSubtype2AndComeBackAsRecord29)
{
    Rec29GenOptions o;
    o.clockExtension = false;  // a record 29 form the reader does not take
    o.events = false;
    Rec29Gen gen(23, o);
    T01State src;
    t01_record_buf_t buf;
    EncodeState e(ENCODE_STORED);
    e.alloc_slots();
    std::vector<std::unique_ptr<dat_rec29_t>> sent;
    for (int n = 0; n < 6; ++n) {
        ASSERT_GT(readRec29Buffer(to_record(&buf, gen.next()), src.s, 1), 0);  // as a reader leaves it
        sent.push_back(std::make_unique<dat_rec29_t>(*src.rec<dat_rec29_t>(29)));
        uint8_t status = 9;
        store_rec35_sub2_from_rec29(e.s, sent.back().get(), &status);
        ASSERT_EQ(status, 0) << "epoch " << n;
    }
    EXPECT_EQ(e.s->recordCount, 6u);
    // And the last one back from subtype 2 as a record 29 of its own.
    uint8_t status = 9;
    store_rec29_from_rec35_sub2(e.s, e.rec<rec35_t>(35), &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(e.s->record.buf[2], 57);

    const auto all = finish_and_decode(e);
    const std::vector<uint64_t> kinds = piece_subsubtypes(e.stream());
    ASSERT_EQ(kinds.size(), 7u);
    EXPECT_EQ(kinds[0], 0u);  // the schema record, once
    EXPECT_EQ(kinds[1], 1u);  // then a key record
    for (size_t i = 2; i < kinds.size(); ++i) EXPECT_EQ(kinds[i], 2u);
    ASSERT_EQ(all.size(), 7u);
    for (size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        ASSERT_EQ(all[i].type, 29);
        ASSERT_EQ(all[i].status, 0);
        EXPECT_TRUE(same_carried_fields29(*sent[i < 6 ? i : 5], *all[i].as<dat_rec29_t>()));
    }
}

TEST_F(Rec35Encode, SyncRecordOpensAPacketAndRefusedKeysStoreNothing)
{
    EncodeState e(ENCODE_STORED);
    e.alloc_slots();
    ASSERT_EQ(put(e, 15, 124), 0);
    auto* rec = e.rec<rec35_t>(35);
    rec->subtype = 1;  // sync
    ASSERT_EQ(put(e, 35), 0);
    EXPECT_EQ(e.deliveries.size(), 1u);  // the record 15 left before it
    EXPECT_EQ(e.s->recordCount, 2u);
    rec->subtype = 99;  // no such subtype
    EXPECT_EQ(put(e, 35), 15);
    e.s->t04_mode = 1;
    rec->subtype = 8;
    rec->subsubtype = 3;  // beyond the record kinds
    EXPECT_EQ(put(e, 35), 15);
    EXPECT_EQ(e.s->recordCount, 2u);
    EXPECT_EQ(piece_subsubtypes(e.stream()).size(), 0u);
    finish_and_decode(e);
    EXPECT_EQ(piece_subsubtypes(e.stream()), (std::vector<uint64_t>{0}));
}

// A piece the packet writer cannot store ends the record: no later piece
// follows it into the stream, which would join into a broken record.
TEST_F(Rec35Encode, CutterStopsAtAPieceThatIsNotStored)
{
    EncodeState e(9);  // no such mode: every packet fails
    set_t0x_compression_parameters(e.s);
    rec35_transport_state t{};
    uint8_t err = 0;
    reallocate_rec35_buffer(&t.payload, 8050, &err);
    t.payload.length = 8050;  // pieces of 4000, 4000 and 50 bytes
    std::memset(t.payload.data, 0x5A, t.payload.length);
    e.s->chunkFill = e.s->chunkSize - 4100;  // room for the first piece, not the second, then for the third
    uint32_t delivered = 0;
    EXPECT_EQ(store_serialized_rec35(e.s, &delivered, 8, 1, &t, &err), 13);
    EXPECT_EQ(e.s->chunkFill, e.s->chunkSize - 4100 + 4000 + 9);
    free_rec35_buffer(&t.payload, &err);
}

}  // namespace
}  // namespace g17test
