// Record 30's sections: a length byte L and L bytes, of which the fields L
// reaches are known. The bytes after those fields travel as they stand both
// ways: the DAT reader keeps them in the section's room, the encoder writes
// them after the fields, and gavrel17 writes them back into the DAT record.
// A section longer than its room, or shorter than a field it reaches,
// refuses the record.
#include <iterator>
#include <string>

#include "common/dat_sources.h"
#include "common/dat_walker.h"
#include "common/frame_build.h"
#include "common/t0x_samples.h"
#include "common/test_util.h"
#include "encode/dat_reader.h"
#include "encode/encode_fixture.h"

namespace g17test {
namespace {

class Rec30Sections : public EncoderTest {};

struct Sections {
    const char* what;
    uint8_t sub;
    Bytes dat;  // the section count and the sections as the DAT record holds them (numbers little-endian)
    Bytes t01;  // as the T01 record carries them (numbers big-endian)
};

// Sub-type 1's first section carries a U4 and a U2, its second a text;
// sub-type 2's sections single bytes; sub-type 3's first and third two U4.
const Sections kCarried[] = {
    {"sub-type 1, three bytes after the U4 and the U2", 1,
     {2, 9, 0x49, 0x98, 0xff, 0x49, 0x0e, 0xe4, 0x05, 0xe1, 0x15, 4, 'a', 'b', 'c', 'd'},
     {2, 9, 0x49, 0xff, 0x98, 0x49, 0xe4, 0x0e, 0x05, 0xe1, 0x15, 4, 'a', 'b', 'c', 'd'}},
    {"sub-type 2, bytes after three and after eight", 2,
     {4, 5, 1, 2, 3, 4, 5, 0, 1, 7, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
     {4, 5, 1, 2, 3, 4, 5, 0, 1, 7, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    {"sub-type 3, a section filling its room", 3,
     {3, 10, 4, 3, 2, 1, 8, 7, 6, 5, 9, 10, 3, 1, 2, 3, 20, 1, 0, 0, 0, 2, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
     {3, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 3, 1, 2, 3, 20, 0, 0, 0, 1, 0, 0, 0, 2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
      12}},
};

Bytes dat_image(uint8_t sub, const Bytes& sections)
{
    Bytes image = {0x74, static_cast<uint8_t>(4 + sections.size()), sub, 30};
    image.insert(image.end(), sections.begin(), sections.end());
    return image;
}
Bytes t01_frame(uint8_t sub, const Bytes& sections)
{
    Bytes frame = {0x02, 0, 30, sub};
    frame.insert(frame.end(), sections.begin(), sections.end());
    return seal_frame(frame);
}

TEST_F(Rec30Sections, BytesAfterTheFieldsTravelAsTheyStand)
{
    for (const Sections& c : kCarried) {
        SCOPED_TRACE(c.what);
        const Bytes image = dat_image(c.sub, c.dat);
        EncodeState e;
        e.alloc_slots();
        uint8_t status = 0xEE;
        processDATRecord(e.s, image.data(), image.size(), &status);
        EXPECT_EQ(status, 0);
        // The reader keeps the bytes: the record it filled gathers into the image.
        uint8_t body[400];
        g17::ByteWriter out(body, sizeof body);
        g17::DatWalk w = g17::dat_gather(out, e.header(), e.s->datSlots[dat_slot_of(30)], sizeof(dat_rec30_t));
        ASSERT_TRUE(g17::dat_walk_record(w, 30));
        EXPECT_EQ(Bytes(body, body + out.pos), c.dat);
        const auto all = finish_and_decode(e);
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all[0].raw, t01_frame(c.sub, c.t01));
    }
}

TEST_F(Rec30Sections, SectionsThatDoNotFitTheirRoomOrTheirFieldsAreRefused)
{
    Bytes overRoom = {1, 21};
    for (int i = 0; i < 21; ++i) overRoom.push_back(static_cast<uint8_t>(i));
    Bytes longText = {2, 0, 33};
    longText.insert(longText.end(), 33, 'x');
    const Sections cases[] = {
        {"a section of 21 bytes in a room of 20", 1, overRoom, {}},
        {"a text of 33 bytes in a room of 32", 1, longText, {}},
        {"a section of 6 bytes that reaches a second U4", 3, {1, 6, 1, 2, 3, 4, 5, 6}, {}},
    };
    for (const Sections& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes image = dat_image(c.sub, c.dat);
        EncodeState e;
        e.alloc_slots();
        uint8_t status = 0;
        processDATRecord(e.s, image.data(), image.size(), &status);
        EXPECT_EQ(status, 15);
        EXPECT_EQ(e.s->recordCount, 0u);
        EXPECT_TRUE(finish_and_decode(e).empty());
    }
}

// The T01 records 30 of a T00 stream, through gavrel17 into a DAT file,
// datencode and gavrel17 again: the DAT records 30 come back byte for byte.
TEST(Rec30RoundTrip, ThroughDatencodeAndBack)
{
    Bytes t00 = t00_opening_record();
    for (const Sections& c : kCarried) {
        const Bytes frame = t01_frame(c.sub, c.t01);
        t00.insert(t00.end(), frame.begin(), frame.end());
    }
    auto records30 = [](const Bytes& dat) {
        std::vector<Bytes> out;
        for (const DatRecord& r : walk_dat(dat).records)
            if (r.type == 30) out.push_back(r.bytes);
        return out;
    };
    const Bytes dat = run_to_dat({t00, "r30.t00", {"-d", "-g"}});
    const std::vector<Bytes> want = records30(dat);
    ASSERT_EQ(want.size(), std::size(kCarried));  // the stream's opening record is not one
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(want[i], dat_image(kCarried[i].sub, kCarried[i].dat));
    TempDir dir;
    ASSERT_TRUE(write_file(dir.file("in.dat"), dat));
    const RunResult r = run_program(DATENCODE_EXE, {dir.file("in.dat"), dir.file("out.t02")});
    EXPECT_EQ(r.status, 0) << r.output;
    // Nothing lost; the stream gave no ION/UTC parameters, whose placeholder is left out.
    EXPECT_EQ(r.output,
              "datencode: " + dir.file("in.dat") +
                  ": left out: 1 record 15 that holds no ION/UTC parameters (the unfilled placeholder)\n");
    EXPECT_EQ(records30(run_to_dat({read_file(dir.file("out.t02")), "out.t02", {"-d", "-g"}})), want);
}

}  // namespace
}  // namespace g17test
