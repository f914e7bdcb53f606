// BINEX record frame (sync, record ID, ubnxi length, message, checksum) and
// the system, wavelength and observation-code tables of the epoch writer.
#include "convert/binex.h"

#include <array>
#include <cstring>

#include "t01/signal_tables.h"

namespace {

// Builds BINEX records in place at the end of the caller's ConvertOut and translates the
// receiver's signal numbering into BINEX codes. A record opens with a two-byte gap for its length;
// the caller then appends only message bytes and closes the record with the start offset it was
// given. Closing measures the message, resizes the gap to the real length and appends the
// checksum, so records cannot be nested. The lookups at the end keep no state and write no output.
constexpr uint8_t kSync = 0xE2;
constexpr size_t kHead = 4;  // sync, ID and the reserved 2-byte length

// Entry i is what eight shift steps leave of byte i placed at the top of the register. Entry 1:
// 0x0100 shifts to 0x8000 in seven steps, and the eighth drops that bit and XORs in 0x1021.
constexpr std::array<uint16_t, 256> crc16_table()
{
    std::array<uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t c = static_cast<uint16_t>(i << 8);
        for (int b = 0; b < 8; ++b) c = (c & 0x8000) ? static_cast<uint16_t>((c << 1) ^ 0x1021) : static_cast<uint16_t>(c << 1);
        t[i] = c;
    }
    return t;
}
constexpr std::array<uint16_t, 256> crc16tab = crc16_table();

constexpr std::array<uint32_t, 256> crc32_table()
{
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i << 24;
        for (int b = 0; b < 8; ++b) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
        t[i] = c;
    }
    return t;
}
constexpr std::array<uint32_t, 256> crc32tab = crc32_table();

}  // namespace

uint16_t formBINEXCRC(const uint8_t* bytes, size_t count, uint16_t crc)
{
    // The shift is done in int, so the cast is what drops the byte leaving the register. The index
    // stays below 256 because crc holds 16 bits.
    for (size_t i = 0; i < count; ++i) crc = static_cast<uint16_t>((crc << 8) ^ crc16tab[(crc >> 8) ^ bytes[i]]);
    return crc;
}

uint32_t formBINEXCRC32(const uint8_t* bytes, size_t count, uint32_t crc)
{
    for (size_t i = 0; i < count; ++i) crc = (crc << 8) ^ crc32tab[(crc >> 24) ^ bytes[i]];
    return crc;
}

size_t binexUBNXISize(uint32_t value)
{
    // The limits are 7, 14 and 21 bits. Larger values all report 4, although that form holds only
    // 29 bits, so callers check the range first.
    return value < 0x80 ? 1 : value < 0x4000 ? 2 : value < 0x200000 ? 3 : 4;
}

// Groups of 7 bits, most significant first, bit 7 set on all but the last;
// the fourth byte of the longest form carries 8 bits.
void putBinexUBNXI(ConvertOut* out, uint32_t value)
{
    switch (binexUBNXISize(value)) {
    case 1: out->u8(static_cast<uint8_t>(value)); break;
    case 2:
        // 300 becomes 0x82 0x2C: 300 >> 7 is 2, and the low seven bits are 44.
        out->u8(static_cast<uint8_t>(0x80 | (value >> 7)));
        out->u8(value & 0x7F);
        break;
    case 3:
        out->u8(static_cast<uint8_t>(0x80 | (value >> 14)));
        out->u8(static_cast<uint8_t>(0x80 | ((value >> 7) & 0x7F)));
        out->u8(value & 0x7F);
        break;
    default:
        // The shifts are 22, 15 and 8 rather than multiples of 7 because the last byte takes eight
        // bits. 0x200000 becomes 0x80 0xC0 0x80 0x00.
        out->u8(static_cast<uint8_t>(0x80 | ((value >> 22) & 0x7F)));
        out->u8(static_cast<uint8_t>(0x80 | ((value >> 15) & 0x7F)));
        out->u8(static_cast<uint8_t>(0x80 | ((value >> 8) & 0x7F)));
        out->u8(value & 0xFF);
        break;
    }
}

void putBinexFieldString(ConvertOut* out, uint32_t fieldId, const char* text)
{
    const size_t n = text ? std::strlen(text) : 0;
    // Tested before the first write, so a refused field leaves no ID without its length and text.
    if (n > 0x1FFFFFFF || fieldId > 0x1FFFFFFF) return;
    putBinexUBNXI(out, fieldId);
    putBinexUBNXI(out, static_cast<uint32_t>(n));
    out->text(text ? text : "", n);
}

size_t startBinexRecord(ConvertOut* out, uint8_t recordId)
{
    const size_t start = out->length();
    out->u8(kSync);
    out->u8(recordId);
    out->zeros(2);
    return start;
}

size_t finishBinexRecord(ConvertOut* out, size_t start)
{
    if (!out->ok() || out->length() < start + kHead) return 0;
    const size_t message = out->length() - start - kHead;
    // The size is compared before the cast, so a huge message cannot wrap to a short length; the 4
    // then only serves to fail the limit below.
    const size_t lengthBytes = message > BINEX_MAX_CHECKED ? 4 : binexUBNXISize(static_cast<uint32_t>(message));
    // The sync byte is not counted. A 125-byte message gives 1 + 1 + 125 = 127 and still gets the
    // XOR; 126 bytes give 128 and a CRC-16.
    const size_t checked = 1 + lengthBytes + message;
    if (checked > BINEX_MAX_CHECKED) {  // beyond what the checksums of this writer cover
        out->rewind(start);
        return 0;
    }
    // The length takes 1 to 4 bytes where 2 were reserved: move the message.
    uint8_t* base = out->begin() + start;
    if (lengthBytes < 2) {
        // Source and destination overlap, hence memmove. The rewind drops the stale last byte, so
        // the checksum lands directly after the message.
        std::memmove(base + 3, base + 4, message);
        out->rewind(out->length() - 1);
    } else if (lengthBytes > 2) {
        const uint8_t gap[2] = {0, 0};
        // A message of 20,000 bytes needs three length bytes, so one byte is inserted ahead of it.
        // The base pointer is taken afresh afterwards.
        out->insert(start + kHead, gap, lengthBytes - 2);
        if (!out->ok()) return 0;
        base = out->begin() + start;
    }
    uint8_t length[4];
    // A second writer over a local array lets the same encoder produce the length without
    // appending to the record.
    ConvertOut lw(length, sizeof length);
    putBinexUBNXI(&lw, static_cast<uint32_t>(message));
    std::memcpy(base + 2, length, lengthBytes);
    const uint8_t* body = base + 1;
    if (checked <= 127) {
        uint8_t x = 0;
        for (size_t i = 0; i < checked; ++i) x ^= body[i];
        out->u8(x);
    } else if (checked <= 4095) {
        out->be16(formBINEXCRC(body, checked));
    } else {
        out->be32(formBINEXCRC32(body, checked));
    }
    return out->ok() ? out->length() - start : 0;
}

uint8_t getBINEXSystem(uint8_t system)
{
    static constexpr uint8_t kSystems[7] = {0, 2, 1, 3, 5, 4, 6};  // by system 0 GPS .. 6
    return system < 7 ? kSystems[system] : 15;
}

// GLONASS: the two FDMA bands by channel; BeiDou: its own bands; system 6:
// the L5 band; the others bands 0 to 5.
double getWavelength(uint8_t system, uint8_t band, int8_t channel)
{
    bool known;
    switch (system) {
    case 2: known = band <= 1; break;
    case 5: known = band == 3 || band == 6 || band == 7 || band == 8; break;
    case 6: known = band == 2; break;
    default: known = system < 7 && band <= 5; break;
    }
    const double w = known ? computeSignalWavelength(system, band, channel) : 0.0;
    // Never zero or negative, because the epoch writer divides the range rate by this value.
    return w > 0.0 ? w : 1.0;
}

namespace {

constexpr uint8_t kAny = 0xFF;

// One observation code: system, band and tracking type (kAny: any other
// tracking type of the band; rows of a band stand before its kAny row).
struct CodeRow {
    // Codes must stay below 32: the epoch writer keeps only their low five bits.
    uint8_t system, band, track, code;
    bool mark;
};
constexpr CodeRow kCodes[] = {
    // GPS
    {0, 0, 0, 1, true}, {0, 0, 19, 3, false}, {0, 0, 20, 6, true}, {0, 0, 21, 6, true}, {0, 0, 22, 6, true},
    {0, 0, 23, 6, true}, {0, 0, 24, 6, true}, {0, 0, 25, 6, true}, {0, 0, kAny, 0, false},
    {0, 1, 2, 17, false}, {0, 1, 18, 17, false}, {0, 1, 3, 13, true}, {0, 1, 4, 14, true}, {0, 1, 5, 15, true},
    {0, 1, kAny, 10, false},
    {0, 2, 6, 24, false}, {0, 2, 7, 25, false}, {0, 2, 8, 26, false}, {0, 2, kAny, 23, false},
    // SBAS
    {1, 0, 0, 1, true},
    {1, 2, 6, 7, false}, {1, 2, 7, 8, false}, {1, 2, 8, 9, false}, {1, 2, kAny, 6, false},
    // GLONASS
    {2, 0, 0, 1, true}, {2, 0, 1, 2, false},
    {2, 1, 0, 11, true}, {2, 1, 1, 12, false}, {2, 1, kAny, 10, false},
    {2, 9, 34, 14, false}, {2, 9, 33, 15, false}, {2, 9, 32, 16, false}, {2, 9, kAny, 13, false},
    // Galileo
    {3, 0, 20, 4, true}, {3, 0, 23, 4, true}, {3, 0, 21, 3, true}, {3, 0, 24, 3, true}, {3, 0, 22, 2, true},
    {3, 0, 25, 2, true},
    {3, 2, 13, 7, false}, {3, 2, 12, 8, false}, {3, 2, 11, 9, false}, {3, 2, kAny, 6, false},
    {3, 3, 13, 11, false}, {3, 3, 12, 12, false}, {3, 3, 11, 13, false}, {3, 3, kAny, 10, false},
    {3, 4, 14, 17, false}, {3, 4, 17, 17, false}, {3, 4, 15, 16, false}, {3, 4, 16, 15, false},
    {3, 4, kAny, 14, false},
    // QZSS
    {4, 0, 0, 1, true}, {4, 0, 20, 4, true}, {4, 0, 21, 2, true}, {4, 0, 22, 3, true}, {4, 0, 30, 30, false},
    {4, 1, 3, 8, true}, {4, 1, 4, 9, true}, {4, 1, 5, 10, true}, {4, 1, kAny, 7, false},
    {4, 2, 6, 14, false}, {4, 2, 7, 15, false}, {4, 2, 8, 16, false}, {4, 2, kAny, 13, false},
    {4, 5, 31, 21, false}, {4, 5, kAny, 19, false},
    // BeiDou
    {5, 6, 26, 1, true}, {5, 7, 29, 9, false}, {5, 3, 28, 5, false},
    // system 6
    {6, 2, 0, 1, true},
};

}  // namespace

uint8_t getBINEXType(uint8_t system, uint8_t band, uint8_t trackingType, bool* mark)
{
    *mark = false;
    // The first match wins. GPS band 1 with type 4 gives 14 and sets the mark; type 9 falls
    // through to the kAny row and gives 10 without it.
    for (const CodeRow& r : kCodes) {
        if (r.system != system || r.band != band || (r.track != trackingType && r.track != kAny)) continue;
        *mark = r.mark;
        return r.code;
    }
    return 0;
}
