// Builders of T0x test streams.
#include "common/t0x_build.h"

#include <bzlib.h>
#include <zlib.h>

#include <algorithm>
#include <cassert>
#include <stdexcept>

#include "t01/huffman.h"
#include "t01/t0x_reader.h"

namespace g17test {

bool t0x_long_type(uint8_t t)
{
    switch (t) {
    case 27: case 29: case 34: case 36: case 37: case 38: case 39: case 56: case 57: case 98: case 99: return true;
    default: return false;
    }
}

bool t0x_compact_type(uint8_t t)
{
    switch (t) {
    case 36: case 37: case 38: case 39: case 41: case 54: case 55: case 56: case 57: case 66: case 67: case 68:
    case 69: case 74: case 75: case 76: case 77: case 84: case 85: case 86: return true;
    default: return false;
    }
}

// These four compact types still end in ETX, so t01_frame gives them three bytes after the
// payload, not two. pack_frame strips two bytes from them as from other compact types, which
// leaves the high byte of the sum inside the packed record.
bool t0x_compact_with_etx(uint8_t t) { return t == 66 || t == 67 || t == 74 || t == 75; }

static bool plus256_type(uint8_t t) { return t >= 74 && t <= 77; }

// Writes length `len` into bytes 1 and 3 of a frame or packed record whose
// byte 1 is at f[at] and byte 3 at f[at + 2].
static void put_length(Bytes& f, size_t at, uint8_t type, size_t len)
{
    // A long type spreads 16 bits over two bytes, low byte first in place: a 1,207-byte frame
    // (0x04B7) gets B7 in byte 1 and 04 in byte 3.
    if (t0x_long_type(type)) {
        if (len > 0xFFFF) throw std::length_error("frame too long");
        f[at] = static_cast<uint8_t>(len & 0xFF);
        f[at + 2] = static_cast<uint8_t>(len >> 8);
    } else if (type == 35) {
        if (len > 0xFFF) throw std::length_error("frame too long");
        f[at] = static_cast<uint8_t>(len & 0xFF);
        // Type 35 has 12 length bits. Only the low nibble of byte 3 is replaced, so flags already
        // in the high nibble survive.
        f[at + 2] = static_cast<uint8_t>((f[at + 2] & 0xF0) | (len >> 8));
    } else if (plus256_type(type)) {
        // Byte 1 holds the length less 256, so 300 is stored as 44. A length below 256 cannot be
        // expressed at all, hence the throw at both ends.
        if (len < 256 || len > 511) throw std::length_error("types 74-77 are 256..511 bytes");
        f[at] = static_cast<uint8_t>(len - 256);
    } else {
        if (len > 255) throw std::length_error("frame too long for its type");
        f[at] = static_cast<uint8_t>(len);
    }
}

Bytes t01_frame(uint8_t type, const Bytes& payload, uint8_t flags35)
{
    const bool b3_length = t0x_long_type(type) || type == 35;
    Bytes f = {0x02, 0, type};
    // For the long types put_length later overwrites this whole byte, so `flags35` has an effect
    // only with type 35.
    if (b3_length) f.push_back(static_cast<uint8_t>(flags35 << 4));
    f.insert(f.end(), payload.begin(), payload.end());
    const bool etx = !t0x_compact_type(type) || t0x_compact_with_etx(type);
    // The length counts the whole frame from STX on, with two sum bytes and the optional ETX. It
    // is taken before the padding below, so a padded byte is not counted.
    const size_t len = f.size() + 2 + (etx ? 1 : 0);
    if (f.size() < 4) f.resize(4, 0);  // the head is always four bytes
    put_length(f, 1, type, len);
    // Cuts the padding off again. Type 21 with an empty payload has a three-byte head and length
    // 6: it is padded to four bytes, then returns to three, and the frame becomes 02 06 15 00 1D
    // 03.
    f.resize(len - 2 - (etx ? 1 : 0));
    uint32_t sum = 0;
    // The sum covers STX and the length bytes too, so put_length has to run first. It is stored
    // high byte first.
    for (uint8_t b : f) sum += b;
    f.push_back(static_cast<uint8_t>(sum >> 8));
    f.push_back(static_cast<uint8_t>(sum));
    if (etx) f.push_back(0x03);
    return f;
}

// Dropping STX moves the length bytes from 1 and 3 to 0 and 2, which is why put_length gets 0
// here. A 66-byte type 11 frame packs to 62 bytes. The packed length must fit the type as well: a
// type 74 to 77 frame shorter than 259 bytes packs to under 256 and throws std::length_error. A
// frame of fewer than three bytes throws from at().
Bytes pack_frame(const Bytes& frame)
{
    const uint8_t type = frame.at(2);
    // A compact type loses its last two bytes: for the first-generation
    // record-17 types, whose sum is followed by ETX, the sum's low byte and
    // the ETX, as the encoder stores them.
    const size_t tail = t0x_compact_type(type) ? 2 : 3;
    Bytes p(frame.begin() + 1, frame.end() - static_cast<long>(tail));
    put_length(p, 0, type, p.size());
    return p;
}

Bytes rebuilt_frame(const Bytes& frame)
{
    const uint8_t type = frame.at(2);
    Bytes r = {0x02};
    Bytes p = pack_frame(frame);
    r.insert(r.end(), p.begin(), p.end());
    r.push_back(0);
    r.push_back(0);
    if (!t0x_compact_type(type)) r.push_back(0x03);
    // The copied length field still holds the packed length. Rewriting it gives the size of the
    // original frame again, since the bytes added here match in number those pack_frame took off.
    put_length(r, 1, type, r.size());
    return r;
}

std::vector<Bytes> sample_frames(int count, uint32_t seed)
{
    // (type, payload size) cycled: short plain, long plain, compact short and long.
    static const struct { uint8_t type; size_t size; } kinds[] = {
        {11, 60}, {17, 240}, {27, 1200}, {29, 90}, {98, 4000}, {54, 30}, {36, 513}, {21, 0}, {57, 140}, {40, 12},
    };
    std::vector<Bytes> frames;
    // The xorshift generator below would stay at zero for ever if started there, so the lowest bit
    // is forced on. Seeds 4 and 5 therefore give the same frames.
    uint32_t x = seed | 1;
    for (int i = 0; i < count; ++i) {
        const auto& k = kinds[i % (sizeof kinds / sizeof kinds[0])];
        // Adds 0 to 6 bytes, taken from the state the previous payload left. The base sizes leave
        // room for this: type 17 reaches at most 240 + 6 + 6 = 252 bytes, within its one-byte
        // length.
        Bytes payload(k.size + (x % 7));
        for (auto& b : payload) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b = static_cast<uint8_t>(x >> 24);
        }
        frames.push_back(t01_frame(k.type, payload));
    }
    return frames;
}

std::vector<Bytes> frames_totalling(size_t n)
{
    std::vector<Bytes> out;
    while (n > 0) {
        size_t take = std::min<size_t>(n, 4096);
        // Keeps the last frame from becoming too small to build. With n = 4,100 a full first frame
        // would leave 4 bytes, so it shrinks to 4,084 and leaves 16.
        if (n - take > 0 && n - take < 12) take -= 12;
        // Seven bytes are framing: a four-byte head, two sum bytes and ETX. A smaller `take` would
        // wrap round in the subtraction, hence the lower limit on n. The fill byte is the frame's
        // index modulo 256, so neighbouring frames differ.
        out.push_back(t01_frame(98, Bytes(take - 7, static_cast<uint8_t>(out.size()))));
        n -= take;
    }
    return out;
}

Bytes concat(const std::vector<Bytes>& parts)
{
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes huffman_code(const Bytes& plain, bool end_symbol)
{
    HuffAccumulator acc{};
    // Room for two coded bytes per plain byte, plus 16 for the end symbol and the closing call.
    // The return values move the write position on, and the vector is cut to their total.
    Bytes out(plain.size() * 2 + 16);
    size_t n = 0;
    for (uint8_t b : plain) n += HuffmanCompressByte(&acc, b, out.data() + n, 0);
    if (end_symbol) n += HuffmanCompressByte(&acc, HUFF_END_SYMBOL, out.data() + n, 0);
    n += HuffmanCompressByte(&acc, 0, out.data() + n, 1);
    out.resize(n);
    return out;
}

// The length is stored as 24 bits, high byte first, so 300 becomes 00 01 2C. It is not compared
// with the body, so a caller can build a packet whose length disagrees with its contents; bits
// above the 24th are dropped.
Bytes raw_packet(uint8_t kind, uint32_t length_field, const Bytes& body)
{
    Bytes p(4 + body.size());
    p[0] = kind;
    p[1] = static_cast<uint8_t>(length_field >> 16);
    p[2] = static_cast<uint8_t>(length_field >> 8);
    p[3] = static_cast<uint8_t>(length_field);
    std::copy(body.begin(), body.end(), p.begin() + 4);
    return p;
}

Bytes header_packet(uint8_t major, uint8_t minor)
{
    Bytes body(HeaderSyncPattern, HeaderSyncPattern + 6);
    // Four packet bytes and six sync bytes come before this array, so its entries 4 and 5 land on
    // packet bytes 14 and 15.
    const uint8_t rest[7] = {8, 63, 0, 0, major, minor, 0};
    body.insert(body.end(), rest, rest + 7);
    return raw_packet(0, static_cast<uint32_t>(body.size()), body);
}

static Bytes bzip2(const Bytes& in, int level)
{
    // bzip2 asks for the input size plus 1% plus 600 bytes to be sure of fitting its output. `cap`
    // goes in as the capacity and comes back as the compressed size.
    unsigned int cap = static_cast<unsigned int>(in.size() + in.size() / 100 + 700);
    Bytes out(cap);
    // The bzip2 call takes a non-const source pointer, so it gets a copy and the caller's data
    // stays const.
    Bytes src = in;
    if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &cap, reinterpret_cast<char*>(src.data()),
                                 static_cast<unsigned int>(src.size()), level, 0, 30) != BZ_OK)
        throw std::runtime_error("bzip2 failed");
    out.resize(cap);
    return out;
}

static Bytes zlib(const Bytes& in)
{
    uLongf cap = compressBound(in.size());
    Bytes out(cap);
    if (compress2(out.data(), &cap, in.data(), in.size(), Z_DEFAULT_COMPRESSION) != Z_OK)
        throw std::runtime_error("zlib failed");
    out.resize(cap);
    return out;
}

Bytes data_packet(uint8_t kind, const Bytes& content, int bzipLevel)
{
    Bytes body;
    const uint8_t* sync = nullptr;
    switch (kind) {
    case 1: case 5: body = bzip2(content, bzipLevel); break;
    case 6:
        body = bzip2(content, bzipLevel);
        // Scrambles in place, after compression, so the bzip2 header bytes are altered along with
        // the rest.
        dataMunge(body.data(), static_cast<uint32_t>(body.size()));
        break;
    case 2: sync = gZipSyncPattern; body = zlib(content); break;
    case 3: sync = HuffSyncPattern; body = huffman_code(content, true); break;
    case 4: sync = NoCompSyncPattern; body = content; break;
    default: throw std::invalid_argument("data packet kind");
    }
    // Kinds 2 to 4 carry a six-byte sync pattern ahead of the body, and the packet length counts
    // it. For the other kinds `sync` stays null and the body starts at once.
    if (sync) body.insert(body.begin(), sync, sync + 6);
    return raw_packet(kind, static_cast<uint32_t>(body.size()), body);
}

Bytes t02_stream(uint8_t kind, const std::vector<Bytes>& frames, size_t per_packet)
{
    Bytes out = header_packet();
    // `per_packet` must be at least 1, as the loop advances by it. Ten frames at four per packet
    // give packets of 4, 4 and 2; a frame is not split between packets.
    for (size_t i = 0; i < frames.size(); i += per_packet) {
        Bytes content;
        for (size_t j = i; j < frames.size() && j < i + per_packet; ++j) {
            const Bytes rec = (kind == 5 || kind == 6) ? pack_frame(frames[j]) : frames[j];
            content.insert(content.end(), rec.begin(), rec.end());
        }
        Bytes p = data_packet(kind, content);
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// Writes seven bits at a time, lowest group first, with the top bit set while more follow: 300
// becomes AC 02. Zero still takes one byte.
static void put_varint(Bytes& out, uint64_t v)
{
    while (v >= 0x80) {
        out.push_back(static_cast<uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<uint8_t>(v));
}

Bytes rec35_piece(uint8_t kind, uint64_t subtype, uint64_t subsubtype, const Bytes& data)
{
    Bytes p = {0x02, 0, 35, 0};
    put_varint(p, subtype);
    put_varint(p, subsubtype);
    p.insert(p.end(), data.begin(), data.end());
    // Counts the three closing bytes before they are added. Nothing checks the range here: the
    // length must stay below 4,096 and `kind` below 16 to fit byte 3. A 300-byte piece of kind 1
    // has 2C in byte 1 and 11 in byte 3.
    const size_t len = p.size() + 3;
    p[1] = static_cast<uint8_t>(len);
    p[3] = static_cast<uint8_t>((kind << 4) | (len >> 8));
    p.push_back(0);
    p.push_back(0);
    p.push_back(0x03);
    return p;
}

// Kinds of the packets of a packet stream, in order.
std::vector<uint8_t> packet_kinds(const Bytes& stream)
{
    std::vector<uint8_t> kinds;
    // Stops when fewer than four bytes remain. A packet whose body runs past the end of the stream
    // is still listed, because only its four head bytes need to be present.
    for (size_t p = 0; p + 4 <= stream.size();) {
        kinds.push_back(stream[p]);
        p += 4 + (size_t{stream[p + 1]} << 16 | size_t{stream[p + 2]} << 8 | stream[p + 3]);
    }
    return kinds;
}

}  // namespace g17test
