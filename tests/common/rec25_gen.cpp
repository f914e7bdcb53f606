/*
 * Draws records from a fixed pool of random blocks so that the same block content recurs. The
 * constructor fills the pool, next() advances time and week, picks a block and a form, and make()
 * lays out and seals the frame. Time and week carry over between calls.
 */
#include "common/rec25_gen.h"

#include "common/frame_build.h"

namespace g17test {

namespace {
constexpr uint8_t kMessageTypes[] = {0, 1, 2, 9, 17, 25, 62, 63};
constexpr size_t kBlocksPerType = 24;  // more than a ring holds
constexpr uint32_t kWeekSeconds = 604800;
}

Rec25Gen::Rec25Gen(uint32_t seed, uint32_t start_time, uint16_t start_week, unsigned jump)
    : rng(seed), time(start_time), week(start_week), jump_percent(jump)
{
    for (uint8_t type : kMessageTypes)
        for (size_t k = 0; k < kBlocksPerType; ++k) {
            std::array<uint8_t, 32> b;
            for (uint8_t& x : b) x = static_cast<uint8_t>(rng());
            // The message type sits in the upper six bits of the first byte; the lower two stay
            // random.
            b[0] = static_cast<uint8_t>(type << 2 | (rng() & 3));
            pool.push_back(b);
        }
}

std::vector<uint8_t> Rec25Gen::make(uint8_t subtype, uint32_t time, uint16_t week, uint8_t byte10,
                                    uint8_t extra, const uint8_t* block, size_t block_len)
{
    std::vector<uint8_t> b = {0x02, 0, 25, subtype};
    put_be(b, time, 4);
    put_be(b, week, 2);
    b.push_back(byte10);
    if (subtype == 2) b.push_back(extra);
    b.insert(b.end(), block, block + block_len);
    return seal_frame(std::move(b));
}

std::vector<uint8_t> Rec25Gen::next()
{
    auto chance = [this](unsigned percent) { return rng() % 100 < percent; };
    uint32_t step = chance(jump_percent) ? 65536 + rng() % 100000 : 1 + rng() % 6;
    // A zero step repeats the previous time.
    if (chance(1)) step = 0;
    time += step;
    while (time >= kWeekSeconds) {
        time -= kWeekSeconds;
        ++week;
    }
    // Mostly a few favourite blocks per type, sometimes any of the pool.
    const size_t type_ix = rng() % std::size(kMessageTypes);
    const size_t pick = chance(70) ? rng() % 4 : rng() % kBlocksPerType;
    // The pool is laid out type after type, so type index 2 starts at block 48.
    const std::array<uint8_t, 32>& block = pool[type_ix * kBlocksPerType + pick];
    const uint8_t subtype = chance(50) ? 0 : 2;
    // Bit 6 is redrawn on its own because it selects the 32-byte block in sub-type 2; otherwise
    // the first 28 bytes are used.
    const uint8_t extra = static_cast<uint8_t>((rng() & ~0x40u) | (chance(50) ? 0x40 : 0));
    const size_t len = subtype == 2 && (extra & 0x40) ? 32 : 28;
    std::vector<uint8_t> rec = make(subtype, time, week, static_cast<uint8_t>(rng() % 4), extra, block.data(), len);
    if (chance(2)) {  // a stray byte before the sum
        // Drops the sum and ETX so the extra byte lands before them, then seals again.
        rec.resize(rec.size() - 3);
        rec.push_back(static_cast<uint8_t>(rng()));
        rec = seal_frame(std::move(rec));
    }
    return rec;
}

}  // namespace g17test
