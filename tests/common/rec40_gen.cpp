/*
 * Each call to next() moves the time and the id map forward, copies the map into a list and has
 * make() frame it. The map keeps ids ascending and distinct, and disorder is put only into the
 * copy, so it never carries over to the next record.
 */
#include "common/rec40_gen.h"

#include <algorithm>

#include "common/frame_build.h"

namespace g17test {

namespace {
constexpr uint32_t kWeekMs = 604800000;
}

Rec40Gen::Rec40Gen(uint32_t seed, Options options) : rng(seed), opt(options)
{
    // Starts 200 to 599 seconds before the week ends, so a run of 600 calls is sure to cross it.
    time = kWeekMs - 1000 * (200 + rng() % 400);
    while (ids.size() < 6) ids[static_cast<uint8_t>(1 + rng() % 127)] = static_cast<uint16_t>(rng());
}

std::vector<uint8_t> Rec40Gen::make(uint8_t head, uint16_t week, uint32_t time,
                                    const std::vector<std::pair<uint8_t, uint16_t>>& entries)
{
    std::vector<uint8_t> b = {0x02, 0, 40, head};
    put_be(b, week, 2);
    put_be(b, time, 4);
    for (const auto& [id, value] : entries) {
        b.push_back(id);
        put_be(b, value, 2);
    }
    return seal_frame(std::move(b));
}

std::vector<uint8_t> Rec40Gen::next()
{
    auto chance = [this](unsigned percent) { return rng() % 100 < percent; };
    time += chance(95) ? 1000 : 1000 + rng() % 40;
    if (time >= kWeekMs) {
        time -= kWeekMs;
        ++week;
    }
    for (auto& [id, value] : ids) {
        if (chance(60)) continue;
        // Of the 40 percent of values that change, nine in ten move by at most 6 either way,
        // modulo 65,536; the rest are drawn afresh.
        value = static_cast<uint16_t>(chance(90) ? value + static_cast<int>(rng() % 13) - 6 : rng());
    }
    if (chance(2) && ids.size() < 40) ids[static_cast<uint8_t>(1 + rng() % 127)] = static_cast<uint16_t>(rng());
    // The option is tested first so that zero draws no random number; the size test keeps at least
    // one id.
    if (opt.drop_percent && chance(opt.drop_percent) && ids.size() > 1) {
        auto it = ids.begin();
        std::advance(it, rng() % ids.size());
        ids.erase(it);
    }
    std::vector<std::pair<uint8_t, uint16_t>> entries(ids.begin(), ids.end());
    if (opt.unsorted_percent && chance(opt.unsorted_percent) && entries.size() > 1)
        std::swap(entries.front(), entries.back());
    const uint8_t head = opt.odd_head_percent && chance(opt.odd_head_percent) ? 0 : 1;
    return make(head, week, time, entries);
}

}  // namespace g17test
