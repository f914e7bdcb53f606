// Records the encoder refuses: a count or length from the caller beyond the
// structure it lies in or beyond the 4,096-byte record, a one-byte length
// that would wrap, a range beyond its field, bytes after what the T01 form
// carries that are not padding, forms no reader takes alike.
// Each gives status 15, stores nothing, counts nothing, and writes nowhere
// past a buffer (the slots are blocks of their exact sizes under the address
// sanitizer).
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "encode/encode_fixture.h"
#include "t01/dat_access.h"

namespace g17test {
namespace {

using namespace g17;

class Refusals : public EncoderTest {};

// One row of the refusal table. The test runs fill on a state whose slots are already allocated,
// then passes type, length and sub to set_header, so fill only has to put the offending value into
// the slot. The text in what labels a failure.
struct Refused {
    const char* what;
    uint8_t type;
    unsigned length;
    uint8_t sub;
    std::function<void(EncodeState&)> fill;
};

// Fills the record 27 slot with the counts as asked but writes satellites and signals only up to
// the structure's limits. A case can thus claim 89 satellites or 7 signals without the test itself
// writing past the slot. Every range written is 20,000,000 m, so a second signal starts at
// difference 0 and a case alters just the value it is about.
void record27(EncodeState& e, int sats, int signals)
{
    uint8_t* d = e.rec<dat_rec27_t>(27)->body;
    d[R27_NSV] = static_cast<uint8_t>(sats);
    for (int s = 0; s < sats && s < DAT_REC27_MAX_SV; ++s) {
        uint8_t* sv = r27_sv(e.rec<dat_rec27_t>(27), s);
        sv[R27S_SV] = static_cast<uint8_t>(s + 1);
        sv[R27S_NMEAS] = static_cast<uint8_t>(signals);
        for (int m = 0; m < signals && m < DAT_REC27_MAX_MEAS; ++m) dat_put_r8(r27_meas(sv, m) + R27M_RANGE, 2e7);
    }
}

// Every row goes through the same steps: fresh state, slots, fill, header, then processDATStruct,
// after which the status, the counters and the decoded stream must all show that nothing was taken
// in.
TEST_F(Refusals, WhatDoesNotFitIsRefusedWithStatus15)
{
    // Rows with length 0 carry their excess in the slot's contents, the others partly or wholly in
    // the length. In 4 + 62 and 4 + 11 the 4 is the DAT header, so body[61] and body[10] are the
    // last bytes the length covers: the nonzero byte lies inside the record and cannot pass for
    // padding.
    const Refused cases[] = {
        {"record 27 of 60 satellites with 4 signals", 27, 0, 0, [](EncodeState& e) { record27(e, 60, 4); }},
        {"record 27 of 89 satellites", 27, 0, 0, [](EncodeState& e) { record27(e, 89, 1); }},
        {"record 27 satellite of 7 signals", 27, 0, 0, [](EncodeState& e) { record27(e, 1, 7); }},
        {"record 27 type-8 first range of 20,000,000 m, below what its reduction reaches", 27, 0, 0,
         [](EncodeState& e) {
             record27(e, 1, 1);
             // The range stays at 20,000,000 m, which other rows use without it being the cause of
             // refusal; changing the system to 8 is what puts it out of reach.
             r27_sv(e.rec<dat_rec27_t>(27), 0)[R27S_TYPE] = 8;
         }},
        {"record 27 second range 40 km from its first", 27, 0, 0, [](EncodeState& e) {
             record27(e, 1, 2);
             // The DAT record holds the second range as a full value, here 20,040,000 m; it is the
             // difference of 40,000 m from the first that does not fit.
             dat_put_r8(r27_meas(r27_sv(e.rec<dat_rec27_t>(27), 0), 1) + R27M_RANGE, 2e7 + 40000.0);
         }},
        {"record 27 first range not a number", 27, 0, 0, [](EncodeState& e) {
             record27(e, 1, 1);
             // NaN compares false with everything, so a check that only asks whether a range is
             // too small or too large would let it through.
             dat_put_r8(r27_meas(r27_sv(e.rec<dat_rec27_t>(27), 0), 0) + R27M_RANGE, std::nan(""));
         }},
        {"record 17 range of 40,000,000 m", 17, 0, 0, [](EncodeState& e) {
             auto* r = e.rec<dat_rec17_t>(17);
             r->nsv = 1;
             r->sv[0].range = 4e7;
         }},
        {"record 17 second range 200 m from its first", 17, 0, 0, [](EncodeState& e) {
             auto* r = e.rec<dat_rec17_t>(17);
             r->nsv = 1;
             r->sv[0].range = 2e7;
             r->sv[0].flags1 = 0x01;
             // Unlike record 27, this field holds the difference itself, not a second full range.
             r->sv[0].range_diff = 200.0;
         }},
        {"record 5 sub-type 7 of 48 pairs", 5, 110, 7, [](EncodeState& e) { dat_put_u2(e.rec<dat_rec5_t>(5)->body + 10, 48); }},
        {"record 5 station text of 64", 5, 110, 0, [](EncodeState& e) { e.rec<dat_rec5_t>(5)->body[42] = 64; }},
        {"record 11 of 33 satellites", 11, 0, 0, [](EncodeState& e) { e.rec<dat_rec11_t>(11)->nsv = 33; }},
        {"record 12 of 49 entries", 12, 0, 0, [](EncodeState& e) { e.rec<dat_rec12_t>(12)->n = 49; }},
        {"record 17 of 25 satellites", 17, 0, 0, [](EncodeState& e) { e.rec<dat_rec17_t>(17)->nsv = 25; }},
        {"record 26 sub-type 12 of 126 bytes", 26, 139, 12, [](EncodeState& e) { e.rec<dat_rec26_t>(26)->body[13] = 126; }},
        {"record 29 of 89 satellites", 29, 0, 0, [](EncodeState& e) { e.rec<dat_rec29_t>(29)->body[R29_NLIST] = 89; }},
        {"record 33 sub-type 3 of 83 triples", 33, 0, 0, [](EncodeState& e) {
             e.rec<dat_rec33_t>(33)->body[0] = 3;
             e.rec<dat_rec33_t>(33)->body[1] = 83;
         }},
        {"record 33 sub-type 13 of 32 entries", 33, 0, 0, [](EncodeState& e) {
             e.rec<dat_rec33_t>(33)->body[0] = 13;
             e.rec<dat_rec33_t>(33)->body[1] = 32;
         }},
        {"record 33 sub-type 16 with 9 in its second byte", 33, 0, 0, [](EncodeState& e) {
             e.rec<dat_rec33_t>(33)->body[0] = 16;
             e.rec<dat_rec33_t>(33)->body[2] = 9;
         }},
        {"record 33 sub-type 24", 33, 0, 0, [](EncodeState& e) { e.rec<dat_rec33_t>(33)->body[0] = 24; }},
        {"record 34 sub-type 1 of 105 entries", 34, 0, 0, [](EncodeState& e) {
             e.rec<dat_rec34_t>(34)->body[0] = 1;
             e.rec<dat_rec34_t>(34)->body[3] = 105;
         }},
        {"record 40 of 21 items", 40, 0, 0, [](EncodeState& e) { e.rec<dat_rec40_t>(40)->n = 21; }},
        {"record 99 beyond its structure", 99, 11 + 4097, 0, [](EncodeState&) {}},
        {"record 99 of kind 1 that the reader cannot inflate", 99, 11 + 4096, 0,
         [](EncodeState& e) { e.rec<dat_rec99_t>(99)->compression = 1; }},
        {"record 99 of 4,083 bytes", 99, 11 + 4083, 0, [](EncodeState&) {}},
        {"record 98 of 512 data bytes", 98, 11 + 512, 0, [](EncodeState&) {}},
        {"record 98 beyond its structure", 98, 600, 0, [](EncodeState&) {}},
        {"record 16 whose length byte would be 256", 16, 0, 3, [](EncodeState& e) {
             // Fills the structure to its last byte, so a search for the text's end must stop at
             // the structure's size. A length of 256 would wrap to 0 in one byte.
             std::memset(e.rec<dat_rec16_t>(16)->body, 'x', sizeof(dat_rec16_t));  // no NUL in the structure
         }},
        {"record 14 of 254 bytes", 14, 254, 0, [](EncodeState&) {}},
        {"record 31 of 246 data bytes", 31, 0, 0, [](EncodeState& e) { e.rec<dat_rec31_t>(31)->length = 246; }},
        {"record 30 section shorter than its fields", 30, 0, 1, [](EncodeState& e) {
             // The first byte is the section count, the second the length of the first section;
             // its fields need 4 + 2 = 6 bytes.
             e.rec<dat_rec30_t>(30)->body[0] = 1;
             e.rec<dat_rec30_t>(30)->body[1] = 5;  // a U4 and a U2 do not fit 5 bytes
         }},
        {"record 5 sub-type 1 with a byte after its fields", 5, 4 + 62, 1,
         [](EncodeState& e) { e.rec<dat_rec5_t>(5)->body[61] = 1; }},
        {"record 19 sub-type 5 with a byte after its time", 19, 4 + 11, 5,
         [](EncodeState& e) { e.rec<dat_rec19_t>(19)->body[10] = 1; }},
        {"record 19 event marker", 19, 14, 0, [](EncodeState&) {}},
        {"record 19 of sub-type 6", 19, 14, 6, [](EncodeState&) {}},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.what);
        // A new state for each row keeps counters and slot contents of one case out of the next.
        EncodeState e(ENCODE_STORED);
        e.alloc_slots();
        // The slots must exist before fill writes into them.
        c.fill(e);
        set_header(e, c.type, c.length, c.sub);
        uint8_t status = 0;
        // The return value is 0 for a refused record too; the refusal shows only in status, which
        // starts at 0 so that 15 must come from this call.
        EXPECT_EQ(processDATStruct(e.s, &status), 0);
        EXPECT_EQ(status, 15);
        EXPECT_EQ(e.s->recordCount, 0u);
        // An empty chunk shows that no partly written record was left behind by the refusal.
        EXPECT_EQ(e.s->chunkFill, 0u);
        EXPECT_EQ(e.s->positionCount + e.s->measurementCount, 0u);
        // Finishing the stream brings out whatever was still held back, so a record that escaped
        // the counters would appear here.
        for (const Decoded& d : finish_and_decode(e)) ADD_FAILURE() << "decoded a record of type " << d.type;
    }
}

// Record 16's length byte follows its text; a text that does not leave the
// T01 record's one-byte length room is refused, never wrapped. The structure
// holds 250 bytes: a text that fills it has no NUL and is measured within it.
TEST_F(Refusals, Record16TextsUpToTheOneByteLength)
{
    // 248 is the longest text carried, 249 the first refused, and 250 fills the structure.
    for (size_t n : {248u, 249u, 250u}) {
        SCOPED_TRACE(std::to_string(n) + " characters");
        EncodeState e(ENCODE_STORED);
        e.alloc_slots();
        // No terminator is written: at 248 and 249 characters the text ends where it should only
        // if the slot's next byte is already zero.
        std::memset(e.rec<dat_rec16_t>(16)->body, 'a', n);
        set_header(e, 16, 0, 7);
        uint8_t status = 0;
        processDATStruct(e.s, &status);
        // The header's length follows from the measured text, not from the 0 given above, and is
        // expected for the refused texts as well: 252, 253 and 254.
        EXPECT_EQ(e.header().length_lo, n + 4);
        const auto got = finish_and_decode(e);
        if (n == 248) {
            EXPECT_EQ(status, 0);
            ASSERT_EQ(got.size(), 1u);
            // The T01 record adds 7 bytes to the text and the DAT record 4: 248 gives 255 and 252.
            // With the same 7 bytes, 249 characters would make 256.
            EXPECT_EQ(got[0].raw.size(), 255u);
            EXPECT_EQ(got[0].dat.size(), 252u);
        } else {
            EXPECT_EQ(status, 15);
            EXPECT_TRUE(got.empty());
        }
    }
}

}  // namespace
}  // namespace g17test
