// The store fixtures through the encoder: T02 streams of test records read
// back by the T0x stream reader, the record-35 joiner and the decoder give
// the values the fixtures put in; the pieces a record is cut into; key and
// delta records around a sync record; what a refused or failed fill stores;
// python3-avro reading the payloads they write.
#include <functional>
#include <memory>
#include <sstream>

#include "encode/encode_fixture.h"
#include "rec35/rec35_test_util.h"
#include "rec35/rec35_transport.h"
#include "rec35test/rec35_fixtures.h"
#include "t01/fields.h"

namespace g17test {
namespace {

std::string captured(const std::function<void()>& run)
{
    testing::internal::CaptureStdout();
    run();
    return testing::internal::GetCapturedStdout();
}

int32_t le32(const Bytes& b, size_t i)
{
    return static_cast<int32_t>(b[4 * i] | b[4 * i + 1] << 8 | b[4 * i + 2] << 16 |
                                static_cast<uint32_t>(b[4 * i + 3]) << 24);
}

// One record-35 piece of a stream of stored packets.
struct Piece {
    int kind;  // REC35_KIND_*
    uint64_t subtype;
    uint64_t subsubtype;
    Bytes data;
};

// The record-35 pieces of a stream of stored packets (kind 4), in order: a
// piece's keys follow its 4-byte head as varints, then its data, a 16-bit
// field and ETX.
std::vector<Piece> rec35_pieces(const Bytes& stream)
{
    std::vector<Piece> out;
    for (size_t p = 0; p + 4 <= stream.size();) {
        const size_t end = p + 4 + (size_t{stream[p + 1]} << 16 | size_t{stream[p + 2]} << 8 | stream[p + 3]);
        if (stream[p] == PACKET_STORED) {
            for (size_t f = p + 4 + 6; f + 4 <= end;) {
                const uint8_t* r = stream.data() + f;
                const size_t length = t01_frame_length(r[1], r[2], r[3]);
                if (r[2] == 35) {
                    Piece piece{(r[3] >> 4) & 3, 0, 0, {}};
                    const size_t a = io_read_varint(r + 4, length - 4, &piece.subtype);
                    const size_t b = io_read_varint(r + 4 + a, length - 4 - a, &piece.subsubtype);
                    piece.data.assign(r + 4 + a + b, r + length - 3);
                    out.push_back(std::move(piece));
                }
                f += length;
            }
        }
        p = end;
    }
    return out;
}

// (subtype, subsubtype) of every record: its whole or first piece.
std::vector<std::pair<uint64_t, uint64_t>> record_keys(const Bytes& stream)
{
    std::vector<std::pair<uint64_t, uint64_t>> out;
    for (const Piece& p : rec35_pieces(stream))
        if (p.kind <= REC35_KIND_FIRST) out.push_back({p.subtype, p.subsubtype});
    return out;
}

// A record 35 as the decoder left it when the reader delivered it: a deep
// copy of its keys and sub-records, and the bytes of a raw test record.
struct Got35 {
    rec35_t rec{};
    Bytes raw;
    Got35() = default;
    ~Got35()
    {
        uint8_t err = 0;
        free_rec35(&rec, &err);
    }
    Got35(const Got35&) = delete;
    Got35& operator=(const Got35&) = delete;
    template <class R> const R* sub(int64_t subtype) const
    {
        return static_cast<const R*>(rec.sub[rec35_slot_of(subtype)]);
    }
};

class Rec35Store : public EncoderTest {
protected:
    // Ends the run and reads its stream back: every delivered record must be
    // a record 35 decoded without error.
    static std::vector<std::unique_ptr<Got35>> read_back(EncodeState& e)
    {
        uint8_t status = 0;
        finalizeDATProcessing(e.s, &status);
        EXPECT_EQ(status, 0);
        Decoder d;
        std::vector<std::unique_ptr<Got35>> got;
        d.decode(e.stream(), false, [&](const Decoded& rec, int length) {
            EXPECT_EQ(rec.status, 0);
            ASSERT_EQ(rec.type, 35);
            const auto* from = d.rec<rec35_t>(35);
            auto g = std::make_unique<Got35>();
            uint8_t err = 0;
            EXPECT_EQ(deep_copy_rec35(from, &g->rec, &err), 0);
            if (from->subtype == REC35_SUBTYPE_RAW0 && from->sub0_block)
                g->raw.assign(from->sub0_block, from->sub0_block + std::min<int>(length, REC35_SUB0_BLOCK_SIZE));
            if (from->subtype == REC35_SUBTYPE_RAW12345678 && from->sub12345678_block)
                g->raw.assign(from->sub12345678_block,
                              from->sub12345678_block + std::min<int>(length, REC35_SUB12345678_BLOCK_SIZE));
            got.push_back(std::move(g));
        });
        return got;
    }
};

class Rec35StoreModes : public Rec35Store, public ::testing::WithParamInterface<uint8_t> {};

// Every store fixture into one T02 stream, read back.
TEST_P(Rec35StoreModes, T02StreamReadsBackTheStoredValues)
{
    EncodeState e(GetParam());
    e.alloc_slots();
    const std::string out = captured([&] {
        uint8_t status = 0;
        for (int64_t subtype : {302, 302, 303, 303, 0, 12345678}) storeRec35_t01lib(e.s, subtype, 1);
        store_rec35_sub300_test(e.s, 3);
        store_rec35_sub300_test(e.s, 3);
        resync_t04_compression(e.s, &status);
        EXPECT_EQ(status, 0);
        store_rec35_sub300_test(e.s, 2);
        store_rec35_sub301_test(e.s, 2, 3);
        store_rec35_sub304_test_bytes(e.s, 50, 3, 4);
        store_rec35_sub304_test_bytes(e.s, 0, 16, 17);
    });
    EXPECT_EQ(out.find("rror"), std::string::npos) << out;
    const auto got = read_back(e);

    std::vector<std::pair<int64_t, int64_t>> keys;
    for (const auto& g : got) keys.push_back({g->rec.subtype, g->rec.subsubtype});
    const std::vector<std::pair<int64_t, int64_t>> want = {
        {302, 1}, {302, 2}, {303, 1}, {303, 1}, {0, 1}, {12345678, 1}, {300, 1},
        {300, 2}, {300, 1}, {301, 1}, {304, 1}, {304, 1}};
    ASSERT_EQ(keys, want);

    // 302: week numbers 1234, 2234, ... across the process; the rest fixed.
    const auto* w0 = got[0]->sub<rec35_sub302>(302);
    const auto* w1 = got[1]->sub<rec35_sub302>(302);
    EXPECT_EQ((w0->week_number - 1234) % 1000, 0u);
    EXPECT_EQ(w1->week_number, w0->week_number + 1000);
    for (const auto* w : {w0, w1}) {
        EXPECT_EQ(w->msecs_of_week, 123456.789);
        EXPECT_EQ(w->x, 3.14159f);
        EXPECT_EQ(w->y, 2.71828f);
        EXPECT_EQ(w->z, 1.61803f);
    }

    // 303: base b = 10000 per record filled; real 32, imag 0, 1.1, 2.2, zdim
    // rows b + 100k + j, meas x = 101i with y b + 1000i + j, height 77.3
    // carried as 316621 * 2^-12.
    const int32_t b = rec35_items<int32_t>(rec35_items<rec35_array>(got[2]->sub<rec35_sub303>(303)->zdim)[0])[0];
    EXPECT_EQ(b % 10000, 0);
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE("303 record " + std::to_string(n));
        const auto* r = got[2 + n]->sub<rec35_sub303>(303);
        const int32_t base = b + 10000 * n;
        EXPECT_EQ(r->real, 32);
        EXPECT_EQ(r->height, 77.300048828125);
        ASSERT_EQ(r->imag.elements, 3);
        const float* imag = rec35_items<float>(r->imag);
        EXPECT_EQ(std::vector<float>(imag, imag + 3), (std::vector<float>{0.0f, 1.1f, 2.2f}));
        ASSERT_EQ(r->zdim.elements, 4);
        for (int64_t k = 0; k < 4; ++k) {
            const rec35_array& row = rec35_items<rec35_array>(r->zdim)[k];
            ASSERT_EQ(row.elements, 2);
            EXPECT_EQ(rec35_items<int32_t>(row)[0], base + 100 * k);
            EXPECT_EQ(rec35_items<int32_t>(row)[1], base + 100 * k + 1);
        }
        ASSERT_EQ(r->meas.elements, 8);
        for (int64_t i = 0; i < 8; ++i) {
            const auto& m = rec35_items<rec35_sub303_meas_t>(r->meas)[i];
            EXPECT_EQ(m.x, 101 * i);
            ASSERT_EQ(m.y.elements, 2);
            EXPECT_EQ(rec35_items<int32_t>(m.y)[0], base + 1000 * i);
            EXPECT_EQ(rec35_items<int32_t>(m.y)[1], base + 1000 * i + 1);
        }
    }

    // Subtype 0: 20000 bytes, values 0 to 4999 of i * 100001.
    const Bytes& raw0 = got[4]->raw;
    ASSERT_EQ(raw0.size(), 20000u);
    EXPECT_EQ(Bytes(raw0.begin(), raw0.begin() + 8), (Bytes{0x00, 0x00, 0x00, 0x00, 0xA1, 0x86, 0x01, 0x00}));
    EXPECT_EQ(le32(raw0, 4999), 4999 * 100001);
    // Subtype 12345678: 200 bytes, values -(i * 100001), the 50th -4900049.
    const Bytes& raw1 = got[5]->raw;
    ASSERT_EQ(raw1.size(), 200u);
    EXPECT_EQ(le32(raw1, 1), -100001);
    EXPECT_EQ(le32(raw1, 49), -4900049);

    // 300: three values 3, twice; then two values 2 after the sync record.
    for (int n = 6; n < 9; ++n) {
        const auto* r = got[n]->sub<rec35_sub300>(300);
        const uint32_t v = n < 8 ? 3 : 2;
        ASSERT_EQ(r->week_number.elements, v);
        for (uint32_t i = 0; i < v; ++i) EXPECT_EQ(rec35_items<uint32_t>(r->week_number)[i], v);
    }

    // 301: one meas element of two rows of three values 6.
    const auto* r301 = got[9]->sub<rec35_sub301>(301);
    ASSERT_EQ(r301->meas.elements, 1);
    const rec35_array& rows = rec35_items<rec35_sub301_test_t>(r301->meas)[0].week_number;
    ASSERT_EQ(rows.elements, 2);
    for (int64_t k = 0; k < 2; ++k) {
        const rec35_array& row = rec35_items<rec35_array>(rows)[k];
        const uint32_t* v = rec35_items<uint32_t>(row);
        ASSERT_EQ(row.elements, 3);
        EXPECT_EQ(std::vector<uint32_t>(v, v + 3), (std::vector<uint32_t>{6, 6, 6}));
    }

    // 304: 50 bytes of the fox text, ending with its first four characters
    // again; rows 1 2 3 4 / 2 4 6 8 / 3 6 9 12. Then 16 rows of 17 bytes, the
    // last 272 mod 256.
    const auto* r304 = got[10]->sub<rec35_sub304>(304);
    const auto* text = rec35_items<const char>(r304->byte_array);
    ASSERT_EQ(r304->byte_array.elements, 50);
    EXPECT_EQ(std::string(text, 50), std::string("The quick brown fox jumped over the lazy dog.\nThe "));
    ASSERT_EQ(r304->byte_matrix.elements, 3);
    for (int64_t k = 0; k < 3; ++k) {
        const U8_array& row = rec35_items<U8_array>(r304->byte_matrix)[k];
        const uint8_t* v = rec35_items<uint8_t>(row);
        ASSERT_EQ(row.elements, 4);
        const auto m = static_cast<uint8_t>(k + 1);
        EXPECT_EQ(Bytes(v, v + 4), (Bytes{m, static_cast<uint8_t>(2 * m), static_cast<uint8_t>(3 * m),
                                          static_cast<uint8_t>(4 * m)}));
    }
    const auto* big = got[11]->sub<rec35_sub304>(304);
    EXPECT_EQ(big->byte_array.elements, 0);
    ASSERT_EQ(big->byte_matrix.elements, 16);
    const U8_array& last = rec35_items<U8_array>(big->byte_matrix)[15];
    ASSERT_EQ(last.elements, 17);
    EXPECT_EQ(rec35_items<uint8_t>(last)[16], 16);
}

INSTANTIATE_TEST_SUITE_P(PacketModes, Rec35StoreModes,
                         ::testing::Values(ENCODE_STORED, ENCODE_HUFFMAN, ENCODE_ZLIB, ENCODE_BZIP2,
                                           ENCODE_BZIP2_PACKED),
                         [](const auto& info) { return "mode" + std::to_string(info.param); });

// A subtype-0 record of 20000 bytes goes in 5 pieces of 4000: first, three
// middle, last, each carrying the keys; its data starts 00 00 00 00 A1 86 01 00.
TEST_F(Rec35Store, Subtype0GoesInFivePiecesOf4000)
{
    EncodeState e(ENCODE_STORED);
    e.alloc_slots();
    captured([&] { storeRec35_t01lib(e.s, 0, 1); });
    uint8_t status = 0;
    finalizeDATProcessing(e.s, &status);
    const std::vector<Piece> pieces = rec35_pieces(e.stream());
    ASSERT_EQ(pieces.size(), 5u);
    const int kinds[] = {REC35_KIND_FIRST, REC35_KIND_MIDDLE, REC35_KIND_MIDDLE, REC35_KIND_MIDDLE, REC35_KIND_LAST};
    Bytes joined;
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(pieces[i].kind, kinds[i]) << i;
        EXPECT_EQ(pieces[i].subtype, 0u);
        EXPECT_EQ(pieces[i].subsubtype, 1u);
        EXPECT_EQ(pieces[i].data.size(), 4000u) << i;
        joined.insert(joined.end(), pieces[i].data.begin(), pieces[i].data.end());
    }
    EXPECT_EQ(Bytes(joined.begin(), joined.begin() + 8), (Bytes{0x00, 0x00, 0x00, 0x00, 0xA1, 0x86, 0x01, 0x00}));
    const uint8_t* block = e.rec<rec35_t>(35)->sub0_block;
    EXPECT_EQ(joined, Bytes(block, block + 20000));
}

// Two subtype-300 stores write the schema record, a key record and a delta
// record; with a sync record between them the second is a key record too,
// and the sync record opens a new packet.
TEST_F(Rec35Store, Sub300KeyThenDeltaAndKeyAgainAfterResync)
{
    using Keys = std::vector<std::pair<uint64_t, uint64_t>>;
    EncodeState plain(ENCODE_STORED);
    plain.alloc_slots();
    captured([&] {
        store_rec35_sub300_test(plain.s, 3);
        store_rec35_sub300_test(plain.s, 3);
    });
    uint8_t status = 0;
    finalizeDATProcessing(plain.s, &status);
    EXPECT_EQ(record_keys(plain.stream()), (Keys{{300, 0}, {300, 1}, {300, 2}}));

    EncodeState resynced(ENCODE_STORED);
    resynced.alloc_slots();
    captured([&] { store_rec35_sub300_test(resynced.s, 3); });
    EXPECT_TRUE(resynced.deliveries.empty());
    status = 9;
    resync_t04_compression(resynced.s, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(resynced.deliveries.size(), 1u);  // the records before it left as a packet
    captured([&] { store_rec35_sub300_test(resynced.s, 3); });
    finalizeDATProcessing(resynced.s, &status);
    EXPECT_EQ(record_keys(resynced.stream()), (Keys{{300, 0}, {300, 1}, {1, 0}, {300, 1}}));
    const auto got = read_back(resynced);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1]->rec.subsubtype, 1);
}

// The fixtures' lines: one per value, with the value printed as the signed
// 32-bit number it is stored as.
TEST_F(Rec35Store, PrintedLines)
{
    EncodeState e(ENCODE_STORED);
    e.alloc_slots();
    EXPECT_EQ(captured([&] { store_rec35_sub300_test(e.s, 3); }),
              "Call reallocate\nweeknumber[0] = 3\nweeknumber[1] = 3\nweeknumber[2] = 3\n");
    EXPECT_EQ(captured([&] { store_rec35_sub300_test(e.s, 0); }), "Call reallocate\n");
    EXPECT_EQ(captured([&] { store_rec35_sub301_test(e.s, 2, 3); }),
              "Call reallocate\n"
              "weeknumber[0][0] = 2*3 = 6\nweeknumber[0][1] = 2*3 = 6\nweeknumber[0][2] = 2*3 = 6\n"
              "weeknumber[1][0] = 2*3 = 6\nweeknumber[1][1] = 2*3 = 6\nweeknumber[1][2] = 2*3 = 6\n");
    EXPECT_EQ(captured([&] { store_rec35_sub304_test_bytes(e.s, 2, 1, 1); }), "Call reallocate sub304\n");
}

// A subtype the helper does not fill stores nothing: status 15, result 0,
// not even when the caller left a filled record of that subtype behind.
TEST_F(Rec35Store, UnknownSubtypeStoresNothingWithStatus15)
{
    EncodeState e(ENCODE_STORED);
    e.alloc_slots();
    captured([&] { store_rec35_sub300_test(e.s, 2); });
    const uint32_t records = e.s->recordCount;
    for (int64_t subtype : {int64_t{300}, int64_t{99}, int64_t{1}}) {
        int result = -1;
        const std::string out = captured([&] { result = storeRec35_t01lib(e.s, subtype, 1); });
        EXPECT_EQ(result, 0) << subtype;
        EXPECT_NE(out.find("T01 Rec 35 compression error 15\n"), std::string::npos) << out;
        EXPECT_EQ(e.s->recordCount, records) << subtype;
    }
    uint8_t status = 0;
    finalizeDATProcessing(e.s, &status);
    EXPECT_EQ(record_keys(e.stream()), (std::vector<std::pair<uint64_t, uint64_t>>{{300, 0}, {300, 1}}));
}

// A record that cannot be grown (a negative count, no record-35 slot) is not
// stored: the fixture prints its error line and returns 0.
TEST_F(Rec35Store, FailedGrowthStoresNothing)
{
    EncodeState e(ENCODE_STORED);
    e.alloc_slots();
    int result = -1;
    EXPECT_EQ(captured([&] { result = store_rec35_sub300_test(e.s, -1); }),
              "Call reallocate\nError 17 in reallocate_rec35_sub300().\n");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(captured([&] { result = store_rec35_sub301_test(e.s, 2, -3); }),
              "Call reallocate\nError in reallocate\n");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(captured([&] { result = store_rec35_sub304_test_bytes(e.s, -1, 0, 0); }),
              "Call reallocate sub304\nError 17 in reallocate_rec35_sub304().\n");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(e.s->recordCount, 0u);

    EncodeState bare(ENCODE_STORED);  // no slots
    EXPECT_EQ(captured([&] { result = storeRec35_t01lib(bare.s, 302, 1); }), "T01 Rec 35 compression error 15\n");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(captured([&] { result = store_rec35_sub300_test(bare.s, 1); }),
              "Call reallocate\nError 17 in reallocate_rec35_sub300().\n");
    uint8_t status = 0;
    EXPECT_EQ(resync_t04_compression(bare.s, &status), 0);
    EXPECT_EQ(status, 15);
}

// Thousands of empty rows store and read back: each empty row counts its
// one byte in the output budget (the Part's f(R, f(0, s)) = 11 bytes would
// fail with 19).
TEST_F(Rec35Store, ManyEmptyRowsStore)
{
    EncodeState e(ENCODE_ZLIB);
    e.alloc_slots();
    const std::string out = captured([&] {
        store_rec35_sub301_test(e.s, 5000, 0);
        store_rec35_sub304_test_bytes(e.s, 0, 5000, 0);
    });
    EXPECT_EQ(out.find("Error"), std::string::npos);
    EXPECT_EQ(e.s->recordCount, 2u);
    const auto got = read_back(e);
    ASSERT_EQ(got.size(), 2u);
    const auto& rows = rec35_items<rec35_sub301_test_t>(got[0]->sub<rec35_sub301>(301)->meas)[0].week_number;
    EXPECT_EQ(rows.elements, 5000);
    EXPECT_EQ(rec35_items<rec35_array>(rows)[4999].elements, 0);
    EXPECT_EQ(got[1]->sub<rec35_sub304>(304)->byte_matrix.elements, 5000);
}

// The records of a stream of stored packets, their pieces joined.
std::vector<Piece> rec35_records(const Bytes& stream)
{
    std::vector<Piece> out;
    for (Piece& p : rec35_pieces(stream)) {
        if (p.kind <= REC35_KIND_FIRST) out.push_back(std::move(p));
        else out.back().data.insert(out.back().data.end(), p.data.begin(), p.data.end());
    }
    return out;
}

// Reads each data record with python3-avro against the schema record of its
// subtype from the same stream; one line each: subtype, subsubtype and the
// datum as JSON (a byte string of text as a string, others as numbers).
const char* kDecodeScript = R"(
import io, json, avro.schema, avro.io
def canon(x):
    if isinstance(x, dict):
        return {k: canon(v) for k, v in x.items()}
    if isinstance(x, list):
        return [canon(v) for v in x]
    if isinstance(x, bytes):
        return x.decode() if all(32 <= c < 127 or c == 10 for c in x) and x else list(x)
    return x
schemas = {}
for name in open('records').read().split():
    sub, subsub = name.split('_')[1:3]
    data = open(name, 'rb').read()
    if subsub == '0':
        schemas[sub] = avro.schema.parse(data.rstrip(b'\0').decode())
        continue
    datum = avro.io.DatumReader(schemas[sub]).read(avro.io.BinaryDecoder(io.BytesIO(data)))
    print(sub, subsub, json.dumps(canon(datum), sort_keys=True))
)";

// The payloads the store fixtures write, read by a reader this project did
// not write: python3-avro decodes each against the schema record's text.
TEST_F(Rec35Store, PythonAvroReadsTheStoredPayloads)
{
    if (!python_avro_available()) GTEST_SKIP() << "python3-avro is not installed (scripts/deps.sh installs it)";
    EncodeState e(ENCODE_STORED);
    e.alloc_slots();
    captured([&] {
        store_rec35_sub300_test(e.s, 3);
        store_rec35_sub300_test(e.s, 3);
        store_rec35_sub301_test(e.s, 2, 3);
        storeRec35_t01lib(e.s, 302, 1);
        storeRec35_t01lib(e.s, 302, 1);
        storeRec35_t01lib(e.s, 303, 1);
        store_rec35_sub304_test_bytes(e.s, 50, 3, 4);
    });
    uint8_t status = 0;
    finalizeDATProcessing(e.s, &status);
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    std::string names;
    for (const Piece& r : rec35_records(e.stream())) {
        const std::string name = "r" + std::to_string(files.size()) + "_" + std::to_string(r.subtype) + "_" +
                                 std::to_string(r.subsubtype);
        files.push_back({name, r.data});
        names += name + " ";
    }
    files.push_back({"records", std::vector<uint8_t>(names.begin(), names.end())});
    ASSERT_EQ(files.size(), 13u);

    const rec35_t* rec = e.rec<rec35_t>(35);
    const uint32_t week = static_cast<const rec35_sub302*>(rec->sub[rec35_slot_of(302)])->week_number - 1000;
    const auto* r303 = static_cast<const rec35_sub303*>(rec->sub[rec35_slot_of(303)]);
    const int32_t b = rec35_items<int32_t>(rec35_items<rec35_array>(r303->zdim)[0])[0];
    std::ostringstream want;
    want << "300 1 {\"week_number\": [3, 3, 3]}\n"
         << "300 2 {\"week_number\": [0, 0, 0]}\n"  // each against the previous value
         << "301 1 {\"meas\": [{\"week_number\": [[6, 6, 6], [6, 6, 6]]}]}\n";
    const char* floats = R"("x": 3.141590118408203, "y": 2.718280076980591, "z": 1.6180299520492554})";
    want << "302 1 {\"msecs_of_week\": 123456.789, \"week_number\": " << week << ", " << floats << "\n"
         << "302 2 {\"msecs_of_week\": 123456.789, \"week_number\": 1000, " << floats << "\n";
    want << "303 1 {\"height\": 316621, \"imag\": [0.0, 1.100000023841858, 2.200000047683716], \"meas\": [";
    for (int i = 0; i < 8; ++i)
        want << (i ? ", " : "") << "{\"x\": " << 101 * i << ", \"y\": [" << b + 1000 * i << ", " << b + 1000 * i + 1
             << "]}";
    want << "], \"real\": 32, \"zdim\": [";
    for (int k = 0; k < 4; ++k) want << (k ? ", " : "") << "[" << b + 100 * k << ", " << b + 100 * k + 1 << "]";
    want << "]}\n";
    want << R"(304 1 {"byte_array": "The quick brown fox jumped over the lazy dog.\nThe ", )"
         << R"("byte_matrix": [[1, 2, 3, 4], [2, 4, 6, 8], [3, 6, 9, 12]]})" << "\n";
    EXPECT_EQ(run_python(kDecodeScript, files), want.str());
}

}  // namespace
}  // namespace g17test
