// Readers of the receiver-information record 5, record 12, the SBAS message
// record 25 and the keyed readings of record 40.
#include <cstring>

#include "t01/read_common.h"
#include "t01/t01_readers.h"

using namespace g17;

namespace {

// Record 5: a field at record offset n lands at DAT offset n - 4.
constexpr FieldMap f5(uint16_t rec, FieldOp op, uint8_t width, uint8_t count = 1)
{
    return FieldMap{rec, static_cast<uint16_t>(rec - 4), op, width, count, 0, false};
}
struct Rec5Layout {
    uint8_t sub;
    uint8_t count;
    FieldMap field[12];
};
constexpr Rec5Layout kRec5[] = {
    {0, 7, {f5(4, F_U2, 2), f5(6, F_BYTES, 5), f5(11, F_U1, 1), f5(12, F_DBL, 8, 4), f5(44, F_U1, 1),
            f5(45, F_U1, 1), f5(46, F_U1, 1)}},
    {1, 10, {f5(4, F_U2, 2), f5(6, F_BYTES, 5), f5(11, F_U1, 1), f5(12, F_U2, 2, 9), f5(30, F_BYTES, 10),
             f5(40, F_BYTES, 4), f5(44, F_DBL, 8), f5(52, F_U4, 4, 3), f5(64, F_U1, 1)}},
    {2, 10, {f5(4, F_U2, 2), f5(6, F_U2, 2, 5), f5(16, F_BYTES, 12), f5(28, F_BYTES, 12), f5(40, F_BYTES, 8),
             f5(48, F_DBL, 8), f5(56, F_U4, 4), f5(60, F_U2, 2), f5(62, F_U1, 1), f5(63, F_U1, 1)}},
    {3, 3, {f5(4, F_U2, 2), f5(6, F_DBL, 8, 12), f5(102, F_U4, 4, 2)}},
    {4, 3, {f5(4, F_U2, 2), f5(6, F_BYTES, 4), f5(10, F_U4, 4, 4)}},
    {5, 4, {f5(4, F_U2, 2), f5(6, F_U1, 1), f5(7, F_U1, 1), f5(8, F_U4, 4, 6)}},
    {6, 3, {f5(4, F_U2, 2), f5(6, F_U2, 2), f5(8, F_U4, 4, 4)}},
    {7, 3, {f5(4, F_U2, 2), f5(6, F_DBL, 8), f5(14, F_U2, 2)}},
};
constexpr FieldMap kRec5Common[] = {f5(4, F_U2, 2)};

// Record 12: fixed part, then pairs of S2 from record offset 59.
constexpr FieldMap kRec12[] = {
    {3, 0, F_U1, 1, 1, 0, false},   {4, 1, F_U1, 1, 1, 0, false},   {5, 2, F_U2, 2, 2, 0, false},
    {9, 6, F_U1, 1, 2, 0, false},   {11, 8, F_U2, 2, 1, 0, false},  {13, 10, F_BYTES, 4, 1, 0, false},
    {17, 14, F_U2, 2, 1, 0, false}, {19, 16, F_R8, 4, 1, 0, false}, {23, 24, F_BYTES, 8, 1, 0, false},
    {31, 32, F_U4, 4, 2, 0, false}, {39, 40, F_BYTES, 16, 1, 0, false}, {55, 56, F_R8, 4, 1, -22, true},
};

// Record 25 by sub-type.
constexpr FieldMap kRec25Sub0[] = {
    {4, 0, F_U4, 4, 1, 0, false}, {8, 4, F_U2, 2, 1, 0, false}, {10, 6, F_U1, 1, 1, 0, false},
    {11, 7, F_BYTES, 28, 1, 0, false},
};
constexpr FieldMap kRec25Sub2[] = {
    {4, 0, F_U4, 4, 1, 0, false},  {8, 4, F_U2, 2, 1, 0, false},       {10, 6, F_U1, 1, 1, 0, false},
    {11, 7, F_U1, 1, 1, 0, false}, {12, 8, F_BYTES, 28, 1, 0, false},
};
constexpr FieldMap kRec25Parity[] = {{40, 36, F_U1, 1, 1, 0, false}, {41, 37, F_U4, 3, 1, 0, false}};

constexpr FieldMap kRec40Head[] = {{4, 0, F_U2, 2, 1, 0, false}, {6, 2, F_U4, 4, 1, 0, false}};

constexpr uint8_t kSbasPreamble[3] = {0x53, 0x9A, 0xC6};

}  // namespace

int readRec5Buffer(const t01_record_buf_t* record, t01_expand_t* state)
{
    auto* rec = cleared_slot<dat_rec5_t>(state, SLOT_REC5);
    if (!rec) return 0;
    uint8_t* d = rec->body;
    const t01_view v = record_fields(record);
    const uint8_t sub = getByte(v, 3);
    const Rec5Layout* layout = nullptr;
    for (const Rec5Layout& l : kRec5)
        if (l.sub == sub) layout = &l;
    size_t end = layout ? walk_fields(v, 0, {layout->field, layout->count}, d, sizeof rec->body)
                        : walk_fields(v, 0, kRec5Common, d, sizeof rec->body);
    if (v.truncated) return 0;
    if (sub == 0) {
        // Text of n characters from record offset 47; at most 63 are kept.
        size_t n = d[42];
        if (n > static_cast<size_t>(DAT_REC5_TEXT_MAX)) n = static_cast<size_t>(DAT_REC5_TEXT_MAX);
        if (v.size > 47 && n > v.size - 47) n = v.size - 47;
        if (v.size <= 47) n = 0;
        getString(d + 43, v, 47, static_cast<uint8_t>(n));
        d[42] = static_cast<uint8_t>(n);
        end = 43 + n;
    } else if (sub == 7 && v.size > 16) {
        // Entries from record offset 16 to the record's end, as they stand.
        size_t n = v.size - 16;
        if (n > sizeof rec->body - 12) n = sizeof rec->body - 12;
        getString(d + 12, v, 16, static_cast<uint8_t>(n));
        end = 12 + n;
    }
    const int length = static_cast<int>(4 + end);
    set_dat_header(state, 5, length, sub);
    return length;
}

int readRec12BufferContent(const t01_record_buf_t* record, dat_rec12_t* rec)
{
    if (!rec) return 0;
    std::memset(rec, 0, sizeof *rec);
    auto* d = reinterpret_cast<uint8_t*>(rec);
    const t01_view v = record_fields(record);
    walk_fields(v, 0, kRec12, d, sizeof *rec);
    if (v.truncated) return 0;
    // c - 1 pairs, as many as the record holds and the DAT record has room for.
    const int c = d[0];
    int pairs = c > 1 ? c - 1 : 0;
    if (pairs > DAT_REC12_MAX_PAIRS) pairs = DAT_REC12_MAX_PAIRS;
    const int held = v.size > 59 ? static_cast<int>((v.size - 59) / 4) : 0;
    if (pairs > held) pairs = held;
    for (int k = 0; k < pairs; ++k) {
        dat_put_r8(d + 64 + 16 * k, getDBLScaleNBytes(v, 59 + 4 * k, 2, -11, 1));
        dat_put_r8(d + 72 + 16 * k, getDBLScaleNBytes(v, 61 + 4 * k, 2, -21, 1));
    }
    if (c > 1) d[0] = static_cast<uint8_t>(pairs + 1);
    return 68 + 16 * pairs;
}

int readRec12Buffer(const t01_record_buf_t* record, t01_expand_t* state)
{
    auto* rec = dat_slot<dat_rec12_t>(state, SLOT_REC12);
    if (!rec || !dat_header(state)) return 0;
    const int length = readRec12BufferContent(record, rec);
    if (length) set_dat_header(state, 12, length, length >> 8);
    return length;
}

int readRec25Buffer(const t01_record_buf_t* record, t01_expand_t* state)
{
    auto* rec = cleared_slot<dat_rec25_t>(state, SLOT_REC25);
    if (!rec) return 0;
    uint8_t* d = rec->body;
    const t01_view v = record_fields(record);
    const uint8_t sub = getByte(v, 3);
    size_t end;
    if (sub == 0) {
        end = walk_fields(v, 0, kRec25Sub0, d, sizeof rec->body);
    } else if (sub == 2) {
        end = walk_fields(v, 0, kRec25Sub2, d, sizeof rec->body);
        if (d[7] & 0x40)
            end = walk_fields(v, 0, kRec25Parity, d, sizeof rec->body);
        else
            rec25_compute_preamble_and_crc(rec);
    } else {
        return 0;
    }
    if (v.truncated) return 0;
    const int length = static_cast<int>(4 + end);
    set_dat_header(state, 25, length, sub);
    return length;
}

int readRec40Buffer(const t01_record_buf_t* record, t01_expand_t* state)
{
    auto* rec = cleared_slot<dat_rec40_t>(state, SLOT_REC40);
    if (!rec) return 0;
    auto* d = reinterpret_cast<uint8_t*>(rec);
    const t01_view v = record_fields(record);
    walk_fields(v, 0, kRec40Head, d, sizeof *rec);
    const uint8_t sub = getByte(v, 3);
    if (v.truncated) return 0;
    int n = 0;
    for (size_t at = 10; at + 3 <= v.size && n < DAT_REC40_MAX_ITEMS; at += 3, ++n) {
        const uint8_t kind = getByte(v, at);
        const uint32_t raw = getWord(v, at + 1, 2);
        double value;
        if (kind == 7 || kind == 8)
            value = raw;
        else if (kind == 6)
            value = static_cast<int16_t>(raw);
        else
            value = static_cast<int16_t>(raw) / 100.0;
        d[7 + 9 * n] = kind;
        dat_put_r8(d + 8 + 9 * n, value);
    }
    d[6] = static_cast<uint8_t>(n);
    const int length = 11 + 9 * n;
    set_dat_header(state, 40, length, sub);
    return length;
}

void clock_sbas_crc(uint32_t* reg, uint8_t byte, int bits)
{
    for (int i = 0; i < bits && i < 8; ++i) {
        const uint32_t bit = (byte >> (7 - i)) & 1u;
        const bool top = (*reg & 0x800000u) != 0;
        *reg = (*reg << 1) | bit;
        if (top) *reg ^= 0x864CFBu;
        *reg &= 0xFFFFFFu;
    }
}

void rec25_compute_preamble_and_crc(dat_rec25_t* rec)
{
    uint8_t* d = rec->body;
    const uint8_t preamble = kSbasPreamble[dat_u4(d) % 3];
    d[36] = preamble;
    // Preamble, the 218 message bits (DAT 8 to 34 and the top two bits of
    // DAT 35), then 24 zero bits: the register holds the parity.
    uint32_t reg = 0;
    clock_sbas_crc(&reg, preamble, 8);
    for (int i = 8; i <= 34; ++i) clock_sbas_crc(&reg, d[i], 8);
    clock_sbas_crc(&reg, d[35], 2);
    for (int i = 0; i < 3; ++i) clock_sbas_crc(&reg, 0, 8);
    dat_put_u4(d + 37, reg);
}
