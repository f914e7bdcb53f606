// Test side of the BINEX writer.
#include "convert/binex_reader.h"

#include <cmath>

#include "common/compact_build.h"
#include "common/frame_build.h"
#include "t01/type_maps.h"

namespace g17test {

// CRC with polynomial 0x1021, highest bit first, starting at zero and with no final inversion. The
// single byte 01 moves up to 0x8000 in seven shifts and gives 0x1021 on the eighth.
uint16_t bitwise_crc16(const uint8_t* p, size_t n)
{
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= static_cast<uint16_t>(p[i] << 8);
        for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
    }
    return crc;
}

// Same scheme with 32 bits. Starting at zero, highest bit first and without a final inversion, it
// does not give the values of zlib's crc32.
uint32_t bitwise_crc32(const uint8_t* p, size_t n)
{
    uint32_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= static_cast<uint32_t>(p[i]) << 24;
        for (int b = 0; b < 8; ++b) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// Walks records laid end to end and stops at the first bad one; those before it are already in
// `*records`. An empty stream succeeds with no records. Errors name the byte where the bad record
// starts, as `i` moves only after a record is accepted.
bool read_binex(const Bytes& s, std::vector<BinexRecord>* records, std::string* error)
{
    size_t i = 0;
    while (i < s.size()) {
        auto fail = [&](const char* what) {
            *error = std::string(what) + " at byte " + std::to_string(i);
            return false;
        };
        if (s[i] != 0xE2) return fail("no sync");
        if (i + 2 >= s.size()) return fail("cut head");
        BinexRecord r;
        r.id = s[i + 1];
        size_t p = i + 2;
        uint32_t length = 0;
        // The length comes high group first: up to three bytes give seven bits each with the top
        // bit meaning more, and a fourth gives all eight. The bytes 81 48 make 1 * 128 + 72 = 200.
        for (int k = 0; k < 4; ++k) {
            if (p >= s.size()) return fail("cut length");
            const uint8_t b = s[p++];
            ++r.lengthBytes;
            if (k == 3) {
                length = length << 8 | b;
                break;
            }
            length = length << 7 | (b & 0x7F);
            if (!(b & 0x80)) break;
        }
        // The checksum covers the ID, the length bytes and the message, but not the sync byte. Its
        // own size follows from that total: a 125-byte message makes 127 and gets a one-byte XOR,
        // a 126-byte message makes 128 and gets a CRC-16.
        const size_t checked = 1 + r.lengthBytes + length;
        r.checksumBytes = checked <= 127 ? 1 : checked <= 4095 ? 2 : 4;
        if (p + length + r.checksumBytes > s.size()) return fail("cut record");
        r.message.assign(s.begin() + static_cast<long>(p), s.begin() + static_cast<long>(p + length));
        const uint8_t* body = s.data() + i + 1;
        const uint8_t* sum = s.data() + p + length;
        bool ok;
        if (r.checksumBytes == 1) {
            uint8_t x = 0;
            for (size_t k = 0; k < checked; ++k) x ^= body[k];
            ok = x == sum[0];
        } else if (r.checksumBytes == 2) {
            ok = bitwise_crc16(body, checked) == (sum[0] << 8 | sum[1]);
        } else {
            ok = bitwise_crc32(body, checked) ==
                 (static_cast<uint32_t>(sum[0]) << 24 | sum[1] << 16 | sum[2] << 8 | sum[3]);
        }
        if (!ok) return fail("bad checksum");
        records->push_back(std::move(r));
        // `r` has been moved from by now, so the step rests on `checked`. The limits must match
        // those that set checksumBytes, or the next record would be looked for in the wrong place.
        i = p + length + (checked <= 127 ? 1 : checked <= 4095 ? 2 : 4);
    }
    return true;
}

namespace {

// Reads big-endian numbers and keeps to the bounds of the message. Running out of bytes sets
// `bad`, which stays set, and gives 0, so callers can read several fields and test once. It holds
// a reference, so the message must outlive it.
struct Cursor {
    const Bytes& b;
    size_t p = 1;  // after the subrecord ID
    bool bad = false;
    uint32_t be(int n)
    {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            if (p >= b.size()) {
                bad = true;
                return 0;
            }
            v = v << 8 | b[p++];
        }
        return v;
    }
};

// Moves the field's sign bit to bit 31, then shifts back with the sign copied down: 0x3FFFFF with
// 22 bits gives -1. `bits` must be from 1 to 32.
int32_t sign_extend(uint32_t v, int bits) { return static_cast<int32_t>(v << (32 - bits)) >> (32 - bits); }

}  // namespace

// Succeeds only if the fields use up the message exactly, so a short message and leftover bytes
// both fail. Satellites and offsets are appended, so `*e` should start empty; after a failure it
// may be partly filled.
bool read_epoch(const Bytes& m, BxEpoch* e)
{
    if (m.empty() || m[0] != 0x05) return false;
    Cursor c{m};
    e->minutes = c.be(4);
    e->ms = static_cast<uint16_t>(c.be(2));
    e->countByte = static_cast<uint8_t>(c.be(1));
    const uint32_t clock = c.be(3);
    // Three bytes share two fields: the top 2 bits are the jump and the low 22 the signed clock
    // value.
    e->clockJump = static_cast<uint8_t>(clock >> 22);
    e->clockNs = sign_extend(clock & 0x3FFFFF, 22);
    if (e->countByte & 0x40) {
        e->offsetHead = static_cast<uint8_t>(c.be(1));
        // The high nibble is the number of offsets, each a signed 24-bit value and one more byte.
        for (int k = 0; k < e->offsetHead >> 4; ++k) {
            const int32_t ns = sign_extend(c.be(3), 24);
            e->offsets.push_back({ns, static_cast<uint8_t>(c.be(1))});
        }
    }
    // The low six bits hold the count less one, so 0 means one satellite and 63 means 64.
    const int nsat = (e->countByte & 0x3F) + 1;
    for (int s = 0; s < nsat && !c.bad; ++s) {
        BxSatellite sat;
        sat.prn = static_cast<uint8_t>(c.be(1));
        sat.systemByte = static_cast<uint8_t>(c.be(1));
        const int nsig = (sat.systemByte >> 4) & 7;
        int64_t firstMm = 0;
        for (int j = 0; j < nsig && !c.bad; ++j) {
            BxSignal g{};
            g.codeByte = static_cast<uint8_t>(c.be(1));
            g.flags = static_cast<uint8_t>(c.be(1));
            // Bit 7 of a flag byte says that another follows. The test of `bad` ends the chain
            // when the message is cut.
            for (uint8_t more = g.flags & 0x80; more && !c.bad;) {
                const uint8_t f = static_cast<uint8_t>(c.be(1));
                g.extraFlags.push_back(f);
                more = f & 0x80;
            }
            const uint32_t hi = c.be(1);
            const uint32_t second = c.be(1);
            const int low = sign_extend(second >> 6, 2);
            // The top two bits of the second byte are a signed correction from -2 to 1 to four
            // times the first byte: 450 is read from 113 and -2.
            g.cn0 = static_cast<uint16_t>(4 * static_cast<int>(hi) + low);
            if (j == 0) {
                // The first signal has a full 38-bit range in millimetres, six bits from the
                // shared byte and 32 more. Later signals hold a signed 20-bit difference from it,
                // about 524 m either way.
                g.rangeMm = static_cast<int64_t>(second & 0x3F) << 32 | c.be(4);
                firstMm = g.rangeMm;
                const uint32_t ph = c.be(3);
                // The most negative 22-bit value marks a missing phase, so it must be tested
                // before sign extension. The 24-bit phase of later signals uses 0x800000 in the
                // same way.
                g.phaseValid = (ph & 0x3FFFFF) != 0x200000;
                g.phaseTerm = sign_extend(ph & 0x3FFFFF, 22);
            } else {
                g.rangeMm = firstMm + sign_extend((second & 0x0F) << 16 | c.be(2), 20);
                const uint32_t ph = c.be(3);
                g.phaseValid = ph != 0x800000;
                g.phaseTerm = sign_extend(ph, 24);
            }
            g.hasDoppler = g.flags & 0x04;
            if (g.hasDoppler) g.doppler256 = sign_extend(c.be(3), 24);
            g.slipCount = static_cast<uint8_t>(c.be(1));
            sat.sig.push_back(g);
        }
        e->sats.push_back(std::move(sat));
    }
    return !c.bad && c.p == m.size();
}

Bytes plain_rec27(const R27Epoch& ep)
{
    Bytes r = {0x02, 0, 27, 0, 12};
    put_be(r, ep.week, 2);
    put_be(r, ep.towMs, 4);
    put_be(r, static_cast<uint32_t>(ep.clock), 3);
    r.push_back(static_cast<uint8_t>(ep.sats.size()));
    r.push_back(ep.flags);
    for (const R27Satellite& s : ep.sats) {
        // Size of the satellite head, this byte included; it has to change if a field is added to
        // the eight pushed here.
        r.push_back(8);
        r.push_back(s.id);
        r.push_back(static_cast<uint8_t>((s.sysType & 0x3F) | s.antenna << 6));
        r.push_back(static_cast<uint8_t>(s.channel));
        r.push_back(static_cast<uint8_t>(s.sig.size()));
        r.push_back(45);
        r.push_back(90);
        r.push_back(s.flags & 0x7F);
        // The first range takes four bytes, so the scale sets its reach: 7 fraction bits hold up
        // to about 33,554 km, 6 bits twice that.
        const int masterBits = use_reduced_master_pseudorange_scale(s.sysType) ? 6 : 7;
        const double first = s.sig.empty() ? 0.0 : s.sig[0].range;
        for (size_t j = 0; j < s.sig.size(); ++j) {
            const R27Signal& g = s.sig[j];
            // Size of the signal block, this byte included: 5 up to the signal strength, 4 or 2
            // for the range, 8 for phase, slip count and flags, and 3 for an optional Doppler. The
            // first signal thus takes 17 or 20 bytes, later ones 15 or 18.
            r.push_back(static_cast<uint8_t>(5 + (j ? 2 : 4) + 8 + (g.doppler ? 3 : 0)));
            r.push_back(g.band);
            r.push_back(g.track);
            put_be(r, g.cn0, 2);
            if (j == 0)
                put_be(r, static_cast<uint64_t>(std::llround(std::ldexp(g.range, masterBits))), 4);
            else
                put_be(r, static_cast<uint64_t>(std::llround(std::ldexp(g.range - first, 8))), 2);
            // The phase is stored with its sign reversed, in units of 1/32768 over six bytes.
            // Ranges after the first are differences in 1/256 m: 10.5 m is stored as 2688.
            put_be(r, static_cast<uint64_t>(std::llround(std::ldexp(-g.phase, 15))), 6);
            r.push_back(g.slipCount);
            // Bit 0x04 has to agree with the Doppler bytes written below and counted in the block
            // size above.
            r.push_back(static_cast<uint8_t>((g.phaseValid ? 0x21 : 0) | (g.slip ? 0x08 : 0) | (g.doppler ? 0x04 : 0)));
            if (g.doppler) put_be(r, static_cast<uint64_t>(std::llround(std::ldexp(g.dopplerHz, 8))), 3);
        }
    }
    r.push_back(0);
    r.push_back(0);
    r.push_back(0x03);
    // Runs last, once the satellites and the three closing bytes are in place and the record has
    // its final size.
    seal_long_frame(r);
    return r;
}

// Three epochs one second apart with one satellite and one signal. The range grows by a metre per
// epoch, and the phase is that range divided by the L1 wavelength, so the two stay consistent.
std::vector<Bytes> gps_epoch_frames()
{
    std::vector<Bytes> plain;
    for (int i = 0; i < 3; ++i) {
        R27Epoch e{2200, static_cast<uint32_t>(93600000 + 1000 * i)};
        R27Satellite s;
        s.id = 5;
        s.sysType = 0;
        s.sig = {{0, 0, 450, 21000000.0 + i, (21000000.0 + i) / 0.19029367279836487}};
        e.sats = {s};
        plain.push_back(plain_rec27(e));
    }
    return compact_records(plain);
}

}  // namespace g17test
