// Record 35 transport: the payload buffer, the cutter (through the encoder's
// packet writer) and the joiner's table of cases.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "common/encode_state.h"
#include "common/t0x_build.h"
#include "rec35/rec35_transport.h"
#include "t01/t0x_fixture.h"

namespace g17test {
namespace {

// A transport state whose payload block is freed at the end.
struct Transport {
    // Value-initialised, so the stream starts idle: no payload block, no record open and no flag
    // set.
    rec35_transport_state s{};
    ~Transport()
    {
        uint8_t err = 0;
        free_rec35_buffer(&s.payload, &err);
    }
    // Stands in for a serializer or for earlier pieces. The block grows only when it is too small,
    // so length is set separately and may lie below capacity. An empty payload skips the copy,
    // since its source pointer may be null.
    void set_payload(const Bytes& b)
    {
        uint8_t err = 0;
        reallocate_rec35_buffer(&s.payload, static_cast<int64_t>(b.size()), &err);
        if (!b.empty()) std::memcpy(s.payload.data, b.data(), b.size());
        s.payload.length = static_cast<uint32_t>(b.size());
    }
    Bytes payload() const { return Bytes(s.payload.data, s.payload.data + s.payload.length); }
};

// The i >> 8 term keeps the bytes from repeating every 256: byte 0 is 0 but byte 256 is 1, and
// byte 4000, where a second piece begins, is 111. Pieces joined in the wrong order or at the wrong
// offset therefore do not compare equal.
Bytes pattern(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 31 + (i >> 8));
    return b;
}

TEST(Rec35Buffer, GrowsOnlyAndCopies)
{
    Transport t;
    rec35_buffer& b = t.s.payload;
    // The nonzero start value shows that a sizing call is not stopped by an older error: it still
    // returns 0.
    uint8_t err = 9;
    EXPECT_EQ(reallocate_rec35_buffer(&b, 100, &err), 0);
    EXPECT_EQ(b.capacity, 100u);
    uint8_t* block = b.data;
    // Negative, equal and smaller sizes all succeed and leave both block and capacity alone, so
    // pointers into the buffer survive such calls.
    EXPECT_EQ(reallocate_rec35_buffer(&b, -5, &err), 0);
    EXPECT_EQ(reallocate_rec35_buffer(&b, 100, &err), 0);
    EXPECT_EQ(reallocate_rec35_buffer(&b, 50, &err), 0);
    EXPECT_EQ(b.capacity, 100u);
    EXPECT_EQ(b.data, block);
    EXPECT_EQ(reallocate_rec35_buffer(&b, int64_t{1} << 33, &err), 17);  // beyond 32 bits
    EXPECT_EQ(b.capacity, 100u);

    Transport src;
    // 300 bytes exceed the 100 allocated above, so the copy has to enlarge its target itself.
    src.set_payload(pattern(300));
    err = 0;
    EXPECT_EQ(copy_rec35_buffer(&b, &src.s.payload, &err), 0);
    EXPECT_EQ(b.length, 300u);
    EXPECT_EQ(t.payload(), pattern(300));

    // Freeing hands an earlier error back unchanged but still releases the block. A null buffer is
    // accepted too.
    err = 3;
    EXPECT_EQ(free_rec35_buffer(nullptr, &err), 3);
    EXPECT_EQ(free_rec35_buffer(&b, &err), 3);
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(b.capacity + b.length, 0u);
}

// Pieces the cutter stores, in the chunk of a stored-mode encoder whose
// chunk takes them all.
std::vector<Bytes> chunk_pieces(const EncodeState& e)
{
    // Walks the chunk frame by frame: the three bytes after a frame's first byte give its whole
    // length, which leads to the next frame. This holds only while the chunk contains whole,
    // uncompressed frames and nothing has been delivered from it yet.
    std::vector<Bytes> pieces;
    for (size_t p = 0; p < e.s->chunkFill;) {
        const size_t len = t01_frame_length(e.s->chunk[p + 1], e.s->chunk[p + 2], e.s->chunk[p + 3]);
        pieces.emplace_back(e.s->chunk + p, e.s->chunk + p + len);
        p += len;
    }
    return pieces;
}

TEST(Rec35Cutter, CutsIntoPiecesThatTheReaderJoinsBack)
{
    // For n payload bytes, the kind and the data size of each expected piece. Kinds are 0 whole, 1
    // first, 2 middle and 3 last. A piece carries at most 4000 data bytes, so 4000 stays whole,
    // 4001 leaves one byte for the last piece, and 8000 ends on a full piece with no empty one
    // behind it.
    struct Row { size_t n; std::vector<uint8_t> kinds; std::vector<size_t> sizes; };
    const Row rows[] = {
        {0, {}, {}},
        {4000, {0}, {4000}},
        {4001, {1, 3}, {4000, 1}},
        {8000, {1, 3}, {4000, 4000}},
        {12000, {1, 2, 3}, {4000, 4000, 4000}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.n);
        Transport t;
        t.set_payload(pattern(row.n));
        EncodeState e(ENCODE_STORED, 1);
        // Both outputs start with values the call must not leave behind or act on: delivered has
        // to become 0, and the old error must not stop the cutting.
        uint32_t delivered = 99;
        uint8_t err = 5;
        EXPECT_EQ(store_serialized_rec35(e.s, &delivered, 12345678, 2, &t.s, &err), 0);
        EXPECT_EQ(delivered, 0u) << "the pieces wait in the chunk";
        const std::vector<Bytes> stored = chunk_pieces(e);
        ASSERT_EQ(stored.size(), row.kinds.size());
        const Bytes all = t.payload();
        size_t at = 0;
        for (size_t i = 0; i < stored.size(); ++i) {
            const Bytes data(all.begin() + static_cast<long>(at), all.begin() + static_cast<long>(at + row.sizes[i]));
            // Compares the whole frame, so header, keys, data and trailing bytes are all checked;
            // the keys are repeated in each piece.
            EXPECT_EQ(stored[i], rec35_piece(row.kinds[i], 12345678, 2, data)) << "piece " << i;
            at += row.sizes[i];
        }
        // An empty payload stored no piece, so there is no first piece to look at and no record to
        // read back.
        if (row.n == 0) continue;
        // The subtype's varint, as it stands in every piece.
        EXPECT_EQ(Bytes(stored[0].begin() + 4, stored[0].begin() + 8), (Bytes{0xCE, 0xC2, 0xF1, 0x05}));

        // The packet stream reads back as the one joined record.
        finalizeDATProcessing(e.s, nullptr);
        ReaderState r;
        rec35_t rec{};
        // The reader fills the record found in its slot, here one that belongs to this test.
        r->datSlots[SLOT_REC35] = &rec;
        // Pieces that do not complete a record are not reported, so even three frames come back as
        // a single result.
        const std::vector<Got> got = read_file(r.s, e.stream(), false);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].result, 35);
        EXPECT_EQ(got[0].status, 0);
        EXPECT_EQ(Bytes(r->rec35State.transport.payload.data,
                        r->rec35State.transport.payload.data + r->rec35State.transport.payload.length),
                  t.payload());
        EXPECT_EQ(rec.subtype, 12345678);
        EXPECT_EQ(rec.subsubtype, 2);
        // The slot is emptied before the record is freed, so the reader's teardown finds no
        // pointer to it.
        r->datSlots[SLOT_REC35] = nullptr;
        free_rec35(&rec, &err);
    }
}

TEST(Rec35Cutter, SmallSubtypeAndWriterErrors)
{
    Transport t;
    t.set_payload(pattern(9000));
    {
        EncodeState e(ENCODE_STORED, 1);
        uint32_t delivered = 0;
        uint8_t err = 0;
        EXPECT_EQ(store_serialized_rec35(e.s, &delivered, 300, 0, &t.s, &err), 0);
        const std::vector<Bytes> stored = chunk_pieces(e);
        ASSERT_EQ(stored.size(), 3u);
        // 300 is 2 * 128 + 44, so its varint is 44 with the continuation bit, 0xAC, and then 0x02.
        // The 0x00 behind it is the subsubtype.
        EXPECT_EQ(Bytes(stored[0].begin() + 4, stored[0].begin() + 7), (Bytes{0xAC, 0x02, 0x00}));
        // 9000 bytes are cut into 4000, 4000 and 1000. The last frame has 4 header bytes, 3 key
        // bytes, its data and 3 trailing bytes.
        EXPECT_EQ(stored[2].size(), 4u + 3u + 1000u + 3u);
    }
    // A packet writer that fails when a packet is due (unknown mode, 32-KiB
    // chunk): the pieces that fit are stored, the writer's error comes back.
    t.set_payload(pattern(40000));
    EncodeState e(9, 0);
    uint32_t delivered = 0;
    uint8_t err = 0;
    EXPECT_EQ(store_serialized_rec35(e.s, &delivered, 300, 1, &t.s, &err), T01_UNKNOWN_MODE);
    EXPECT_EQ(delivered, 0u);
    // Each frame takes 4 + 3 + 4000 + 3 = 4010 bytes. Eight make 32080 and fit into 32768; a ninth
    // would make 36090, so the packet falls due with two of the ten pieces still to store.
    EXPECT_EQ(chunk_pieces(e).size(), 8u);
}

// One step of a joiner scenario: the record handed in and what must come out.
struct Step {
    int16_t type;  // 35 for a piece
    Bytes piece;
    // 35 when a record is complete, 0 when more pieces are needed, -1 when the piece is refused.
    // Types other than 35 come back as they went in.
    int16_t result;
    uint8_t err;              // the error byte afterwards
    uint32_t payload_length;  // the stream buffer afterwards
};

class Rec35Joiner : public ::testing::Test {
protected:
    Transport t;
    rec35_t rec{};
    // Feeds the steps to one stream and checks its state after each. State carries over between
    // calls, so a test can look at the stream halfway and then go on. Only the first step starts
    // with err_in; the others start with a clear error byte.
    void run(const std::vector<Step>& steps, uint8_t err_in = 0)
    {
        for (size_t i = 0; i < steps.size(); ++i) {
            const Step& st = steps[i];
            Bytes p = st.piece;
            uint16_t fill = static_cast<uint16_t>(p.size());
            uint8_t err = i == 0 ? err_in : 0;
            // Cleared before each step, so the check below sees only what this step raised.
            t.s.delta_reset_pending = 0;
            const int16_t r = extract_record_35_zip_ByByte(p.data(), &fill, &rec, &t.s, st.type, &err);
            EXPECT_EQ(r, st.result) << "step " << i;
            EXPECT_EQ(err, st.err) << "step " << i;
            EXPECT_EQ(t.s.payload.length, st.payload_length) << "step " << i;
            EXPECT_EQ(t.s.delta_reset_pending, err != 0) << "step " << i;  // every error resets delta coding
        }
    }
};

const Bytes k100 = pattern(100), k50 = pattern(50), k7 = pattern(7);

TEST_F(Rec35Joiner, TableOfCases)
{
    // Error 18 reports a break in the sequence, even where the result is good: a whole piece
    // inside an open record returns 35 with 18, because the open record is lost while the new one
    // is usable. After a break, continuations are refused until a first or whole piece starts a
    // new record. A reader error closes the open record without raising 18 itself.
    struct Scenario { const char* name; std::vector<Step> steps; };
    const Scenario scenarios[] = {
        {"first, middle, last", {{35, rec35_piece(1, 3, 1, k100), 0, 0, 100},
                                 {35, rec35_piece(2, 3, 1, k50), 0, 0, 150},
                                 {35, rec35_piece(3, 3, 1, k7), 35, 0, 157}}},
        {"other types pass", {{0, {}, 0, 0, 0}, {17, {}, 17, 0, 0}, {-1, {}, -1, 0, 0}}},
        {"last with other subsubtype", {{35, rec35_piece(1, 3, 1, k100), 0, 0, 100},
                                        {35, rec35_piece(3, 3, 2, k7), -1, 18, 0}}},
        {"middle with other subtype, then last", {{35, rec35_piece(1, 3, 1, k100), 0, 0, 100},
                                                  {35, rec35_piece(2, 4, 1, k50), -1, 18, 0},
                                                  {35, rec35_piece(3, 3, 1, k7), -1, 18, 0}}},
        {"whole inside a record", {{35, rec35_piece(1, 3, 1, k100), 0, 0, 100},
                                   {35, rec35_piece(0, 5, 1, k7), 35, 18, 7}}},
        {"first inside a record restarts it", {{35, rec35_piece(1, 3, 1, k100), 0, 0, 100},
                                               {35, rec35_piece(1, 6, 2, k50), 0, 18, 50},
                                               {35, rec35_piece(3, 6, 2, k7), 35, 0, 57}}},
        {"middle or last without a first", {{35, rec35_piece(2, 3, 1, k50), -1, 18, 0},
                                            {35, rec35_piece(3, 3, 1, k7), -1, 18, 0},
                                            {35, rec35_piece(0, 3, 1, k7), 35, 0, 7}}},
        {"whole without data", {{35, rec35_piece(0, 3, 1, {}), -1, 7, 0}}},
        {"another record inside a record", {{35, rec35_piece(1, 3, 1, k100), 0, 0, 100},
                                            {17, {}, 17, 18, 0},
                                            {35, rec35_piece(3, 3, 1, k7), -1, 18, 0}}},
        {"reader error inside a record", {{35, rec35_piece(1, 3, 1, k100), 0, 0, 100},
                                          {-1, {}, -1, 0, 0},
                                          {35, rec35_piece(0, 3, 1, k7), 35, 0, 7}}},
    };
    for (const auto& sc : scenarios) {
        SCOPED_TRACE(sc.name);
        Transport fresh;
        // The used state moves into fresh, whose destructor frees its payload block at the end of
        // the pass.
        std::swap(t.s, fresh.s);  // each scenario on an idle stream
        run(sc.steps);
    }
}

TEST_F(Rec35Joiner, KeysComeFromTheStartingPiece)
{
    // Subtype 130 is above 127 and takes two varint bytes, so the data starts one byte later than
    // for subtype 3. The length of 107 shows that neither piece lost or gained a byte.
    run({{35, rec35_piece(1, 130, 2, k100), 0, 0, 100}, {35, rec35_piece(3, 130, 2, k7), 35, 0, 107}});
    EXPECT_EQ(rec.subtype, 130);
    EXPECT_EQ(rec.subsubtype, 2);
}

TEST_F(Rec35Joiner, ResynchronisedStreamRefusesContinuations)
{
    run({{35, rec35_piece(1, 3, 1, k100), 0, 0, 100}});
    // The reader hands the next piece with status 18 after resynchronising.
    run({{35, rec35_piece(2, 3, 1, k50), -1, 18, 0}}, 18);
    EXPECT_EQ(t.s.in_progress, 1);  // broken: the next piece is judged afresh
    EXPECT_EQ(t.s.continuation_expected, 0);
    // No error this time, unlike the whole piece in the table that interrupts an open record: the
    // loss was already reported with the refused middle piece.
    run({{35, rec35_piece(0, 3, 1, k7), 35, 0, 7}});
}

TEST_F(Rec35Joiner, NoRecordGivesError17)
{
    // The piece itself is well formed and would complete a record, so the null record alone causes
    // the error.
    Bytes p = rec35_piece(0, 3, 1, k7);
    uint16_t fill = static_cast<uint16_t>(p.size());
    uint8_t err = 0;
    EXPECT_EQ(extract_record_35_zip_ByByte(p.data(), &fill, nullptr, &t.s, 35, &err), -1);
    EXPECT_EQ(err, 17);
    EXPECT_EQ(t.s.delta_reset_pending, 1);
}

TEST_F(Rec35Joiner, MalformedPiecesAreRefusedWithinTheirBytes)
{
    // L, the second byte, counts the whole frame. This one has 4 + 2 + 7 + 3 = 16 bytes and claims
    // 17.
    Bytes long_claim = rec35_piece(0, 3, 1, k7);
    long_claim[1] = static_cast<uint8_t>(long_claim.size() + 1);  // L beyond the bytes given
    Bytes varint_past_l = {0x02, 7, 35, 0x00, 0x83, 0x80, 0x80};  // subtype varint never ends
    // Without data a frame has 4 + 2 + 3 = 9 bytes, so an L of 5 would end it inside its own keys
    // and trailer. With the right L the same piece gets error 7, not 18.
    Bytes short_l = rec35_piece(0, 3, 1, {});
    short_l[1] = 5;  // L below the data offset + 3
    for (const Bytes& bad : {long_claim, varint_past_l, short_l}) {
        Transport fresh;
        std::swap(t.s, fresh.s);
        // A record is opened first, to show that a malformed piece also ends the record in
        // progress.
        run({{35, rec35_piece(1, 3, 1, k100), 0, 0, 100}, {35, bad, -1, 18, 0}});
        EXPECT_EQ(t.s.in_progress, 0);
    }
}

TEST_F(Rec35Joiner, OverlongRecordIsDroppedNotReturnedWithAHole)
{
    const Bytes d = pattern(4000);
    uint8_t err = 0;
    Bytes first = rec35_piece(1, 3, 1, d), middle = rec35_piece(2, 3, 1, d);
    uint16_t fill = static_cast<uint16_t>(first.size());
    ASSERT_EQ(extract_record_35_zip_ByByte(first.data(), &fill, &rec, &t.s, 35, &err), 0);
    int16_t r = 0;
    // Counts the bytes offered, including the piece that is finally refused.
    uint64_t fed = 4000;
    // The upper bound ends the loop even if the joiner never refuses a piece; the result check
    // below then fails.
    while (r == 0 && fed < REC35_JOIN_MAX + 8000) {
        fill = static_cast<uint16_t>(middle.size());
        r = extract_record_35_zip_ByByte(middle.data(), &fill, &rec, &t.s, 35, &err);
        fed += 4000;
    }
    EXPECT_EQ(r, -1);
    EXPECT_EQ(err, 17);
    // The refusal must not come early: only with the refused piece does the total pass the limit.
    EXPECT_GT(fed, REC35_JOIN_MAX);
    EXPECT_EQ(t.s.payload.length, 0u);
    EXPECT_EQ(t.s.in_progress, 0);
    EXPECT_EQ(t.s.delta_reset_pending, 1);
    // The stream goes on with the next record.
    Bytes last = rec35_piece(3, 3, 1, k7), whole = rec35_piece(0, 3, 1, k7);
    err = 0;
    fill = static_cast<uint16_t>(last.size());
    // The rest of the dropped record still arrives and is refused, since its first piece is gone.
    // The whole piece after it is accepted with no error.
    EXPECT_EQ(extract_record_35_zip_ByByte(last.data(), &fill, &rec, &t.s, 35, &err), -1);
    err = 0;
    fill = static_cast<uint16_t>(whole.size());
    EXPECT_EQ(extract_record_35_zip_ByByte(whole.data(), &fill, &rec, &t.s, 35, &err), 35);
    EXPECT_EQ(err, 0);
}

TEST_F(Rec35Joiner, ResetStitchingEndsTheRecord)
{
    run({{35, rec35_piece(1, 3, 1, k100), 0, 0, 100}});
    uint8_t err = 0;
    // The reset drops the bytes joined so far and asks for a delta reset, though it returns no
    // error. The middle piece that follows finds no open record and is refused.
    EXPECT_EQ(su_reset_rec35_stitching(&t.s, &err), 0);
    EXPECT_EQ(t.s.in_progress, 0);
    EXPECT_EQ(t.s.payload.length, 0u);
    EXPECT_EQ(t.s.continuation_expected, 1);  // cleared by the next record's start
    EXPECT_EQ(t.s.delta_reset_pending, 1);
    run({{35, rec35_piece(2, 3, 1, k50), -1, 18, 0}});
}

}  // namespace
}  // namespace g17test
