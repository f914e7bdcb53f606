/*
 * Builds raw records and whole R00 files with known contents for tests. Each raw record builder
 * lays out a payload in big-endian order and hands it to r00_record, which adds the frame and
 * checks the length. r00_file puts a header, 32 ephemeris blocks and an ionosphere block in front
 * of the finished records. The sample functions fill these pieces with fixed values, so the same
 * bytes come out on each call.
 */
#include "common/r00_build.h"

#include <cstring>
#include <stdexcept>

namespace g17test {

// The bits of the double are copied into an integer first, so put_be can write them high byte
// first whatever the byte order of the host.
void put_be_double(Bytes& out, double v)
{
    uint64_t u;
    std::memcpy(&u, &v, 8);
    put_be(out, u, 8);
}

Bytes r00_record(uint8_t type, const Bytes& payload)
{
    // The six extra bytes are STX, length, type, the two sum bytes and ETX.
    const size_t len = payload.size() + 6;
    const bool long_type = type == 74 || type == 75 || type == 117;
    // The length byte holds only the low eight bits. The three long types are therefore limited to
    // 256 to 511, where the missing part is always 256: a record of 300 bytes stores 0x2C. Other
    // types must fit the byte as it is, and a payload that breaks either rule throws.
    if (long_type ? (len < 256 || len > 511) : len > 255) throw std::length_error("raw record length");
    Bytes r{0x02, static_cast<uint8_t>(len & 0xFF), type};
    r.insert(r.end(), payload.begin(), payload.end());
    put_be(r, frame_sum(r.data(), r.size()), 2);
    r.push_back(0x03);
    return r;
}

Bytes r00_file(const R00Header& header, const std::vector<R00EphBlock>& eph, const R00IonBlock& ion,
               const std::vector<Bytes>& records)
{
    Bytes f(22, 0);
    const char magic[] = "KVD RAW DATA IMAGE";
    // The copy includes the terminating zero and starts at offset 2, so it ends inside the 22
    // bytes reserved above.
    std::memcpy(f.data() + 2, magic, sizeof magic);
    // These three header values are written low byte first, unlike the big-endian numbers in the
    // blocks and records that follow.
    for (int16_t v : {header.rxType, header.npVersion, header.spVersion}) {
        f.push_back(static_cast<uint8_t>(v & 0xFF));
        f.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    }
    // Pads the header with zeros to 39 bytes, so the first ephemeris block starts at a fixed
    // offset.
    f.resize(22 + 17, 0);
    for (size_t sv = 0; sv < 32; ++sv) {
        // The file has 32 blocks whatever the caller passes: a shorter list is filled up with
        // default blocks, and entries past the 32nd are not written.
        R00EphBlock b = sv < eph.size() ? eph[sv] : R00EphBlock{};
        for (double d : b.d) put_be_double(f, d);
        f.insert(f.end(), b.tail.begin(), b.tail.end());
    }
    for (double d : ion.d) put_be_double(f, d);
    f.insert(f.end(), ion.tail.begin(), ion.tail.end());
    for (const Bytes& r : records) f.insert(f.end(), r.begin(), r.end());
    return f;
}

std::vector<R00EphBlock> sample_eph_blocks()
{
    std::vector<R00EphBlock> blocks(32);
    for (int sv = 1; sv <= 32; ++sv) {
        R00EphBlock& b = blocks[sv - 1];
        // Satellites 3, 6, 9 and so on up to 30 keep their default block.
        if (sv % 3 == 0) continue;  // some satellites without ephemeris
        // Each value encodes its satellite and index, so a misplaced field can be recognised:
        // satellite 2, index 1 holds 2001.25. Entries 25 and 26 are overwritten below and must be
        // set after this loop.
        for (int i = 0; i < 40; ++i) b.d[i] = sv * 1000.0 + i + 0.25;
        b.d[25] = 2345;         // almanac week
        b.d[26] = 61440.0 * sv; // almanac time
        for (int i = 0; i < 13; ++i) b.tail[i] = static_cast<uint8_t>(sv + i);
    }
    return blocks;
}

R00IonBlock sample_ion_block()
{
    R00IonBlock ion;
    for (int i = 0; i < 14; ++i) ion.d[i] = 1.0e-8 * (i + 1);
    ion.d[11] = 2345;    // a week
    ion.d[12] = 18;      // leap seconds
    ion.d[13] = 405504;  // reference time: valid when above 0
    ion.tail = {1, 2, 3, 4, 5};
    return ion;
}

Bytes sample_r00()
{
    R00Header h;
    return r00_file(h, sample_eph_blocks(), sample_ion_block(), sample_records());
}

}  // namespace g17test

namespace g17test {

namespace {

// 48-bit two's complement, high part first.
void put_be48(Bytes& b, int64_t v) { put_be(b, static_cast<uint64_t>(v) & 0xFFFFFFFFFFFFull, 6); }

}  // namespace

// Builds a record of type 17, or of type 117 when it grows too long for a one-byte length. A
// satellite takes 20 bytes, or 27 with the second set of values and 29 with the range difference
// as well.
Bytes raw17_record(uint32_t time_ms, int32_t clock, const std::vector<RawSat>& sats, bool more, bool expanded)
{
    Bytes p;
    // The top bit of the time says that more records of the same epoch follow. Time 345600000 is
    // 0x14997000, and is written as 0x94997000 when more is set.
    put_be(p, (time_ms & 0x7FFFFFFFu) | (more ? 0x80000000u : 0u), 4);
    // Keeping the low 24 bits of the two's complement form preserves the sign for a reader that
    // extends it from bit 23.
    put_be(p, static_cast<uint32_t>(clock) & 0xFFFFFF, 3);
    for (const RawSat& s : sats) {
        p.insert(p.end(), {s.sv, s.flags1, s.flags2, s.elevation, s.azimuth_half, s.snr});
        put_be(p, s.range, 4);
        put_be48(p, s.phase);
        put_be(p, static_cast<uint32_t>(s.doppler) & 0xFFFFFF, 3);
        p.push_back(static_cast<uint8_t>(s.d40));
        // Without bit 0x01 the entry ends here, so the second set of values in RawSat is ignored
        // even if it is filled in.
        if (!(s.flags1 & 0x01)) continue;
        p.push_back(s.snr2);
        put_be48(p, s.phase2);
        // With expanded set the difference is written even for satellites whose bit 0x20 is clear.
        if ((s.flags1 & 0x20) || expanded) put_be(p, static_cast<uint16_t>(s.range_diff), 2);
    }
    // Twelve 20-byte satellites make 7 + 240 + 6 = 253 bytes and stay type 17; a thirteenth gives
    // 273 and switches to 117.
    return r00_record(p.size() + 6 > 255 ? 117 : 17, p);
}

// Each satellite takes 34 bytes, so seven of them give 251 bytes in all, and an eighth makes
// r00_record throw.
Bytes raw102_record(uint32_t time_ms, const std::vector<uint8_t>& svs, bool more)
{
    Bytes p;
    put_be(p, (time_ms & 0x7FFFFFFFu) | (more ? 0x80000000u : 0u), 4);
    put_be(p, 0x040000, 3);  // clock 0.5
    for (uint8_t sv : svs) {
        p.insert(p.end(), {sv, 0x5A});
        for (int i = 0; i < 4; ++i) put_be_double(p, sv * 10.0 + i);
    }
    return r00_record(102, p);
}

// The form is the length of the whole record. The fixed part takes 45 bytes and framing brings it
// to 51; the next block adds 10 for form 61, and the last adds 12 more for form 73.
Bytes raw7_record(uint8_t sub, uint8_t form, uint32_t time_ms, int32_t clock, uint8_t sv, uint32_t third,
                  uint8_t flags)
{
    Bytes p{sub};
    put_be(p, 0x0102, 2);
    put_be(p, 0x0304, 2);
    put_be(p, static_cast<uint32_t>(clock), 4);
    put_be(p, 1u << 7, 4);  // 1.0
    put_be(p, third, 4);
    put_be(p, 0x4000, 2);    // 0.0625 as ·2^-18
    put_be_double(p, 3.5);
    put_be(p, time_ms, 4);
    put_be(p, 1u << 13, 4);  // 1.0
    put_be(p, 1u << 10, 4);  // 1.0
    p.insert(p.end(), {flags, 0, 0, 0, 0, sv});
    if (form >= 61) {
        put_be(p, 0x8000, 2);
        put_be(p, 1u << 11, 4);
        put_be(p, 77, 4);
    }
    if (form == 73) {
        put_be(p, 99, 4);
        put_be_double(p, -2.25);
    }
    return r00_record(7, p);
}

Bytes raw_pos_record(uint8_t type, int32_t lat, int32_t lon, uint32_t time_ms, const Bytes& pairs, bool fine,
                     int8_t fine_lat, int8_t fine_lon)
{
    Bytes p;
    put_be(p, static_cast<uint32_t>(lat), 4);
    put_be(p, static_cast<uint32_t>(lon), 4);
    put_be(p, 100u << 12, 4);   // height 100 m
    put_be(p, 1u << 13, 4);     // clock term 1 (either scale gives a positive value)
    put_be(p, static_cast<uint32_t>(-(1 << 17)), 4);  // drift -1
    put_be(p, 3u << 3, 2);      // 3.0
    for (int i = 0; i < 3; ++i) put_be(p, 0, 4);
    put_be(p, time_ms, 4);
    p.push_back(0x11);          // position flags
    // The count is in pairs, not bytes, so pairs should have an even size: six bytes are written
    // with a count of 3.
    p.push_back(static_cast<uint8_t>(pairs.size() / 2));
    p.insert(p.end(), pairs.begin(), pairs.end());
    // The two fine bytes follow the pairs, so their offset depends on the pair count.
    if (fine) {
        p.push_back(static_cast<uint8_t>(fine_lat));
        p.push_back(static_cast<uint8_t>(fine_lon));
    }
    return r00_record(type, p);
}

Bytes raw3_record(uint8_t sv, double first)
{
    Bytes p{sv};
    for (int i = 0; i < 25; ++i) put_be_double(p, first + i);
    return r00_record(3, p);
}

Bytes raw21_record(uint8_t sv, uint32_t status)
{
    Bytes p{sv};
    put_be(p, 11, 2);
    put_be(p, 33, 2);
    p.insert(p.end(), {0x7F, 88});
    put_be(p, 111, 4);
    put_be(p, 444, 4);
    put_be(p, 1616, 4);
    for (int i = 0; i < 19; ++i) put_be_double(p, 100.0 + i);
    put_be(p, status, 4);
    for (uint8_t i = 0; i < 10; ++i) p.push_back(i);
    return r00_record(21, p);
}

Bytes raw15_record(double first, uint32_t reference_time)
{
    Bytes p;
    for (int i = 0; i < 11; ++i) put_be_double(p, first * (i + 1));
    // The cast gives the 16-bit two's complement form, 0xFFFD.
    put_be(p, static_cast<uint16_t>(-3), 2);
    put_be(p, 18, 2);
    put_be(p, reference_time, 4);
    for (uint8_t i = 1; i <= 8; ++i) p.push_back(i);
    return r00_record(15, p);
}

// The array sizes depend on n, so offsets after the first arrays move with it. For n equal to 4
// there are 13 bytes, then 11, and later four arrays of five counters each.
Bytes raw_message_record(uint8_t type, uint8_t n, const RawMessage& m)
{
    // Type 22 has the same layout with counters of four bytes in place of two.
    const unsigned width = type == 22 ? 4 : 2;
    Bytes p{n};
    for (double d : {m.lat, m.lon, m.height, m.antenna}) put_be_double(p, d);
    for (int i = 0; i < n + 9; ++i) p.push_back(static_cast<uint8_t>(i));
    for (int i = 0; i < n + 7; ++i) p.push_back(static_cast<uint8_t>(0x80 + i));
    for (uint16_t v : m.session) put_be(p, v, 2);
    for (int a = 0; a < 4; ++a)
        for (int i = 0; i <= n; ++i) put_be(p, m.counter, width);
    put_be(p, m.interval, 2);
    put_be(p, m.antenna_serial, 4);
    put_be(p, m.receiver_serial, 4);
    put_be(p, m.np, 2);
    put_be(p, m.sp, 2);
    return r00_record(type, p);
}

Bytes raw_message2_record(uint8_t type, uint8_t first, uint8_t last, const std::string& text)
{
    const unsigned width = type == 23 ? 4 : 2;
    // A last channel below the first means no channels. The per-channel arrays are then empty and
    // the text length follows the three leading bytes directly.
    const int channels = last >= first ? last - first + 1 : 0;
    Bytes p{0, first, last};
    for (int k = 0; k < 2 * channels; ++k) p.push_back(static_cast<uint8_t>(0x40 + k));
    for (int a = 0; a < 4; ++a)
        for (int c = 0; c < channels; ++c) put_be(p, 1000u * (a + 1) + first + c, width);
    p.push_back(static_cast<uint8_t>(text.size()));
    p.insert(p.end(), text.begin(), text.end());
    p.push_back(0);
    p.push_back(9);                                 // 1420
    put_be(p, static_cast<uint32_t>(-42), 4);       // 1424
    p.insert(p.end(), {1, 2, 3});                   // 1432
    for (uint32_t v : {10u, 20u, 30u}) put_be(p, v, 4);
    p.insert(p.end(), {4, 5, 6, 7});                // 1448
    put_be(p, 40, 4);                               // 1452
    p.insert(p.end(), {8, 9});                      // 1456
    put_be(p, static_cast<uint16_t>(-32), 2);       // 1460: -2.0
    put_be(p, 515, 2);                              // 1468
    return r00_record(type, p);
}

// Twelve doubles are followed by two counts, which take four bytes each in type 24 and two in
// other types, giving 110 or 106 bytes in all.
Bytes raw_best_fix_record(uint8_t type, const std::array<double, 12>& values, uint32_t count3d, uint32_t count2d)
{
    const unsigned width = type == 24 ? 4 : 2;
    Bytes p;
    for (double v : values) put_be_double(p, v);
    put_be(p, count3d, width);
    put_be(p, count2d, width);
    return r00_record(type, p);
}

// Fills the twelve values with consecutive numbers from first, so a field read from the wrong
// place shows a different value.
Bytes raw_best_fix_record(uint8_t type, double first, uint32_t count3d, uint32_t count2d)
{
    std::array<double, 12> values;
    for (int i = 0; i < 12; ++i) values[i] = first + i;
    return raw_best_fix_record(type, values, count3d, count2d);
}

Bytes raw14_record(uint8_t channel, const std::array<uint32_t, 6>& counters)
{
    Bytes p{0, channel};
    for (uint32_t c : counters) put_be(p, c, 4);
    return r00_record(14, p);
}

Bytes raw16_record(uint8_t sub, const std::string& text)
{
    Bytes p{sub};
    p.insert(p.end(), text.begin(), text.end());
    return r00_record(16, p);
}

Bytes raw19_event(uint8_t sub, uint16_t week, uint32_t time_ms, uint16_t count)
{
    Bytes p{sub};
    put_be(p, week, 2);
    put_be(p, time_ms, 4);
    put_be(p, count, 2);
    return r00_record(19, p);
}

Bytes raw12_record(uint8_t rx_type, uint16_t week, uint8_t n)
{
    Bytes p{n, 0};
    put_be(p, 0x0102, 2);
    put_be(p, 0x0304, 2);
    p.insert(p.end(), {rx_type, 0});
    put_be(p, 7, 2);
    p.insert(p.end(), {1, 2, 3, 4});
    put_be(p, week, 2);
    put_be(p, 345600, 4);
    for (uint8_t i = 0; i < 8; ++i) p.push_back(i);
    put_be(p, 1, 4);
    put_be(p, 2, 4);
    put_be_double(p, 1.5);
    put_be_double(p, 2.5);
    put_be(p, 1u << 22, 4);
    // Starts at 1 because the first entry's data is part of the fixed fields above. With n equal
    // to 3 the loop adds two entries of four bytes each.
    for (int i = 1; i < n; ++i) {
        put_be(p, 1u << 11, 2);
        put_be(p, 1u << 12, 2);
    }
    return r00_record(12, p);
}

Bytes raw30_record(uint8_t sub, const std::vector<Bytes>& elements)
{
    Bytes p{sub, static_cast<uint8_t>(elements.size())};
    // Each element is preceded by its own length byte, so an empty element still takes one zero
    // byte and keeps the later ones at their index.
    for (const Bytes& e : elements) {
        p.push_back(static_cast<uint8_t>(e.size()));
        p.insert(p.end(), e.begin(), e.end());
    }
    return r00_record(30, p);
}

// The total is written as the caller gives it and is not compared with the data, whose own size
// goes into a separate byte.
Bytes raw31_record(uint16_t total, bool more, const Bytes& data)
{
    Bytes p;
    put_be(p, total, 2);
    p.push_back(more ? 1 : 0);
    p.push_back(static_cast<uint8_t>(data.size()));
    p.insert(p.end(), data.begin(), data.end());
    return r00_record(31, p);
}

}  // namespace g17test

namespace g17test {

// Makes a small session: identity and message records first, then three epochs one second apart,
// each with measurements, a type-7 record and a position, and finally counters and best fixes. The
// builders depend on no shared state, so only the order of the push_back calls decides the order
// in the file.
std::vector<Bytes> sample_records()
{
    constexpr uint32_t t0 = 345600000;  // Thursday 00:00 of week 2345
    std::vector<Bytes> recs;
    recs.push_back(raw16_record(3, "GS01 base station"));
    const std::string serial = "5012345678";
    recs.push_back(raw30_record(1, {{0x12, 0xAB, 0xCD, 0xEF, 0, 30},
                                    Bytes(serial.begin(), serial.end()),
                                    {},
                                    {0x02, 0x1C, 0x01, 0x38, 0, 0}}));
    recs.push_back(raw12_record(30, 2345, 1));
    RawMessage m;
    m.lat = 0.2876;
    m.lon = -0.4332;
    m.height = 312.25;
    m.antenna = 1.52;
    recs.push_back(raw_message_record(4, 4, m));
    recs.push_back(raw_message2_record(13, 0, 4, "GS01 roof pillar"));
    recs.push_back(raw3_record(2, 0.5));
    recs.push_back(raw3_record(5, 1.5));
    recs.push_back(raw15_record(1.0e-8, 405504));
    for (int e = 0; e < 3; ++e) {
        const uint32_t t = t0 + 1000u * e;
        std::vector<RawSat> sats;
        for (uint8_t sv : {2, 5, 12, 25, 29}) {
            RawSat s;
            s.sv = sv;
            // Only satellite 5 has bits 0x01 and 0x20, so raw17_record writes the second set of
            // values and the range difference for it alone, although the fields below are filled
            // for all five.
            s.flags1 = sv == 5 ? 0x21 : 0x00;
            s.elevation = static_cast<uint8_t>(15 + sv * 2);
            s.azimuth_half = static_cast<uint8_t>(sv * 7);
            s.snr = static_cast<uint8_t>(160 + sv);
            // The product stays below 2^32 for these satellites, so the unsigned arithmetic does
            // not wrap. Satellite 2 in the first epoch gives 21002000 * 16 = 336032000.
            s.range = (21000000u + 1000u * sv + 7u * e) * 128u / 8u;
            // The sum is made in 64 bits because the shifted value, 450568192000 for satellite 2
            // at first, needs more than 32. It still fits the 48 bits of the record.
            s.phase = (int64_t{110000000} + sv * 1000 + e * 5) << 12;
            s.doppler = -64 * (100 + sv);
            s.snr2 = 140;
            s.phase2 = (int64_t{86000000} + sv) << 12;
            s.range_diff = 300;
            sats.push_back(s);
        }
        // The first epoch comes in two parts.
        if (e == 0) {
            // Satellites 2 and 5 go into the first part and the other three into the second. Both
            // parts carry the same time and clock, and only the first has the bit for more to
            // come.
            std::vector<RawSat> first(sats.begin(), sats.begin() + 2), rest(sats.begin() + 2, sats.end());
            recs.push_back(raw17_record(t, 2000, first, true));
            recs.push_back(raw17_record(t, 2000, rest));
        } else {
            recs.push_back(raw17_record(t, 2000 + e, sats));
        }
        recs.push_back(raw7_record(0, 51, t, 1 << 9, 2));
        if (e == 0) recs.push_back(raw19_event(0, 2345, t + 500, 1));
        recs.push_back(raw_pos_record(11, 617612000, -465101000, t, {2, 0x10, 5, 0x10, 12, 0x10}, true, 3, -5));
    }
    recs.push_back(raw14_record(2, {120, 180, 110, 170, 1, 1}));
    // Best and mean fixes near the reference position (semicircles, metres).
    recs.push_back(raw_best_fix_record(
        5, {0.28761, -0.43318, 312.9, 2.1, 0.28762, -0.43317, 3.4, 0.287605, -0.433185, 312.4, 0.0, 0.0}, 3, 0));
    return recs;
}

}  // namespace g17test
