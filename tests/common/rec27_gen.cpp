/*
 * Simulates a sky of satellites with several signals each and writes it as type 27 records. next()
 * first serialises the current state with build(), then moves it on with step_events(), so the
 * reported time belongs to the returned record. Satellites come from make_receiver_sat() in
 * receiver mode and from make_sat() with make_signal() otherwise. The flag bytes chosen there
 * decide which optional fields build() writes, so both sides must change together.
 */
#include "common/rec27_gen.h"

#include <algorithm>
#include <cmath>

#include "common/clock_block_gen.h"
#include "common/frame_build.h"
#include "t01/bytes.h"
#include "t01/signal_tables.h"

namespace g17test {

namespace {

// 2^25 - 1 m, just under the reach of a 32-bit range with 7 fraction bits; larger ranges are
// stored less this amount.
constexpr double kRollover = 33554431.0;
constexpr uint32_t kWeekMs = 604800000u;

// Fraction bits of the 32-bit master range: 6 bits reach 2^26 m, 7 bits 2^25 m and 10 bits 2^22 m.
int master_bits(uint8_t sys) { return (sys == 1 || sys == 4) ? 6 : (sys == 8 ? 10 : 7); }

int64_t round_half_away(double x) { return static_cast<int64_t>(x < 0 ? x - 0.5 : x + 0.5); }

}  // namespace

Rec27Gen::Rec27Gen(uint64_t seed, const Rec27GenOptions& options) : rng_(seed), opt_(options)
{
    // 88 is also the satellite limit that build() applies.
    opt_.maxSats = std::clamp(opt_.maxSats, 1, 88);
    opt_.maxSignals = std::clamp(opt_.maxSignals, 1, 6);
    tow_ = opt_.firstMs % kWeekMs;
    // Starts at three quarters of the limit, leaving room for satellites to rise: 12 gives 9, and
    // 1 still gives 1.
    int n = std::max(1, opt_.maxSats * 3 / 4);
    for (int i = 0; i < n; ++i) sats_.push_back(make_sat());
    clockEntries_ = 3;
    for (int64_t& v : clockValues_) v = static_cast<int64_t>(rng_() % 2000000) - 1000000;
}

// Signal plans of the receiver view: record system type, satellite numbers,
// and (band, tracking type) per signal; the third signal only on some
// satellites.
struct SignalPlan {
    uint8_t sysType, firstId, ids;
    // Parallel arrays: index j describes one signal, and index 0 is the one that carries the
    // master range.
    uint8_t band[3], track[3];
};
constexpr SignalPlan kPlans[] = {
    {0, 1, 32, {0, 1, 2}, {0, 3, 8}},      // GPS L1 C/A, L2C, L5
    {2, 1, 24, {0, 1, 0}, {0, 0, 1}},      // GLONASS L1 and L2 C/A, L1 P
    {3, 1, 36, {0, 2, 3}, {20, 8, 11}},    // Galileo E1, E5a, E5b
    {7, 1, 46, {6, 3, 7}, {26, 28, 29}},   // BeiDou B1, B2, B3
    {4, 193, 7, {0, 1, 2}, {0, 3, 8}},     // QZSS L1 C/A, L2C, L5
};

Rec27Gen::Sat Rec27Gen::make_receiver_sat()
{
    Sat s{};
    for (;;) {
        const SignalPlan& plan = kPlans[rng_() % std::size(kPlans)];
        s.sys = plan.sysType;
        s.id = static_cast<uint8_t>(plan.firstId + rng_() % plan.ids);
        // Redraws until system and number are unused. The plans hold 145 satellites and sats_ at
        // most 88, so a free one exists.
        if (std::none_of(sats_.begin(), sats_.end(), [&](const Sat& o) { return o.sys == s.sys && o.id == s.id; }))
            break;
    }
    // The plan drawn in the loop is out of scope here; it is found again by system type, which
    // therefore must be unique in kPlans.
    const SignalPlan& plan = *std::find_if(std::begin(kPlans), std::end(kPlans),
                                           [&](const SignalPlan& p) { return p.sysType == s.sys; });
    s.channel = s.sys == 2 ? static_cast<int8_t>(static_cast<int>(rng_() % 14) - 7) : 0;
    s.elevation = static_cast<int8_t>(rng_() % 90);
    s.azimuth = static_cast<uint8_t>(rng_() % 180);
    s.range = 2.0e7 + static_cast<double>(rng_() % 6000000);
    s.rate = static_cast<double>(static_cast<int>(rng_() % 1600) - 800);
    s.flags = 0x01;
    // Three signals with tripleFrequency, otherwise for about half of the satellites outside
    // system 2; the rest get two.
    const size_t n = opt_.tripleFrequency || (s.sys != 2 && rng_() % 2) ? 3 : 2;
    for (size_t j = 0; j < n; ++j) {
        Signal g{};
        g.type = plan.band[j];
        g.tracking = plan.track[j];
        g.cn0 = static_cast<uint16_t>(300 + rng_() % 250);
        // The first signal is the master range itself, so it has no offset; the others lie within
        // 20 m of it.
        g.offset = j ? static_cast<double>(static_cast<int>(rng_() % 4000) - 2000) / 100.0 : 0.0;
        const int64_t draw = static_cast<int64_t>(rng_() % 2000000);  // one draw either way: the rest stays
        g.ambiguity = opt_.lockedPhases ? draw % 201 - 100 : draw - 1000000;
        const bool doppler = rng_() % 2;  // drawn either way: the rest stays
        g.f1 = 0x20 | (opt_.lockedPhases ? 0x01 : 0) | (doppler || opt_.everyDoppler ? 0x04 : 0);
        s.sig.push_back(g);
    }
    return s;
}

Rec27Gen::Sat Rec27Gen::make_sat()
{
    if (opt_.receiver) return make_receiver_sat();
    // Repeated entries act as weights: system 0 is drawn 3 times in 12, system 8 once.
    static constexpr uint8_t kSystems[] = {0, 0, 0, 2, 2, 3, 3, 5, 5, 1, 4, 8};
    Sat s{};
    s.sys = kSystems[rng_() % std::size(kSystems)];
    s.id = static_cast<uint8_t>(1 + rng_() % 36);
    s.antenna = (rng_() % 8 == 0) ? 1 : 0;
    s.channel = s.sys == 2 ? static_cast<int8_t>(static_cast<int>(rng_() % 14) - 7) : 0;
    s.elevation = static_cast<int8_t>(rng_() % 90);
    s.azimuth = static_cast<uint8_t>(rng_() % 180);
    // Ranges fit their field: the reduced-scale systems up to 67,108 km, the
    // 2^-10 system up to 4,194 km; geostationary ranges of the others roll over.
    if (s.sys == 8)
        s.range = 3.0e6 + static_cast<double>(rng_() % 1000000);
    else if (opt_.extensions && s.sys == 5 && rng_() % 3 == 0)
        s.range = 3.6e7 + static_cast<double>(rng_() % 3000000);
    else
        s.range = 2.0e7 + static_cast<double>(rng_() % 6000000);
    s.rate = static_cast<double>(static_cast<int>(rng_() % 1600) - 800);
    s.flags = 0x01;
    if (opt_.extensions && rng_() % 5 == 0) {
        // Bit 0x80 makes build() write the ext byte, and bit 0 of ext the three bytes after it.
        // Those bytes are drawn in both cases and zeroed when they will not be written.
        s.flags |= 0x80;
        s.ext = static_cast<uint8_t>(rng_() % 2 ? 0x01 : 0x02);
        for (uint8_t& b : s.ext3) b = static_cast<uint8_t>(rng_());
        if (!(s.ext & 0x01)) s.ext3[0] = s.ext3[1] = s.ext3[2] = 0;
    }
    size_t n = 1 + rng_() % static_cast<size_t>(opt_.maxSignals);
    for (size_t j = 0; j < n; ++j) s.sig.push_back(make_signal(s, j));
    return s;
}

Rec27Gen::Signal Rec27Gen::make_signal(const Sat& sat, size_t index)
{
    static constexpr uint8_t kTypes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10};
    Signal g{};
    g.type = index == 0 ? 0 : kTypes[rng_() % std::size(kTypes)];
    g.tracking = static_cast<uint8_t>(rng_() % 12);
    g.cn0 = static_cast<uint16_t>(300 + rng_() % 250);
    g.offset = static_cast<double>(static_cast<int>(rng_() % 4000) - 2000) / 100.0;
    g.ambiguity = static_cast<int64_t>(rng_() % 2000000) - 1000000;
    g.f1 = 0x20 | static_cast<uint8_t>(rng_() % 2);
    if (opt_.extensions) {
        if (rng_() % 2) g.f1 |= 0x04;
        // Set for a first signal beyond kRollover, except in systems 1 and 4, whose 6 fraction
        // bits reach far enough.
        bool rolled = index == 0 && sat.sys != 1 && sat.sys != 4 && sat.range > kRollover;
        g.wideOffset = index > 0 && rng_() % 6 == 0;
        if (rolled || g.wideOffset || rng_() % 4 == 0) {
            g.f1 |= 0x80;
            // Bit 0x02 tells that kRollover was subtracted, 0x01 that the offset has a third byte,
            // and 0x80 that f3 follows. f2 itself is written because f1 has 0x80.
            g.f2 = static_cast<uint8_t>((rolled ? 0x02 : 0) | (g.wideOffset ? 0x01 : 0) | (rng_() % 3 == 0 ? 0x80 : 0));
            if (g.f2 & 0x80) g.f3 = static_cast<uint8_t>(rng_() % 0x80);
        }
    }
    // Gives at least 280 m, which is 71,680 in units of 1/256 m and beyond a signed 16-bit field.
    if (g.wideOffset) g.offset += 300.0;  // needs the 3-byte offset
    return g;
}

void Rec27Gen::step_events()
{
    uint32_t step = opt_.intervalMs;
    if (opt_.events) {
        // One draw selects at most one of these events per epoch. A backward step is held as a
        // wrapped unsigned value and read as signed below.
        unsigned ev = static_cast<unsigned>(rng_() % 100);
        if (ev == 0) step += 600000;                                  // a gap of 600 s
        else if (ev == 1 && !opt_.receiver) step = static_cast<uint32_t>(-static_cast<int32_t>(opt_.intervalMs * 3));  // time back
        else if (ev == 2) clock_ += (rng_() % 2 ? 1 : -1) * (1 << 19);  // 1 ms clock jump
        else if (ev == 3) useDrift_ = !useDrift_;
        else if (ev == 4) useExtra_ = !useExtra_;
        else if (ev == 5) clockEntries_ = static_cast<int>(rng_() % 6);
    }
    uint32_t t = tow_ + step;
    // Too close to the start of the week for a step back, so time goes forward instead and the
    // week number need not decrease.
    if (static_cast<int32_t>(step) < 0 && tow_ < opt_.intervalMs * 3) t = tow_ + opt_.intervalMs;
    if (t >= kWeekMs) {
        t -= kWeekMs;
        ++week_;
    }
    double dt = static_cast<int32_t>(t - tow_) / 1000.0;
    tow_ = t;
    clock_ += static_cast<int32_t>(rng_() % 2001) - 1000;
    // Keeps the clock within the signed 24-bit field that build() writes.
    clock_ = std::clamp(clock_, -(1 << 23) + 1, (1 << 23) - 1);
    // Drift and extra are drawn even while switched off, so these two draws do not depend on the
    // switches.
    drift_ = static_cast<int32_t>(rng_() % 20000) - 10000;
    extra_ = static_cast<uint8_t>(rng_());
    if (rng_() % 16 == 0)  // the inter-system offsets move now and then
        for (int64_t& v : clockValues_) v += static_cast<int64_t>(rng_() % 201) - 100;

    for (Sat& s : sats_)
        for (Signal& g : s.sig) g.f1 &= static_cast<uint8_t>(opt_.receiver ? ~0x08 : 0xFF);  // the flag marks one epoch
    for (Sat& s : sats_) {
        double before = s.range;
        s.range += s.rate * dt;
        // The rollover bit is fixed when the signal is made, so a range must not cross kRollover
        // afterwards.
        bool rollLimit = (s.sys != 1 && s.sys != 4) && ((before > kRollover) != (s.range > kRollover));
        if (s.range < 1.0e6 || s.range > 4.1e7 || (s.sys == 8 && s.range > 4.0e6) || rollLimit) {
            s.rate = -s.rate;  // keep within the field (and on one side of the rollover)
            // The range stays put for this epoch and moves the other way from the next.
            s.range = before;
        }
        if (opt_.events && rng_() % 20 == 0) s.elevation = static_cast<int8_t>(std::clamp<int>(s.elevation + 1, 0, 90));
        if (opt_.events && rng_() % 30 == 0) s.azimuth = static_cast<uint8_t>((s.azimuth + 1) % 180);
        for (Signal& g : s.sig) {
            g.cn0 = static_cast<uint16_t>(std::clamp<int>(g.cn0 + static_cast<int>(rng_() % 21) - 10, 0, 600));
            if (opt_.events && rng_() % 200 == 0) {  // cycle slip
                // The slip counter and the ambiguity change together, so the phase break shows in
                // the record's counter. In receiver mode bit 0x08 is set after the clearing above
                // and thus appears in the next record.
                ++g.slip;
                g.ambiguity += static_cast<int64_t>(rng_() % 1000) - 500;
                if (opt_.receiver) g.f1 |= 0x08;
            }
            if (opt_.receiver) {
                // Switches the second signal of system 0 between tracking types 0 and 3.
                if (opt_.events && s.sys == 0 && g.type == 1 && rng_() % 150 == 0) g.tracking = g.tracking ? 0 : 3;
            } else if (opt_.events && rng_() % 400 == 0) {
                g.tracking = static_cast<uint8_t>(rng_() % 12);
            }
        }
    }
    if (opt_.events) {
        // Setting and rising satellites.
        if (!sats_.empty() && rng_() % 8 == 0) sats_.erase(sats_.begin() + static_cast<long>(rng_() % sats_.size()));
        if (static_cast<int>(sats_.size()) < opt_.maxSats && rng_() % 6 == 0)
            sats_.insert(sats_.begin() + static_cast<long>(rng_() % (sats_.size() + 1)), make_sat());
    }
}

std::vector<uint8_t> Rec27Gen::build()
{
    std::vector<uint8_t> rec(4096);
    // The writer is kept three bytes short of the buffer, for the sum and ETX.
    g17::ByteWriter w(rec.data(), rec.size() - 3);
    uint8_t flags = 0x01;
    if (useDrift_) flags |= 0x02;
    if (useExtra_) flags |= 0x10;
    bool clockBlock = opt_.clockBlock && clockEntries_ > 0;
    if (clockBlock) flags |= 0x20;
    w.u8(0x02);
    w.zeros(1);
    w.u8(27);
    w.zeros(1);
    // The header length counts itself: 1 + 2 week + 4 time + 3 clock + 1 count + 1 flags = 12, up
    // to 16 with drift and extra. The clock block is not included.
    w.u8(static_cast<uint8_t>(12 + (useDrift_ ? 3 : 0) + (useExtra_ ? 1 : 0)));
    w.be16(week_);
    w.be32(tow_);
    w.be24(static_cast<uint32_t>(clock_));
    // The count is filled in after the loop, which can stop early.
    size_t countAt = w.pos;
    w.zeros(1);
    w.u8(flags);
    if (useDrift_) w.be24(static_cast<uint32_t>(drift_));
    if (useExtra_) w.u8(extra_);
    if (clockBlock) put_clock_block(w, clockValues_, clockEntries_, 0x03, 1);
    int count = 0;
    for (const Sat& s : sats_) {
        // An upper bound: a satellite header takes at most 12 bytes and a signal at most 22.
        // Checking it first means a satellite is written whole or left out.
        size_t need = 12 + s.sig.size() * 24;
        if (count == 88 || w.room() < need) break;
        ++count;
        bool ext = s.flags & 0x80;
        w.u8(static_cast<uint8_t>(8 + (ext ? 1 : 0) + ((ext && (s.ext & 1)) ? 3 : 0)));
        w.u8(s.id);
        w.u8(static_cast<uint8_t>((s.sys & 0x3F) | (s.antenna << 6)));
        w.u8(static_cast<uint8_t>(s.channel));
        w.u8(static_cast<uint8_t>(s.sig.size()));
        w.u8(static_cast<uint8_t>(s.elevation));
        w.u8(s.azimuth);
        w.u8(s.flags);
        if (ext) {
            w.u8(s.ext);
            if (s.ext & 1) w.bytes(s.ext3, 3);
        }
        double master = s.range;
        for (size_t j = 0; j < s.sig.size(); ++j) {
            const Signal& g = s.sig[j];
            double range = master + (j ? g.offset : 0.0);
            double lambda = computeSignalWavelength(s.sys, g.type, s.channel);
            // Phase falls as range grows: 20,000,000 m at a wavelength of 0.2 m with ambiguity 100
            // gives -99,999,900 cycles. Without a positive wavelength the ambiguity stands alone.
            double cycles = lambda > 0 ? -range / lambda + static_cast<double>(g.ambiguity) : static_cast<double>(g.ambiguity);
            bool f2 = g.f1 & 0x80, f3 = f2 && (g.f2 & 0x80), dop = g.f1 & 0x04;
            // Must match the writes below: 5 bytes up to the C/N0, 4 of master range or 2 of
            // offset, 8 for phase, slip and f1, then the optional fields. A first signal with
            // Doppler and no f2 takes 5 + 4 + 8 + 3 = 20.
            w.u8(static_cast<uint8_t>(5 + (j ? 2 : 4) + 8 + f2 + f3 + (dop ? 3 : 0) + ((g.f2 & 1) && j ? 1 : 0)));
            w.u8(g.type);
            w.u8(g.tracking);
            w.be16(g.cn0);
            int64_t off = 0;
            if (j == 0) {
                // A range of 36,000,000 m is stored as 2,445,569 m.
                double m = (g.f2 & 0x02) ? master - kRollover : master;
                w.be32(static_cast<uint32_t>(round_half_away(std::ldexp(m, master_bits(s.sys)))));
            } else {
                // Units of 1/256 m. A wide offset is split: 300 m is 76,800 or 0x12C00, so 0x2C00
                // goes here and 0x01 at the end of the block.
                off = round_half_away(std::ldexp(g.offset, 8));
                w.be16(static_cast<uint16_t>(off));
            }
            w.be(static_cast<uint64_t>(round_half_away(std::ldexp(cycles, 15))), 6);
            w.u8(g.slip);
            w.u8(g.f1);
            if (f2) w.u8(g.f2);
            if (f3) w.u8(g.f3);
            // Units of 1/256 Hz; a divisor of 1 stands in when there is no positive wavelength.
            if (dop) w.be24(static_cast<uint32_t>(round_half_away(std::ldexp(-s.rate / (lambda > 0 ? lambda : 1.0), 8))));
            if ((g.f2 & 1) && j) w.u8(static_cast<uint8_t>(static_cast<uint64_t>(off) >> 16));
        }
    }
    rec[countAt] = static_cast<uint8_t>(count);
    size_t total = w.pos + 3;
    rec.resize(total);
    // The ETX is placed before sealing, at the end of the three bytes added to the written length.
    rec[total - 1] = 0x03;
    seal_long_frame(rec);
    return rec;
}

std::vector<uint8_t> Rec27Gen::next(uint32_t* timeMs)
{
    // Build before stepping: the other order would return a time that does not match the record.
    // timeMs is written unconditionally and must not be null.
    std::vector<uint8_t> rec = build();
    *timeMs = tow_;
    step_events();
    return rec;
}

}  // namespace g17test
