// The T01 record dispatcher: type table, frame checks, compact records that
// decode like their plain records, decimation, the record-30 rule and the
// library-level operations.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/compact_build.h"
#include "common/frame_build.h"
#include "common/rec11_gen.h"
#include "common/rec17_gen.h"
#include "common/rec25_gen.h"
#include "common/rec27_gen.h"
#include "common/rec29_gen.h"
#include "common/rec40_gen.h"
#include "common/rec35_writer.h"
#include "common/t0x_build.h"
#include "rec35/rec35_convert.h"
#include "rec35/rec35_state.h"
#include "rec35/rec35_subtypes.h"
#include "t01/dat_access.h"
#include "t01/r11_codec.h"
#include "t01/r17_gen1.h"
#include "t01/r17_gen2.h"
#include "t01/r25_codec.h"
#include "t01/r27_state.h"
#include "t01/r29_codec.h"
#include "t01/r40_codec.h"
#include "t01/t01_expand.h"
#include "t01/huffman.h"
#include "t01/key_wait.h"
#include "t01/t01_process.h"
#include "t01/t0x_reader.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr size_t kSlotBytes = 20000;  // room for the largest DAT record (27)

// A stream state as the download handle holds it: every DAT slot allocated,
// the record-35 structure included.
struct Stream {
    t01_expand_t* s;
    Stream() : s(static_cast<t01_expand_t*>(std::calloc(1, sizeof(t01_expand_t))))
    {
        initT01ExpandState(s);
        for (int i = 0; i < T01_DAT_SLOTS; ++i) {
            if (i == SLOT_REC35)
                s->datSlots[i] = std::calloc(1, sizeof(rec35_t));
            else if (i <= SLOT_REC99)
                s->datSlots[i] = std::calloc(1, kSlotBytes);
        }
    }
    ~Stream()
    {
        uint8_t err = 0;
        free_rec35(static_cast<rec35_t*>(s->datSlots[SLOT_REC35]), &err);
        for (void* p : s->datSlots) std::free(p);
        freeT01ExpandState(s);
        std::free(s);
    }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    struct Out {
        int result;
        int16_t datType;
        uint8_t status;
    };
    // Hands one record to the dispatcher as the stream reader leaves it.
    Out feed(const Bytes& rec, bool packed = false, int type = -1)
    {
        std::memset(&s->rawRecord, 0, sizeof s->rawRecord);
        if (!rec.empty()) std::memcpy(s->rawRecord.buf, rec.data(), rec.size());
        s->rawRecord.count = static_cast<uint16_t>(rec.size());
        s->lastRecordType = static_cast<int16_t>(type >= 0 ? type : rec[2]);
        s->packetMode = packed ? 5 : 4;
        Out o{-99, -99, 0xEE};
        o.result = processT01Record(s, 0, &o.datType, &o.status);
        return o;
    }
    // The DAT header and the DAT record of a type as they stand.
    Bytes dat(int type) const
    {
        const auto* h = static_cast<const uint8_t*>(s->datSlots[SLOT_HEADER]);
        const auto* r = static_cast<const uint8_t*>(s->datSlots[dat_slot_of(type)]);
        Bytes b(h, h + 4);
        b.insert(b.end(), r, r + kSlotBytes);
        return b;
    }
    const dat_header_t& header() const { return *static_cast<const dat_header_t*>(s->datSlots[SLOT_HEADER]); }

    // A whole stream through the stream reader and the dispatcher: per
    // record, the T01 type, the DAT type, the status and the DAT record.
    struct Decoded {
        int t01Type;
        int16_t datType;
        uint8_t status;
        Bytes dat;
        bool operator==(const Decoded& o) const
        {
            return t01Type == o.t01Type && datType == o.datType && status == o.status && dat == o.dat;
        }
    };
    std::vector<Decoded> read(const Bytes& stream)
    {
        std::vector<Decoded> out;
        size_t at = 0;
        for (size_t guard = 0; guard < stream.size() + 100000; ++guard) {
            const size_t n = std::min<size_t>(1000, stream.size() - at);
            size_t used = 0;
            uint8_t status = 0;
            const int r = getRecordFromBytes(s, stream.data() + at, n, &used, &status, 0);
            at += used;
            if (r == 0 && n == 0) break;
            if (r == 0) continue;
            Decoded d{r, -1, status, {}};
            if (r > 0 && status == 0) {
                processT01Record(s, 0, &d.datType, &d.status);
                if (d.datType > 0) d.dat = dat(d.datType);
            }
            out.push_back(d);
        }
        return out;
    }
};

// A used state restarted by initT01ExpandState and a zeroed one set up by
// initZeroedT01ExpandState are the same, byte for byte, outside the slot
// table, the record-35 heap state and the reader's buffers (read only
// within their fill counts).
TEST(Dispatch, RestartedStateEqualsANewOne)
{
    Stream used;
    auto* bytes = reinterpret_cast<uint8_t*>(used.s);
    const size_t stateStart = offsetof(t01_expand_t, r17Gen1State);
    std::memset(bytes + stateStart, 0xA5, offsetof(t01_expand_t, packetBuf) - stateStart);
    std::memset(&used.s->expandedRecord, 0x5A, 2 * sizeof(t01_record_buf_t));
    std::memset(&used.s->framer, 0x3C, sizeof used.s->framer);
    used.s->inputAtEnd = 1;
    initT01ExpandState(used.s);

    auto* fresh = static_cast<t01_expand_t*>(std::calloc(1, sizeof(t01_expand_t)));
    ASSERT_NE(fresh, nullptr);
    initZeroedT01ExpandState(fresh);
    struct Span {
        size_t at, size;
    };
    const Span skipped[] = {
        {offsetof(t01_expand_t, datSlots), sizeof fresh->datSlots},
        {offsetof(t01_expand_t, rec35State), sizeof fresh->rec35State},
        {offsetof(t01_expand_t, packetBuf), sizeof fresh->packetBuf},
        {offsetof(t01_expand_t, decodedBuf), sizeof fresh->decodedBuf},
        {offsetof(t01_expand_t, inputBuf), sizeof fresh->inputBuf},
    };
    const auto* a = reinterpret_cast<const uint8_t*>(used.s);
    const auto* b = reinterpret_cast<const uint8_t*>(fresh);
    size_t from = 0, differing = 0, first = 0;
    for (const Span& k : skipped) {
        for (size_t i = from; i < k.at; ++i)
            if (a[i] != b[i] && differing++ == 0) first = i;
        from = k.at + k.size;
    }
    for (size_t i = from; i < sizeof(t01_expand_t); ++i)
        if (a[i] != b[i] && differing++ == 0) first = i;
    EXPECT_EQ(differing, 0u) << "first at byte " << first;
    freeT01ExpandState(fresh);
    std::free(fresh);
}

// Length of a compact record from its head (the stream's length rules).
size_t compact_length(const uint8_t* b)
{
    switch (b[2]) {
    case 36: case 37: case 38: case 39: case 56: case 57: return b[1] + 256u * b[3];
    case 74: case 75: case 76: case 77: return b[1] + 256u;
    default: return b[1];
    }
}

Bytes plain_frame(uint8_t type, const Bytes& payload)
{
    Bytes body{0x02, 0, type};
    body.insert(body.end(), payload.begin(), payload.end());
    return g17test::seal_frame(body);
}

// ---- type table ----------------------------------------------------------

TEST(Dispatch, PlainTypesReportTheirDatTypeAndOthersNone)
{
    g17test::Rec11Gen g11(3);
    g17test::Rec25Gen g25(4);
    g17test::Rec40Gen g40(5);
    g17test::Rec29Gen g29(6, {});
    g17test::Rec27Gen g27(7, {});
    uint32_t t = 0;
    struct Row {
        const char* name;
        Bytes rec;
        int16_t datType;
        bool filled;
    };
    const Row rows[] = {
        {"11", g11.next(), 11, true},
        {"25", g25.next(), 25, true},
        {"40", g40.next(), 40, true},
        {"29", g29.next(), 29, true},
        {"27", g27.next(&t), 27, true},
        {"17", g17test::generate_rec17_sequence({}, 1)[0], 17, true},
        {"90 has no reader", plain_frame(90, {1, 2, 3, 4}), 90, false},
        {"13 is not a T01 record", plain_frame(13, {1, 2, 3, 4}), -1, false},
        {"117 only comes out of an expander", plain_frame(117, {1, 2, 3, 4}), -1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Stream st;
        Stream::Out o = st.feed(row.rec);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.datType, row.datType);
        if (row.filled) {
            EXPECT_GT(o.result, 0);
            EXPECT_EQ(st.header().type, row.datType);
        } else {
            EXPECT_EQ(o.result, 0);
        }
    }
}

// ---- frame checks --------------------------------------------------------

TEST(Dispatch, FrameChecksRefuseWithTheirStatusInOrder)
{
    g17test::Rec29Gen gen(11, {});
    const Bytes good = gen.next();

    Bytes no_etx = good;
    no_etx.back() = 0x7E;
    no_etx[no_etx.size() - 2] ^= 0x55;  // the sum is wrong as well: ETX is looked at first
    Bytes bad_sum = good;
    bad_sum[bad_sum.size() - 2] ^= 0x55;

    struct Row {
        const char* name;
        Bytes rec;
        bool packed;
        uint8_t status;
    };
    const Row rows[] = {
        {"missing ETX before the sum", no_etx, false, T01_BAD_ETX},
        {"wrong sum", bad_sum, false, T01_CHECKSUM_ERROR},
        {"wrong sum in a packed stream passes", bad_sum, true, 0},
        {"missing ETX in a packed stream", no_etx, true, T01_BAD_ETX},
        {"empty record", {}, false, T01_BAD_LENGTH},
        {"two bytes", {0x02, 0x02}, false, T01_BAD_LENGTH},
        {"five bytes ending in ETX", {0x02, 0x05, 0x0B, 0x00, 0x03}, false, T01_BAD_LENGTH},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Stream st;
        // The type travels in lastRecordType, also for a frame too short to hold it.
        Stream::Out o = st.feed(row.rec, row.packed, 29);
        EXPECT_EQ(o.status, row.status);
        if (row.status) {
            EXPECT_EQ(o.result, 0);
            EXPECT_EQ(o.datType, -1);
        } else {
            EXPECT_GT(o.result, 0);
            EXPECT_EQ(o.datType, 29);
        }
    }
}

TEST(Dispatch, ReaderRefusalAndFailedExpansionsGiveNoDatType)
{
    // A record 99 whose compressed body does not inflate.
    Bytes r99{0x02, 0, 99, 0, 1, 0, 1, 0, 0, 0, 5, 0xDE, 0xAD, 0xBE, 0xEF, 0, 0, 0x03};
    g17test::seal_long_frame(r99);
    {
        Stream st;
        Stream::Out o = st.feed(r99);
        EXPECT_EQ(o.status, T01_CHECKSUM_ERROR);
        EXPECT_EQ(o.result, 0);
        EXPECT_EQ(o.datType, -1);
    }
    // A type 57 whose record 29 would pass 4,096 bytes: the codec's own
    // status becomes the dispatcher's 7.
    {
        Stream st;
        Bytes rec(T01_RECORD_MAX, 0);
        rec[0] = 0x02;
        rec[2] = 57;
        rec[3] = 0x10;  // length 4,096
        Stream::Out o = st.feed(rec);
        EXPECT_EQ(o.status, T01_BAD_CHECKSUM);
        EXPECT_EQ(o.result, 0);
        EXPECT_EQ(o.datType, -1);
    }
    // Every other compact type with a body that cannot be expanded.
    for (uint8_t type : {36, 37, 38, 39, 41, 54, 55, 56, 66, 67, 68, 69, 84, 85, 86}) {
        SCOPED_TRACE(static_cast<int>(type));
        Stream st;
        Bytes rec{0x02, 6, type, 0, 0xFF, 0xFF};
        Stream::Out o = st.feed(rec);
        EXPECT_EQ(o.status, T01_BAD_CHECKSUM);
        EXPECT_EQ(o.result, 0);
        EXPECT_EQ(o.datType, -1);
    }
}

// Record-19 events after a loss: each event predicts from its channel's last
// two, so a channel's deltas wait until two full events in a row have put it
// back in step, in every packet kind (a frame's sum covers the carried step,
// not the predicted time).
TEST(Dispatch, EventDeltasAfterALossWaitForTwoFullEvents)
{
    auto full = [](uint8_t sub, float time) {
        uint32_t u;
        std::memcpy(&u, &time, 4);
        Bytes b{0x02, 0, 19, sub, 0, 1};
        g17test::put_be(b, u, 4);
        return g17test::seal_frame(b);
    };
    auto delta = [](uint8_t sub, int8_t step) {
        return g17test::seal_frame({0x02, 0, 19, sub, static_cast<uint8_t>(step)});
    };
    for (const bool packed : {true, false}) {
        SCOPED_TRACE(packed ? "packed" : "summed");
        Stream st;
        auto time_of = [&]() {
            double t;
            std::memcpy(&t, st.dat(19).data() + 4 + 3, 8);
            return t;
        };
        auto taken = [&](const Bytes& rec) { return st.feed(rec, packed).datType == 19; };
        ASSERT_TRUE(taken(full(10, 1000.0f)));
        ASSERT_TRUE(taken(full(10, 1300.0f)));
        ASSERT_TRUE(taken(full(9, 500.0f)));
        t01_key_wait_loss(&st.s->keyWait, KEY_ALL_FAMILIES, 4321, nullptr);  // an event at 1600 lost
        EXPECT_FALSE(taken(delta(12, 5)));
        EXPECT_TRUE(taken(full(10, 2000.0f)));
        EXPECT_FALSE(taken(delta(12, 0)));  // 2 * 2000 - 1300 would be a time never recorded
        EXPECT_TRUE(taken(full(10, 2500.0f)));
        EXPECT_TRUE(taken(full(10, 2800.0f)));
        EXPECT_TRUE(taken(delta(12, 4)));
        EXPECT_EQ(time_of(), 2 * 2800.0 - 2500.0 + 4);
        EXPECT_FALSE(taken(delta(11, 1)));  // channel 2 waits on its own
        EXPECT_TRUE(taken(g17test::seal_frame({0x02, 0, 19, 3, 0, 1})));  // the other sub-types never wait
        EXPECT_EQ(st.s->keyWait.skipped, 3u);
    }
}

TEST(Dispatch, Record35WithoutStructureIsRefusedWith17)
{
    Stream st;
    uint8_t err = 0;
    free_rec35(static_cast<rec35_t*>(st.s->datSlots[SLOT_REC35]), &err);
    std::free(st.s->datSlots[SLOT_REC35]);
    st.s->datSlots[SLOT_REC35] = nullptr;
    st.s->lastRecordType = 35;
    int16_t datType = 0;
    uint8_t status = 0;
    EXPECT_EQ(processT01Record(st.s, 35, &datType, &status), 0);
    EXPECT_EQ(status, T01_REC35_ERROR);
    EXPECT_EQ(datType, -1);
}

// Hands a record-35 payload to the dispatcher as the joiner leaves it.
Stream::Out feed35(Stream& st, const g17test::Rec35Payload& p)
{
    auto* rec = static_cast<rec35_t*>(st.s->datSlots[SLOT_REC35]);
    rec->subtype = p.subtype;
    rec->subsubtype = p.subsubtype;
    uint8_t err = 0;
    rec35_buffer& b = st.s->rec35State.transport.payload;
    reallocate_rec35_buffer(&b, static_cast<int64_t>(p.payload.size()) + 1, &err);
    std::memcpy(b.data, p.payload.data(), p.payload.size());
    b.length = static_cast<uint32_t>(p.payload.size());
    st.s->lastRecordType = 35;
    Stream::Out o{-99, -99, 0xEE};
    o.result = processT01Record(st.s, 35, &o.datType, &o.status);
    return o;
}

// A subtype-2 record of one position (flags as given) and a subtype-9 record
// of two satellites, at time `ms`.
void fill_epoch(g17test::Rec35Writer& w, int64_t subtype, uint32_t ms, uint32_t position_flags = 1)
{
    uint8_t err = 0;
    w.erec.subtype = subtype;
    if (subtype == 2) {
        auto*& r = reinterpret_cast<rec35_sub2*&>(w.erec.sub[rec35_slot_of(2)]);
        ASSERT_EQ(reallocate_rec35_sub2(&r, 1, 1, 0, 3, 0, 0, &err), 0);
        r->hdr = {2100, ms};
        r->clk.system.elements = 1;
        r->pos.elements = 1;
        auto& p = *static_cast<rec35_sub2_position_t*>(r->pos.d);
        p.flags = position_flags;
        p.fixType = 4;
        p.latPos = 45.5;
        p.svs.elements = 3;
    } else {
        auto*& r = reinterpret_cast<rec35_sub9*&>(w.erec.sub[rec35_slot_of(9)]);
        ASSERT_EQ(reallocate_rec35_sub9(&r, 0, 2, 2, &err), 0);
        r->epoch = {2100, ms, 0, 0};
        r->sv.elements = 2;
        for (int i = 0; i < 2; ++i) {
            auto& sv = static_cast<rec35_sub9_meas_t*>(r->sv.d)[i];
            sv.svId = static_cast<uint32_t>(i + 3);
            sv.meas.elements = 2;
            for (int j = 0; j < 2; ++j) {
                auto& m = static_cast<rec35_sub9_meas_data_t*>(sv.meas.d)[j];
                m.measFlags = REC35_MEAS_VALID | (j == 0 ? REC35_MEAS_FIRST : 0);
                m.range = 2.0e7 + j;
            }
        }
    }
}

// A decoded key or delta record of subtype 2 or 9 becomes DAT record 29 or 27
// in its slot while its conversion is on; the result is the DAT length of
// the record written, its header carries it.
TEST(Dispatch, Record35OfSubtypes2And9BecomesRecords29And27)
{
    struct Row {
        int64_t subtype;
        bool convert;
        uint32_t position_flags;
        int16_t datType;  // of the data records
    } const rows[] = {
        {2, true, 1, 29}, {9, true, 1, 27}, {2, false, 1, 35}, {9, false, 1, 35},
        {2, true, 0, -1},  // no master position: nothing to write, no error
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.subtype) + (row.convert ? " converted" : " kept"));
        Stream st;
        st.s->convertSub2ToRec29 = st.s->convertSub9ToRec27 = row.convert ? 1 : 0;
        g17test::Rec35Writer w;
        for (uint32_t ms : {1000u, 2000u}) {
            fill_epoch(w, row.subtype, ms, row.position_flags);
            ASSERT_EQ(w.write(), 0);
        }
        ASSERT_EQ(w.out.size(), 3u);
        // The schema record gives no DAT record, converted or not.
        Stream::Out o = feed35(st, w.out[0]);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.result, 0);
        EXPECT_EQ(o.datType, row.convert ? -1 : 0);
        for (size_t i = 1; i < 3; ++i) {
            o = feed35(st, w.out[i]);
            EXPECT_EQ(o.status, 0);
            EXPECT_EQ(o.datType, row.datType);
            if (row.datType == 29 || row.datType == 27) {
                const int length = row.datType == 29
                    ? g17::r29_dat_length(static_cast<const dat_rec29_t*>(st.s->datSlots[SLOT_REC29]))
                    : g17::r27_dat_length(static_cast<const dat_rec27_t*>(st.s->datSlots[SLOT_REC27]));
                EXPECT_EQ(o.result, length);
                EXPECT_EQ(st.header().type, row.datType);
                EXPECT_EQ(st.header().length_lo | st.header().sub_or_length_hi << 8, length);
            } else {
                EXPECT_EQ(o.result, row.datType == 35 ? static_cast<int>(w.out[i].payload.size()) : 0);
            }
        }
        if (row.datType == 29) {
            const uint8_t* d = static_cast<const uint8_t*>(st.s->datSlots[SLOT_REC29]);
            EXPECT_EQ(g17::dat_u4(d + g17::R29_TIME), 2000u);
            EXPECT_EQ(g17::dat_r8(d + g17::R29_LAT), 45.5);
            EXPECT_EQ(o.result, 4 + 15 + 93 + 7 + (3 + 9) + (1 + 9));
        }
        if (row.datType == 27) {
            const uint8_t* d = static_cast<const uint8_t*>(st.s->datSlots[SLOT_REC27]);
            EXPECT_EQ(g17::dat_r8(d + g17::R27_TIME), 2000.0);
            EXPECT_EQ(d[g17::R27_NSV], 2);
            EXPECT_EQ(o.result, 4 + 18 + 3 + 2 * (10 + 27 + 27));
        }
    }
}

// Records 29 and 27 converted from record 35 are not decimated: with both
// intervals at 2 s every one of six epochs a second apart is written, and
// none counts among the decimated epochs kept.
TEST(Dispatch, ConvertedRecordsAreKeptWhateverTheInterval)
{
    for (int64_t subtype : {2, 9}) {
        SCOPED_TRACE(subtype);
        Stream st;
        st.s->positionInterval = 2.0f;
        st.s->measurementInterval = 2.0f;
        g17test::Rec35Writer w;
        for (uint32_t ms = 0; ms < 6000; ms += 1000) {
            fill_epoch(w, subtype, ms);
            ASSERT_EQ(w.write(), 0);
        }
        int kept = 0;
        for (const auto& p : w.out) {
            const Stream::Out o = feed35(st, p);
            EXPECT_EQ(o.status, 0);
            if (o.result > 0) {
                ++kept;
                EXPECT_EQ(o.datType, subtype == 2 ? 29 : 27);
            }
        }
        EXPECT_EQ(kept, 6);
        EXPECT_EQ(st.s->positionKept, 0u);
        EXPECT_EQ(st.s->measurementKept, 0u);
    }
}

// ---- compact records decode like their plain records ---------------------

// Feeds the plain records to one stream and their compressed forms to
// another; after every record both must hold the same DAT record.
void expect_same_dat(const char* name, int datType, const std::vector<Bytes>& plain,
                     const std::vector<Bytes>& compact, const std::vector<uint8_t>& expectTypes, bool packed = false)
{
    SCOPED_TRACE(name);
    ASSERT_EQ(plain.size(), compact.size());
    Stream a, b;
    std::vector<bool> seen(256);
    for (size_t i = 0; i < plain.size(); ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        // A plain record 117 is no T01 record: read it as the record 17 it is.
        Stream::Out pa = a.feed(plain[i], false, plain[i][2] == 117 ? 17 : -1);
        Stream::Out pb = b.feed(compact[i], packed);
        ASSERT_EQ(pa.status, 0);
        ASSERT_EQ(pb.status, 0);
        ASSERT_EQ(pa.datType, datType);
        ASSERT_EQ(pb.datType, datType);
        ASSERT_EQ(pa.result, pb.result);
        if (pa.result > 0) {
            ASSERT_EQ(a.dat(datType), b.dat(datType));
        }
        seen[compact[i][2]] = true;
    }
    for (uint8_t t : expectTypes) EXPECT_TRUE(seen[t]) << "type " << int(t) << " never produced";
}

TEST(Dispatch, CompactRecordsGiveTheDatRecordsOfTheirPlainRecords)
{
    constexpr int N = 150;
    uint8_t out[T01_RECORD_MAX];
    auto take = [&](int ok) {
        EXPECT_EQ(ok, 1);
        return Bytes(out, out + compact_length(out));
    };
    {
        g17test::Rec11Gen gen(21);
        t01_r11_state_t enc;
        t01_init_r11(&enc);
        std::vector<Bytes> p, c;
        for (int i = 0; i < N; ++i) {
            p.push_back(gen.next());
            c.push_back(take(t01_compress_r11(&enc, p.back().data(), p.back().size(), out, sizeof out)));
        }
        expect_same_dat("11 as 54/55", 11, p, c, {54, 55});
    }
    {
        g17test::Rec25Gen gen(22);
        t01_r25_state_t enc;
        t01_init_r25(&enc);
        std::vector<Bytes> p, c;
        for (int i = 0; i < N; ++i) {
            p.push_back(gen.next());
            if (t01_compress_r25(&enc, p.back().data(), p.back().size(), out, sizeof out))
                c.push_back(Bytes(out, out + compact_length(out)));
            else
                c.push_back(p.back());
        }
        expect_same_dat("25 as 84/86", 25, p, c, {84, 86});
    }
    {
        g17test::Rec40Gen gen(23);
        t01_r40_state_t enc;
        t01_init_r40(&enc);
        std::vector<Bytes> p, c;
        for (int i = 0; i < N; ++i) {
            p.push_back(gen.next());
            c.push_back(take(t01_compress_r40(&enc, p.back().data(), p.back().size(), out, sizeof out)));
        }
        expect_same_dat("40 as 41", 40, p, c, {41});
    }
    {
        g17test::Rec29Gen gen(24, {});
        auto enc = std::make_unique<t01_r29_state_t>();
        t01_init_r29(enc.get());
        auto buf = std::make_unique<t01_record_buf_t>();
        std::vector<Bytes> p, c;
        for (int i = 0; i < N; ++i) {
            p.push_back(gen.next());
            uint8_t status = 0;
            *buf = {};
            EXPECT_EQ(t01_compress_r29(enc.get(), p.back().data(), p.back().size(), buf.get(), &status), 1);
            c.push_back(Bytes(buf->buf, buf->buf + buf->count));
        }
        expect_same_dat("29 as 56/57", 29, p, c, {56, 57});
    }
    // The mini form (39) rebuilds ranges from phases: it is not the plain
    // record's twin and is left out here.
    for (int opts : {1, 0}) {
        g17test::Rec27GenOptions o;
        o.maxSats = 24;
        o.extensions = opts == 1;  // type 37 carries no extensions
        g17test::Rec27Gen gen(25 + opts, o);
        auto pair = std::make_unique<t01_r27_state_t[]>(2);
        t01_init_r27(pair.get());
        uint32_t lastFull = 0;
        auto buf = std::make_unique<t01_record_buf_t>();
        std::vector<Bytes> p, c;
        for (int i = 0; i < N; ++i) {
            uint32_t t = 0;
            p.push_back(gen.next(&t));
            *buf = {};
            EXPECT_EQ(t01_compress_r27(p.back().data(), p.back().size(), buf.get(), pair.get(), &lastFull, t, opts,
                                       0, opts, 0),
                      0);
            c.push_back(Bytes(buf->buf, buf->buf + buf->count));
        }
        if (opts)
            expect_same_dat("27 as 36/38", 27, p, c, {36, 38});
        else
            expect_same_dat("27 as 37/38", 27, p, c, {37, 38});
    }
    // Record 17, both generations; every 25th record in original form.
    {
        g17test::Rec17GenOptions o;
        o.seed = 27;
        o.max_svs = 24;
        const std::vector<Bytes> p = g17test::generate_rec17_sequence(o, N);
        g17test::R17State enc;
        compress_r17_init(enc.get());
        std::vector<Bytes> c;
        for (size_t i = 0; i < p.size(); ++i) {
            if (i % 25 == 24) {
                Bytes rec = p[i];
                ASSERT_EQ(compress_r17_force_original(enc.get(), rec.data(), rec.size()), 1);
                c.push_back(Bytes(rec.begin(), rec.begin() + compact_length(rec.data())));
            } else {
                c.push_back(take(compress_r17(enc.get(), p[i].data(), p[i].size(), out, sizeof out)));
            }
        }
        expect_same_dat("17 as 66/67", 17, p, c, {66, 67});
    }
    {
        // The second generation drops the Doppler (and byte +19): records
        // without them rebuild exactly.
        g17test::Rec17GenOptions o;
        o.seed = 28;
        o.max_svs = 24;
        g17test::Rec17Generator gen(o);
        g17test::R17State enc;
        t01_init_r17(enc.get());
        std::vector<Bytes> p, c;
        for (int i = 0; i < N; ++i) {
            g17test::Rec17Epoch e = gen.next();
            for (auto& sv : e.svs) sv.doppler = 0;
            p.push_back(g17test::build_rec17(e));
            const Bytes& r = p.back();
            c.push_back(take(i % 25 == 24 ? t01_compress_r17_orig(enc.get(), r.data(), r.size(), out, sizeof out)
                                          : t01_compress_r17(enc.get(), r.data(), r.size(), out, sizeof out)));
        }
        expect_same_dat("17 as 68/69", 17, p, c, {68, 69});
    }
}

// The expanded record is cleared over what earlier records left only: after
// a long compact or plain record, a short plain one leaves nothing of them
// past its own bytes.
TEST(Dispatch, ExpandedRecordKeepsNoBytesOfEarlierRecords)
{
    g17test::Rec40Gen gen40(33);
    t01_r40_state_t enc;
    t01_init_r40(&enc);
    const Bytes plain40 = gen40.next();
    uint8_t out[T01_RECORD_MAX];
    ASSERT_EQ(t01_compress_r40(&enc, plain40.data(), plain40.size(), out, sizeof out), 1);
    const Bytes compact41(out, out + compact_length(out));
    g17test::Rec27GenOptions o;
    o.maxSats = 30;
    uint32_t t = 0;
    const Bytes long27 = g17test::Rec27Gen(31, o).next(&t);
    const Bytes short16 = plain_frame(16, {5, 'A', 'B', 'C'});
    Stream st;
    auto clean_past_count = [&] {
        const t01_record_buf_t& e = st.s->expandedRecord;
        for (size_t i = e.count; i < sizeof e.buf; ++i)
            if (e.buf[i]) return false;
        return true;
    };
    for (const Bytes& before : {compact41, long27}) {
        SCOPED_TRACE(before[2]);
        ASSERT_GT(before.size(), short16.size());
        EXPECT_GT(st.feed(before).result, 0);
        EXPECT_EQ(st.feed(short16).status, 0);
        EXPECT_EQ(st.s->expandedRecord.count, short16.size());
        EXPECT_TRUE(clean_past_count());
    }

    // The record-27 and record-29 expanders clear only behind the record
    // they write: a short compact record 27 or 29 after a long plain or
    // compact one, or after a failed one, leaves nothing of them either.
    auto full_form = [](const Bytes& plain, uint32_t time) {
        std::vector<t01_r27_state_t> pair(2);
        t01_init_r27(pair.data());
        auto buf = std::make_unique<t01_record_buf_t>();
        uint32_t lastFull = 0;
        EXPECT_EQ(t01_compress_r27(plain.data(), plain.size(), buf.get(), pair.data(), &lastFull, time, 0, 0, 0, 1), 0);
        return Bytes(buf->buf, buf->buf + buf->count);
    };
    g17test::Rec27GenOptions few;
    few.maxSats = 2;
    const Bytes short27 = g17test::Rec27Gen(32, few).next(&t);
    const Bytes long38 = full_form(long27, t), short38 = full_form(short27, t);
    ASSERT_EQ(long38[2], 38);
    Bytes failed38 = long38;  // a satellite count past the largest
    failed38[R27H_NSATS] = R27_MAX_SATS + 1;
    auto enc29 = std::make_unique<t01_r29_state_t>();
    t01_init_r29(enc29.get());
    const Bytes plain29 = g17test::Rec29Gen(35, {}).next();
    auto buf29 = std::make_unique<t01_record_buf_t>();
    uint8_t status29 = 0;
    ASSERT_EQ(t01_compress_r29(enc29.get(), plain29.data(), plain29.size(), buf29.get(), &status29), 1);
    const Bytes compact29(buf29->buf, buf29->buf + buf29->count);
    for (const Bytes& before : {long27, long38, failed38}) {
        for (const Bytes* after : {&short38, &compact29}) {
            SCOPED_TRACE(testing::Message() << int(before[2]) << " then " << int((*after)[2]));
            ASSERT_GT(before.size(), after->size() + 1);
            st.feed(before);
            // The record-29 decoder as the encoder started, not waiting for a
            // key record after the failed one.
            t01_init_r29(&st.s->r29State);
            st.s->keyWait = t01_key_wait_t{};
            EXPECT_EQ(st.feed(*after).status, 0);
            EXPECT_EQ(st.s->expandedRecord.count, after == &short38 ? short27.size() : plain29.size());
            EXPECT_TRUE(clean_past_count());
        }
    }
}

TEST(Dispatch, PackedCompactRecordsSkipTheCarriedSum)
{
    // A packed stream keeps no sums: a type 54 whose carried sum is wrong
    // still expands, and so does its plain record with a zero sum.
    g17test::Rec11Gen gen(31);
    t01_r11_state_t enc;
    t01_init_r11(&enc);
    uint8_t out[T01_RECORD_MAX];
    std::vector<Bytes> p, c;
    for (int i = 0; i < 40; ++i) {
        p.push_back(gen.next());
        ASSERT_EQ(t01_compress_r11(&enc, p.back().data(), p.back().size(), out, sizeof out), 1);
        Bytes rec(out, out + compact_length(out));
        rec[rec.size() - 1] ^= 0xA5;  // carried sum, low byte
        c.push_back(rec);
    }
    expect_same_dat("packed 54/55", 11, p, c, {54}, true);
}

// Every compact type, in packets of every kind the reader unpacks: the
// records of kinds 5 (packed, their sums dropped) decode to the DAT records
// of the same frames in kinds 1 to 4.
TEST(Dispatch, EveryCompactTypeDecodesAlikeInEveryPacketKind)
{
    constexpr int kEpochs = 60;
    const std::vector<Bytes> frames = g17test::every_compact_type(kEpochs);
    std::vector<bool> seen(256);
    for (const Bytes& f : frames) seen[f[2]] = true;
    for (int t : {36, 37, 38, 39, 41, 54, 55, 56, 57, 66, 67, 68, 69, 74, 75, 76, 77, 84, 85, 86})
        EXPECT_TRUE(seen[t]) << "compact type " << t << " missing from the stream";

    HuffmanInit();
    std::vector<Stream::Decoded> whole;
    for (uint8_t kind = 1; kind <= 5; ++kind) {
        SCOPED_TRACE("packet kind " + std::to_string(kind));
        Stream st;
        const std::vector<Stream::Decoded> got = st.read(g17test::t02_stream(kind, frames, 9));
        ASSERT_EQ(got.size(), frames.size());
        int epochs27 = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE("record " + std::to_string(i) + ", type " + std::to_string(frames[i][2]));
            EXPECT_EQ(got[i].t01Type, frames[i][2]);
            EXPECT_EQ(got[i].status, 0);
            if (got[i].datType == 27) ++epochs27;
        }
        EXPECT_EQ(epochs27, kEpochs);
        if (kind == 1)
            whole = got;
        else
            EXPECT_TRUE(got == whole);
    }
    HuffmanClose();
}

// ---- decimation ----------------------------------------------------------

TEST(Dispatch, HalfSecondIntervalKeepsHalfSecondEpochs)
{
    Stream st;
    st.s->measurementInterval = 0.5f;
    st.s->positionInterval = 0.5f;

    g17test::Rec17GenOptions o17;
    o17.seed = 41;
    g17test::Rec17Generator g17(o17);
    g17test::Rec27GenOptions o27;
    o27.intervalMs = 100;
    o27.events = false;
    g17test::Rec27Gen g27(42, o27);

    unsigned kept17 = 0, kept27 = 0, at_half17 = 0, at_half27 = 0;
    for (uint32_t k = 0; k < 40; ++k) {
        g17test::Rec17Epoch e = g17.next();
        e.time = 1000000 + 100 * k;
        Stream::Out o = st.feed(g17test::build_rec17(e));
        ASSERT_EQ(o.status, 0);
        ASSERT_EQ(o.datType, 17);
        if (o.result > 0) ++kept17;
        if (e.time % 500 == 0) ++at_half17;
        if (o.result > 0) {
            EXPECT_EQ(e.time % 500, 0u) << e.time;
        }

        uint32_t t = 0;
        o = st.feed(g27.next(&t));
        ASSERT_EQ(o.status, 0);
        ASSERT_EQ(o.datType, 27);
        if (o.result > 0) ++kept27;
        if (t % 500 == 0) ++at_half27;
        if (o.result > 0) {
            EXPECT_EQ(t % 500, 0u) << t;
        }
    }
    EXPECT_EQ(kept17, at_half17);
    EXPECT_EQ(kept27, at_half27);
    EXPECT_GT(kept27, 0u);
    EXPECT_EQ(st.s->measurementKept, kept17 + kept27);
    EXPECT_EQ(st.s->positionKept, 0u);
}

TEST(Dispatch, ZeroIntervalKeepsAndCountsEveryEpoch)
{
    Stream st;
    g17test::Rec29Gen gen(43, {});
    for (int i = 0; i < 20; ++i) EXPECT_GT(st.feed(gen.next()).result, 0);
    EXPECT_EQ(st.s->positionKept, 20u);
}

// ---- record 30 and the first-generation record-17 expander ----------------

TEST(Dispatch, Record30OfSubtype0ResetsTheFirstGenerationExpanderFromTheSecondOn)
{
    Stream st;
    g17test::R17State fresh;
    expand_r17_init(fresh.get());
    auto gen1_image = [&] {
        const auto* p = reinterpret_cast<const uint8_t*>(&st.s->r17Gen1State);
        return Bytes(p, p + sizeof st.s->r17Gen1State);
    };

    // A type-67 record loads the expander's history.
    Bytes plain = g17test::generate_rec17_sequence({}, 1)[0];
    g17test::R17State enc;
    ASSERT_EQ(compress_r17_force_original(enc.get(), plain.data(), plain.size()), 1);
    ASSERT_EQ(st.feed(plain).datType, 17);
    const Bytes loaded = gen1_image();
    ASSERT_NE(loaded, fresh.bytes());

    Bytes rec30(80, 0);  // sub-type 0 at byte 3: a block of receiver settings
    rec30[0] = 0x02;
    rec30[2] = 30;
    rec30 = g17test::seal_frame(Bytes(rec30.begin(), rec30.end() - 3));

    Stream::Out o = st.feed(rec30);
    ASSERT_EQ(o.datType, 30);
    ASSERT_GT(o.result, 0);
    EXPECT_EQ(st.header().sub_or_length_hi, 0);
    EXPECT_EQ(st.s->skipFirstRec30Reset, 0);
    EXPECT_EQ(gen1_image(), loaded) << "the first record 30 does not reset";

    o = st.feed(rec30);
    ASSERT_GT(o.result, 0);
    EXPECT_EQ(gen1_image(), fresh.bytes()) << "a later one does";
}

// ---- state and library ---------------------------------------------------

TEST(Dispatch, ResetRestartsOnlyTheEncoderSideCodecs)
{
    Stream st;
    Stream ref;
    // Load every history: records 11 (55), 29 (57), 40 (41), 17 (67).
    g17test::Rec11Gen g11(51);
    t01_r11_state_t e11;
    t01_init_r11(&e11);
    uint8_t out[T01_RECORD_MAX];
    Bytes r11 = g11.next();
    ASSERT_EQ(t01_compress_r11_orig(&e11, r11.data(), r11.size(), out, sizeof out), 1);
    ASSERT_EQ(st.feed(Bytes(out, out + out[1])).status, 0);
    Bytes plain17 = g17test::generate_rec17_sequence({}, 1)[0];
    g17test::R17State e17;
    ASSERT_EQ(compress_r17_force_original(e17.get(), plain17.data(), plain17.size()), 1);
    ASSERT_EQ(st.feed(plain17).status, 0);
    st.s->skipFirstRec30Reset = 0;
    st.s->positionKept = 7;

    resetT01ExpandState(st.s);
    EXPECT_EQ(std::memcmp(&st.s->r11State, &ref.s->r11State, sizeof st.s->r11State), 0);
    EXPECT_EQ(std::memcmp(&st.s->r17State, &ref.s->r17State, sizeof st.s->r17State), 0);
    EXPECT_NE(std::memcmp(&st.s->r17Gen1State, &ref.s->r17Gen1State, sizeof st.s->r17Gen1State), 0);
    EXPECT_EQ(st.s->skipFirstRec30Reset, 0);
    EXPECT_EQ(st.s->positionKept, 7u);
}

TEST(Dispatch, InitSetsTheDefaults)
{
    Stream st;
    EXPECT_EQ(st.s->dopplerControl, 3);
    EXPECT_EQ(st.s->skipFirstRec30Reset, 1);
    EXPECT_EQ(st.s->remap_compass_old_to_icd, 1);
    EXPECT_EQ(st.s->convertSub2ToRec29, 1);
    EXPECT_EQ(st.s->convertSub9ToRec27, 1);
    EXPECT_EQ(st.s->sub9ConvertOption, 0);
    EXPECT_EQ(st.s->rec27ReaderOption, 0);
    EXPECT_EQ(st.s->positionInterval, 0.0f);
    EXPECT_EQ(st.s->measurementInterval, 0.0f);
    EXPECT_EQ(st.s->rec35State.drop_schema_records, 1);
    EXPECT_EQ(set_t01_expand_remap_compass_old_to_icd(st.s, 0), st.s);
    EXPECT_EQ(st.s->remap_compass_old_to_icd, 0);
}

TEST(Dispatch, LibraryVersionAndFactoryTexts)
{
    char text[16];
    std::memset(text, 'x', sizeof text);
    getT01LibVersion(text);
    EXPECT_EQ(std::memcmp(text, "8.63 \0", 6), 0);
    EXPECT_EQ(text[6], 'x');
    uint8_t v[5] = {};
    getT01LibVersionNumerical(&v[0], &v[1], &v[2], &v[3], &v[4]);
    EXPECT_EQ(Bytes(v, v + 5), (Bytes{8, 63, 0, 8, 11}));
    EXPECT_STREQ(factoryInstalledRecStringID(), "T01Lib");
    EXPECT_STREQ(factoryInstalledSerialNumberName(), "0000000000");
    EXPECT_EQ(initT01Lib(), 0);
}

TEST(Dispatch, EntryPointsAreTheDispatcher)
{
    using Entry = int16_t (*)(t01_expand_t*, uint8_t, uint8_t*);
    const Entry entries[] = {datT01ConvertRec11, datT01ConvertRec12, datT01ConvertRec15, datT01ConvertRec16,
                             datT01ConvertRec17, datT01ConvertRec19, datT01ConvertRec21, datT01ConvertRec25,
                             datT01ConvertRec26, datT01ConvertRec27, datT01ConvertRec28, datT01ConvertRec29,
                             datT01ConvertRec30, datT01ConvertRec40};
    g17test::Rec40Gen gen(61);
    const Bytes rec = gen.next();
    for (Entry entry : entries) {
        Stream st;
        Stream::Out o = st.feed(rec);
        Stream again;
        std::memcpy(&again.s->rawRecord, &st.s->rawRecord, sizeof st.s->rawRecord);
        again.s->lastRecordType = 40;
        again.s->packetMode = 4;
        uint8_t status = 0xEE;
        EXPECT_EQ(entry(again.s, 0, &status), o.result);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(again.dat(40), st.dat(40));
    }
}

}  // namespace
