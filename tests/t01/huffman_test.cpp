/*
 * Checks the Huffman coder against fixed codewords, known encoded bytes and full round trips.
 * Encoding goes through an accumulator that holds bits until a byte is full, so a flush must come
 * last. Decoding goes byte by byte through a walker that keeps its place in the code tree between
 * calls. The code tree and table are shared by all calls, so the fixture builds them before each
 * test and closes them afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "t01/huffman.h"

namespace {

using Bytes = std::vector<uint8_t>;

class Huffman : public ::testing::Test {
protected:
    void SetUp() override { HuffmanInit(); }
    void TearDown() override { HuffmanClose(); }
};

std::string bits_of(int symbol)
{
    std::string s;
    const HuffCode& c = codeArray[symbol];
    // The codeword is right-aligned, so printing starts at bit c.bits - 1. Symbol 0 has 3 bits and
    // prints as 100.
    for (int k = c.bits - 1; k >= 0; --k) s += ((c.codeword >> k) & 1) ? '1' : '0';
    return s;
}

Bytes encode(const Bytes& in, bool end_symbol)
{
    HuffAccumulator acc{};
    // The longest code has 11 bits, under two bytes, so twice the input plus 8 also holds the end
    // symbol and the flushed byte.
    Bytes out(in.size() * 2 + 8);
    size_t n = HuffmanCompressRecord(&acc, in.data(), out.data(), static_cast<uint16_t>(in.size()));
    if (end_symbol) n += HuffmanCompressByte(&acc, HUFF_END_SYMBOL, out.data() + n, 0);
    // Without the flush, the bits of an unfinished last byte would stay in the accumulator and be
    // lost.
    n += HuffmanCompressByte(&acc, 0, out.data() + n, 1);
    out.resize(n);
    return out;
}

TEST_F(Huffman, CodewordsOfTheFixedTable)
{
    EXPECT_EQ(bits_of(0), "100");
    EXPECT_EQ(bits_of(34), "0100");
    EXPECT_EQ(bits_of(2), "01011");
    EXPECT_EQ(bits_of(3), "01101");
    EXPECT_EQ(bits_of(0x74), "0110011000");
    EXPECT_EQ(bits_of(234), "10111001110");
    EXPECT_EQ(bits_of(256), "10111001111");

    int by_length[12] = {};
    for (int s = 0; s < HUFF_SYMBOLS; ++s) by_length[codeArray[s].bits]++;
    // The counts add up to 257, the 256 byte values plus the end symbol.
    const int want[12] = {0, 0, 0, 1, 1, 4, 7, 19, 47, 75, 101, 2};
    for (int len = 0; len < 12; ++len) EXPECT_EQ(by_length[len], want[len]) << "length " << len;
}

TEST_F(Huffman, EncodesTheReferenceVectors)
{
    EXPECT_EQ(encode({'a', 'b', 'c'}, true), (Bytes{0x72, 0x81, 0x6B, 0xB7, 0x3C}));
    Bytes zeros(16, 0);
    Bytes z = encode(zeros, true);  // 16 * 3 + 11 = 59 bits -> 8 bytes
    EXPECT_EQ(z.size(), 8u);
    EXPECT_EQ(z[0], 0x92);  // 100 100 10...
}

TEST_F(Huffman, DecodesByteByByteUpToTheEndSymbol)
{
    const Bytes coded = {0x72, 0x81, 0x6B, 0xB7, 0x3C};
    const HuffNode* walker = nullptr;
    // The last argument 1 puts the walker at the root and decodes nothing, so a null output is
    // fine.
    HuffmanExpandByte(&walker, 0, nullptr, 1);
    // The code of 'a' is longer than 8 bits, so the first byte completes no symbol and the walker
    // carries the partial code over.
    const int want[] = {0, 1, 1, 1, HUFF_EXPAND_END};
    Bytes decoded;
    for (size_t i = 0; i < coded.size(); ++i) {
        uint8_t out[4];
        int n = HuffmanExpandByte(&walker, coded[i], out, 0);
        EXPECT_EQ(n, want[i]) << "byte " << i;
        if (n != HUFF_EXPAND_END) decoded.insert(decoded.end(), out, out + n);
    }
    EXPECT_EQ(decoded, (Bytes{'a', 'b', 'c'}));
}

TEST_F(Huffman, EveryByteValueRoundTrips)
{
    Bytes all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<uint8_t>(i));
    // The falling run gives the values other neighbours, and so other bit positions within a byte.
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<uint8_t>(255 - i));
    Bytes coded = encode(all, true);
    const HuffNode* walker = nullptr;
    HuffmanExpandByte(&walker, 0, nullptr, 1);
    Bytes decoded;
    bool ended = false;
    for (uint8_t b : coded) {
        uint8_t out[4];
        int n = HuffmanExpandByte(&walker, b, out, 0);
        if (n == HUFF_EXPAND_END) {
            ended = true;
            // Bits after the end symbol are only padding.
            break;
        }
        decoded.insert(decoded.end(), out, out + n);
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(decoded, all);
}

TEST_F(Huffman, InitTwiceChangesNothingAndCloseIsSafe)
{
    const uint16_t before = codeArray[0x74].codeword;
    EXPECT_EQ(HuffmanInit(), 0);
    EXPECT_EQ(codeArray[0x74].codeword, before);
    const HuffNode* walker = nullptr;
    HuffmanExpandByte(&walker, 0, nullptr, 1);
    uint8_t out[4];
    HuffmanExpandByte(&walker, 0x72, out, 0);  // walker now inside the tree
    EXPECT_EQ(HuffmanClose(), 1);
    EXPECT_EQ(HuffmanClose(), 0);
    // Expanding without a code (or with a walker from the closed one) decodes nothing.
    EXPECT_EQ(HuffmanExpandByte(&walker, 0x81, out, 0), 0);
    // The walker pointed into the tree that was closed, so it must be reset, not followed.
    EXPECT_EQ(walker, nullptr);
    EXPECT_EQ(HuffmanInit(), 1);
    EXPECT_EQ(codeArray[0x74].codeword, before);
}

TEST_F(Huffman, FlushWithNothingPendingWritesNothing)
{
    HuffAccumulator acc{};
    uint8_t out[2] = {0xAA, 0xAA};
    EXPECT_EQ(HuffmanCompressByte(&acc, 0, out, 1), 0);
    EXPECT_EQ(out[0], 0xAA);
    // A length of 0 means the null source is never read.
    EXPECT_EQ(HuffmanCompressRecord(&acc, nullptr, out, 0), 0);
}

}  // namespace
