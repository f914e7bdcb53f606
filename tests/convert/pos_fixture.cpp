// Position streams for the output tests.
#include "convert/pos_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

#include "common/compact_build.h"
#include "common/frame_build.h"
#include "common/rec35_writer.h"
#include "convert/convert_fixture.h"
#include "rec35/rec35_record.h"
#include "rec35/rec35_sub2.h"
#include "t01/nav_fixture.h"

namespace g17test {

namespace {

// Turns FixSpec epochs into the frames of a T01 stream and runs such streams through a Converter.
// Numbers are stored as integers scaled by a power of two, big-endian, with block lengths that
// count their own length byte. The same epochs can go out as records 29, coded into their compact
// types, or as records 35 through Rec35Writer. legacy_stream then joins and Huffman-codes the
// frames, and convert_positions feeds them in and collects the output; both need HuffmanInit to
// have run.
int64_t scaled(double v, int k) { return std::llround(std::ldexp(v, k)); }

}  // namespace

std::vector<FixSpec> fix_run(size_t n, const std::vector<uint8_t>& fixTypes, FixSpec first)
{
    std::vector<FixSpec> out;
    for (size_t i = 0; i < n; ++i) {
        FixSpec f = first;
        f.towMs = first.towMs + static_cast<uint32_t>(1000 * i);
        // The types repeat when n is larger than their number; the list must not be empty unless n
        // is 0, since the index is taken modulo its size. The time grows by 1000 ms per epoch and
        // the week is not carried.
        f.fixType = fixTypes[i % fixTypes.size()];
        f.lat += 1e-5 * static_cast<double>(i);
        f.lon += 2e-5 * static_cast<double>(i);
        out.push_back(f);
    }
    return out;
}

Bytes rec29_frame(const FixSpec& f)
{
    navtest::Rec r(29, 0);
    r.u1(15).u2(f.week).u4(f.towMs).u1(0).u1(static_cast<uint8_t>(f.sats.size()));
    uint8_t used = 0;
    // Bit 1 of the flags, value 2, marks a used satellite. The default list has six entries, five
    // of them used.
    for (const auto& s : f.sats) used += (s[2] & 2) ? 1 : 0;
    r.u1(used).u1(0).u1(0 /* flags: no clock or inter-system block */).u1(f.kind).u1(f.fixType).u1(f.subKind);
    // The length counts its own byte: 52 bytes of fields follow, from the latitude to the two zero
    // words after the sigmas.
    r.u1(53);  // the fixed block
    put_be(r.b, static_cast<uint64_t>(scaled(f.lat, 40)), 6);
    // One bit less of fraction than the latitude: 180 x 2^39 fits a signed 48-bit field, 180 x
    // 2^40 would not. Negative values keep their low 48 bits in two's complement.
    put_be(r.b, static_cast<uint64_t>(scaled(f.lon, 39)), 6);
    r.u4(static_cast<uint32_t>(scaled(f.hgt, 12)));
    for (double v : f.vel) r.u4(static_cast<uint32_t>(scaled(v, 21)));
    r.u4(0).u4(0);  // clock offset and drift
    // Sixteenths: the default HDOP 0.875 is stored as 14 and VDOP 1.25 as 20, both exact. The
    // sigmas below are rounded to 1/2048 m, so 0.02 is stored as 41.
    r.u2(static_cast<uint16_t>(scaled(f.hdop, 4))).u2(static_cast<uint16_t>(scaled(f.vdop, 4))).u2(16);
    for (double s : f.sig) r.u2(static_cast<uint16_t>(scaled(s, 11)));
    r.u2(0).u2(0);
    // Only fix types 3 to 6 carry the correction age, in 1/64 s: 1.5 s is 96. For other types the
    // whole block is left out.
    if (f.fixType >= 3 && f.fixType <= 6) r.u1(5).u1(0).u2(static_cast<uint16_t>(scaled(f.age, 6))).u1(0);
    // Three bytes per satellite and the length byte itself: 19 for the six default entries, 1 for
    // none.
    r.u1(static_cast<uint8_t>(3 * f.sats.size() + 1));
    for (const auto& s : f.sats) r.u1(s[0]).u1(s[1]).u1(s[2]);
    return r.seal(true);
}

std::vector<Bytes> compact_positions(const std::vector<FixSpec>& fixes)
{
    std::vector<Bytes> plain;
    for (const FixSpec& f : fixes) plain.push_back(rec29_frame(f));
    return compact_records(plain);
}

std::vector<Bytes> sub2_pieces(const std::vector<FixSpec>& fixes)
{
    Rec35Writer w;
    w.erec.subtype = 2;
    for (const FixSpec& f : fixes) {
        uint8_t err = 0;
        // A reference to the writer's own slot, so that the memory allocated below is what
        // w.write() reads.
        auto*& r = reinterpret_cast<rec35_sub2*&>(w.erec.sub[rec35_slot_of(2)]);
        EXPECT_EQ(reallocate_rec35_sub2(&r, 1, 1, 0, static_cast<int64_t>(f.sats.size()), 0, 0, &err), 0);
        r->hdr = {f.week, f.towMs};
        r->clk.system.elements = 1;
        r->pos.elements = 1;
        auto& p = *static_cast<rec35_sub2_position_t*>(r->pos.d);
        p.valid = 2;
        p.flags = 1;  // the master position
        p.fixType = f.fixType;
        p.fixMode = f.kind;
        p.fixInfo = f.subKind;
        p.latPos = f.lat;
        p.lonPos = f.lon;
        p.hgtPos = f.hgt;
        p.latVel = f.vel[0];
        p.lonVel = f.vel[1];
        p.hgtVel = f.vel[2];
        // Same order as sig, north, east, up, then the cross term; the numbers go in as they are,
        // not squared.
        p.poscov = {f.sig[0], f.sig[1], f.sig[2], f.sigEN, 0, 0};
        p.hdop = f.hdop;
        p.vdop = f.vdop;
        p.corrAge = f.age;
        p.svs.elements = static_cast<int64_t>(f.sats.size());
        p.numSVsUsed = 0;
        for (size_t k = 0; k < f.sats.size(); ++k) {
            auto& sv = static_cast<rec35_sub2_sv_t*>(p.svs.d)[k];
            sv = {f.sats[k][0], f.sats[k][1], f.sats[k][2]};
            p.numSVsUsed += (f.sats[k][2] & 2) ? 1 : 0;
        }
        // Each epoch is written before the next turn of the loop fills the same slot again.
        EXPECT_EQ(w.write(), 0);
    }
    std::vector<Bytes> pieces;
    for (const Rec35Payload& p : w.out)
        for (Bytes& piece : rec35_pieces(p)) {
            put_frame_sum(piece);  // a legacy stream checks it
            pieces.push_back(std::move(piece));
        }
    return pieces;
}

Bytes spot_frame(uint32_t seconds, const std::string& name, float cno)
{
    navtest::Rec r(33);
    r.u1(4).u4(seconds);
    // A shorter name is padded with zero bytes and a longer one cut, so the record keeps its size.
    for (size_t i = 0; i < 5; ++i) r.u1(i < name.size() ? static_cast<uint8_t>(name[i]) : 0);
    r.f4(cno).u2(0).f4(0).f4(0).f4(0);
    for (int i = 0; i < 6; ++i) r.u4(0);
    r.u1(0).f8(0);
    return r.seal();
}

Bytes rec15(int16_t offsetBefore, int16_t offsetAfter, uint8_t week, uint8_t day, double first, uint32_t validity)
{
    navtest::Rec r(15);
    // A first value of 0 gives eleven zeros, the unfilled placeholder; any other gives a rising
    // run, such as 1 to 11, which cannot be taken for one.
    for (int i = 0; i < 11; ++i) r.f8(first == 0.0 ? 0.0 : first + i);
    r.u2(static_cast<uint16_t>(offsetBefore)).u2(static_cast<uint16_t>(offsetAfter)).u4(validity);
    r.u1(0).u1(week).u1(day).u1(0).u4(0);
    return r.seal();
}

Bytes legacy_stream(const std::vector<Bytes>& frames) { return huffman_code(concat(frames), false); }

Bytes convert_positions(uint8_t outputType, const std::vector<Bytes>& frames, const ConvertSetup& setup)
{
    Converter c(outputType);
    // Calling an empty std::function throws, and the default setup is empty. The settings go in
    // before the first byte is fed.
    if (setup) setup(c.cb);
    c.feed(legacy_stream(frames), 4096, T0X_IN_LEGACY);
    c.close();
    // A status collected during the conversion fails the test that called, even where it looks
    // only at part of the output.
    EXPECT_TRUE(c.statuses.empty());
    return c.output();
}


}  // namespace g17test
