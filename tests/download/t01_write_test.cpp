// Decoded T01 records through the DAT writer, and the record-17 trimming.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "dat_fixture.h"
#include "download/t01_write.h"
#include "t01/dat_access.h"

using namespace g17test;

namespace {

// Builds a decoded record 17 with a matching header and passes both to the writer, which may trim
// them in place; the tests then compare the trimmed record, its header and the bytes in the file.
struct T01Write : DatCoreTest {
    dat_header_t header{};
    std::unique_ptr<dat_rec17_t> r17 = std::make_unique<dat_rec17_t>();

    void TearDown() override
    {
        // The extended setting outlives a test, so it is switched off here; left on, it would stop
        // the trimming that other tests expect.
        rdlx_SetExtendedRec17Usage(0);
        DatCoreTest::TearDown();
    }
    // A record 17 of the given satellites, elevation e[i], second frequency where dual.
    void epoch(double time, const std::vector<uint8_t>& svs, const std::vector<int>& elevation, uint8_t dual_sv = 0)
    {
        std::memset(r17.get(), 0, sizeof *r17);
        r17->time_ms = time;
        r17->nsv = static_cast<uint8_t>(svs.size());
        // 21 bytes precede the satellites; each adds 48 bytes, or 72 with a second frequency.
        // Thirteen single and one dual give 21 + 624 + 72 = 717.
        int length = 21;
        for (size_t i = 0; i < svs.size(); ++i) {
            r17->sv[i].sv = svs[i];
            r17->sv[i].flags1 = svs[i] == dual_sv ? 0x11 : 0x10;
            r17->sv[i].elevation = static_cast<uint16_t>(elevation[i]);
            length += svs[i] == dual_sv ? 72 : 48;
        }
        // The length is split over two header bytes, low first: 717 is 0x02CD, stored as 0xCD and
        // 0x02.
        header = {0x74, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8), 17};
    }
    std::vector<uint8_t> kept_svs() const
    {
        std::vector<uint8_t> v;
        for (int i = 0; i < r17->nsv; ++i) v.push_back(r17->sv[i].sv);
        return v;
    }
    uint8_t flags1_of(uint8_t sv) const
    {
        for (int i = 0; i < r17->nsv; ++i)
            if (r17->sv[i].sv == sv) return r17->sv[i].flags1;
        // Stands for "not in the record"; epoch() sets 0x10 or 0x11, so it cannot be mistaken for
        // flags set there.
        return 0xFF;
    }
};

TEST_F(T01Write, TrimsRecord17ToTwelveHighest)
{
    std::vector<uint8_t> svs;
    std::vector<int> el;
    for (uint8_t k = 0; k < 14; ++k) {
        svs.push_back(static_cast<uint8_t>(k + 1));
        // Satellites 4 and 10 get elevations 5 and 2 while the others have 20 or more, so these
        // two must go when 14 are cut to 12.
        el.push_back(k == 3 ? 5 : (k == 9 ? 2 : 20 + k));
    }
    epoch(1000, svs, el, 4);
    ASSERT_EQ(rdlx_ProcessNextT01Record(dat, 17, &header, r17.get()), 0);
    EXPECT_EQ(r17->nsv, 12);
    EXPECT_EQ(flags1_of(4), 0xFF);
    EXPECT_EQ(flags1_of(10), 0xFF);
    // The satellites given up are marked in the slip table, which lasts into the next record.
    EXPECT_EQ(r17_slip_info[4], 1);
    EXPECT_EQ(r17_slip_info[10], 1);
    // Satellite 4 took 72 bytes and satellite 10 took 48, so the length falls from 717 to 597,
    // which is 21 + 12 * 48.
    EXPECT_EQ(header.length_lo | header.sub_or_length_hi << 8, 21 + 12 * 48);
    // The two blocks given up are clear: the next record is cleared only up to its count.
    const auto* vacated = reinterpret_cast<const uint8_t*>(&r17->sv[12]);
    EXPECT_EQ(std::count(vacated, vacated + 2 * sizeof(dat_rec17_sv_t), 0), static_cast<long>(2 * sizeof(dat_rec17_sv_t)));
    std::vector<DatRecord> recs = body_records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].length, 21u + 12 * 48);
    EXPECT_EQ(recs[0].bytes[20], 12);

    // Satellite 4 returns (with its second frequency) in an epoch of 13 and is kept.
    svs.erase(svs.begin() + 9);
    el.erase(el.begin() + 9);
    // Index 3 is still satellite 4, now the highest. Of the 13, satellite 1 with elevation 20 is
    // the lowest and makes way.
    el[3] = 60;
    epoch(2000, svs, el, 4);
    ASSERT_EQ(rdlx_ProcessNextT01Record(dat, 17, &header, r17.get()), 0);
    EXPECT_EQ(r17->nsv, 12);
    // The mark left by the first epoch adds 0x06 to the flags on return, giving 0x17, and is then
    // cleared, so it is reported once.
    EXPECT_EQ(flags1_of(4), 0x11 | 0x06);
    EXPECT_EQ(r17_slip_info[4], 0);
    EXPECT_EQ(body_records().size(), 2u);
}

TEST_F(T01Write, Satellite32IsDroppedWithoutMark)
{
    std::vector<uint8_t> svs;
    for (uint8_t k = 1; k <= 11; ++k) svs.push_back(k);
    svs.push_back(32);
    // Twelve satellites fit the limit and all have the same elevation, so 32 goes because of its
    // number. The slip table must stay all zero.
    epoch(1000, svs, std::vector<int>(12, 30));
    ASSERT_EQ(rdlx_ProcessNextT01Record(dat, 17, &header, r17.get()), 0);
    EXPECT_EQ(r17->nsv, 11);
    for (uint8_t v : r17_slip_info) EXPECT_EQ(v, 0);
    EXPECT_EQ(body_records().at(0).length, 21u + 11 * 48);
}

TEST_F(T01Write, ExtendedRecord17IsWrittenAsDecoded)
{
    rdlx_SetExtendedRec17Usage(1);
    std::vector<uint8_t> svs;
    // Numbers 20 to 34 include 32, and 15 is over the limit of twelve, so both reasons for
    // dropping a satellite are present and neither may apply.
    for (uint8_t k = 20; k <= 34; ++k) svs.push_back(k);
    epoch(1000, svs, std::vector<int>(15, 30));
    ASSERT_EQ(rdlx_ProcessNextT01Record(dat, 17, &header, r17.get()), 0);
    EXPECT_EQ(body_records().at(0).length, 21u + 15 * 48);
}

TEST_F(T01Write, SlipTableIsIndexedWithinItsSize)
{
    std::vector<uint8_t> svs;
    std::vector<int> el;
    for (uint8_t k = 0; k < 14; ++k) {
        // Numbers 200 to 213 with elevations rising from 0: the two lowest, 200 and 201, are
        // dropped, so 202 becomes the first one kept.
        svs.push_back(static_cast<uint8_t>(200 + k));
        el.push_back(k);
    }
    epoch(1000, svs, el);
    make_rec17_okv_compatible(&header, r17.get(), r17_slip_info);
    EXPECT_EQ(kept_svs().front(), 202);
    EXPECT_EQ(header.length_lo | header.sub_or_length_hi << 8, 21 + 12 * 48);
}

TEST_F(T01Write, OtherTypesReachTheFile)
{
    // Record 5: kept, never written.
    dat_rec5_t r5{};
    r5.body[0] = 0x42;
    dat_header_t h5{0x74, 10, 0, 5};
    EXPECT_EQ(rdlx_ProcessNextT01Record(dat, 5, &h5, &r5), 0);
    EXPECT_EQ(tv_rec5.body[0], 0x42);
    EXPECT_TRUE(body_records().empty());

    // Record 27: satellite type 3 on antenna 1 is written with byte 2 = 67.
    auto r27 = std::make_unique<dat_rec27_t>();
    std::memset(r27.get(), 0, sizeof *r27);
    uint8_t* d = r27->body;
    // The lengths must add up to the header's: 4 header bytes, a head of 17, a satellite block of
    // 10 and one measurement of 27 make 58.
    d[g17::R27_HEAD_LEN] = 17;
    d[g17::R27_NSV] = 1;
    uint8_t* s = g17::r27_sv(r27.get(), 0);
    s[g17::R27S_LEN] = 10;
    s[g17::R27S_SV] = 11;
    s[g17::R27S_TYPE] = 3;
    s[g17::R27S_ANT] = 1;
    s[g17::R27S_NMEAS] = 1;
    g17::r27_meas(s, 0)[g17::R27M_LEN] = 27;
    dat_header_t h27{0x74, 4 + 17 + 37, 0, 27};
    EXPECT_EQ(rdlx_ProcessNextT01Record(dat, 27, &h27, r27.get()), 0);

    // Record 11 with two satellites.
    dat_rec11_t r11{};
    r11.nsv = 2;
    // The pairs end the record: with 86 bytes in all, the first is at offset 82 and the second, 7
    // and 9, at 84.
    r11.pairs[0] = 0, r11.pairs[1] = 1, r11.pairs[2] = 7, r11.pairs[3] = 9;
    dat_header_t h11{0x74, 86, 0, 11};
    EXPECT_EQ(rdlx_ProcessNextT01Record(dat, 11, &h11, &r11), 0);

    std::vector<DatRecord> recs = body_records();
    // Three records went in but record 5 leaves nothing in the file, so 27 and 11 are the two
    // found, in the order they were passed.
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].type, 27);
    EXPECT_EQ(recs[0].length, 4u + 17 + 37);
    EXPECT_EQ(recs[0].bytes[4 + 17 + 2], 67);
    EXPECT_EQ(recs[1].type, 11);
    EXPECT_EQ(recs[1].length, 86u);
    EXPECT_EQ(recs[1].bytes[84], 7);
    // A null stream does nothing.
    EXPECT_EQ(rdlx_ProcessNextT01Record(nullptr, 11, &h11, &r11), 0);
}

}  // namespace
