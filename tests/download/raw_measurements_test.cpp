// Raw measurement records into DAT records 17, 102 and 7: satellite blocks,
// multi-part epochs, capacities and the compressed types.
#include <gtest/gtest.h>

#include "common/r00_build.h"
#include "dat_fixture.h"
#include "download/dat_writer.h"
#include "download/rdlx_transfer.h"

using namespace g17test;

namespace {

// The tests hand built receiver frames to the download core, mostly through put, then read the DAT
// file back with of_type and compare bytes at fixed offsets. The core holds an epoch open while
// its parts arrive and writes it when a part without the more-to-follow flag comes, when a later
// epoch starts, or on rdlx_FlushOpenEpochs. The order of the puts therefore matters, and since a
// test's records collect in one file, later checks count from what is already there.
struct RawMeasTest : DatCoreTest {};

// Raw values are picked so that the scaled results are exact in binary and can be compared with
// EXPECT_EQ: phase -3145728 at 32768 units per cycle gives -96. In flags1, 0x01 adds the
// second-frequency part and 0x21 adds it in its fine form.
RawSat sat(uint8_t sv, uint8_t flags1 = 0)
{
    RawSat s;
    s.sv = sv;
    s.flags1 = flags1;
    s.range = 20000000u * 128u / 8u;  // 2.5e6 m
    s.phase = -(int64_t{3} << 20);     // -96 cycles
    s.doppler = -640;                  // -10 Hz
    s.d40 = -64;                       // -0.5
    s.snr2 = 160;
    s.phase2 = int64_t{5} << 16;       // 10 cycles
    s.range_diff = -256;               // -1 m
    return s;
}

// Block i of a DAT record 17 (blocks of 48 or 72 bytes from offset 21).
const uint8_t* rec17_block(const DatRecord& r, int i)
{
    // Block sizes vary, so the walk reads bit 0 of each earlier block's second byte to step over
    // it: after blocks of 48 and 72 bytes, block 2 starts at 21 + 48 + 72 = 141. The index is not
    // checked against the count in byte 20, so callers must stay below it.
    size_t at = 21;
    for (int k = 0; k < i; ++k) at += (r.bytes[at + 1] & 1) ? 72 : 48;
    return r.bytes.data() + at;
}

TEST_F(RawMeasTest, SatelliteBlocksConsumeTheirFormAndScaleTheirFields)
{
    // Single frequency, second frequency without and with the fine form; the
    // last is an SBAS satellite whose pseudorange is doubled.
    ASSERT_EQ(put(raw17_record(345600000, -(1 << 19), {sat(5), sat(7, 0x01), sat(120, 0x21)})), 0);
    std::vector<DatRecord> r17 = of_type(17);
    ASSERT_EQ(r17.size(), 1u);
    const DatRecord& r = r17[0];
    EXPECT_EQ(r.length, 21u + 48 + 72 + 72);
    EXPECT_EQ(le_double(&r.bytes[4]), 345600000.0);
    EXPECT_EQ(le_double(&r.bytes[12]), -1.0);
    EXPECT_EQ(r.bytes[20], 3);
    struct Row {
        uint8_t sv;
        double range, snr2, range_diff;
    };
    // The same raw snr2 of 160 reads as 160 / 32 = 5 in the plain form and 160 / 4 = 40 in the
    // fine form, where range_diff -256 / 256 gives -1.
    const Row rows[] = {{5, 2.5e6, 0.0, 0.0}, {7, 2.5e6, 5.0, 0.0}, {120, 5.0e6, 40.0, -1.0}};
    for (int i = 0; i < 3; ++i) {
        const uint8_t* b = rec17_block(r, i);
        SCOPED_TRACE(i);
        EXPECT_EQ(b[0], rows[i].sv);
        EXPECT_EQ(b[4] | b[5] << 8, 30);    // elevation
        EXPECT_EQ(b[6] | b[7] << 8, 120);   // azimuth, doubled
        EXPECT_EQ(le_double(b + 8), 45.0);  // 180 · 2^-2
        EXPECT_EQ(le_double(b + 16), rows[i].range);
        EXPECT_EQ(le_double(b + 24), -96.0);
        EXPECT_EQ(le_double(b + 32), -10.0);
        EXPECT_EQ(le_double(b + 40), -0.5);
        // A block without this bit ends at offset 48, so reading on would compare satellite 5 with
        // the first bytes of satellite 7's block.
        if (b[1] & 1) {
            EXPECT_EQ(le_double(b + 48), rows[i].snr2);
            EXPECT_EQ(le_double(b + 56), 10.0);
            EXPECT_EQ(le_double(b + 64), rows[i].range_diff);
        }
    }
    EXPECT_EQ(tv_sv_meas_found[5], 1u);
    EXPECT_EQ(tv_sv_meas_found[7], 1u);
    EXPECT_EQ(tv_svs_found, 2);  // satellite 120 has no per-satellite count
}

TEST_F(RawMeasTest, ReceiverBitsOfEachBlock)
{
    struct Row {
        int16_t np, rx;
        uint8_t bits;
    };
    // The first two rows differ just in the version, 549 against 550, which pins the step of bit 0
    // for receiver type 3. Types 4 and 5 get their bits even at version 100.
    const Row rows[] = {{549, 3, 0}, {550, 3, 1}, {100, 4, 1}, {100, 5, 3}};
    uint32_t t = 1000;
    for (const Row& row : rows) {
        rdlx_InitFirmwareVersion(row.np, 0);
        rdlx_InitReceiverType(row.rx);
        ASSERT_EQ(put(raw17_record(t += 1000, 0, {sat(3)})), 0);
        EXPECT_EQ(rec17_block(of_type(17).back(), 0)[3], row.bits) << row.np << " " << row.rx;
    }
}

TEST_F(RawMeasTest, MultiPartEpochsAndALaterPartClosingTheOpenEpoch)
{
    ASSERT_EQ(put(raw17_record(5000, 0, {sat(1), sat(2)}, true)), 0);
    ASSERT_EQ(put(raw17_record(5000, 0, {sat(3)}, true)), 0);
    EXPECT_TRUE(of_type(17).empty());
    ASSERT_EQ(put(raw17_record(5000, 0, {sat(4), sat(5), sat(6)})), 0);
    std::vector<DatRecord> r17 = of_type(17);
    ASSERT_EQ(r17.size(), 1u);
    EXPECT_EQ(r17[0].bytes[20], 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(rec17_block(r17[0], i)[0], i + 1);

    // A part of a later epoch arrives while one is open: that one is written first.
    ASSERT_EQ(put(raw17_record(6000, 0, {sat(7), sat(8)}, true)), 0);
    ASSERT_EQ(put(raw17_record(7000, 0, {sat(9)})), 0);
    r17 = of_type(17);
    // The single put for 7000 adds two records: the open epoch 6000 with satellites 7 and 8, then
    // its own, which must not inherit them.
    ASSERT_EQ(r17.size(), 3u);
    EXPECT_EQ(le_double(&r17[1].bytes[4]), 6000.0);
    EXPECT_EQ(r17[1].bytes[20], 2);
    EXPECT_EQ(le_double(&r17[2].bytes[4]), 7000.0);
    EXPECT_EQ(r17[2].bytes[20], 1);
    EXPECT_EQ(rec17_block(r17[2], 0)[0], 9);
}

TEST_F(RawMeasTest, EpochCapacityAndBlocksCutByTheChecksum)
{
    // 4 parts of 20 satellites: only 72 blocks fit one epoch.
    for (int part = 0; part < 4; ++part) {
        std::vector<RawSat> sats;
        // The numbers wrap from 32 back to 1, so satellites repeat among the 80 blocks; a repeat
        // takes a block of its own instead of replacing the earlier one.
        for (int i = 0; i < 20; ++i) sats.push_back(sat(static_cast<uint8_t>(1 + (part * 20 + i) % 32)));
        ASSERT_EQ(put(raw17_record(9000, 0, sats, part < 3)), 0);
    }
    std::vector<DatRecord> r17 = of_type(17);
    ASSERT_EQ(r17.size(), 1u);
    // Three parts fill 60 blocks, so 12 of the last 20 still fit; the other 8 are dropped and put
    // still returns 0.
    EXPECT_EQ(r17[0].bytes[20], 72);
    EXPECT_EQ(r17[0].length, 21u + 72 * 48);

    // A second-frequency block whose last bytes run into the checksum is not read.
    Bytes frame = raw17_record(10000, 0, {sat(4), sat(5, 0x21)});
    Bytes cut(frame.begin(), frame.end() - 3 - 5);  // drop 5 bytes of the last block
    cut[1] = static_cast<uint8_t>(cut.size() + 3);
    // Framing the shortened payload again lets the record itself be accepted, so what is tested is
    // the short last block: satellite 4 is kept and satellite 5 is left out.
    Bytes payload(cut.begin() + 3, cut.end());
    ASSERT_EQ(put(r00_record(17, payload)), 0);
    r17 = of_type(17);
    ASSERT_EQ(r17.size(), 2u);
    EXPECT_EQ(r17[1].bytes[20], 1);
    EXPECT_EQ(r17[1].length, 21u + 48);
}

TEST_F(RawMeasTest, EpochsStillOpenAtTheEndAreWritten)
{
    ASSERT_EQ(put(raw17_record(5000, 0, {sat(1)}, true)), 0);
    ASSERT_EQ(put(raw102_record(5000, {1, 2}, true)), 0);
    // A record 7 with first argument 1 leaves its epoch open; one with 0 would close and write it.
    ASSERT_EQ(put(raw7_record(1, 51, 5000, 0, 3)), 0);
    EXPECT_TRUE(of_type(17).empty());
    EXPECT_TRUE(of_type(102).empty());
    EXPECT_TRUE(of_type(7).empty());
    EXPECT_EQ(rdlx_FlushOpenEpochs(), 0);
    EXPECT_EQ(of_type(17).size(), 1u);
    EXPECT_EQ(of_type(102).size(), 1u);
    EXPECT_EQ(of_type(7).size(), 1u);
    EXPECT_EQ(tv_sv_meas_found[1], 1u);
    // Nothing is left open: a second flush writes nothing.
    size_t before = contents().size();
    EXPECT_EQ(rdlx_FlushOpenEpochs(), 0);
    EXPECT_EQ(contents().size(), before);
}

TEST_F(RawMeasTest, ExpandedRecordsCarryTwentyNineByteSecondFrequencyBlocks)
{
    ASSERT_EQ(put(raw16_record(200, "x")), 0);  // opens the file
    // Block 1 has the second-frequency part without the fine form: 29 bytes
    // from the expander, 27 from the receiver.
    Bytes frame = raw17_record(20000, 0, {sat(11, 0x01), sat(12)}, false, true);
    // The frame goes straight into the receive buffer because put would treat it as coming from
    // the receiver. tv_rec_len has to be set with it, and the finished epoch is then written by
    // the explicit download_record_disk call.
    std::memcpy(tv_rec_buf, frame.data(), frame.size());
    tv_rec_len = static_cast<uint16_t>(frame.size());
    bool complete = false;
    EXPECT_EQ(transfer_gps_observables(R17_FROM_EXPANDER, &complete), 0);
    ASSERT_TRUE(complete);
    ASSERT_EQ(download_record_disk(17), 0);
    std::vector<DatRecord> r17 = of_type(17);
    ASSERT_EQ(r17.size(), 1u);
    ASSERT_EQ(r17[0].bytes[20], 2);
    EXPECT_EQ(le_double(rec17_block(r17[0], 0) + 64), 0.0);  // no range difference without the fine form
    // Satellite 12 and its range are found just when block 0 was stepped over by 29 bytes; a step
    // of 27 would start reading block 1 two bytes early.
    EXPECT_EQ(rec17_block(r17[0], 1)[0], 12);
    EXPECT_EQ(le_double(rec17_block(r17[0], 1) + 16), 2.5e6);
}

TEST_F(RawMeasTest, Record102PartsMakeOneEpoch)
{
    ASSERT_EQ(put(raw102_record(8000, {3, 4}, true)), 0);
    ASSERT_EQ(put(raw102_record(8000, {5})), 0);
    std::vector<DatRecord> r = of_type(102);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].length, 21u + 3 * 34);
    EXPECT_EQ(le_double(&r[0].bytes[4]), 8000.0);
    EXPECT_EQ(le_double(&r[0].bytes[12]), 0.5);
    EXPECT_EQ(r[0].bytes[20], 3);
    const uint8_t* third = &r[0].bytes[21 + 2 * 34];
    EXPECT_EQ(third[0], 5);
    EXPECT_EQ(third[1], 0x5A);
    EXPECT_EQ(le_double(third + 2), 50.0);
    EXPECT_EQ(le_double(third + 26), 53.0);
}

TEST_F(RawMeasTest, Record7FormsAndEpochCollection)
{
    struct Row {
        uint8_t form;
        size_t length;  // 0: no layout, nothing collected
    };
    const Row rows[] = {{51, 82}, {61, 106}, {73, 122}};
    uint32_t t = 100000;
    for (const Row& row : rows) {
        ASSERT_EQ(put(raw7_record(2, row.form, t, 1 << 9, 9)), 0);
        ASSERT_EQ(put(raw7_record(0, row.form, t, 1 << 9, 10)), 0);
        std::vector<DatRecord> r7 = of_type(7);
        ASSERT_GE(r7.size(), 2u);
        const DatRecord& a = r7[r7.size() - 2];
        const DatRecord& b = r7.back();
        EXPECT_EQ(a.length, row.length);
        EXPECT_EQ(a.sub, 2);
        EXPECT_EQ(b.sub, 0);
        EXPECT_EQ(a.bytes[81], 9);
        EXPECT_EQ(b.bytes[81], 10);
        EXPECT_EQ(le_double(&a.bytes[12]), 1.0);
        EXPECT_EQ(le_double(&a.bytes[36]), 0.0625);
        EXPECT_EQ(le_double(&a.bytes[44]), 3.5);
        EXPECT_EQ(le_double(&a.bytes[52]), static_cast<double>(t));
        // The double at 114 ends at byte 122, the full length of this form, so the shorter forms
        // cannot be checked there.
        if (row.form == 73) {
            EXPECT_EQ(le_double(&a.bytes[98]), 77.0);
            EXPECT_EQ(le_double(&a.bytes[114]), -2.25);
        }
        t += 1000;
    }
    const size_t written = of_type(7).size();
    // A length with no layout is ignored, and more than 33 records per epoch are dropped.
    Bytes odd = raw7_record(0, 61, t, 0, 1);
    odd.erase(odd.end() - 5, odd.end() - 3);
    odd[1] = static_cast<uint8_t>(odd.size());
    ASSERT_EQ(put(odd), 0);
    EXPECT_EQ(of_type(7).size(), written);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(put(raw7_record(1, 51, t, 0, static_cast<uint8_t>(i))), 0);
    // The closing record finds the epoch full and is itself dropped, yet it still closes the
    // epoch: 41 records go in, 33 come out.
    ASSERT_EQ(put(raw7_record(0, 51, t, 0, 99)), 0);
    EXPECT_EQ(of_type(7).size(), written + 33);
}

TEST_F(RawMeasTest, CompressedTypesThatDoNotExpandWriteNothing)
{
    // 64 and 65 have no expansion; the others fail their byte sum or form.
    for (uint8_t type : {64, 65, 66, 67, 74, 75}) {
        // A payload of 300 bytes is longer than a one-byte length can express, unlike the 60 used
        // for the other types.
        const size_t payload = (type == 74 || type == 75) ? 300 : 60;
        Bytes frame = r00_record(type, Bytes(payload, 0));
        const int16_t rc = put(frame);
        if (type == 64 || type == 65)
            EXPECT_EQ(rc, 30) << int(type);
        else
            EXPECT_TRUE(rc == 13 || rc == 30) << int(type) << ": " << rc;
    }
    EXPECT_TRUE(body_records().empty());
}

}  // namespace
