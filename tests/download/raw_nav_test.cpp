// Navigation raw records: ephemerides into the table and the DAT file,
// ION/UTC, positions and SBAS blocks, with records that do not fit their layout.
#include <gtest/gtest.h>

#include <cmath>

#include "common/r00_build.h"
#include "dat_fixture.h"

using namespace g17test;

namespace {

// Navigation frames are sent through put and checked in two places: the DAT records they become,
// and the in-memory tables eph and ion. The two can differ on purpose, since an ephemeris may be
// written to the file while the table keeps its older entry, and an ION/UTC record may update the
// table without being written. Records that do not fit their layout return 0 and leave the checked
// state unchanged.
struct RawNavTest : DatCoreTest {};

Bytes with(std::initializer_list<uint8_t> head, size_t fill, uint8_t value = 0x33)
{
    Bytes p(head);
    p.insert(p.end(), fill, value);
    return p;
}

TEST_F(RawNavTest, RecordsAndTheDatRecordsTheyBecome)
{
    const Bytes pairs6{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    struct Row {
        const char* what;
        Bytes frame;
        uint8_t type, sub;
        size_t length;  // 0: nothing written
    };
    // For the SBAS rows the DAT length is the payload plus 3, so {1, 9, 1} with 200 fill bytes
    // gives 203 + 3 = 206. The position rows have 82 fixed bytes followed by their data, such as
    // 82 + 12 = 94 for six pairs. The cut or unknown forms expect no record.
    const Row rows[] = {
        {"ephemeris 3", raw3_record(5, 1.0), 3, 0, 206},
        {"ephemeris 21", raw21_record(6, 0), 21, 0, 190},
        {"ephemeris 3 cut short", r00_record(3, Bytes(60, 0x11)), 0, 0, 0},
        {"position 10", raw_pos_record(10, 0, 0, 1000, Bytes(8, 1)), 10, 0, 90},
        {"position 11", raw_pos_record(11, 0, 0, 1000, pairs6), 11, 0, 94},
        {"position 11 fine", raw_pos_record(11, 0, 0, 1000, pairs6, true, 1, 1), 11, 0, 94},
        {"position 11, 33 pairs", raw_pos_record(11, 0, 0, 1000, Bytes(66, 1)), 0, 0, 0},
        {"SBAS 0", r00_record(25, with({0}, 35)), 25, 0, 39},
        {"SBAS 0 cut short", r00_record(25, with({0}, 20)), 0, 0, 0},
        {"SBAS 1 kind 1", r00_record(25, with({1, 9, 1}, 200)), 25, 1, 206},
        {"SBAS 1 kind 2", r00_record(25, with({1, 9, 2}, 202)), 25, 1, 208},
        {"SBAS 1 kind 4", r00_record(25, with({1, 9, 4}, 201)), 25, 1, 207},
        {"SBAS 1 kind 6", r00_record(25, with({1, 9, 6}, 57)), 25, 1, 63},
        {"SBAS 1 kind 9", r00_record(25, with({1, 9, 9}, 57)), 0, 0, 0},
        {"SBAS 2", r00_record(25, with({2, 0, 0, 0, 0, 0, 0, 0, 0x00}, 28)), 25, 2, 40},
        {"SBAS 2 extra", r00_record(25, with({2, 0, 0, 0, 0, 0, 0, 0, 0x40}, 33)), 25, 2, 45},
        {"SBAS 3", r00_record(25, with({3}, 40)), 0, 0, 0},
        {"receiver 12", raw12_record(30, 2345, 3), 12, 1, 100},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The rows share one DAT file, so each is judged by how many records it adds.
        const size_t before = body_records().size();
        ASSERT_EQ(put(row.frame), 0);
        std::vector<DatRecord> all = body_records();
        if (row.length == 0) {
            EXPECT_EQ(all.size(), before);
            continue;
        }
        ASSERT_EQ(all.size(), before + 1);
        EXPECT_EQ(all.back().type, row.type);
        if (row.type != 12) {
            EXPECT_EQ(all.back().sub, row.sub);
        }
        EXPECT_EQ(all.back().length, row.length);
    }
}

TEST_F(RawNavTest, PositionFieldsAndFineCorrections)
{
    const Bytes pairs{21, 1, 22, 2};
    ASSERT_EQ(put(raw_pos_record(11, 1 << 30, 1 << 29, 123456, pairs, true, 64, -128)), 0);
    std::vector<DatRecord> r = of_type(11);
    ASSERT_EQ(r.size(), 1u);
    const uint8_t* b = r[0].bytes.data();
    // A fine step is 1/256 of a coarse one. The first value counts in 2^-31, so 64 fine steps add
    // 64 · 2^-39 = 2^-33; the second counts in 2^-30, so -128 steps take off 2^-31. Both sums are
    // exact in a double.
    EXPECT_EQ(le_double(b + 4), 0.5 + std::ldexp(1.0, -33));
    EXPECT_EQ(le_double(b + 12), 0.5 - std::ldexp(1.0, -31));
    EXPECT_EQ(le_double(b + 20), 100.0);
    EXPECT_EQ(le_double(b + 28), 16.0);  // int32 2^13 · 2^-9
    EXPECT_EQ(le_double(b + 36), -1.0);
    EXPECT_EQ(le_double(b + 44), 3.0);
    EXPECT_EQ(b[76] | b[77] << 8 | b[78] << 16 | b[79] << 24, 123456);
    EXPECT_EQ(b[80], 0x11);
    EXPECT_EQ(b[81], 2);
    EXPECT_EQ(Bytes(b + 82, b + 86), pairs);

    // A record 11 whose count asks for more pairs than it carries is ignored.
    Bytes frame = raw_pos_record(11, 0, 0, 2000, pairs);
    // Payload byte 39 is the pair count; it now asks for 12 bytes where 4 follow. The frame is
    // rebuilt below so that the count is the one thing wrong.
    frame[3 + 39] = 6;
    Bytes payload(frame.begin() + 3, frame.end() - 3);
    ASSERT_EQ(put(r00_record(11, payload)), 0);
    EXPECT_EQ(of_type(11).size(), 1u);
}

TEST_F(RawNavTest, EphemerisTableTakesASatelliteUntilItHasMeasurements)
{
    ASSERT_EQ(put(raw3_record(5, 1.0)), 0);
    // The table is indexed from 0, so satellite 5 sits in slot 4, while ddsv_eph_loaded uses the
    // satellite number itself.
    EXPECT_EQ(eph[4].value[0], 1.0);
    EXPECT_EQ(eph[4].value[24], 25.0);
    EXPECT_EQ(ddsv_eph_loaded[5], 1);
    ASSERT_EQ(put(raw3_record(5, 100.0)), 0);  // no epoch yet: replaced
    EXPECT_EQ(eph[4].value[0], 100.0);

    RawSat s;
    s.sv = 5;
    // One measured epoch is enough to freeze the loaded entry, so this must come between the
    // ephemeris that is replaced and the one that is refused.
    ASSERT_EQ(put(raw17_record(1000, 0, {s})), 0);
    ASSERT_EQ(put(raw3_record(5, 500.0)), 0);  // loaded and measured: kept
    EXPECT_EQ(eph[4].value[0], 100.0);
    EXPECT_EQ(of_type(3).size(), 3u);          // every record still reaches the DAT file

    // Satellites outside 1 to 32 never index the table.
    const std::vector<EphInfo> before = eph;
    // With the number minus one as index, 0 would fall before the table and 33 just past satellite
    // 32's slot.
    for (uint8_t sv : {0, 33, 255}) ASSERT_EQ(put(raw3_record(sv, 7.0)), 0);
    EXPECT_EQ(std::memcmp(before.data(), eph.data(), sizeof(EphInfo) * EPH_SLOTS), 0);
    EXPECT_EQ(of_type(3).size(), 6u);
}

TEST_F(RawNavTest, Record21FillsTheSlotFromItsIntegerForm)
{
    // The fields do not overlap, and each holds a nonzero value, so a wrong shift or mask shows in
    // the unpacked bytes below: 0xA from bit 11, 0x2B from bit 4 and 5 from bit 16. The whole word
    // is also kept unsplit at info + 8.
    const uint32_t status = (0xAu << 11) | (1u << 15) | (1u << 10) | (0x2Bu << 4) | (5u << 16);
    ASSERT_EQ(put(raw21_record(7, status)), 0);
    const EphInfo& e = eph[6];
    const std::pair<int, double> expect[] = {{0, 11},    {3, 33},     {8, 88},     {1, 111},    {4, 444},
                                             {16, 1616}, {2, 100},    {5, 101},    {7, 103},    {9, 104},
                                             {15, 110},  {17, 111},   {24, 118}};
    for (auto [slot, v] : expect) EXPECT_EQ(e.value[slot], v) << slot;
    const uint8_t info[6] = {3, 0xA, 1, 1, 0x2B, 5};
    EXPECT_EQ(std::memcmp(e.info, info, 6), 0);
    uint32_t word;
    std::memcpy(&word, e.info + 8, 4);
    EXPECT_EQ(word, status);
    EXPECT_EQ(e.source[0], 255);
    EXPECT_EQ(e.source[1], 255);
}

TEST_F(RawNavTest, IonUtcRecordRewritesThePlaceholderOnceValid)
{
    ASSERT_EQ(put(raw15_record(1e-9, 0)), 0);  // not valid: taken, not written
    EXPECT_EQ(ion.value[0], 1e-9);
    EXPECT_EQ(ion.value[10], 1e-9 * 11);
    EXPECT_EQ(ion.value[11], -3.0);
    EXPECT_EQ(ion.value[12], 18.0);
    EXPECT_EQ(ion.tail[7], 8);
    EXPECT_EQ(contents().size(), 485u);
    EXPECT_EQ(le_double(&contents()[365]), 0.0);

    // A nonzero last argument makes the record valid. Its doubles start at 365, and number 13 of
    // them, counted from 0, is at 365 + 104.
    ASSERT_EQ(put(raw15_record(2e-9, 405504)), 0);
    EXPECT_EQ(contents().size(), 485u);  // the placeholder is rewritten in place
    EXPECT_EQ(le_double(&contents()[365]), 2e-9);
    EXPECT_EQ(le_double(&contents()[365 + 104]), 405504.0);

    // The placeholder is already used up, so a second valid record with other values becomes a
    // record of its own.
    ASSERT_EQ(put(raw15_record(3e-9, 405510)), 0);
    std::vector<DatRecord> r15 = of_type(15);
    ASSERT_EQ(r15.size(), 1u);  // appended after the head
    EXPECT_EQ(le_double(&r15[0].bytes[4]), 3e-9);

    // A record 15 cut short changes nothing.
    Bytes frame = raw15_record(4e-9, 1);
    // Dropping 10 bytes removes the 3 trailer bytes and 7 of payload; neither the ion table nor
    // the file may take the remainder.
    Bytes payload(frame.begin() + 3, frame.end() - 10);
    ASSERT_EQ(put(r00_record(15, payload)), 0);
    EXPECT_EQ(ion.value[0], 3e-9);
    EXPECT_EQ(of_type(15).size(), 1u);
}

}  // namespace
