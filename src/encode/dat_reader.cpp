// DAT record reader: stream framing with resynchronisation, and the readers
// of each type, which scatter a record's body through its DAT layout.
#include "encode/dat_reader.h"

#include <algorithm>
#include <cstring>

#include "t01/dat_access.h"
#include "t01/dat_layout.h"

namespace {

constexpr uint8_t kDatSync = 0x74;

dat_header_t header_of(const uint8_t* bytes)
{
    dat_header_t h;
    std::memcpy(&h, bytes, sizeof h);
    return h;
}

// A record-27 layout sets bytes of its head and of the satellites its count
// gives, nothing else.
static_assert(g17::R27_ISC + DAT_ISC_BLOCK <= DAT_REC27_HEAD);
size_t rec27_extent(const dat_rec27_t* rec)
{
    const size_t n = std::min<size_t>(rec->body[g17::R27_NSV], DAT_REC27_MAX_SV);
    return DAT_REC27_HEAD + n * DAT_REC27_SV;
}

// Reads the record image into the structure of the slot of `type`, which
// is cleared first; record 27 then loses the systems of `mask`. A record 27
// read into the same structure as the last one clears only its head: the
// walk writes each satellite block it counts whole, and the satellites the
// last one set beyond the new count are cleared after it.
int read_record(dat_encode_t* s, const uint8_t* bytes, size_t size, uint8_t type, uint8_t mask = 0)
{
    const int slot = dat_slot_of(type);
    void* rec = s && slot != SLOT_HEADER ? s->datSlots[slot] : nullptr;
    if (!rec || !bytes || size < sizeof(dat_header_t)) return -1;
    const dat_header_t h = header_of(bytes);
    const size_t length = g17::dat_header_length(h);
    if (length < sizeof h || length > size) return -1;
    const size_t rec_size = dat_slot_record_size(slot);
    const bool r27 = type == 27;
    const bool refill = r27 && s->rec27Filled == rec;
    if (refill)
        g17::clear_bytes<DAT_REC27_HEAD>(static_cast<uint8_t*>(rec));
    else
        std::memset(rec, 0, rec_size);
    g17::DatWalk w = g17::dat_scatter(h, bytes + sizeof h, length - sizeof h, rec, rec_size);
    // Bytes past what the layout takes are padding, or data no T01 form
    // carries: a record that holds such data does not read whole.
    const bool read = g17::dat_walk_record(w, type) && g17::only_zeros(w.in.data + w.in.pos, w.in.remaining());
    if (r27) {
        const size_t extent = rec27_extent(static_cast<const dat_rec27_t*>(rec));
        if (refill && s->rec27Extent > extent)
            std::memset(static_cast<uint8_t*>(rec) + extent, 0, s->rec27Extent - extent);
        s->rec27Filled = rec;
        s->rec27Extent = static_cast<uint32_t>(extent);
    }
    if (!read) return -1;
    if (type == 27 && mask) {
        dat_header_t local = h;
        auto* header = static_cast<dat_header_t*>(s->datSlots[SLOT_HEADER]);
        datRec27RemoveSatSystem(header ? header : &local, static_cast<dat_rec27_t*>(rec), mask);
    }
    return 0;
}

// Reader of one DAT type (0 where the type has none).
int read_by_type(dat_encode_t* s, const uint8_t* bytes, size_t size, uint8_t mask)
{
    const uint8_t type = bytes[3];
    switch (type) {
    case 0: case 5: case 11: case 12: case 14: case 15: case 16: case 17: case 19: case 20: case 21: case 22:
    case 23: case 24: case 25: case 26: case 27: case 28: case 29: case 30: case 31: case 32: case 33: case 34:
    case 40: case 98: case 99: case 101: case 102:
        return read_record(s, bytes, size, type, mask);
    default: return -1;  // 1 to 4, 6 to 10, 13, 18, 35 to 39, 41 to 97, 100, 103 and above
    }
}

}  // namespace

int32_t datReadNextRecordIntoBuffer(uint8_t* buffer, size_t size, int16_t* type, FILE* stream, uint8_t* status)
{
    uint8_t ignored = 0;
    if (!status) status = &ignored;
    *status = 0;
    if (!buffer || !stream || size < sizeof(dat_header_t)) return -1;
    uint8_t head[4];
    size_t have = 0;
    size_t length = 0;
    for (;;) {
        while (have < sizeof head) {
            const int c = std::fgetc(stream);
            if (c == EOF) {
                if (have) *status = T01_DAT_SKIPPED;
                return -1;
            }
            if (have == 0 && c != kDatSync) {
                *status = T01_DAT_SKIPPED;
                continue;
            }
            head[have++] = static_cast<uint8_t>(c);
        }
        length = g17::dat_header_length(header_of(head));
        if (length >= sizeof head && length <= size) break;
        // This start byte begins no record: search the next among the bytes read.
        *status = T01_DAT_SKIPPED;
        size_t next = 1;
        while (next < have && head[next] != kDatSync) ++next;
        std::memmove(head, head + next, have - next);
        have -= next;
    }
    std::memcpy(buffer, head, sizeof head);
    const size_t body = length - sizeof head;
    if (body && std::fread(buffer + sizeof head, 1, body, stream) != body) {
        *status = T01_DAT_SKIPPED;
        return -1;
    }
    if (type) *type = head[3];
    return static_cast<int32_t>(length);
}

int32_t datReadNextRecord(dat_encode_t* state, FILE* stream, uint8_t mask, uint8_t* status)
{
    static uint8_t buffer[DAT_READ_BUFFER];
    int16_t type = 0;
    const int32_t length = datReadNextRecordIntoBuffer(buffer, sizeof buffer, &type, stream, status);
    if (length <= 0) return length;
    return datReadBuffer(state, buffer, static_cast<size_t>(length), mask) ? length : 0;
}

int32_t datReadBuffer(dat_encode_t* state, const uint8_t* bytes, size_t size, uint8_t mask)
{
    if (!state || !bytes || size < sizeof(dat_header_t)) return 0;
    const size_t length = g17::dat_header_length(header_of(bytes));
    if (bytes[0] != kDatSync || length < sizeof(dat_header_t) || length > size) return 0;
    if (datReadRecHeader(state, bytes) != 0) return 0;
    return read_by_type(state, bytes, length, mask) == 0 ? static_cast<int32_t>(length) : 0;
}

int datReadRecHeader(dat_encode_t* state, const uint8_t* bytes)
{
    auto* header = state ? static_cast<dat_header_t*>(state->datSlots[SLOT_HEADER]) : nullptr;
    if (!header || !bytes) return -1;
    *header = header_of(bytes);
    return 0;
}

int datReadRec0(dat_encode_t* s, const uint8_t* b, size_t n) { return read_record(s, b, n, 0); }
int datReadRec5(dat_encode_t* s, const uint8_t* b, size_t n) { return read_record(s, b, n, 5); }
int datReadRec11(dat_encode_t* s, const uint8_t* b, size_t n) { return read_record(s, b, n, 11); }
int datReadRec12(dat_encode_t* s, const uint8_t* b, size_t n) { return read_record(s, b, n, 12); }
int datReadRecXX(dat_encode_t* s, const uint8_t* b, size_t n)
{
    if (!b || n < 4 || (b[3] != 14 && b[3] != 22 && b[3] != 23 && b[3] != 24)) return -1;
    return read_record(s, b, n, b[3]);
}
int datReadRec15(dat_encode_t* s, const uint8_t* b, size_t n) { return read_record(s, b, n, 15); }
int datReadRec16(dat_encode_t* s, const uint8_t* b, size_t n) { return read_record(s, b, n, 16); }
int datReadRec17(dat_encode_t* s, const uint8_t* b, size_t n) { return read_record(s, b, n, 17); }
int datReadRec19(dat_encode_t* s, const uint8_t* b, size_t n) { return read_record(s, b, n, 19); }
int datReadRec20(dat_encode_t* s, const uint8_t* b, size_t n) { return read_record(s, b, n, 20); }
int datReadRec21(dat_encode_t* s, const uint8_t* b, size_t n) { return read_record(s, b, n, 21); }
int datReadRec25(dat_encode_t* s, const uint8_t* b, size_t n) { return read_record(s, b, n, 25); }
int datReadRec26(dat_encode_t* s, const uint8_t* b, size_t n) { return read_record(s, b, n, 26); }
int datReadRec27(dat_encode_t* s, const uint8_t* b, size_t n, uint8_t mask) { return read_record(s, b, n, 27, mask); }
int datReadRec28(dat_encode_t* s, const uint8_t* b, size_t n) { return read_record(s, b, n, 28); }
int datReadRec29(dat_encode_t* s, const uint8_t* b, size_t n) { return read_record(s, b, n, 29); }
int datReadRec30(dat_encode_t* s, const uint8_t* b, size_t n) { return read_record(s, b, n, 30); }
int datReadRec31(dat_encode_t* s, const uint8_t* b, size_t n) { return read_record(s, b, n, 31); }
int datReadRec32(dat_encode_t* s, const uint8_t* b, size_t n) { return read_record(s, b, n, 32); }
int datReadRec33(dat_encode_t* s, const uint8_t* b, size_t n) { return read_record(s, b, n, 33); }
int datReadRec34(dat_encode_t* s, const uint8_t* b, size_t n) { return read_record(s, b, n, 34); }
int datReadRec40(dat_encode_t* s, const uint8_t* b, size_t n) { return read_record(s, b, n, 40); }
int datReadRec98(dat_encode_t* s, const uint8_t* b, size_t n) { return read_record(s, b, n, 98); }
int datReadRec99(dat_encode_t* s, const uint8_t* b, size_t n) { return read_record(s, b, n, 99); }
int datReadRec101(dat_encode_t* s, const uint8_t* b, size_t n) { return read_record(s, b, n, 101); }
int datReadRec102(dat_encode_t* s, const uint8_t* b, size_t n) { return read_record(s, b, n, 102); }
