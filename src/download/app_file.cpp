// APP file: the receiver's application configuration collected from records
// 31, cut into receiver packets of whole items.
//
// Block: a 4-byte lead, then items (id byte, length byte, that many bytes).
// File: U2 little-endian count of the bytes that follow, then per page
//   0x02 0x00 0x64 (data length + 3) 0x00 (page index) (last page index)
//   data, 8-bit sum of head bytes 1 to 6 and the data, 0x03.
#include <array>
#include <cstddef>

#include "download/reports.h"
#include "download/unpk.h"
#include "t01/bytes.h"

namespace {

constexpr size_t kLead = 4;           // lead bytes, carried by the first page
constexpr size_t kPageData = 245;     // data bytes of one page at most
constexpr size_t kMaxPages = 256;     // page indices are one byte
constexpr size_t kPageHead = 7, kPageTail = 2;
constexpr int16_t kAppInvalid = 26;

// Start of each page in the block, and the block's end after the last page.
struct Paging {
    std::array<size_t, kMaxPages + 1> start{};
    size_t pages = 0;
};

// Fills whole items into pages; false when an item runs past the block or
// is larger than a page, or when the pages would outnumber their indices.
bool page_items(const uint8_t* data, size_t n, Paging& pg)
{
    if (n < kLead) return false;
    size_t fill = kLead, pos = kLead;
    pg.start[0] = 0;
    pg.pages = 1;
    while (pos < n) {
        if (n - pos < 2) return false;
        size_t item = 2 + size_t{data[pos + 1]};
        if (item > n - pos || item > kPageData) return false;
        if (fill + item > kPageData) {
            if (pg.pages == kMaxPages) return false;
            pg.start[pg.pages++] = pos;
            fill = 0;
        }
        fill += item;
        pos += item;
    }
    pg.start[pg.pages] = n;
    return true;
}

void write_page(FILE* app, const uint8_t* data, size_t length, size_t index, size_t last)
{
    std::array<uint8_t, kPageHead + kPageData + kPageTail> buf;
    g17::ByteWriter w(buf.data(), buf.size());
    w.u8(0x02);
    w.u8(0x00);
    w.u8(0x64);
    w.u8(static_cast<uint8_t>(length + 3));
    w.u8(0x00);
    w.u8(static_cast<uint8_t>(index));
    w.u8(static_cast<uint8_t>(last));
    w.bytes(data, length);
    uint8_t sum = 0;
    for (size_t i = 1; i < w.pos; ++i) sum = static_cast<uint8_t>(sum + buf[i]);
    w.u8(sum);
    w.u8(0x03);
    unpk_fwrite(buf.data(), 1, w.pos, app);
}

}  // namespace

int16_t WriteAppFile(const uint8_t* data, int length, FILE* app)
{
    if (!app || !data || length <= 0) return 0;
    size_t n = static_cast<size_t>(length);
    Paging pg;
    if (!page_items(data, n, pg)) return kAppInvalid;
    // At most 256 pages of 245 bytes: the count always fits 16 bits.
    uint8_t count[2];
    g17::ByteWriter(count, 2).le16(static_cast<uint16_t>(n + (kPageHead + kPageTail) * pg.pages));
    unpk_fwrite(count, 1, 2, app);
    for (size_t i = 0; i < pg.pages; ++i)
        write_page(app, data + pg.start[i], pg.start[i + 1] - pg.start[i], i, pg.pages - 1);
    return 0;
}
