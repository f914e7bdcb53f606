/*
 * Builds each record from the members and then moves them on. next() writes the present state and
 * calls step() last, so the first record shows the constructor's values unchanged. All randomness
 * comes from one engine, so an added, removed or reordered draw changes every later record for a
 * given seed. With events off, step() still moves position, clock and small values, but the block
 * flags, the solution type and the satellite list stay as the constructor and the member defaults
 * left them.
 */
#include "common/rec29_gen.h"

#include <algorithm>

#include "common/clock_block_gen.h"
#include "common/frame_build.h"
#include "t01/bytes.h"

namespace g17test {

Rec29Gen::Rec29Gen(uint64_t seed, const Rec29GenOptions& options) : rng_(seed), opt_(options)
{
    opt_.maxSats = std::clamp(opt_.maxSats, 1, 88);
    // Fixed point: latitude has 40 fractional bits, longitude 39 and height (250) 12.
    lat_ = static_cast<int64_t>(45.0 * (1LL << 40));
    lon_ = static_cast<int64_t>(-7.5 * (1LL << 39));
    height_ = 250 << 12;
    for (int i = 0; i < 3; ++i) vel_[i] = static_cast<int32_t>(rng_() % 4000000) - 2000000;
    for (uint16_t& s : small_) s = static_cast<uint16_t>(rng_() % 4000);
    // The clamp to at least 1 keeps this within maxSats: 1 gives 1 entry, 30 gives 16.
    int n = opt_.maxSats / 2 + 1;
    for (int i = 0; i < n; ++i) {
        list_.push_back(static_cast<uint8_t>(1 + rng_() % 40));
        list_.push_back(static_cast<uint8_t>(rng_() % 6));
        list_.push_back(static_cast<uint8_t>(rng_() % 2 ? 0x02 : 0x00));
    }
    used_ = n;
    for (int64_t& v : isc_) v = static_cast<int64_t>(rng_() % 100000) - 50000;
}

// Each of the eight numbered cases comes up once in 60 steps on average; the other 52 values
// change nothing here.
void Rec29Gen::step()
{
    uint32_t dt = opt_.intervalMs;
    if (opt_.events) {
        switch (rng_() % 60) {
        case 0: dt += 600000; break;                          // gap
        case 1: flags_ ^= 0x02; break;                        // clock block on/off
        case 2: flags_ ^= 0x10; break;                        // inter-system block on/off
        case 3: sol_ = static_cast<uint8_t>(rng_() % 8); break;
        case 4: flags_ ^= 0x04; break;                        // field 66 predicted or not
        case 5: b11_ = static_cast<uint8_t>(rng_()); break;
        case 6: iscEntries_ = static_cast<int>(rng_() % 5); break;
        case 7: {  // a large jump of the list
            int n = static_cast<int>(rng_() % static_cast<unsigned>(opt_.maxSats + 1));
            list_.resize(3u * n);
            for (uint8_t& b : list_) b = static_cast<uint8_t>(rng_());
            break;
        }
        default: break;
        }
        // Drawn anew at each step with events on: length 9 and length 12 each get one chance in
        // ten if their option allows it, otherwise the length is 10.
        unsigned c = static_cast<unsigned>(rng_() % 10);
        clockKind_ = (opt_.shortClock && c == 0) ? 9 : ((opt_.clockExtension && c == 1) ? 12 : 10);
    }
    tow_ += dt;
    // The time starts 100,000 ms before the end of the week, so at 1,000 ms steps without a gap
    // the hundredth step gives week 2101, time 0. One subtraction is enough only while a step is
    // shorter than a week.
    if (tow_ >= 604800000u) {
        tow_ -= 604800000u;
        ++week_;
    }
    lat_ += vel_[0] / 8;
    lon_ += vel_[1] / 8;
    height_ += vel_[2] / 512;
    for (int32_t& v : vel_) v += static_cast<int32_t>(rng_() % 2001) - 1000;
    clock_ += 3000 + static_cast<int32_t>(rng_() % 11) - 5;
    drift_ += static_cast<int32_t>(rng_() % 5) - 2;
    for (uint16_t& s : small_) s = static_cast<uint16_t>(s + static_cast<int>(rng_() % 9) - 4);
    if (rng_() % 50 == 0) small_[rng_() % 8] = static_cast<uint16_t>(rng_());  // a jump of 256 or more
    // The mask keeps bit 0 clear, because next() sets that bit only in a block of length 12, where
    // two more bytes follow.
    b103_ = static_cast<uint8_t>(rng_() % 4 == 0 ? (rng_() & 0xFE) : b103_);
    for (uint8_t& b : solBytes_)
        if (rng_() % 5 == 0) b = static_cast<uint8_t>(rng_());
    if (rng_() % 8 == 0) isc_[rng_() % 4] += static_cast<int64_t>(rng_() % 2001) - 1000;
    if (opt_.events) {  // satellites rise and set; status bits change
        if (list_.size() >= 3 && rng_() % 6 == 0) {
            // Entries are three bytes, so k must be a multiple of 3 or the erase would shift the
            // fields of all later entries.
            long k = 3 * static_cast<long>(rng_() % (list_.size() / 3));
            list_.erase(list_.begin() + k, list_.begin() + k + 3);
        }
        if (static_cast<int>(list_.size() / 3) < opt_.maxSats && rng_() % 5 == 0) {
            uint8_t e[3] = {static_cast<uint8_t>(1 + rng_() % 40), static_cast<uint8_t>(rng_() % 6), 0x02};
            list_.insert(list_.end(), e, e + 3);
        }
        if (!list_.empty() && rng_() % 3 == 0) list_[3 * (rng_() % (list_.size() / 3)) + 2] ^= 0x02;
    }
    used_ = static_cast<int>(list_.size() / 3);
}

std::vector<uint8_t> Rec29Gen::next()
{
    std::vector<uint8_t> rec(1024);
    g17::ByteWriter w(rec.data(), rec.size());
    uint8_t flags = flags_;
    bool isc = (flags & 0x10) && iscEntries_ > 0;
    // Only the local copy loses bit 0x10 when there are no entries; flags_ keeps it, so the block
    // returns once iscEntries_ is above zero again.
    if (!isc) flags &= static_cast<uint8_t>(~0x10);
    w.u8(0x02);
    w.zeros(1);
    w.u8(29);
    w.zeros(1);
    w.u8(15);
    w.be16(week_);
    w.be32(tow_);
    w.u8(b11_);
    w.u8(static_cast<uint8_t>(list_.size() / 3));
    w.u8(static_cast<uint8_t>(used_));
    w.u8(b14_);
    w.u8(flags);
    w.u8(b16_);
    w.u8(sol_);
    w.u8(b18_);
    // Block lengths count their own byte: 1 + 6 + 6 + 4 + 12 + 4 + 4 + 16 = 53. The 5 below,
    // clockKind_ and the list length follow the same rule, so a field added to a block must raise
    // its length too.
    w.u8(53);
    w.be(static_cast<uint64_t>(lat_), 6);
    w.be(static_cast<uint64_t>(lon_), 6);
    w.be32(static_cast<uint32_t>(height_));
    for (int32_t v : vel_) w.be32(static_cast<uint32_t>(v));
    w.be32(static_cast<uint32_t>(clock_));
    w.be32(static_cast<uint32_t>(drift_));
    for (uint16_t s : small_) w.be16(s);
    if (sol_ >= 3 && sol_ <= 6) {
        w.u8(5);
        w.bytes(solBytes_, 4);
    }
    if (flags & 0x02) {
        w.u8(clockKind_);
        w.be32(static_cast<uint32_t>(clock_ / 3));
        w.be32(static_cast<uint32_t>(drift_ * 7));
        if (clockKind_ >= 10) w.u8(clockKind_ == 12 ? static_cast<uint8_t>(b103_ | 1) : b103_);
        if (clockKind_ == 12) w.be16(0xBEEF);
    }
    if (isc) put_clock_block(w, isc_, iscEntries_, 1, 0);
    w.u8(static_cast<uint8_t>(list_.size() + 1));
    w.bytes(list_.data(), list_.size());
    // Leaves two bytes, still zero when seal_long_frame gets the record, before the closing 0x03.
    size_t total = w.pos + 3;
    rec.resize(total);
    rec[total - 1] = 0x03;
    seal_long_frame(rec);
    step();
    return rec;
}

}  // namespace g17test
