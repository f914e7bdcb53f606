// Legacy T01 streams: Huffman-coded input decoded in runs inside a record
// gives what the plain stream gives, whatever the feed.
#include <random>

#include "t01/t0x_fixture.h"

namespace g17test {
namespace {

// Codes parts one after the other, each followed by the end symbol and a
// flush, so that the next part starts on a byte boundary.
Bytes code_with_ends(const std::vector<Bytes>& parts)
{
    Bytes out;
    for (const Bytes& p : parts) {
        HuffAccumulator acc{};
        Bytes buf(p.size() * 2 + 8);
        size_t n = HuffmanCompressRecord(&acc, p.data(), buf.data(), static_cast<uint16_t>(p.size()));
        n += HuffmanCompressByte(&acc, HUFF_END_SYMBOL, buf.data() + n, 0);
        n += HuffmanCompressByte(&acc, 0, buf.data() + n, 1);
        out.insert(out.end(), buf.begin(), buf.begin() + static_cast<long>(n));
    }
    return out;
}

// Every feed of the same stream gives the same results.
void expect_all_feeds(const Bytes& stream, const std::vector<Got>& want)
{
    {
        ReaderState r;
        EXPECT_EQ(read_file(r.s, stream, true), want) << "stdio reader";
    }
    for (size_t chunk : {1, 2, 5, 64, 4096}) {
        ReaderState r;
        EXPECT_EQ(read_chunks(r.s, stream, true, chunk), want) << "chunk " << chunk;
    }
    ReaderState r;
    EXPECT_EQ(read_bytes(r.s, stream, true), want) << "byte feed";
}

TEST_F(T0xReader, EndSymbolInsideARecordAddsNothing)
{
    const Bytes a = t01_frame(27, Bytes(300, 0x5A)), b = t01_frame(11, Bytes(20, 7));
    const std::vector<Got> want = {{27, 0, a}, {11, 0, b}, {-1, T01_HUFFMAN_END, {}}};
    for (size_t k : {size_t{4}, size_t{5}, size_t{150}, a.size() - 2, a.size() - 1}) {
        SCOPED_TRACE("end symbol after byte " + std::to_string(k));
        const Bytes head(a.begin(), a.begin() + static_cast<long>(k));
        const Bytes rest = concat({Bytes(a.begin() + static_cast<long>(k), a.end()), b});
        expect_all_feeds(code_with_ends({head, rest}), want);
    }
    // Where the record's head is not complete, the end symbol is an error.
    const Bytes stream = code_with_ends({Bytes(a.begin(), a.begin() + 3), a, b});
    ReaderState r;
    const std::vector<Got> got = read_file(r.s, stream, true);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0], (Got{-1, T01_HUFFMAN_END, {}}));
    expect_all_feeds(stream, got);
}

TEST_F(T0xReader, DamagedHuffmanStreamsReadAsTheirPlainForm)
{
    std::mt19937 rng(101);
    for (int trial = 0; trial < 40; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        Bytes plain = concat(sample_frames(12, static_cast<uint32_t>(trial)));
        // A few damaged bytes: sums, lengths, STX and garbage alike.
        for (int d = static_cast<int>(rng() % 4); d > 0; --d) plain[rng() % plain.size()] = static_cast<uint8_t>(rng());
        ReaderState p;
        const std::vector<Got> want = read_file(p.s, plain, false);
        expect_all_feeds(huffman_code(plain, false), want);
    }
}

}  // namespace
}  // namespace g17test
