// What datencode cannot carry into T01 and says so in its left-out line, with
// exit 0 (a limit of the format, not damage): a record 15 that holds no
// ION/UTC parameters is not encoded, so that a reader has no parameters
// rather than parameters of 0; the values of written records that their T01
// form does not carry are counted by record type, only where the DAT record
// held something there and only for records written (not those thinned).
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "common/test_util.h"
#include "encode/encode_fixture.h"
#include "t01/dat_access.h"

namespace g17test {
namespace {

using namespace g17;

class LeftOut : public EncoderTest {};

// A DAT record 15: fourteen doubles, `valid` the one the block's validity
// rests on (the 14th, a whole number in its T01 form), the eleven
// parameters before the two whole numbers multiples of `fill` (0: all zero),
// then eight bytes of `tail`.
Bytes rec15(double valid, double fill, uint8_t tail = 0)
{
    Bytes r(124);
    ByteWriter w(r.data(), r.size());
    dat_put_header(w, 15, 124, 0);
    for (int i = 0; i < 11; ++i) w.ledouble(fill * (i + 1));
    w.ledouble(fill == 0 ? 0 : 18);
    w.ledouble(fill == 0 ? 0 : -3);
    w.ledouble(valid);
    for (int i = 0; i < 8; ++i) w.u8(tail);
    EXPECT_TRUE(w.ok());
    return r;
}

// DAT bytes of the record of `type` in the state's slot, as the DAT layout
// writes it.
Bytes dat_of(EncodeState& e, uint8_t type)
{
    void* rec = e.s->datSlots[dat_slot_of(type)];
    const size_t size = dat_slot_record_size(dat_slot_of(type));
    dat_header_t h{};
    dat_set_header(&h, type, 4, 0);
    const uint16_t n = dat_record_length(h, rec, size);
    EXPECT_GT(n, 4);
    dat_set_header(&h, type, n, dat_has_16bit_length(type) ? n >> 8 : 0);
    Bytes body(n);
    ByteWriter w(body.data(), body.size());
    DatWalk g = dat_gather(w, h, rec, size);
    EXPECT_TRUE(dat_walk_record(g, type));
    Bytes out{h.sync, h.length_lo, h.sub_or_length_hi, h.type};
    out.insert(out.end(), body.begin(), body.begin() + static_cast<long>(w.pos));
    return out;
}

struct Encoded {
    RunResult result;
    std::vector<Decoded> records;  // the output decoded
};

// datencode of `dat` in `mode` with further `options`, and its output decoded.
Encoded encode(const Bytes& dat, const std::string& mode, const std::vector<std::string>& options, const TempDir& dir)
{
    EXPECT_TRUE(write_file(dir.file("in.dat"), dat));
    std::vector<std::string> args = {"-m", mode};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(dir.file("in.dat"));
    args.push_back(dir.file("out.t0x"));
    Encoded run{run_program(DATENCODE_EXE, args), {}};
    Decoder d;
    run.records = d.decode(read_file(dir.file("out.t0x")), mode == "0");
    return run;
}

std::string line(const TempDir& dir, const std::string& words)
{
    return words.empty() ? "" : "datencode: " + dir.file("in.dat") + ": left out: " + words + "\n";
}

TEST_F(LeftOut, Records15WithoutParametersAreNotEncoded)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* what;
        Bytes record;
        bool kept;
    };
    const Row rows[] = {
        {"the unfilled placeholder, all zero", rec15(0, 0), false},
        {"parameters, but not valid", rec15(0, 1.5e-8, 7), false},
        {"a negative validity value", rec15(-1, 1.5e-8), false},
        {"a validity value that is no number", rec15(nan, 1.5e-8), false},
        {"valid, the least value above 0, nothing else", rec15(1, 0), true},
        {"valid parameters", rec15(147456, 1.5e-8, 3), true},
    };
    for (const char* mode : {"0", "1", "5"}) {
        SCOPED_TRACE(std::string("mode ") + mode);
        // Each alone: left out with the one-record line, or carried whole.
        for (const Row& row : rows) {
            SCOPED_TRACE(row.what);
            TempDir dir;
            const Encoded run = encode(row.record, mode, {}, dir);
            EXPECT_EQ(run.result.status, 0);
            EXPECT_EQ(run.result.output,
                      line(dir, row.kept ? "" : "1 record 15 that holds no ION/UTC parameters (the unfilled placeholder)"));
            std::vector<Bytes> back;
            for (const Decoded& d : run.records)
                if (d.type == 15) back.push_back(d.dat);
            EXPECT_EQ(back, row.kept ? std::vector<Bytes>{row.record} : std::vector<Bytes>{});
        }
        // All in one file: the valid ones come back in order, the others counted.
        TempDir dir;
        Bytes all;
        std::vector<Bytes> kept;
        for (const Row& row : rows) {
            all.insert(all.end(), row.record.begin(), row.record.end());
            if (row.kept) kept.push_back(row.record);
        }
        const Encoded run = encode(all, mode, {}, dir);
        EXPECT_EQ(run.result.status, 0);
        EXPECT_EQ(run.result.output,
                  line(dir, "4 records 15 that hold no ION/UTC parameters (unfilled placeholders)"));
        std::vector<Bytes> back;
        for (const Decoded& d : run.records)
            if (d.type == 15) back.push_back(d.dat);
        EXPECT_EQ(back, kept);
    }
}

// A record 17 epoch of two satellites, the second with its second-frequency
// part, holding nothing that its T01 form drops.
void fill17(EncodeState& e, double ms)
{
    auto* r = e.rec<dat_rec17_t>(17);
    std::memset(r, 0, sizeof *r);
    r->time_ms = ms;
    r->clock_offset = 0.25;
    r->nsv = 2;
    for (int i = 0; i < 2; ++i) {
        dat_rec17_sv_t& b = r->sv[i];
        b.sv = static_cast<uint8_t>(5 + 4 * i);
        b.flags1 = i ? 0x31 : 0x10;
        b.flags2 = 0x09;
        b.rx_bits = 3;
        b.elevation = 40;
        b.azimuth = 120;
        b.snr1 = 45.25;
        b.range = 2.1e7 + 1000 * i + ms * 1e-3;
        b.phase = 1.1e8 + ms * 5e-3;
        if (i) {
            b.snr2 = 40.5;
            b.phase2 = 8.6e7 + ms * 4e-3;
            b.range_diff = 3.5;
        }
    }
}

TEST_F(LeftOut, Record17ValuesItsFormDoesNotCarryAreCounted)
{
    struct Row {
        const char* what;
        void (*change)(dat_rec17_sv_t&);
        const char* words;  // after "N records 17: "
    };
    const Row rows[] = {
        {"nothing there", [](dat_rec17_sv_t&) {}, ""},
        {"a Doppler", [](dat_rec17_sv_t& b) { b.doppler = -1234.5; }, "Doppler"},
        {"a Doppler that is no number", [](dat_rec17_sv_t& b) { b.doppler = std::nan(""); }, "Doppler"},
        {"receiver bits of an older receiver", [](dat_rec17_sv_t& b) { b.rx_bits = 1; }, "receiver bits"},
        {"receiver bits of none", [](dat_rec17_sv_t& b) { b.rx_bits = 0; }, "receiver bits"},
        {"the value at offset 40", [](dat_rec17_sv_t& b) { b.d40 = 0.5; },
         "the value at satellite-block offset 40"},
        {"flags-2 bit 4", [](dat_rec17_sv_t& b) { b.flags2 |= 0x10; }, "flags-2 bits 4 to 6"},
        {"flags-2 bit 7 alone (no Doppler)", [](dat_rec17_sv_t& b) { b.flags2 |= 0x80; }, ""},
        {"all of them",
         [](dat_rec17_sv_t& b) {
             b.doppler = 12.0;
             b.rx_bits = 2;
             b.d40 = -0.25;
             b.flags2 |= 0x40;
         },
         "Doppler, receiver bits, the value at satellite-block offset 40 and flags-2 bits 4 to 6"},
    };
    constexpr int kEpochs = 4;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        struct Mode {
            const char* mode;
            std::vector<std::string> options;
            int written;  // epochs
        };
        for (const Mode& m : {Mode{"5", {}, kEpochs}, Mode{"0", {}, kEpochs}, Mode{"1", {"-i", "2"}, kEpochs / 2}}) {
            SCOPED_TRACE(std::string("mode ") + m.mode + (m.options.empty() ? "" : ", thinned"));
            const int written = m.written;
            // The change in the second satellite of every epoch but the first.
            EncodeState e;
            e.alloc_slots();
            Bytes dat;
            for (int k = 0; k < kEpochs; ++k) {
                fill17(e, 345600000.0 + 1000 * k);
                if (k) row.change(e.rec<dat_rec17_t>(17)->sv[1]);
                const Bytes r = dat_of(e, 17);
                dat.insert(dat.end(), r.begin(), r.end());
            }
            TempDir dir;
            const Encoded run = encode(dat, m.mode, m.options, dir);
            EXPECT_EQ(run.result.status, 0);
            // Thinned to epochs 0 and 2: only epoch 2 of those changed.
            const int counted = written == kEpochs ? kEpochs - 1 : 1;
            const std::string n = std::to_string(counted);
            EXPECT_EQ(run.result.output,
                      line(dir, *row.words ? n + (counted == 1 ? " record 17: " : " records 17: ") + row.words +
                                                 (counted == 1 ? ", which its T01 form does not carry"
                                                               : ", which their T01 form does not carry")
                                           : ""));
            int back = 0;
            for (const Decoded& d : run.records) back += d.type == 17;
            EXPECT_EQ(back, written);
        }
    }
}

}  // namespace
}  // namespace g17test
