// Conversions between record 35 and DAT records 27 and 29: generated epochs
// through the reverse conversion, the record-35 codec and back, the field
// rules of each direction, the bounds on counts, and the geometry functions.
#include <cmath>
#include <limits>
#include <memory>

#include "common/dat_carried.h"
#include "common/rec27_gen.h"
#include "common/rec29_gen.h"
#include "common/t01_state.h"
#include "rec35/rec35_convert.h"
#include "rec35_test_util.h"
#include "t01/dat_access.h"
#include "t01/t01_readers.h"

namespace {

using namespace g17;
using Bytes = std::vector<uint8_t>;

// Views the record's untyped slot for a subtype as a T* by reference, so a conversion handed its
// address can allocate straight into the record. T has to be the struct of that subtype; the cast
// checks nothing.
template <class T> T*& sub_slot(rec35_t& r, int subtype) { return reinterpret_cast<T*&>(r.sub[rec35_slot_of(subtype)]); }

// Every epoch of a record-29 generator: read from its T01 record, converted
// into subtype 2, written and read back through the record-35 codec (key and
// delta records), and converted back.
TEST(Rec35Convert, Record29ThroughSubtype2AndBack)
{
    g17test::Rec29GenOptions o;
    // Equal to the number of satellites a record 29 list holds here, so no epoch loses entries to
    // the cut at 88.
    o.maxSats = 88;
    o.clockExtension = false;  // a record 29 form the reader does not take
    g17test::Rec29Gen gen(17, o);
    g17test::T01State st;
    t01_record_buf_t buf;
    // One stream serves all epochs because the codec state has to carry over: a fresh stream would
    // start again with a key record each time and delta records would not be exercised.
    Rec35Stream s;
    s.erec.subtype = 2;
    auto back = std::make_unique<dat_rec29_t>();
    int corrected = 0, with_isc = 0;
    const int kEpochs = 200;
    for (int n = 0; n < kEpochs; ++n) {
        SCOPED_TRACE("epoch " + std::to_string(n));
        ASSERT_GT(readRec29Buffer(g17test::to_record(&buf, gen.next()), st.s, 0), 0);
        const uint8_t* a = st.bytes(29);
        const uint8_t kind = a[R29_SOLUTION];
        uint8_t err = 0;
        ASSERT_EQ(convert_rec29_to_rec35_sub2(st.rec<dat_rec29_t>(29), &sub_slot<rec35_sub2>(s.erec, 2), &err), 0);
        // Remembers where this epoch's output starts. A write can add more than one message, a
        // schema before the data for instance, and read_all(first) then replays just what this
        // write added.
        const size_t first = s.out.size();
        ASSERT_EQ(s.write(), 0);
        ASSERT_EQ(s.read_all(first), 0);
        const rec35_sub2* decoded = sub_slot<rec35_sub2>(s.drec, 2);
        // The buffer is reused, so without the fill a field the conversion failed to write could
        // still hold a matching value from the epoch before.
        std::memset(back.get(), 0xEE, sizeof *back);
        ASSERT_EQ(convert_rec35_sub2_to_rec29(decoded, back.get(), &err), 0);
        // Two separate length calculations have to agree on the rebuilt record: the library's and
        // the test helper's.
        EXPECT_EQ(r29_dat_length(back.get()), g17test::dat_file_length29(*back));
        EXPECT_TRUE(g17test::same_carried_fields29(*st.rec<dat_rec29_t>(29), *back));
        // Counts solution kinds 3 to 6, the ones meant to carry the correction block, to prove
        // below that the generator produced some.
        corrected += kind >= 3 && kind <= 6;
        with_isc += (a[R29_FLAGS] & 0x10) != 0;
    }
    // Guards against an empty pass: the epochs must include corrected solutions, and some with and
    // some without the system list (flag 0x10), or a branch would go untested.
    EXPECT_GT(corrected, 0);
    EXPECT_GT(with_isc, 0);
    EXPECT_LT(with_isc, kEpochs);
}

// Every epoch of a record-27 generator the same way through subtype 9.
TEST(Rec35Convert, Record27ThroughSubtype9AndBack)
{
    g17test::Rec27GenOptions o;
    o.maxSats = 60;
    // Six is also the most blocks per satellite that record 27 takes, so nothing is cut and the
    // comparison can be complete.
    o.maxSignals = 6;
    g17test::Rec27Gen gen(27, o);
    g17test::T01State st;
    t01_record_buf_t buf;
    Rec35Stream s;
    s.erec.subtype = 9;
    auto back = std::make_unique<dat_rec27_t>();
    int wide = 0;
    for (int n = 0; n < 50; ++n) {
        SCOPED_TRACE("epoch " + std::to_string(n));
        uint32_t t = 0;
        ASSERT_GT(readRec27Buffer(g17test::to_record(&buf, gen.next(&t)), st.s, nullptr, 1, 0, 1), 0);
        const dat_rec27_t* a = st.rec<dat_rec27_t>(27);
        uint8_t err = 0;
        ASSERT_EQ(convert_rec27_to_rec35_sub9(a, &sub_slot<rec35_sub9>(s.erec, 9), &err), 0);
        const size_t first = s.out.size();
        ASSERT_EQ(s.write(), 0);
        ASSERT_EQ(s.read_all(first), 0);
        std::memset(back.get(), 0xEE, sizeof *back);
        // The 0 is the extended-flags byte: measurements are taken by bit 12 alone and no tracking
        // status is written.
        ASSERT_EQ(convert_rec35_sub9_to_rec27(sub_slot<rec35_sub9>(s.drec, 9), back.get(), 0, &err), 0);
        EXPECT_EQ(r27_dat_length(back.get()), g17test::dat_file_length27(*back));
        EXPECT_TRUE(g17test::same_carried_fields27(*a, *back));
        // Later blocks more than 100 m from the first carry extension flag 1.
        for (int i = 0; i < r27_nsv(a); ++i)
            for (int j = 1; j < r27_nmeas(r27_sv(a, i)); ++j) {
                // Both ranges come from the source record, and i and j then index the rebuilt one,
                // so the check relies on the round trip keeping the order of satellites and
                // blocks.
                const double offset = dat_r8(r27_meas(r27_sv(a, i), j) + R27M_RANGE) -
                                      dat_r8(r27_meas(r27_sv(a, i), 0) + R27M_RANGE);
                // The bound itself does not count as wide: an offset of exactly 100 m is skipped,
                // one of 150 m is checked.
                if (std::fabs(offset) <= 100) continue;
                ++wide;
                EXPECT_EQ(r27_meas(r27_sv(back.get(), i), j)[R27M_FLAGS2] & 0x01, 1);
            }
    }
    // Fails if the generator made no wide offset, since the flag check in the loop would then
    // never have run.
    EXPECT_GT(wide, 0);
}

// A subtype-2 record of one or two positions.
struct Sub2 {
    // Owned by this object and released in its destructor, so a Sub2 must not be copied.
    rec35_sub2* r = nullptr;
    // Allocation only makes room. The element counts are set afterwards, because the conversions
    // go by the counts; with positions 0 the loop does nothing and the list stays empty.
    Sub2(int positions, int svs, int systems)
    {
        uint8_t err = 0;
        reallocate_rec35_sub2(&r, systems, positions, 0, svs, 0, 0, &err);
        r->pos.elements = positions;
        r->clk.system.elements = systems;
        for (int i = 0; i < positions; ++i) rec35_items<rec35_sub2_position_t>(r->pos)[i].svs.elements = svs;
    }
    ~Sub2()
    {
        uint8_t err = 0;
        free_rec35_sub2(&r, &err);
    }
    // No bounds check: i must be below the number of positions given to the constructor.
    rec35_sub2_position_t& pos(int i) { return rec35_items<rec35_sub2_position_t>(r->pos)[i]; }
};

TEST(Rec35Convert, MasterPositionIsTheFirstWithFlagBit0)
{
    // Bit 0 decides, not the whole value: in {2, 3, 1} the 2 has it clear and the 3 has it set, so
    // index 1 wins although a later entry qualifies too. An empty list and one without the bit
    // both give error 15 and index -1.
    struct Row {
        std::vector<uint32_t> flags;
        uint8_t err;
        int64_t index;
    } const rows[] = {{{}, 15, -1}, {{0}, 15, -1}, {{0, 1}, 0, 1}, {{2, 3, 1}, 0, 1}, {{0x37}, 0, 0}};
    for (const Row& row : rows) {
        Sub2 s(static_cast<int>(row.flags.size()), 0, 0);
        for (size_t i = 0; i < row.flags.size(); ++i) {
            s.pos(static_cast<int>(i)).flags = row.flags[i];
            // Tags each position with its own number, so the solution byte of record 29 later
            // tells which one was converted: index 1 gives 11.
            s.pos(static_cast<int>(i)).fixType = static_cast<uint32_t>(10 + i);
        }
        uint8_t err = 99;
        const rec35_sub2_position_t* m = nullptr;
        // No row expects 7, so the function has to write the index on failure as well as on
        // success.
        int64_t index = 7;
        EXPECT_EQ(from_rec35_sub2_get_master_position(s.r, &m, &index, &err), row.err);
        EXPECT_EQ(index, row.index);
        EXPECT_EQ(m != nullptr, row.err == 0);
        auto rec29 = std::make_unique<dat_rec29_t>();
        // A known pattern plus a full copy lets the memcmp below catch a single byte written
        // before the error was found.
        std::memset(rec29.get(), 0xAB, sizeof *rec29);
        const dat_rec29_t before = *rec29;
        EXPECT_EQ(convert_rec35_sub2_to_rec29(s.r, rec29.get(), &err), row.err);
        if (row.err) {
            EXPECT_EQ(std::memcmp(rec29.get(), &before, sizeof before), 0) << "record 29 untouched";
        } else {
            EXPECT_EQ(rec29->body[R29_SOLUTION], 10 + row.index);
        }
    }
}

TEST(Rec35Convert, Record29FromSubtype2)
{
    // Each count is chosen to overflow its target: 300 satellites against 88 list entries and a
    // one-byte count, 10 systems against 8.
    Sub2 s(1, 300, 10);
    rec35_sub2_position_t& p = s.pos(0);
    p.flags = 0x37;  // master, bit 1, bit 2, correction bits 0 and 1
    p.valid = 0;     // no velocities
    // Set although valid is 0: the velocity in record 29 must come out as 0.0, not 1.5. The second
    // conversion below sets valid to 2 and then expects the 1.5.
    p.latVel = 1.5;
    p.fixType = 4;
    p.numSVsUsed = 300;
    // With vdop 4 this gives sqrt(9 + 16) = 5 for R29_SIGMA_RSS.
    p.hdop = 3;
    p.vdop = 4;
    // Squared for the variance field, 1.5 * 1.5 = 2.25. The correction age has the same value but
    // lands in R29_OPT_AGE.
    p.unitStandardDeviation = 1.5;
    p.corrAge = 2.25;
    for (int k = 0; k < 300; ++k) rec35_items<rec35_sub2_sv_t>(p.svs)[k] = {static_cast<uint32_t>(k), 1, 2};
    // Offsets grow by 0.5 per system, so the last one kept, index 7, must read 3.5; systems 8 and
    // 9 are dropped.
    for (int e = 0; e < 10; ++e) rec35_items<rec35_sub2_system_t>(s.r->clk.system)[e] = {static_cast<uint32_t>(e), 0.5 * e};
    s.r->clk.referenceSystem = 3;
    auto rec29 = std::make_unique<dat_rec29_t>();
    uint8_t err = 0;
    ASSERT_EQ(convert_rec35_sub2_to_rec29(s.r, rec29.get(), &err), 0);
    const uint8_t* d = rec29->body;
    EXPECT_EQ(d[R29_B7], 1);
    // The low byte of 300 is 44, which is what a plain narrowing would store.
    EXPECT_EQ(d[R29_NLIST], 88);   // entries written, not 300's low bits
    EXPECT_EQ(d[R29_NUSED], 255);  // saturated
    EXPECT_EQ(d[R29_FLAGS], 0x34);
    EXPECT_EQ(dat_r8(d + R29_VEL), 0.0);
    EXPECT_EQ(dat_r4(d + R29_SIGMA_RSS), 5.0f);
    EXPECT_EQ(dat_r4(d + R29_VARIANCE), 2.25f);
    EXPECT_EQ(d[R29_OPT_LEN], 7);
    // Bits 4 and 5 of 0x37, moved down to bits 0 and 1.
    EXPECT_EQ(d[R29_OPT_FLAGS], 3);
    EXPECT_EQ(dat_r4(d + R29_OPT_AGE), 2.25f);
    EXPECT_EQ(d[R29_ISC + ISC_REF], 3);
    EXPECT_EQ(d[R29_ISC + ISC_COUNT], 8);
    EXPECT_EQ(dat_r8(d + R29_ISC + ISC_OFFSET + 8 * 7), 3.5);
    // List entries are three bytes apart and begin with the satellite number, so entry 87, the
    // last, starts with 87.
    EXPECT_EQ(d[R29_LIST + 3 * 87], 87);
    EXPECT_EQ(r29_dat_length(rec29.get()), g17test::dat_file_length29(*rec29));
    // The parts add up to 459 bytes: the 7 is the correction block, 3 + 72 covers eight systems at
    // nine bytes each, and 1 + 3 * 88 is the satellite list.
    EXPECT_EQ(r29_dat_length(rec29.get()), 4 + 15 + 93 + 7 + (3 + 72) + (1 + 3 * 88));

    // Fix kind without the correction block, flag bit 2 clear, velocities valid.
    p.flags = 1;
    p.fixType = 2;
    p.valid = 2;
    // Converts into the same record without clearing it, so the correction length of 7 and the
    // R29_B7 value of 1 from the first call must be actively reset to 0.
    ASSERT_EQ(convert_rec35_sub2_to_rec29(s.r, rec29.get(), &err), 0);
    // Bit 0x10 stays because the system list is still present; 0x20 is gone.
    EXPECT_EQ(d[R29_FLAGS], 0x14);
    EXPECT_EQ(d[R29_B7], 0);
    EXPECT_EQ(d[R29_OPT_LEN], 0);
    EXPECT_EQ(dat_r8(d + R29_VEL), 1.5);
    EXPECT_EQ(r29_dat_length(rec29.get()), g17test::dat_file_length29(*rec29));
}

TEST(Rec35Convert, ReverseConversionsTrustTheDatRecordsRoomOnly)
{
    auto rec29 = std::make_unique<dat_rec29_t>();
    uint8_t* d = rec29->body;
    // Counts are read from the record's bytes, so they can exceed its arrays. 200 satellites and
    // 12 systems have to be cut to 88 and 8 before the loops run, or the conversion would read
    // past the room they have.
    d[R29_NLIST] = 200;
    d[R29_FLAGS] = 0x10;
    d[R29_ISC + ISC_COUNT] = 12;
    dat_put_r4(d + R29_CLOCK, 0.25f);
    // Starts null: the conversion allocates the record, and the test has to free it.
    rec35_sub2* r2 = nullptr;
    uint8_t err = 0;
    ASSERT_EQ(convert_rec29_to_rec35_sub2(rec29.get(), &r2, &err), 0);
    EXPECT_EQ(r2->clk.system.elements, 8);
    EXPECT_EQ(r2->clk.clkOffset, 0.25);
    ASSERT_EQ(r2->pos.elements, 1);
    EXPECT_EQ(rec35_items<rec35_sub2_position_t>(r2->pos)[0].svs.elements, 88);
    // Without the system list the receiver clock still comes across.
    d[R29_FLAGS] = 0;
    // r2 still holds the first result with eight systems. The count must drop to 0 on reuse,
    // although the count byte in record 29 still says 12.
    ASSERT_EQ(convert_rec29_to_rec35_sub2(rec29.get(), &r2, &err), 0);
    EXPECT_EQ(r2->clk.system.elements, 0);
    EXPECT_EQ(r2->clk.clkOffset, 0.25);
    free_rec35_sub2(&r2, &err);

    auto rec27 = std::make_unique<dat_rec27_t>();
    uint8_t* e = rec27->body;
    e[R27_NSV] = 200;
    e[R27_FLAGS] = 0x20;
    e[R27_ISC + ISC_COUNT] = 12;
    // Nine blocks is more than a satellite has room for; each must come out with six.
    for (int s = 0; s < DAT_REC27_MAX_SV; ++s) r27_sv(rec27.get(), s)[R27S_NMEAS] = 9;
    rec35_sub9* r9 = nullptr;
    ASSERT_EQ(convert_rec27_to_rec35_sub9(rec27.get(), &r9, &err), 0);
    EXPECT_EQ(r9->clock.system.elements, 8);
    ASSERT_EQ(r9->sv.elements, 88);
    for (int s = 0; s < 88; ++s) EXPECT_EQ(rec35_items<rec35_sub9_meas_t>(r9->sv)[s].meas.elements, 6);
    free_rec35_sub9(&r9, &err);
}

// A subtype-9 record of n satellites of k signals, every signal valid.
rec35_sub9* sub9(int n, int k)
{
    // The caller owns the returned record and must release it with free_rec35_sub9.
    rec35_sub9* r = nullptr;
    uint8_t err = 0;
    reallocate_rec35_sub9(&r, 0, n, k, &err);
    r->sv.elements = n;
    for (int s = 0; s < n; ++s) {
        auto& sv = rec35_items<rec35_sub9_meas_t>(r->sv)[s];
        // Numbers start at 1, so the satellite at index 87 is number 88.
        sv.svId = static_cast<uint32_t>(s + 1);
        sv.meas.elements = k;
        for (int j = 0; j < k; ++j) {
            auto& m = rec35_items<rec35_sub9_meas_data_t>(sv.meas)[j];
            // The first signal also carries bit 10, so it is valid with the extended-flags byte
            // set or clear; the others depend on bit 12.
            m.measFlags = REC35_MEAS_VALID | (j == 0 ? REC35_MEAS_FIRST : 0);
            // Signals lie 1 m apart, well inside 100 m, so they do not raise the range-offset flag
            // by themselves.
            m.range = 2.0e7 + j;
        }
    }
    return r;
}

TEST(Rec35Convert, Record27CountsAndRounding)
{
    uint8_t err = 0;
    auto rec27 = std::make_unique<dat_rec27_t>();
    // Two satellites and two signals too many: 90 becomes 88 and 8 becomes 6, with the first ones
    // kept in order.
    rec35_sub9* r = sub9(90, 8);
    ASSERT_EQ(convert_rec35_sub9_to_rec27(r, rec27.get(), 0, &err), 0);
    EXPECT_EQ(rec27->body[R27_NSV], 88);
    EXPECT_EQ(r27_sv(rec27.get(), 87)[R27S_NMEAS], 6);
    EXPECT_EQ(r27_sv(rec27.get(), 87)[R27S_SV], 88);
    EXPECT_EQ(r27_dat_length(rec27.get()), g17test::dat_file_length27(*rec27));
    free_rec35_sub9(&r, &err);

    // Halves round away from zero (-0.5 to -1, 0.5 to 1), and 359.5 becomes 360 without wrapping
    // to 0. NaN gives 0, and values out of range stop at the limits of the 16-bit field, which for
    // the unsigned azimuth turns -5 into 0.
    struct Row {
        double elevation, azimuth;
        int16_t elev16;
        uint16_t az16;
    } const rows[] = {
        {-0.5, 0.49, -1, 0},
        {0.5, 359.5, 1, 360},
        {std::nan(""), std::nan(""), 0, 0},
        {1e9, 1e9, 32767, 65535},
        {-1e9, -5, -32768, 0},
        {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), 32767, 0},
    };
    for (const Row& row : rows) {
        r = sub9(1, 1);
        auto& sv = rec35_items<rec35_sub9_meas_t>(r->sv)[0];
        sv.elevation = row.elevation;
        sv.azimuth = row.azimuth;
        // Above the 16-bit range: it must stop at 65535, where a plain cast would leave 70000 -
        // 65536 = 4464.
        rec35_items<rec35_sub9_meas_data_t>(sv.meas)[0].snr = 70000;
        ASSERT_EQ(convert_rec35_sub9_to_rec27(r, rec27.get(), 0, &err), 0);
        const uint8_t* b = r27_sv(rec27.get(), 0);
        // The field is read as unsigned, so the cast is needed to compare negative elevations; -1
        // is stored as 65535.
        EXPECT_EQ(static_cast<int16_t>(dat_u2(b + R27S_ELEV)), row.elev16) << row.elevation;
        EXPECT_EQ(dat_u2(b + R27S_AZ), row.az16) << row.azimuth;
        EXPECT_EQ(dat_u2(r27_meas(b, 0) + R27M_SNR), 65535);
        free_rec35_sub9(&r, &err);
    }
}

// Which measurements a conversion takes: measFlags bit 12, or bit 10 when the
// extended-flags byte is set; a satellite goes with its first signal.
TEST(Rec35Convert, ValidMeasurementsByTheExtendedFlagsByte)
{
    // The fourth row shows the rule for the first signal: it has bit 10 only, the extended byte is
    // 0, so the whole satellite goes although its second signal is valid. With the byte set, the
    // same flags give both blocks.
    struct Row {
        uint32_t first, second;
        uint8_t extended;
        int satellites, blocks;
    } const rows[] = {
        {REC35_MEAS_VALID, REC35_MEAS_VALID, 0, 1, 2},
        {REC35_MEAS_VALID, REC35_MEAS_FIRST, 0, 1, 1},
        {REC35_MEAS_VALID, REC35_MEAS_FIRST, 1, 1, 2},
        {REC35_MEAS_FIRST, REC35_MEAS_VALID, 0, 0, 0},
        {REC35_MEAS_FIRST, REC35_MEAS_VALID, 1, 1, 2},
        {0, REC35_MEAS_VALID, 1, 0, 0},
    };
    uint8_t err = 0;
    auto rec27 = std::make_unique<dat_rec27_t>();
    for (const Row& row : rows) {
        rec35_sub9* r = sub9(1, 2);
        auto* m = rec35_items<rec35_sub9_meas_data_t>(rec35_items<rec35_sub9_meas_t>(r->sv)[0].meas);
        m[0].measFlags = row.first;
        m[1].measFlags = row.second;
        // Compared with a bool, so the function has to return exactly 1 for a valid signal, not
        // just a nonzero value.
        EXPECT_EQ(is_subchan_valid(&m[1], row.extended),
                  (row.second & REC35_MEAS_VALID) || (row.extended && (row.second & REC35_MEAS_FIRST)));
        ASSERT_EQ(convert_rec35_sub9_to_rec27(r, rec27.get(), row.extended, &err), 0);
        EXPECT_EQ(rec27->body[R27_NSV], row.satellites);
        // The record is reused, so without a satellite its first entry may still show an earlier
        // row; blocks are checked only when one was written.
        if (row.satellites) {
            EXPECT_EQ(r27_sv(rec27.get(), 0)[R27S_NMEAS], row.blocks);
        }
        free_rec35_sub9(&r, &err);
    }
    // A satellite without signals is skipped.
    rec35_sub9* r = sub9(2, 1);
    rec35_items<rec35_sub9_meas_t>(r->sv)[0].meas.elements = 0;
    ASSERT_EQ(convert_rec35_sub9_to_rec27(r, rec27.get(), 0, &err), 0);
    EXPECT_EQ(rec27->body[R27_NSV], 1);
    // The skipped satellite leaves no gap: number 2 moves up to the first place.
    EXPECT_EQ(r27_sv(rec27.get(), 0)[R27S_SV], 2);
    free_rec35_sub9(&r, &err);
}

// Flags of a measurement block, and their way back: with the extended-flags
// byte the tracking status and the extra flag bits travel in the extension
// bytes of the first block.
TEST(Rec35Convert, MeasurementFlagsBothWays)
{
    // Status 22 is coded as 12 in the first extension byte and 11 as 4; 99 has no code, so only
    // the 0x80 mark remains. Of the extra flags, bit 0 alone gives 0x20 there, while bits 0, 1, 2
    // and 6 together give 0x60 and put 0x03 in the second byte.
    struct Row {
        uint8_t extended;
        int32_t status;
        uint32_t flags;  // of the first measurement
        uint32_t type;
        double range;
        uint8_t f1, e1, e2;  // expected
    } const rows[] = {
        {0, -1, 0x1400, 0, 2e7, 0x07, 0, 0},
        {0, -1, 0x1630, 0, 2e7, 0x6F, 0, 0},
        {0, -1, 0x1480, 0, 2e7, 0x87, 0x80, 0x04},
        {0, -1, 0x1400, 0, 4e7, 0x87, 0x02, 0},  // beyond the rollover
        {0, -1, 0x1400, 1, 4e7, 0x07, 0, 0},     // not for system 1
        {1, 22, 0x1447, 0, 2e7, 0x87, 0x80 | 12 | 0x60, 0x03},
        {1, 11, 0x1401, 3, 2e7, 0x87, 0x80 | 4 | 0x20, 0},
        {1, 99, 0x1400, 0, 2e7, 0x87, 0x80, 0},
    };
    uint8_t err = 0;
    auto rec27 = std::make_unique<dat_rec27_t>();
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.flags) + " x" + std::to_string(row.extended));
        rec35_sub9* r = sub9(1, 2);
        auto& sv = rec35_items<rec35_sub9_meas_t>(r->sv)[0];
        sv.rt_sattype = row.type;
        auto* m = rec35_items<rec35_sub9_meas_data_t>(sv.meas);
        m[0].measFlags = row.flags;
        m[0].trackingStatus = row.status;
        m[0].range = row.range;
        m[1].range = row.range + 150;  // a second signal far from the first
        ASSERT_EQ(convert_rec35_sub9_to_rec27(r, rec27.get(), row.extended, &err), 0);
        const uint8_t* b = r27_sv(rec27.get(), 0);
        const uint8_t* mb = r27_meas(b, 0);
        EXPECT_EQ(mb[R27M_FLAGS1], row.f1);
        EXPECT_EQ(mb[R27M_FLAGS2], row.e1);
        EXPECT_EQ(mb[R27M_FLAGS3], row.e2);
        // Bit 0x80 of the flags byte announces the first extension byte, and bit 0x80 of that byte
        // the second. Row three (0x87, 0x80) is thus 29 bytes long and row four (0x87, 0x02) is
        // 28.
        EXPECT_EQ(mb[R27M_LEN], 27 + ((row.f1 & 0x80) ? 1 : 0) + ((row.e1 & 0x80) ? 1 : 0));
        EXPECT_EQ(r27_meas(b, 1)[R27M_FLAGS2] & 0x01, 1);  // offset beyond 100 m
        EXPECT_EQ(r27_dat_length(rec27.get()), g17test::dat_file_length27(*rec27));

        // Back: the status of a coded first block, and its flag bits.
        const int32_t status = row.extended && (row.status == 22 || row.status == 11) ? (row.status == 11 ? 10 : 22) : -1;
        EXPECT_EQ(detect_tracking_status(mb, 1), status);
        EXPECT_EQ(detect_tracking_status(mb, 0), -1);
        // The result goes into the source record itself, which may be reallocated, so sv and m
        // must not be used from here on. The checks below compare against row instead.
        ASSERT_EQ(convert_rec27_to_rec35_sub9(rec27.get(), &r, &err), 0);
        const auto& back = rec35_items<rec35_sub9_meas_data_t>(rec35_items<rec35_sub9_meas_t>(r->sv)[0].meas)[0];
        EXPECT_EQ(back.trackingStatus, status);
        // Bits 4, 5, 7, 8, 9, 10 and 12 always come back; bits 0, 1, 2 and 6
        // with a tracking status, else bits 0 to 2 stand set.
        const uint32_t always = 0x17B0;
        EXPECT_EQ(back.measFlags & always, row.flags & always) << std::hex << back.measFlags;
        if (status != -1) {
            EXPECT_EQ(back.measFlags & 0x47u, row.flags & 0x47u) << std::hex << back.measFlags;
        } else {
            // Source flags 0x1400 have none of these bits, yet they come back set, because without
            // a tracking status their original values are lost.
            EXPECT_EQ(back.measFlags & 0x07u, 0x07u) << std::hex << back.measFlags;
        }
        free_rec35_sub9(&r, &err);
    }
}

TEST(Rec35Convert, PositionGeometry)
{
    Sub2 s(1, 0, 0);
    rec35_sub2_position_t& p = s.pos(0);
    p.hdop = 3;
    p.vdop = 4;
    double pdop = 0;
    from_rec35_sub2_position_calc_pdop(&p, &pdop);
    EXPECT_EQ(pdop, 5);

    // The components are signed roots, so each is squared with its sign kept: EN -1 gives -1, EU
    // 0.5 gives 0.25. The matrix runs E, N, U, hence the diagonal 1, 4, 9 from sigmas listed as N
    // 2, E 1, U 3.
    p.poscov = {2, 1, 3, -1, 0.5, 0};  // N, E, U, EN, EU, NU
    double enu[9];
    from_rec35_sub2_covariance_calc_covENU(&p.poscov, enu);
    const double want[9] = {1, -1, 0.25, -1, 4, 0, 0.25, 0, 9};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(enu[i], want[i]) << i;

    // At latitude 0, longitude 0: east is Y, north is Z, up is X.
    p.poscov = {2, 1, 3, 0, 0, 0};
    double xyz[9];
    from_rec35_sub2_calc_covXYZ(&p, &p.poscov, xyz);
    // The variances move with the axes: X takes up (9), Y east (1) and Z north (4).
    const double diag[9] = {9, 0, 0, 0, 1, 0, 0, 0, 4};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(xyz[i], diag[i], 1e-12) << i;
    // Starts zeroed, so valid is 0 and the first call must compute the cache rather than use it.
    st_jacobian_cache cache{};
    from_rec35_sub2_calc_covXYZ_efficiently(&p, &p.poscov, xyz, &cache);
    EXPECT_EQ(cache.valid, 1);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(xyz[i], diag[i], 1e-12) << i;

    double major = 0, minor = 0, orientation = -1;
    from_rec35_sub2_covariance_calc_horz_error_ellipse(&p.poscov, &major, &minor, &orientation);
    EXPECT_EQ(major, 2);
    EXPECT_EQ(minor, 1);
    EXPECT_NEAR(orientation, 0, 1e-15);  // the larger sigma is north

    // A position 100 m north and 10 m up of its reference.
    p.latRef = 45;
    p.lonRef = 7;
    p.hgtRef = 300;
    // One degree of latitude is about 111132 m here, which makes the step roughly 100 m; the 0.5 m
    // tolerances below absorb the approximation.
    p.latPos = 45 + 100 / 111132.0;
    p.lonPos = 7;
    p.hgtPos = 310;
    double ref[3], at[3], v[3];
    from_rec35_sub2_position_calc_refXYZ(&p, ref);
    from_rec35_sub2_position_calc_posXYZ(&p, at);
    EXPECT_NEAR(compd_range(ref, at), std::hypot(100.0, 10.0), 0.5);
    from_rec35_sub2_calc_ENU_vector(&p, v);
    EXPECT_NEAR(v[0], 0, 1e-6);
    EXPECT_NEAR(v[1], 100, 0.5);
    EXPECT_NEAR(v[2], 10, 0.01);
    double w[3];
    // The cache was filled at latitude 0 and the position is now near 45. Exact equality with the
    // plain function shows that an entry for another place is not reused.
    from_rec35_sub2_calc_ENU_vector_efficiently(&p, w, &cache);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(w[i], v[i]);
}

}  // namespace
