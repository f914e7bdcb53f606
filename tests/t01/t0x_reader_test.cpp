// T0x stream reader: stream forms, detection, legacy framing and the feeds.
#include "t01/t0x_fixture.h"

namespace g17test {
namespace {

// Rows give type, byte 1 and byte 3 with the expected length, covering each way byte 3 is treated.
// Types 36 and 27 take it whole as the high byte (2 * 256 + 5 = 517), type 35 takes only its low
// nibble (0x31 adds 256, 0xF0 adds nothing), types 74, 75 and 57 ignore it and add a fixed 256 to
// byte 1, and the others use byte 1 alone.
TEST(T0xFrameRules, LengthByType)
{
    struct Row { uint8_t type, b1, b3; uint32_t length; } rows[] = {
        {36, 5, 2, 517},     {27, 0x10, 0x0F, 0x0F10}, {99, 1, 0, 1},  {35, 7, 0x31, 7 + 256},
        {35, 7, 0xF0, 7},    {75, 4, 0x77, 260},       {74, 0, 0, 256}, {17, 200, 9, 200},
        {11, 0, 0xFF, 0},    {57, 255, 1, 511},
    };
    for (const auto& r : rows) {
        // Argument order is byte 1, type, byte 3, which differs from the column order of the rows.
        EXPECT_EQ(t01_frame_length(r.b1, r.type, r.b3), r.length) << "type " << int(r.type);
    }
    uint8_t b1 = 0, b3 = 0xA0;
    // 0x3FF splits into 0xFF for byte 1 and 3 for the low nibble of byte 3, so 0xA0 becomes 0xA3.
    su_adjustLengthBytes(35, 0x3FF, &b1, &b3);  // the flag nibble stays
    EXPECT_EQ(b1, 0xFF);
    EXPECT_EQ(b3, 0xA3);
    b3 = 0x55;
    su_adjustLengthBytes(75, 300, &b1, &b3);  // byte 1 only
    EXPECT_EQ(b1, 300 - 256);
    EXPECT_EQ(b3, 0x55);
    // The counter is an int because a uint8_t would wrap at 255 and the loop would not end.
    for (int t = 0; t < 256; ++t)
        EXPECT_EQ(su_isCompressedT01Record(static_cast<uint8_t>(t)) != 0, t0x_compact_type(static_cast<uint8_t>(t))) << t;
}

TEST(T0xFrameRules, MungeIsItsOwnInverse)
{
    // 300 bytes cover the 128-byte mask twice plus a partial third pass of 44, so both the wrap
    // and an uneven tail are exercised.
    Bytes b(300);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 7);
    Bytes m = b;
    dataMunge(m.data(), static_cast<uint32_t>(m.size()));
    EXPECT_NE(m, b);
    EXPECT_EQ(m[0] ^ b[0], munge_DataMask[0]);
    EXPECT_EQ(m[128] ^ b[128], munge_DataMask[0]);  // the mask repeats every 128 bytes
    dataUnMunge(m.data(), static_cast<uint32_t>(m.size()));
    EXPECT_EQ(m, b);
}

// Every stream form of one set of frames yields the same records.
class T0xStreamForms : public T0xReader {
protected:
    std::vector<Bytes> frames = sample_frames(40, 7);
    // huffman is handed to the reader along with the stream; packed marks forms whose records come
    // back as rebuilt_frame makes them, not byte for byte as they went in.
    struct Form { const char* name; Bytes stream; bool huffman; bool packed; };
    std::vector<Form> forms()
    {
        std::vector<Form> f;
        f.push_back({"T00", concat(frames), false, false});
        f.push_back({"T01", huffman_code(concat(frames), true), true, false});
        // Kind 3 is read as Huffman data, and kinds 5 and 6 are the packed ones. The name "T01"
        // must stay unique to its form, since SameRecordsFromEveryForm compares it to decide
        // whether a trailing end symbol is expected.
        for (uint8_t kind = 1; kind <= 6; ++kind) {
            f.push_back({"T02", t02_stream(kind, frames, 7), kind == 3, kind >= 5});
            if (kind == 6) f.back().name = "T02 kind 6";
        }
        return f;
    }
    std::vector<Bytes> expected(bool packed)
    {
        if (!packed) return frames;
        std::vector<Bytes> r;
        for (const auto& f : frames) r.push_back(rebuilt_frame(f));
        return r;
    }
};

TEST_F(T0xStreamForms, SameRecordsFromEveryForm)
{
    for (const auto& form : forms()) {
        SCOPED_TRACE(form.name);
        ReaderState r;
        r->unscramble = 1;
        std::vector<Got> got = read_file(r.s, form.stream, form.huffman);
        // A T01 stream ends with the end symbol where a record would begin.
        if (form.huffman && !got.empty() && got.back().result == -1 && got.back().status == T01_HUFFMAN_END &&
            std::string(form.name) == "T01")
            got.pop_back();
        for (const auto& g : got) EXPECT_EQ(g.status, 0) << g;
        EXPECT_EQ(records_of(got), expected(form.packed));
        // The position is in bytes of the stream as stored, so for Huffman forms it matches the
        // coded size, not the decoded one.
        EXPECT_EQ(getT0xInputPosition(r.s), static_cast<long long>(form.stream.size()));
        EXPECT_EQ(getT0xAtEnd(r.s), 1);
    }
}

TEST_F(T0xStreamForms, ChunkingDoesNotChangeTheResults)
{
    for (const auto& form : forms()) {
        SCOPED_TRACE(form.name);
        ReaderState whole;
        whole->unscramble = 1;
        // The whole-file read is the reference, with statuses and any final end symbol left in, so
        // chunked reads must reproduce those as well as the records.
        const std::vector<Got> want = read_file(whole.s, form.stream, form.huffman);
        ASSERT_FALSE(want.empty());
        // Sizes 9, 10 and 11 fall on either side of the ten bytes that detection looks at; size 1
        // splits every multi-byte field.
        for (size_t chunk : {size_t{1}, size_t{2}, size_t{3}, size_t{9}, size_t{10}, size_t{11}, size_t{4097},
                             size_t{1} << 20}) {
            // Each size needs a fresh reader, because detection and partly read frames live in the
            // state.
            ReaderState r;
            r->unscramble = 1;
            EXPECT_EQ(read_chunks(r.s, form.stream, form.huffman, chunk), want) << "chunk " << chunk;
        }
        ReaderState r;
        r->unscramble = 1;
        EXPECT_EQ(read_bytes(r.s, form.stream, form.huffman), want) << "byte feed";
    }
}

TEST_F(T0xReader, DetectionLooksAtBytes0To2And4To9)
{
    const std::vector<Bytes> frames = sample_frames(3, 1);
    const Bytes packets = t02_stream(4, frames, 3);
    ReaderState r;
    EXPECT_EQ(records_of(read_file(r.s, packets, false)), frames);
    EXPECT_EQ(r->legacyStream, 0);

    Bytes byte3 = packets;
    byte3[3] ^= 0xFF;  // not looked at: still packets, but the header packet's length is now wrong
    ReaderState r3;
    read_file(r3.s, byte3, false);
    EXPECT_EQ(r3->legacyStream, 0);

    for (size_t i : {0, 1, 2, 4, 5, 6, 7, 8, 9}) {
        Bytes changed = packets;
        // One flipped bit in any of these nine bytes is enough to make the reader fall back to
        // legacy framing.
        changed[i] ^= 0x40;
        ReaderState rl;
        read_file(rl.s, changed, false);
        EXPECT_EQ(rl->legacyStream, 1) << "byte " << i;
    }
}

TEST_F(T0xReader, RecordsInsideTheFirstTenBytesAreKept)
{
    // The empty frames take 6 bytes each, so the first lies wholly inside the ten detection bytes
    // and the second starts at byte 6 and runs past them. Both are lost if those bytes aren't
    // handed on to the framing code.
    const std::vector<Bytes> frames = {t01_frame(21, {}), t01_frame(22, {}), t01_frame(11, Bytes(30, 5))};
    ASSERT_EQ(frames[0].size(), 6u);
    for (bool huffman : {false, true}) {
        const Bytes plain = concat(frames);
        ReaderState r;
        EXPECT_EQ(records_of(read_file(r.s, huffman ? huffman_code(plain, false) : plain, huffman)), frames);
    }
}

TEST_F(T0xReader, LegacyDamageIsSkippedWithItsStatus)
{
    const Bytes a = t01_frame(11, Bytes(40, 1)), b = t01_frame(27, Bytes(700, 2)), c = t01_frame(17, Bytes(9, 3));
    Bytes bad_sum = a;
    // Byte 10 is payload, past the 4 header bytes, so type and length stay valid and only the sum
    // fails.
    bad_sum[10] ^= 1;
    // The statuses list has one entry per result, good or bad. Garbage without an STX adds none.
    // Type 0x11 with byte 1 zero has length 0, and type 27 with bytes 0x01 and 0x11 has length
    // 0x1101 = 4353; both give status 3.
    struct Case { const char* name; Bytes stream; std::vector<uint8_t> statuses; };
    const Case cases[] = {
        {"garbage before STX", concat({Bytes{0x55, 0x00, 0xFF, 0x03, 0x77}, a, Bytes{1, 1}, b}), {0, 0}},
        {"STX with length 0", concat({a, Bytes{0x02, 0x00, 0x11, 0x00}, b}), {0, 3, 0}},
        {"length above 4096", concat({a, Bytes{0x02, 0x01, 27, 0x11}, b}), {0, 3, 0}},
        {"bad sum", concat({bad_sum, b, c}), {2, 0, 0}},
    };
    for (const auto& cs : cases) {
        for (bool huffman : {false, true}) {
            SCOPED_TRACE(std::string(cs.name) + (huffman ? " (Huffman)" : ""));
            ReaderState r;
            const Bytes stream = huffman ? huffman_code(cs.stream, false) : cs.stream;
            const std::vector<Got> got = read_file(r.s, stream, huffman);
            ReaderState rb;
            EXPECT_EQ(read_bytes(rb.s, stream, huffman), got);
            std::vector<uint8_t> statuses;
            for (const auto& g : got) statuses.push_back(g.status);
            EXPECT_EQ(statuses, cs.statuses);
            // Frame b follows the damage in every case and must survive it. Frame a is intact
            // except in the bad sum case, which is also the only one containing c.
            std::vector<Bytes> want = {b};
            if (cs.name == std::string("bad sum")) want.push_back(c);
            else want.insert(want.begin(), a);
            EXPECT_EQ(records_of(got), want);
        }
    }
}

// A frame of type 0 is taken and gives no record; the frames around it,
// whole in one read or fed byte by byte, come out the same.
TEST_F(T0xReader, TypeZeroFrameIsPassedOverWithoutLosingWhatFollows)
{
    const Bytes a = t01_frame(11, Bytes(40, 1)), zero = t01_frame(0, Bytes(12, 4)), b = t01_frame(17, Bytes(9, 3));
    const Bytes stream = concat({a, zero, b, a});
    ReaderState r;
    const std::vector<Got> got = read_file(r.s, stream, false);
    for (const auto& g : got) EXPECT_EQ(g.status, 0) << g;
    // The extra parentheses keep the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ(records_of(got), (std::vector<Bytes>{a, b, a}));
    ReaderState rb;
    EXPECT_EQ(read_bytes(rb.s, stream, false), got);
}

TEST_F(T0xReader, HuffmanEndSymbolOnlyCountsBetweenRecords)
{
    const Bytes a = t01_frame(11, Bytes(20, 1));
    // End symbol between records: status 6 once, the next record still comes.
    Bytes stream = huffman_code(a, true);
    // The three 0x44 bytes are not STX, so they are skipped without a result of their own, which
    // is why exactly three results are expected.
    const Bytes second = huffman_code(concat({Bytes(3, 0x44), a}), false);
    stream.insert(stream.end(), second.begin(), second.end());
    ReaderState r;
    const std::vector<Got> got = read_file(r.s, stream, true);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].record, a);
    EXPECT_EQ(got[1].result, -1);
    EXPECT_EQ(got[1].status, T01_HUFFMAN_END);
    EXPECT_EQ(got[2].record, a);
}

TEST_F(T0xReader, ByteFeedWithoutAByteAndNothingWaiting)
{
    const Bytes a = t01_frame(11, Bytes(20, 1));
    for (uint8_t b : a) {
        uint8_t status = 0;
        getT00RecordByByte(st.s, b, &status);
    }
    EXPECT_EQ(st->lastRecordType, 11);
    // more starts at 1 so that the check below proves the call cleared it.
    uint8_t status = 0, more = 1;
    EXPECT_EQ(getRecordByByte(st.s, 0, &status, 0, 0, &more), -1);
    EXPECT_EQ(status, T01_LENGTH_ERROR);
    EXPECT_EQ(more, 0);
}

TEST_F(T0xReader, PlainByteFeedSkipsDetection)
{
    // Starts like a packet stream, but getT00RecordByByte takes it as legacy.
    const Bytes a = t01_frame(11, Bytes(20, 1));
    const Bytes stream = concat({header_packet(), a});
    std::vector<int> results;
    for (uint8_t b : stream) {
        uint8_t status = 0;
        const int r = getT00RecordByByte(st.s, b, &status);
        // Zero means no record is complete yet. An error result of -1 would be kept, so the final
        // comparison also shows that the header packet's bytes raised none.
        if (r) results.push_back(r);
    }
    EXPECT_EQ(st->legacyStream, 1);
    EXPECT_EQ(results, std::vector<int>{11});
}

TEST_F(T0xReader, InputPositionCountsOnlyWhatWasFed)
{
    const std::vector<Bytes> frames = sample_frames(30, 3);
    const Bytes stream = concat(frames);
    FILE* f = std::tmpfile();
    std::fwrite(stream.data(), 1, stream.size(), f);
    // The stream must be repositioned between writing and reading, and the reader has to start at
    // byte 0.
    std::rewind(f);
    uint8_t status = 0;
    // Byte 2 of a frame is its type, which is what a successful read returns.
    ASSERT_EQ(getT00Record(st.s, f, &status), frames[0][2]);
    EXPECT_EQ(getT0xInputPosition(st.s), static_cast<long long>(frames[0].size()));
    EXPECT_EQ(getT0xAtEnd(st.s), 0);
    // A result of -1 alone does not stop the loop; only the end-of-input status does. The call
    // runs before status is tested, so the value is always the current one.
    while (getT00Record(st.s, f, &status) != -1 || status != T01_END_OF_INPUT) {
    }
    EXPECT_EQ(getT0xInputPosition(st.s), static_cast<long long>(stream.size()));
    EXPECT_EQ(getT0xAtEnd(st.s), 1);
    std::fclose(f);
}

}  // namespace
}  // namespace g17test
