/*
 * Turns simulated satellite tracks into plain type 17 or 117 records. Rec17Generator keeps a track
 * per id and a separate list order; next() advances the clock, drops and adds satellites,
 * sometimes reorders them, steps the tracks and copies them into an epoch. build_rec17 then
 * serialises that epoch with the size from rec17_length, so the two must agree on the layout. The
 * draws share one engine, which makes their order part of what a seed means.
 */
#include "common/rec17_gen.h"

#include <algorithm>
#include <utility>

#include "common/frame_build.h"
#include "t01/bytes.h"

namespace g17test {

namespace {

constexpr unsigned kIds = 40;  // satellite ids 1 to 40
// Phases are kept modulo 2^48, so negative values are held in two's complement.
constexpr uint64_t kMask48 = (uint64_t{1} << 48) - 1;

struct FlagPair {
    uint8_t first, second;
};
// cflags that flags mode 3 rebuilds exactly (with and without L2) ...
constexpr FlagPair kRebuildable[] = {
    {0xFB, 4}, {0xFD, 4}, {0xFF, 4}, {0xF9, 4}, {0x21, 4}, {0x25, 4}, {0xD8, 0}, {0xDA, 0}, {0x00, 0},
};
// The pairs from the table above with bit 0 clear, for runs without L2.
constexpr FlagPair kRebuildableL1[] = {{0xD8, 0}, {0xDA, 0}, {0x00, 0}};
// ... and cflags it does not: bit 1 without 0xD8, 0x04 without 0x21, the L2
// bit without 0x20, a second byte that does not match.
constexpr FlagPair kOther[] = {{0x02, 0}, {0xDC, 0}, {0xD9, 0}, {0x03, 0}, {0xD8, 4}, {0xFB, 0}, {0x51, 7}};

}  // namespace

size_t rec17_length(const Rec17Epoch& e)
{
    // 13 is 3 header bytes, 4 of time, 3 of clock, 2 of sum and the ETX. The L2 part adds 1 + 6 +
    // 2 = 9 bytes to the 20 of a satellite.
    size_t n = 13;
    for (const Rec17Sv& s : e.svs) n += (s.cflags1 & 1) ? 29 : 20;
    return n;
}

Bytes build_rec17(const Rec17Epoch& e)
{
    const size_t length = rec17_length(e);
    Bytes out(length);
    g17::ByteWriter w(out.data(), out.size());
    w.u8(0x02);
    // Type 117 stands for 256 more than the length byte: 12 satellites with L2 give 13 + 12 * 29 =
    // 361, written as 105 with type 117. Lengths above 511 cannot be expressed.
    w.u8(static_cast<uint8_t>(length & 0xFF));
    w.u8(length > 255 ? 117 : 17);
    w.be32(e.time);
    w.be24(e.clock & 0xFFFFFF);
    for (const Rec17Sv& s : e.svs) {
        w.u8(s.id);
        w.u8(s.cflags1);
        w.u8(s.cflags2);
        w.u8(s.el);
        w.u8(s.az);
        w.u8(s.snr);
        w.be32(s.l1_range);
        w.be(s.l1_phase & kMask48, 6);
        w.be24(s.doppler & 0xFFFFFF);
        w.u8(s.reserved);
        if (s.cflags1 & 1) {
            w.u8(s.l2_snr);
            w.be(s.l2_phase & kMask48, 6);
            w.be16(s.l2_range);
        }
    }
    // The length passed leaves out the sum's own two bytes and the ETX.
    w.be16(frame_sum(out.data(), length - 3));
    w.u8(0x03);
    return out;
}

Bytes rec17_list_only(unsigned count)
{
    Bytes b = {0x02, 0, 66, 0x81, static_cast<uint8_t>(count)};
    for (unsigned id = 1; id <= count; ++id) b.push_back(static_cast<uint8_t>(id));
    for (unsigned i = 0; i < count; ++i) b.insert(b.end(), {0x00, 0x20, 0x00});
    b.insert(b.end(), {0, 0, 0x03});
    // The total is 8 + 4 * count, so a count up to 61 (252 bytes) fits the length byte.
    b[1] = static_cast<uint8_t>(b.size());
    return b;
}

Rec17Generator::Rec17Generator(const Rec17GenOptions& options) : opt_(options), rng_(options.seed), tracks_(kIds)
{
    time_ = static_cast<uint32_t>(rng_());
    clock_ = rng_() & 0xFFFFFF;
    // An id drawn twice is skipped, so the start may have fewer satellites than drawn.
    const unsigned start = below(opt_.max_svs + 1);
    for (unsigned i = 0; i < start; ++i) {
        const uint8_t id = static_cast<uint8_t>(1 + below(kIds));
        if (!tracks_[id - 1].up) {
            rise(tracks_[id - 1], id);
            order_.push_back(id);
        }
    }
}

void Rec17Generator::pick_flags(Track& t)
{
    // Read before the flags are overwritten, because L2 values are set up just when the bit goes
    // from off to on; a satellite that keeps L2 keeps its phase run.
    const bool was_l2 = t.sv.cflags1 & 1;
    FlagPair f;
    // Without mode3_flags_only the shares are 70% rebuildable, 24% from kOther (80% of the rest)
    // and 6% random bytes.
    if (opt_.mode3_flags_only || chance(70)) {
        if (opt_.l2)
            f = kRebuildable[below(std::size(kRebuildable))];
        else
            f = kRebuildableL1[below(std::size(kRebuildableL1))];
    } else if (chance(80)) {
        f = kOther[below(std::size(kOther))];
    } else {
        f = {static_cast<uint8_t>(rng_()), static_cast<uint8_t>(rng_())};
    }
    // kOther and the random bytes can have bit 0 set, so it is cleared here for runs without L2.
    if (!opt_.l2) f.first &= 0xFE;
    t.sv.cflags1 = f.first;
    t.sv.cflags2 = f.second;
    if ((t.sv.cflags1 & 1) && !was_l2) {
        t.sv.l2_snr = static_cast<uint8_t>(20 + below(20));
        t.sv.l2_phase = (t.sv.l1_phase * 7 / 9) & kMask48;
        t.l2_phase_rate = t.phase_rate * 7 / 9;
        t.sv.l2_range = static_cast<uint16_t>(below(2000));
    }
}

void Rec17Generator::rise(Track& t, uint8_t id)
{
    // The reset also clears the old L2 bit, so pick_flags sees a fresh satellite and starts its L2
    // values anew.
    t = Track{};
    t.up = true;
    t.sv.id = id;
    t.sv.el = static_cast<uint8_t>(below(12));
    t.sv.az = static_cast<uint8_t>(below(256));
    t.sv.snr = static_cast<uint8_t>(25 + below(25));
    t.sv.l1_range = static_cast<uint32_t>(rng_());
    t.range_rate = static_cast<int32_t>(below(4001)) - 2000;
    // Phases start anywhere, near zero and negative ones included.
    t.sv.l1_phase = chance(30) ? (uint64_t(below(2001)) - 1000) & kMask48 : (uint64_t(rng_()) << 16 ^ rng_()) & kMask48;
    t.phase_rate = int64_t{t.range_rate} * 5 + static_cast<int64_t>(below(101)) - 50;
    // Doppler has the opposite sign to the phase rate, in 24-bit two's complement: a rate of 100
    // gives 0xFFFF9C.
    t.sv.doppler = static_cast<uint32_t>(-t.phase_rate) & 0xFFFFFF;
    // Comes last because the L2 phase and its rate are derived from the L1 values set above.
    pick_flags(t);
}

void Rec17Generator::step(Track& t)
{
    Rec17Sv& s = t.sv;
    // Steps by -small to +small and wraps in 8 bits, so 0 can become 255.
    auto walk = [&](uint8_t v, int small, unsigned jump_percent) {
        if (chance(jump_percent)) return static_cast<uint8_t>(below(256));
        return static_cast<uint8_t>(v + static_cast<int>(below(2 * small + 1)) - small);
    };
    s.el = walk(s.el, 1, 5);
    s.az = walk(s.az, 1, 5);
    // An SNR of 0 is held with a 50% chance per epoch, which makes runs of zeros; otherwise it
    // restarts at 1 to 60.
    if (s.snr == 0 || chance(3))
        s.snr = chance(50) ? 0 : static_cast<uint8_t>(1 + below(60));
    else
        s.snr = walk(s.snr, 3, 8);

    t.range_rate += static_cast<int32_t>(below(3)) - 1;
    // The unsigned addition wraps, so a negative rate lowers the range.
    s.l1_range += static_cast<uint32_t>(t.range_rate + static_cast<int32_t>(below(7)) - 3);
    if (chance(2)) s.l1_range = static_cast<uint32_t>(rng_());
    t.phase_rate += static_cast<int64_t>(below(5)) - 2;
    s.l1_phase = (s.l1_phase + static_cast<uint64_t>(t.phase_rate + static_cast<int64_t>(below(9)) - 4)) & kMask48;
    if (chance(opt_.slip_percent))
        s.l1_phase = (s.l1_phase + (chance(50) ? below(1u << 30) : (uint64_t(rng_()) << 16))) & kMask48;
    s.doppler = chance(5) ? rng_() & 0xFFFFFF
                          : static_cast<uint32_t>(-t.phase_rate + static_cast<int64_t>(below(21)) - 10) & 0xFFFFFF;
    // Done before the L2 part below, so a satellite that has just gained L2 also takes its first
    // L2 step in this epoch.
    if (chance(5)) pick_flags(t);
    if (opt_.reserved_bytes) s.reserved = static_cast<uint8_t>(rng_());
    if (s.cflags1 & 1) {
        s.l2_snr = walk(s.l2_snr, 7, 8);
        t.l2_phase_rate += static_cast<int64_t>(below(5)) - 2;
        s.l2_phase = (s.l2_phase + static_cast<uint64_t>(t.l2_phase_rate)) & kMask48;
        if (chance(opt_.slip_percent)) s.l2_phase = (s.l2_phase + below(1u << 20)) & kMask48;
        s.l2_range = chance(5) ? static_cast<uint16_t>(rng_()) : static_cast<uint16_t>(s.l2_range + below(5) - 2);
    }
}

Rec17Epoch Rec17Generator::next()
{
    // The 5% case gives 0 to 59 seconds, so a time can repeat.
    time_ += chance(5) ? 1000 * below(60) : 1000;
    if (chance(1)) time_ = static_cast<uint32_t>(rng_());
    clock_ = chance(2) ? rng_() & 0xFFFFFF : (clock_ + below(201) - 100) & 0xFFFFFF;

    // Setting, then rising.
    std::erase_if(order_, [&](uint8_t id) {
        if (!chance(4)) return false;
        // Frees the id to rise again; the old track values stay until rise() resets them.
        tracks_[id - 1].up = false;
        return true;
    });
    // The chance is drawn again on each pass, also after an id that is already up, so several
    // satellites can rise in one epoch.
    while (order_.size() < opt_.max_svs && chance(order_.empty() ? 60 : 20)) {
        const uint8_t id = static_cast<uint8_t>(1 + below(kIds));
        if (tracks_[id - 1].up) continue;
        rise(tracks_[id - 1], id);
        order_.insert(order_.begin() + below(static_cast<uint32_t>(order_.size() + 1)), id);
    }
    if (order_.size() > 1 && chance(opt_.reorder_percent)) {
        switch (below(3)) {
        case 0: std::swap(order_[below(order_.size())], order_[below(order_.size())]); break;
        case 1: std::sort(order_.begin(), order_.end()); break;
        default: std::reverse(order_.begin(), order_.end()); break;
        }
    }

    Rec17Epoch e;
    e.time = time_;
    e.clock = clock_;
    // Tracks are stepped before the length limit is applied. A satellite cut from the end of the
    // epoch stays in order_, keeps moving and can reappear later with continuous values.
    for (uint8_t id : order_) {
        step(tracks_[id - 1]);
        e.svs.push_back(tracks_[id - 1].sv);
    }
    while (rec17_length(e) > opt_.max_length) e.svs.pop_back();
    return e;
}

std::vector<Bytes> generate_rec17_sequence(const Rec17GenOptions& options, size_t epochs)
{
    Rec17Generator gen(options);
    std::vector<Bytes> out;
    out.reserve(epochs);
    for (size_t i = 0; i < epochs; ++i) out.push_back(build_rec17(gen.next()));
    return out;
}

}  // namespace g17test
