/*
 * Builds one frame per call from a state that drifts between calls. The constructor seeds ten
 * values and their velocities, then next() moves that state, writes it out and seals it. The
 * random draws come from one engine in a fixed order, so adding or dropping a draw changes the
 * later records of a seed.
 */
#include "common/rec11_gen.h"

#include <iterator>

#include "common/frame_build.h"

namespace g17test {

namespace {
// Field widths in bytes; they sum to 38, which after the three header bytes puts the flags at byte
// 41.
constexpr unsigned kWidth[10] = {4, 4, 4, 4, 4, 2, 4, 4, 4, 4};
}

Rec11Gen::Rec11Gen(uint32_t seed) : rng(seed)
{
    for (int i = 0; i < 10; ++i) {
        value[i] = static_cast<int64_t>(rng() % 2000000) - 1000000;
        velocity[i] = static_cast<int64_t>(rng() % 20001) - 10000;
    }
    for (uint8_t& v : list2) v = static_cast<uint8_t>(rng());
}

std::vector<uint8_t> Rec11Gen::next()
{
    auto chance = [this](unsigned percent) { return rng() % 100 < percent; };
    for (int i = 0; i < 10; ++i) {
        if (chance(3)) velocity[i] = static_cast<int64_t>(rng() % 2000001) - 1000000;
        value[i] += velocity[i];
        if (chance(20)) value[i] += static_cast<int64_t>(rng() % 601) - 300;      // small noise
        if (chance(2)) value[i] += static_cast<int64_t>(rng()) - 0x7FFFFFFF;      // a jump
    }
    if (chance(5)) flags = static_cast<uint8_t>(rng());
    if (chance(15)) {
        static constexpr int kSteps[] = {-1, 1, -3, 3, -4, 4, -9, 12};
        int m = static_cast<int>(n) + kSteps[rng() % std::size(kSteps)];
        n = static_cast<unsigned>(m < 0 ? 0 : m > 88 ? 88 : m);
    }
    // Slots may repeat or lie beyond n, so fewer visible changes than draws are possible.
    unsigned changes = chance(3) ? 32 + rng() % 40 : rng() % 4;
    for (unsigned k = 0; k < changes; ++k) list2[rng() % 88] = static_cast<uint8_t>(rng());
    if (chance(10)) fine = !fine;
    const bool prn_list = chance(4);
    const bool stray_byte = chance(2);

    std::vector<uint8_t> b = {0x02, 0, 11};
    for (int i = 0; i < 10; ++i) put_be(b, static_cast<uint64_t>(value[i]), kWidth[i]);
    b.push_back(flags);
    b.push_back(static_cast<uint8_t>(n));
    // The odd numbers 1, 3, 5 up to 175 replace the plain slot indices 0, 1, 2.
    for (unsigned i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(prn_list ? i * 2 + 1 : i));
    for (unsigned i = 0; i < n; ++i) b.push_back(list2[i]);
    if (fine) {
        b.push_back(static_cast<uint8_t>(rng()));
        b.push_back(static_cast<uint8_t>(rng()));
    }
    if (stray_byte) b.push_back(static_cast<uint8_t>(rng()));
    return seal_frame(std::move(b));
}

}  // namespace g17test
