// Readers of the receiver-information record 5, record 12, the SBAS message
// record 25 and the keyed readings of record 40.
#include <cstring>

#include "t01/read_common.h"
#include "t01/record_fields.h"
#include "t01/t01_readers.h"

using namespace g17;

namespace {


// rec25_compute_preamble_and_crc picks one of these by the first DAT word modulo 3, so a word of 7
// gives the second entry.
constexpr uint8_t kSbasPreamble[3] = {0x53, 0x9A, 0xC6};

}  // namespace

// The subtype in record byte 3 picks the field layout, and one without an entry in kRec5 falls
// back to the common table. Subtypes 0 and 7 then append a tail of variable length, which moves
// `end`.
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
                        : walk_table<kRec5Common>(v, d, sizeof rec->body);
    // A short record leaves a partly filled slot, but the header is not set and 0 is returned.
    if (v.truncated) return 0;
    if (sub == 0) {
        // Text of n characters from record offset 47; at most 63 are kept.
        size_t n = d[42];
        if (n > static_cast<size_t>(DAT_REC5_TEXT_MAX)) n = static_cast<size_t>(DAT_REC5_TEXT_MAX);
        // Bounding by the payload keeps the sum and ETX out of the text: with 60 payload bytes a
        // count of 20 becomes 13. At 47 bytes or fewer the count is zero.
        if (v.size > 47 && n > v.size - 47) n = v.size - 47;
        if (v.size <= 47) n = 0;
        getString(d + 43, v, 47, static_cast<uint8_t>(n));
        // The stored count must match the characters kept, not the count the record claimed.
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

// Fills a caller's record without touching the DAT header, which readRec12Buffer sets from the
// returned length.
int readRec12BufferContent(const t01_record_buf_t* record, dat_rec12_t* rec)
{
    if (!rec) return 0;
    std::memset(rec, 0, sizeof *rec);
    auto* d = reinterpret_cast<uint8_t*>(rec);
    const t01_view v = record_fields(record);
    walk_table<kRec12>(v, d, sizeof *rec);
    if (v.truncated) return 0;
    // c - 1 pairs, as many as the record holds and the DAT record has room for.
    const int c = d[0];
    int pairs = c > 1 ? c - 1 : 0;
    if (pairs > DAT_REC12_MAX_PAIRS) pairs = DAT_REC12_MAX_PAIRS;
    // For example, c = 5 asks for 4 pairs, but a payload of 71 bytes holds (71 - 59) / 4 = 3. With
    // DAT room for them, the count is rewritten to 4 and the length is 68 + 48 = 116.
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
    // The slot is not cleared here because readRec12BufferContent does that itself.
    auto* rec = dat_slot<dat_rec12_t>(state, SLOT_REC12);
    if (!rec || !dat_header(state)) return 0;
    const int length = readRec12BufferContent(record, rec);
    // The header's third byte carries the high part of the length here, not a subtype: a length of
    // 276 gives 1.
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
        end = walk_table<kRec25Sub0>(v, d, sizeof rec->body);
    } else if (sub == 2) {
        end = walk_table<kRec25Sub2>(v, d, sizeof rec->body);
        // With bit 0x40 set, the closing fields come from the record through kRec25Parity.
        // Otherwise they are computed from the message bytes in the body, so the subtype 2 walk
        // has to run first.
        if (d[7] & 0x40)
            end = walk_table<kRec25Parity>(v, d, sizeof rec->body);
        else
            rec25_compute_preamble_and_crc(rec);
    } else {
        // Other subtypes leave the slot cleared and the header as it was.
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
    walk_table<kRec40Head>(v, d, sizeof *rec);
    const uint8_t sub = getByte(v, 3);
    if (v.truncated) return 0;
    int n = 0;
    // Each 3-byte entry becomes a 9-byte DAT item, a kind byte and a double. A tail of one or two
    // bytes is ignored.
    for (size_t at = 10; at + 3 <= v.size && n < DAT_REC40_MAX_ITEMS; at += 3, ++n) {
        const uint8_t kind = getByte(v, at);
        const uint32_t raw = getWord(v, at + 1, 2);
        double value;
        // The kind decides sign and scale: raw 0xFFFE reads as 65534 for kinds 7 and 8, -2 for
        // kind 6 and -0.02 for the rest.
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

// Shifts up to 8 bits of `byte`, highest first, into a 24-bit CRC register. Bits enter at the low
// end, so a message needs 24 zero bits after it before the register holds its parity.
void clock_sbas_crc(uint32_t* reg, uint8_t byte, int bits)
{
    for (int i = 0; i < bits && i < 8; ++i) {
        const uint32_t bit = (byte >> (7 - i)) & 1u;
        const bool top = (*reg & 0x800000u) != 0;
        *reg = (*reg << 1) | bit;
        // `top` was taken before the shift, which moves that bit out of the 24-bit range. A
        // register of 0x800000 followed by a zero bit becomes 0x864CFB.
        if (top) *reg ^= 0x864CFBu;
        *reg &= 0xFFFFFFu;
    }
}

// Needs the message bits already in the body, and writes the preamble to DAT 36 and the parity to
// DAT 37 to 40.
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
