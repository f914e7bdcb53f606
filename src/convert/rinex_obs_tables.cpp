// RINEX observation types: the tables that map each receiver signal (tracking
// type and band) to the observation types it feeds, their configuration into
// the writer's state, and the version-2 signal-strength thresholds.
#include <array>
#include <cstring>

#include "convert/rinex_obs_internal.h"

namespace {

// A source of a group of types: tracking type, band, and whether it only
// stands in for a missing primary source.
struct Source {
    uint8_t track, band;
    bool alternative;
};
constexpr Source P(uint8_t track, uint8_t band) { return {track, band, false}; }
constexpr Source A(uint8_t track, uint8_t band) { return {track, band, true}; }

// Consecutive types fed by the same sources. `kinds` names each type's kind
// in order: 'C' code (or P code), 'L' phase, 'S' strength. Each source gives
// one row per type, so that a signal's first three matching rows are the
// types of one group.
struct Group {
    uint8_t first;
    const char* kinds;
    uint8_t count;
    Source sources[10];
};

constexpr uint8_t kind_flag(char k) { return k == 'L' ? RINEX_PHASE : (k == 'S' ? RINEX_STRENGTH : RINEX_CODE); }

template <size_t Rows, size_t N>
constexpr std::array<RinexTypeEntry, Rows> rows_of(const Group (&groups)[N])
{
    std::array<RinexTypeEntry, Rows> rows{};
    size_t n = 0;
    for (const Group& g : groups)
        for (uint8_t s = 0; s < g.count; ++s)
            for (uint8_t k = 0; g.kinds[k]; ++k) {
                const Source& src = g.sources[s];
                if (n >= Rows) throw "more rows than declared";  // a compile-time error
                rows[n++] = {static_cast<uint8_t>(g.first + k),
                             static_cast<uint8_t>(kind_flag(g.kinds[k]) | (src.alternative ? RINEX_ALTERNATIVE : 0)),
                             src.track, src.band};
            }
    if (n != Rows) throw "fewer rows than declared";
    return rows;
}

// ---- RINEX 2.11
constexpr Group kGroups211[] = {
    {0, "C", 7, {P(0, 0), A(21, 0), A(24, 0), A(22, 0), A(25, 0), A(20, 0), A(23, 0)}},
    {1, "LS", 8, {P(0, 0), A(21, 0), A(24, 0), A(22, 0), A(25, 0), A(20, 0), A(23, 0), A(1, 0)}},
    {3, "C", 1, {P(1, 0)}},
    {4, "C", 4, {P(3, 1), A(4, 1), A(5, 1), A(0, 1)}},
    {5, "LS", 6, {P(3, 1), A(4, 1), A(5, 1), A(0, 1), A(1, 1), A(2, 1)}},
    {7, "C", 2, {P(1, 1), A(2, 1)}},
    {8, "CLS", 6, {P(6, 2), A(13, 2), A(7, 2), A(12, 2), A(8, 2), A(11, 2)}},
    {11, "CLS", 3, {P(13, 3), A(12, 3), A(11, 3)}},
    {14, "CLS", 4, {P(16, 4), A(15, 4), A(14, 4), A(17, 4)}},
};
constexpr auto RINEX2Header = rows_of<81>(kGroups211);
constexpr const char* kCodes211[] = {"C1", "L1", "S1", "P1", "C2", "L2", "S2", "P2", "C5",
                                     "L5", "S5", "C7", "L7", "S7", "C8", "L8", "S8"};

// ---- RINEX 2.12 (with the QZSS extension codes)
constexpr Group kGroups212[] = {
    {0, "CLS", 1, {P(0, 0)}},
    {3, "CLS", 1, {P(1, 0)}},
    {6, "CLS", 6, {P(23, 0), A(24, 0), A(25, 0), A(20, 0), A(21, 0), A(23, 0)}},
    {9, "CLS", 2, {P(1, 1), P(2, 1)}},
    {12, "CLS", 3, {P(5, 1), A(3, 1), A(4, 1)}},
    {15, "CLS", 1, {P(0, 1)}},
    {18, "CLS", 1, {P(26, 6)}},
    {21, "CLS", 6, {P(8, 2), P(11, 2), A(6, 2), A(7, 2), A(12, 2), A(13, 2)}},
    {24, "CLS", 2, {P(31, 5), P(29, 7)}},
    // Galileo E5b (band 3) under C7, as in 2.11: sharing C5 with E5a, it
    // would overwrite the E5a values of the same satellite.
    {27, "CLS", 4, {P(28, 3), P(13, 3), A(12, 3), A(11, 3)}},
    {30, "CLS", 4, {P(17, 4), A(14, 4), A(15, 4), A(16, 4)}},
};
constexpr auto RINEX2QHeader = rows_of<93>(kGroups212);
constexpr const char* kCodes212[] = {"CA", "LA", "SA", "P1", "L1", "S1", "CB", "LB", "SB", "P2", "L2",
                                     "S2", "CC", "LC", "SC", "CD", "LD", "SD", "C2", "L2", "S2", "C5",
                                     "L5", "S5", "C6", "L6", "S6", "C7", "L7", "S7", "C8", "L8", "S8"};

// ---- RINEX 3.00 and 3.02
constexpr Group kGroups3[] = {
    {0, "CLS", 3, {P(0, 0), A(21, 0), A(24, 0)}},
    {3, "CLS", 1, {P(1, 0)}},
    {6, "CLS", 1, {P(0, 1)}},
    {9, "CLS", 1, {P(1, 1)}},
    {12, "CLS", 2, {P(22, 0), A(25, 0)}},
    {15, "CLS", 2, {P(20, 0), A(23, 0)}},
    {18, "CLS", 1, {P(2, 1)}},
    {21, "CLS", 1, {P(3, 1)}},
    {24, "CLS", 1, {P(4, 1)}},
    {27, "CLS", 1, {P(5, 1)}},
    {30, "CLS", 2, {P(6, 2), A(13, 2)}},
    {33, "CLS", 2, {P(7, 2), A(12, 2)}},
    {36, "CLS", 2, {P(8, 2), A(11, 2)}},
    {39, "CLS", 1, {P(13, 3)}},
    {42, "CLS", 1, {P(12, 3)}},
    {45, "CLS", 1, {P(11, 3)}},
    {48, "CLS", 1, {P(16, 4)}},
    {51, "CLS", 1, {P(15, 4)}},
    {54, "CLS", 2, {P(14, 4), A(17, 4)}},
    {57, "CLS", 1, {P(31, 5)}},
    {60, "CLS", 1, {P(26, 6)}},
    {63, "CLS", 1, {P(28, 3)}},
    {66, "CLS", 1, {P(29, 7)}},
};
constexpr auto RINEX3Header = rows_of<93>(kGroups3);
constexpr const char* kCodes3[] = {
    "C1C", "L1C", "S1C", "C1P", "L1P", "S1P", "C2C", "L2C", "S2C", "C2P", "L2P", "S2P", "C1B", "L1B",
    "S1B", "C1X", "L1X", "S1X", "C2W", "L2W", "S2W", "C2S", "L2S", "S2S", "C2L", "L2L", "S2L", "C2X",
    "L2X", "S2X", "C5I", "L5I", "S5I", "C5Q", "L5Q", "S5Q", "C5X", "L5X", "S5X", "C7I", "L7I", "S7I",
    "C7Q", "L7Q", "S7Q", "C7X", "L7X", "S7X", "C8I", "L8I", "S8I", "C8Q", "L8Q", "S8Q", "C8X", "L8X",
    "S8X", "C6X", "L6X", "S6X", "C2I", "L2I", "S2I", "C7I", "L7I", "S7I", "C6I", "L6I", "S6I"};

// The highest type index of a table plus one.
template <size_t N>
constexpr uint8_t type_count(const std::array<RinexTypeEntry, N>& rows)
{
    uint8_t n = 0;
    for (const RinexTypeEntry& r : rows) n = r.type + 1 > n ? static_cast<uint8_t>(r.type + 1) : n;
    return n;
}
static_assert(type_count(RINEX2Header) == std::size(kCodes211));
static_assert(type_count(RINEX2QHeader) == std::size(kCodes212));
static_assert(type_count(RINEX3Header) == std::size(kCodes3));
static_assert(std::size(kCodes3) == RINEX_OBS_TYPES);

// Version-2 signal-strength thresholds in 0.1 dB-Hz, levels 0 to 9: column 0
// for every tracking type but 2, column 1 for tracking type 2.
constexpr uint16_t SigMapCoded[10][2] = {{0, 0},     {300, 100}, {310, 120}, {320, 130}, {340, 140},
                                         {350, 150}, {380, 200}, {410, 250}, {450, 300}, {480, 340}};

struct TableOfVersion {
    const RinexTypeEntry* rows;
    uint8_t rowCount;
    const char* const* codes;
    uint8_t typeCount;
};

TableOfVersion table_of(uint16_t versionCode)
{
    if (versionCode == 302 || versionCode == 300)
        return {RINEX3Header.data(), RINEX3Header.size(), kCodes3, type_count(RINEX3Header)};
    if (versionCode == 212)
        return {RINEX2QHeader.data(), RINEX2QHeader.size(), kCodes212, type_count(RINEX2QHeader)};
    return {RINEX2Header.data(), RINEX2Header.size(), kCodes211, type_count(RINEX2Header)};
}

}  // namespace

int rinex_config_obs_fields(RinexObsState* st)
{
    RinexObsWriter& w = st->w;
    rinex_crx_reset(&w);
    std::memset(w.flags, 0xFF, sizeof w.flags);
    std::memset(w.typeLists, 0xFF, sizeof w.typeLists);
    std::memset(w.typeListCount, 0, sizeof w.typeListCount);
    st->prevTypeCount = 0;

    const TableOfVersion t = table_of(st->versionCode);
    std::memcpy(w.entries, t.rows, t.rowCount * sizeof(RinexTypeEntry));
    w.entryCount = t.rowCount;
    w.typeCount = t.typeCount;
    for (int i = 0; i < RINEX_OBS_TYPES; ++i) w.typeCodes[i] = i < t.typeCount ? t.codes[i] : "  ";
    rinex_epoch_begin(st);
    w.status = 0;
    return w.entryCount < RINEX_TYPE_ROWS ? 1 : 0;
}

int checkRINEXConfig(uint8_t outputType, uint16_t versionCode)
{
    switch (outputType) {
    case 0: case 7: case 8: case 9: case 10: case 11: case 12: case 15: case 16: case 17: case 18: case 23: case 24:
        return 1;
    case 1: case 2: case 3: case 4: case 5: case 6: case 13:
        return versionCode == 211 || versionCode == 212 || versionCode == 300 || versionCode == 302;
    case 19: return versionCode == 212 || versionCode == 302;
    case 20: case 21: case 22: return versionCode == 300 || versionCode == 302;
    default: return 0;
    }
}

uint8_t MapSignalStrength(uint16_t cn0, uint8_t trackType)
{
    const int column = trackType == 2 ? 1 : 0;
    if (cn0 >= SigMapCoded[9][column]) return 9;
    if (cn0 <= SigMapCoded[1][column]) return 1;
    for (int level = 8; level > 1; --level)
        if (cn0 >= SigMapCoded[level][column]) return static_cast<uint8_t>(level);
    return 1;
}
