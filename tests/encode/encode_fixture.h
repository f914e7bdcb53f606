// Encoder tests in one process: DAT records put into an encoder state, the
// stream it delivers read back by the T0x stream reader and decoded by the
// T01 record dispatcher (the library's decoding side) into DAT records.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/encode_state.h"
#include "encode/dat_dispatch.h"
#include "t01/dat_layout.h"
#include "t01/huffman.h"
#include "t01/t01_process.h"
#include "t01/t0x_fixture.h"

namespace g17test {

// One decoded record: its DAT type (35 for a record 35 left as such), the
// dispatcher's status, the DAT record as the DAT layout writes it (header
// and body), the in-memory DAT record as the reader left it, and the T01
// record as the stream reader delivered it.
struct Decoded {
    int16_t type;
    uint8_t status;
    Bytes dat;
    Bytes raw;
    Bytes rec;
    template <class T> const T* as() const { return rec.size() >= sizeof(T) ? reinterpret_cast<const T*>(rec.data()) : nullptr; }
};

// A decoding stream state with a DAT record in every slot the readers fill,
// and a record-35 structure.
struct Decoder {
    ReaderState r;
    Decoder()
    {
        for (int i = 0; i < T01_DAT_SLOTS; ++i)
            if (const size_t n = dat_slot_record_size(i)) r->datSlots[i] = std::calloc(1, n);
    }
    ~Decoder()
    {
        uint8_t err = 0;
        free_rec35(static_cast<rec35_t*>(r->datSlots[SLOT_REC35]), &err);
        for (void*& p : r->datSlots) std::free(p);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    template <class T> T* rec(int type) { return static_cast<T*>(r->datSlots[dat_slot_of(type)]); }

    // Every record of a stream, decoded as the reader delivers it.
    std::vector<Decoded> decode(const Bytes& stream, bool huffman)
    {
        std::vector<Decoded> out;
        FILE* f = std::tmpfile();
        if (!stream.empty()) std::fwrite(stream.data(), 1, stream.size(), f);
        std::rewind(f);
        for (size_t guard = 0; guard < stream.size() * 4 + 100; ++guard) {
            uint8_t status = 0;
            const int got = huffman ? getT01Record(r.s, f, &status) : getT00Record(r.s, f, &status);
            if (got == -1 && status == T01_END_OF_INPUT) break;
            if (got <= 0) {
                out.push_back({-1, status, {}, {}, {}});
                continue;
            }
            const Bytes raw(r->rawRecord.buf, r->rawRecord.buf + r->rawRecord.count);
            int16_t type = -1;
            status = 0;
            const int n = processT01Record(r.s, static_cast<uint8_t>(got), &type, &status);
            if (n == 0 && status == 0 && type <= 0 && r->lastRecordType == 35) continue;  // a piece of record 35
            Decoded d{type, status, {}, raw, {}};
            if (n > 0 && type > 0 && type != 35) {
                const auto& h = *static_cast<const dat_header_t*>(r->datSlots[SLOT_HEADER]);
                const int slot = dat_slot_of(type);
                const auto* mem = static_cast<const uint8_t*>(r->datSlots[slot]);
                d.rec.assign(mem, mem + dat_slot_record_size(slot));
                d.dat = {h.sync, h.length_lo, h.sub_or_length_hi, h.type};
                uint8_t body[20000];
                g17::ByteWriter w(body, sizeof body);
                g17::DatWalk walk = g17::dat_gather(w, h, r->datSlots[slot], dat_slot_record_size(slot));
                if (g17::dat_walk_record(walk, static_cast<uint8_t>(type))) d.dat.insert(d.dat.end(), body, body + w.pos);
            }
            out.push_back(std::move(d));
        }
        std::fclose(f);
        return out;
    }
};

// The encoder's test fixture: a state with every slot, Huffman tables built.
class EncoderTest : public ::testing::Test {
protected:
    void SetUp() override { HuffmanInit(); }
    void TearDown() override { HuffmanClose(); }

    // Ends the run and decodes what it delivered.
    static std::vector<Decoded> finish_and_decode(EncodeState& e)
    {
        uint8_t status = 0;
        finalizeDATProcessing(e.s, &status);
        EXPECT_EQ(status, 0);
        Decoder d;
        return d.decode(e.stream(), e.s->compressionMode == ENCODE_LEGACY_HUFFMAN);
    }
};

// Sets the DAT header in slot 0.
inline void set_header(EncodeState& e, uint8_t type, unsigned length, uint8_t sub = 0)
{
    auto* h = static_cast<dat_header_t*>(e.s->datSlots[SLOT_HEADER]);
    h->sync = 0x74;
    h->length_lo = static_cast<uint8_t>(length);
    h->sub_or_length_hi = g17::dat_has_16bit_length(type) ? static_cast<uint8_t>(length >> 8) : sub;
    h->type = type;
}

// Encodes the structure in the slots as a record of `type`; returns the status.
inline uint8_t put(EncodeState& e, uint8_t type, unsigned length = 0, uint8_t sub = 0)
{
    set_header(e, type, length, sub);
    uint8_t status = 0xEE;
    processDATStruct(e.s, &status);
    return status;
}

}  // namespace g17test
