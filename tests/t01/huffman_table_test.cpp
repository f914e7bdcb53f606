// Table decoding of the Huffman coder checked against a plain walk of the
// code tree, one bit at a time, over every tree position and random streams.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "t01/huffman.h"

namespace {

using Bytes = std::vector<uint8_t>;

class HuffmanTable : public ::testing::Test {
protected:
    void SetUp() override { HuffmanInit(); }
    void TearDown() override { HuffmanClose(); }
};

// Decoding of one byte by the tree alone: bit 7 first, 1 left, 0 right; a
// leaf returns to the root, the end symbol ends the byte; a position without
// the child asked for (a leaf) drops the bit and restarts at the root.
struct Ref {
    int result;
    Bytes out;  // the symbols decoded (before the end symbol, if any)
    const HuffNode* next;
};

Ref walk(const HuffNode* pos, uint8_t byte)
{
    const HuffNode* root = HuffmanRoot();
    Ref r{0, {}, nullptr};
    for (int bit = 7; bit >= 0; --bit) {
        const HuffNode* next = ((byte >> bit) & 1) ? pos->left : pos->right;
        if (!next) {
            pos = root;
        } else if (next->left || next->right) {
            pos = next;
        } else {
            pos = root;
            if (next->symbol == HUFF_END_SYMBOL) {
                r.result = HUFF_EXPAND_END;
                r.next = root;
                return r;
            }
            r.out.push_back(static_cast<uint8_t>(next->symbol));
        }
    }
    r.result = static_cast<int>(r.out.size());
    r.next = pos;
    return r;
}

void collect(const HuffNode* n, std::vector<const HuffNode*>* inner, std::vector<const HuffNode*>* leaves)
{
    if (!n->left && !n->right) {
        leaves->push_back(n);
        return;
    }
    inner->push_back(n);
    if (n->left) collect(n->left, inner, leaves);
    if (n->right) collect(n->right, inner, leaves);
}

TEST_F(HuffmanTable, EveryPositionAndByteDecodeAsTheTreeWalk)
{
    std::vector<const HuffNode*> inner, leaves;
    collect(HuffmanRoot(), &inner, &leaves);
    ASSERT_EQ(inner.size(), 256u);
    ASSERT_EQ(leaves.size(), 257u);
    int most = 0;
    // Leaves stand for a walker left on a leaf: the first bit is dropped.
    for (const auto* set : {&inner, &leaves}) {
        for (const HuffNode* node : *set) {
            for (int b = 0; b < 256; ++b) {
                const Ref want = walk(node, static_cast<uint8_t>(b));
                const HuffNode* w = node;
                uint8_t out[3] = {};
                const int got = HuffmanExpandByte(&w, static_cast<uint8_t>(b), out, 0);
                ASSERT_EQ(got, want.result) << "byte " << b;
                ASSERT_EQ(w, want.next) << "byte " << b;
                ASSERT_EQ(Bytes(out, out + want.out.size()), want.out) << "byte " << b;
                if (got != HUFF_EXPAND_END && got > most) most = got;
            }
        }
    }
    EXPECT_EQ(most, 3);  // the widest case is reached
}

// Random streams: random bytes with end symbols at random places, each end
// symbol followed by a flush (as a packet body ends) or not (the decoder then
// drops the rest of its byte and goes on misaligned).
struct Stream {
    Bytes coded;
    std::vector<Ref> steps;        // the tree walk's result for each coded byte
    std::vector<const HuffNode*> walker_before;  // walker before each byte (and after the last)
};

void walk_stream(Stream* s)
{
    const HuffNode* w = HuffmanRoot();
    for (uint8_t b : s->coded) {
        s->walker_before.push_back(w);
        s->steps.push_back(walk(w, b));
        w = s->steps.back().next;
    }
    s->walker_before.push_back(w);
}

Stream random_stream(std::mt19937& rng, unsigned* end_offsets)
{
    Stream s;
    HuffAccumulator acc{};
    uint8_t buf[4];
    unsigned long bits = 0;
    const int symbols = static_cast<int>(rng() % 80);
    for (int i = 0; i < symbols; ++i) {
        const bool end = rng() % 6 == 0;
        const uint16_t sym = end ? uint16_t{HUFF_END_SYMBOL} : static_cast<uint16_t>(rng() % 256);
        const int n = HuffmanCompressByte(&acc, sym, buf, 0);
        s.coded.insert(s.coded.end(), buf, buf + n);
        bits += codeArray[sym].bits;
        if (end) {
            *end_offsets |= 1u << (bits % 8);
            if (rng() % 2) {
                const int f = HuffmanCompressByte(&acc, 0, buf, 1);
                s.coded.insert(s.coded.end(), buf, buf + f);
                bits = 0;
            }
        }
    }
    const int f = HuffmanCompressByte(&acc, 0, buf, 1);
    s.coded.insert(s.coded.end(), buf, buf + f);
    walk_stream(&s);
    return s;
}

// What a run decoder must give over bytes [from, to) of the stream: the
// decoded bytes of every byte that holds no end symbol.
Bytes wanted(const Stream& s, size_t from, size_t to)
{
    Bytes out;
    for (size_t i = from; i < to; ++i)
        if (s.steps[i].result != HUFF_EXPAND_END) out.insert(out.end(), s.steps[i].out.begin(), s.steps[i].out.end());
    return out;
}

// Runs the decoder over [from, to) from walker, resuming after each end
// symbol; returns the decoded bytes and counts the end symbols met.
Bytes run_all(const HuffNode** walker, const Bytes& in, size_t from, size_t to, int* ends)
{
    Bytes out(3 * (to - from) + 3);
    size_t at = from, len = 0;
    while (at < to) {
        size_t written = 0;
        int ended = 0;
        const size_t took = HuffmanExpandRun(walker, in.data() + at, to - at, out.data() + len, out.size() - len,
                                             &written, &ended);
        EXPECT_TRUE(took > 0) << "a run with room took nothing";
        if (took == 0) break;
        at += took;
        len += written;
        *ends += ended;
    }
    out.resize(len);
    return out;
}

TEST_F(HuffmanTable, RandomStreamsDecodeAsTheTreeWalk)
{
    std::mt19937 rng(17);
    unsigned end_offsets = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const Stream s = random_stream(rng, &end_offsets);
        SCOPED_TRACE("trial " + std::to_string(trial));
        const size_t n = s.coded.size();
        int want_ends = 0;
        for (const Ref& r : s.steps) want_ends += r.result == HUFF_EXPAND_END;

        // Byte by byte.
        const HuffNode* w = nullptr;
        HuffmanExpandByte(&w, 0, nullptr, 1);
        for (size_t i = 0; i < n; ++i) {
            uint8_t out[3];
            const int r = HuffmanExpandByte(&w, s.coded[i], out, 0);
            ASSERT_EQ(r, s.steps[i].result) << "byte " << i;
            ASSERT_EQ(w, s.steps[i].next) << "byte " << i;
        }

        // Runs split at every byte boundary, and runs resumed from the walk's
        // position there.
        for (size_t k = 0; k <= n; ++k) {
            const HuffNode* walker = HuffmanRoot();
            int ends = 0;
            Bytes got = run_all(&walker, s.coded, 0, k, &ends);
            EXPECT_EQ(walker, s.walker_before[k]) << "split " << k;
            const Bytes rest = run_all(&walker, s.coded, k, n, &ends);
            got.insert(got.end(), rest.begin(), rest.end());
            EXPECT_EQ(got, wanted(s, 0, n)) << "split " << k;
            EXPECT_EQ(ends, want_ends) << "split " << k;
            EXPECT_EQ(walker, s.walker_before[n]) << "split " << k;

            const HuffNode* resumed = s.walker_before[k];
            int resumed_ends = 0;
            EXPECT_EQ(run_all(&resumed, s.coded, k, n, &resumed_ends), wanted(s, k, n)) << "from " << k;
            EXPECT_EQ(resumed, s.walker_before[n]) << "from " << k;
        }
    }
    EXPECT_EQ(end_offsets, 0xFFu) << "end symbols ending at every bit offset of a byte";
}

TEST_F(HuffmanTable, RunStopsBeforeTheByteThatDoesNotFit)
{
    // Random bytes, the end symbol, then more bytes.
    std::mt19937 rng(3);
    Bytes plain(60);
    for (uint8_t& b : plain) b = static_cast<uint8_t>(rng());
    HuffAccumulator acc{};
    Stream s;
    s.coded.resize(200);
    size_t n = HuffmanCompressRecord(&acc, plain.data(), s.coded.data(), 40);
    n += HuffmanCompressByte(&acc, HUFF_END_SYMBOL, s.coded.data() + n, 0);
    n += HuffmanCompressRecord(&acc, plain.data() + 40, s.coded.data() + n, 20);
    n += HuffmanCompressByte(&acc, 0, s.coded.data() + n, 1);
    s.coded.resize(n);
    walk_stream(&s);
    for (size_t room = 0; room <= 45; ++room) {
        SCOPED_TRACE("room " + std::to_string(room));
        // Expected: bytes taken while their output fits, up to and including
        // the first byte that holds an end symbol.
        size_t take = 0, len = 0;
        bool end = false;
        for (; take < s.coded.size(); ++take) {
            const Ref& r = s.steps[take];
            if (r.result == HUFF_EXPAND_END) {
                ++take;
                end = true;
                break;
            }
            if (len + r.out.size() > room) break;
            len += r.out.size();
        }
        Bytes out(room + 8, 0xEE);
        const HuffNode* walker = HuffmanRoot();
        size_t written = 99;
        int ended = 7;
        EXPECT_EQ(HuffmanExpandRun(&walker, s.coded.data(), s.coded.size(), out.data(), room, &written, &ended), take);
        EXPECT_EQ(written, len);
        EXPECT_EQ(ended, end ? 1 : 0);
        EXPECT_EQ(walker, s.walker_before[take]);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(len)), wanted(s, 0, take));
        EXPECT_EQ(Bytes(out.begin() + static_cast<long>(room), out.end()), Bytes(8, 0xEE)) << "written past room";
    }
}

TEST_F(HuffmanTable, RunFromALeafOrWithoutACode)
{
    // A walker left on a leaf: a byte that does not fit leaves it there; one
    // that fits decodes as the tree walk does.
    const HuffNode* leaf = codeArray[0].leaf;
    const uint8_t in[2] = {0x49, 0x24};  // from a leaf: 0 dropped, then 100 100 1
    const Ref want = walk(leaf, in[0]);
    ASSERT_EQ(want.out, (Bytes{0, 0}));
    const HuffNode* w = leaf;
    uint8_t out[8];
    size_t written = 0;
    int ended = 0;
    EXPECT_EQ(HuffmanExpandRun(&w, in, 2, out, 1, &written, &ended), 0u);
    EXPECT_EQ(w, leaf);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(HuffmanExpandRun(&w, in, 1, out, sizeof out, &written, &ended), 1u);
    EXPECT_EQ(w, want.next);
    EXPECT_EQ(Bytes(out, out + written), want.out);

    // Without a code every byte is taken and nothing decoded, as byte by byte.
    HuffmanClose();
    EXPECT_EQ(HuffmanExpandRun(&w, in, 2, out, sizeof out, &written, &ended), 2u);
    EXPECT_EQ(w, nullptr);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(ended, 0);
    // A rebuilt code decodes again, through a rebuilt table.
    HuffmanInit();
    w = nullptr;
    const uint8_t abc_end[5] = {0x72, 0x81, 0x6B, 0xB7, 0x3C};  // "abc" and the end symbol
    EXPECT_EQ(HuffmanExpandRun(&w, abc_end, 5, out, sizeof out, &written, &ended), 5u);
    EXPECT_EQ(Bytes(out, out + written), (Bytes{'a', 'b', 'c'}));
    EXPECT_EQ(ended, 1);
}

}  // namespace
