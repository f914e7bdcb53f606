// Reader fixture of the T0x stream tests: a zeroed state, and helpers that
// read a whole stream through the stdio reader or the byte feeds.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "common/t0x_build.h"
#include "t01/huffman.h"
#include "t01/t01_expand.h"
#include "t01/t0x_reader.h"

namespace g17test {

struct Got {
    int result;
    uint8_t status;
    Bytes record;  // rawRecord after a delivered record
    bool operator==(const Got& o) const { return result == o.result && status == o.status && record == o.record; }
};

inline std::ostream& operator<<(std::ostream& os, const Got& g)
{
    return os << "{" << g.result << ", status " << int(g.status) << ", " << g.record.size() << " bytes}";
}

// A stream state as its owner holds it: allocated zeroed, initialised.
struct ReaderState {
    t01_expand_t* s;
    ReaderState() : s(static_cast<t01_expand_t*>(std::calloc(1, sizeof(t01_expand_t)))) { initT01ExpandState(s); }
    ~ReaderState()
    {
        freeT01ExpandState(s);
        std::free(s);
    }
    ReaderState(const ReaderState&) = delete;
    ReaderState& operator=(const ReaderState&) = delete;
    t01_expand_t* operator->() { return s; }
};

inline Got got_now(t01_expand_t* s, int r, uint8_t status)
{
    Got g{r, status, {}};
    if (r != -1 && r != 0) g.record.assign(s->rawRecord.buf, s->rawRecord.buf + s->rawRecord.count);
    return g;
}

// Every result (records and errors) up to the end of input, through the
// stdio reader.
inline std::vector<Got> read_file(t01_expand_t* s, const Bytes& stream, bool huffman)
{
    std::vector<Got> out;
    FILE* f = std::tmpfile();
    if (!stream.empty()) std::fwrite(stream.data(), 1, stream.size(), f);
    std::rewind(f);
    for (size_t guard = 0; guard < stream.size() * 4 + 100; ++guard) {
        uint8_t status = 0xEE;
        const int r = huffman ? getT01Record(s, f, &status) : getT00Record(s, f, &status);
        if (r == -1 && status == T01_END_OF_INPUT) break;
        out.push_back(got_now(s, r, status));
    }
    std::fclose(f);
    return out;
}

// The same through the chunk feed, `chunk` bytes at a time, then drained.
inline std::vector<Got> read_chunks(t01_expand_t* s, const Bytes& stream, bool huffman, size_t chunk)
{
    std::vector<Got> out;
    size_t at = 0;
    for (size_t guard = 0; guard < stream.size() * 4 + 100; ++guard) {
        const size_t n = std::min(chunk, stream.size() - at);
        size_t used = 0;
        uint8_t status = 0xEE;
        const int r = getRecordFromBytes(s, stream.data() + at, n, &used, &status, huffman);
        at += used;
        if (r) out.push_back(got_now(s, r, status));
        if (r == 0 && n == 0) break;
    }
    return out;
}

// The same through the one-byte feed, draining while morePending is set.
inline std::vector<Got> read_bytes(t01_expand_t* s, const Bytes& stream, bool huffman)
{
    std::vector<Got> out;
    auto step = [&](uint8_t b, int have) {
        uint8_t status = 0xEE, more = 0;
        const int r = getRecordByByte(s, b, &status, huffman, have, &more);
        if (r) out.push_back(got_now(s, r, status));
        return more;
    };
    for (uint8_t b : stream) step(b, 1);
    for (int guard = 0; guard < 100000 && s->morePending; ++guard) step(0, 0);
    return out;
}

inline std::vector<Bytes> records_of(const std::vector<Got>& got)
{
    std::vector<Bytes> r;
    for (const auto& g : got)
        if (g.result > 0) r.push_back(g.record);
    return r;
}

inline std::vector<Bytes> concat_vectors(std::vector<Bytes> a, const std::vector<Bytes>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline std::vector<Bytes> pack_all(const std::vector<Bytes>& frames)
{
    std::vector<Bytes> r;
    for (const auto& f : frames) r.push_back(pack_frame(f));
    return r;
}

class T0xReader : public ::testing::Test {
protected:
    void SetUp() override { HuffmanInit(); }
    void TearDown() override { HuffmanClose(); }
    ReaderState st;
};

}  // namespace g17test
