// DAT reader: stream framing and resynchronisation, the bounds every count
// and length is checked against, the forms only the reader fills in, the
// removal of satellite systems from record 27, and refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>

#include "common/encode_state.h"
#include "encode/dat_dispatch.h"
#include "encode/dat_reader.h"
#include "t01/dat_access.h"
#include "t01/dat_layout.h"

namespace g17test {
namespace {

// A DAT record image: header (16-bit length for the long types) and body.
Bytes dat(uint8_t type, uint8_t sub, const Bytes& body)
{
    const size_t len = body.size() + 4;
    Bytes r = {0x74, static_cast<uint8_t>(len), g17::dat_has_16bit_length(type) ? static_cast<uint8_t>(len >> 8) : sub,
               type};
    r.insert(r.end(), body.begin(), body.end());
    return r;
}

Bytes zeros(size_t n) { return Bytes(n, 0); }

Bytes with(Bytes b, size_t at, uint8_t v)
{
    b.at(at) = v;
    return b;
}

Bytes plus(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

FILE* stream_of(const Bytes& bytes)
{
    FILE* f = std::tmpfile();
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    return f;
}

TEST(DatReaderStream, GarbageIsSkippedWithStatus22AndTheNextRecordRead)
{
    EncodeState e;
    e.alloc_slots();
    const Bytes r40 = dat(40, 0, plus(plus(zeros(6), {1}), {5, 1, 2, 3, 4, 5, 6, 7, 8}));
    const Bytes r15 = dat(15, 0, zeros(120));
    struct Case { const char* name; Bytes before; };
    const Case cases[] = {
        {"bytes that are not a record start", {0x01, 0x02, 0x99}},
        {"a start byte with a length below 4", {0x74, 0x02, 0x00}},  // its fourth byte is the next record's start
        {"a start byte with length 0, then garbage", {0x74, 0x00, 0x00, 0x00, 0x33}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FILE* f = stream_of(plus(plus(c.before, r40), r15));
        uint8_t status = 0;
        int16_t type = 0;
        uint8_t buf[DAT_READ_BUFFER];
        EXPECT_EQ(datReadNextRecordIntoBuffer(buf, sizeof buf, &type, f, &status), static_cast<int32_t>(r40.size()));
        EXPECT_EQ(status, T01_DAT_SKIPPED);
        EXPECT_EQ(type, 40);
        EXPECT_EQ(Bytes(buf, buf + r40.size()), r40);
        EXPECT_EQ(datReadNextRecord(e.s, f, 0, &status), static_cast<int32_t>(r15.size()));
        EXPECT_EQ(status, 0);
        EXPECT_EQ(datReadNextRecord(e.s, f, 0, &status), -1);
        EXPECT_EQ(status, 0);
        std::fclose(f);
    }
    // A record the end of the stream cuts short is dropped as damage.
    FILE* f = stream_of(Bytes(r40.begin(), r40.end() - 1));
    uint8_t status = 0;
    EXPECT_EQ(datReadNextRecord(e.s, f, 0, &status), -1);
    EXPECT_EQ(status, T01_DAT_SKIPPED);
    std::fclose(f);
    // A record longer than the caller's buffer is damage, not an overrun.
    f = stream_of(plus(dat(99, 0, zeros(300)), r15));
    uint8_t small[200];
    int16_t type = 0;
    EXPECT_EQ(datReadNextRecordIntoBuffer(small, sizeof small, &type, f, &status), static_cast<int32_t>(r15.size()));
    EXPECT_EQ(status, T01_DAT_SKIPPED);
    EXPECT_EQ(type, 15);
    std::fclose(f);
}

// Every count and length against the record and the room of its structure:
// the largest that fits is read, one more is refused, and so is a count
// that runs past the record's own length.
TEST(DatReaderBounds, CountsAndLengthsAreCheckedBeforeUse)
{
    struct Row {
        const char* name;
        int max;
        std::function<Bytes(int)> record;
        bool cut_refused = true;  // false where the length itself gives the count
    };
    auto counted = [](uint8_t type, size_t head, size_t entry) {
        return [=](int n) { return dat(type, 0, plus(with(zeros(head), head - 1, uint8_t(n)), zeros(entry * n))); };
    };
    const Row rows[] = {
        {"11 satellites", 32, counted(11, 78, 2)},
        {"12 entries", 48, [](int n) { return dat(12, 0, plus(with(zeros(64), 0, uint8_t(n)), zeros(16 * (n - 1)))); }},
        {"16 body", 250, [](int n) { return dat(16, 5, zeros(n)); }, false},
        {"17 blocks", 24, counted(17, 17, 48)},
        {"20 text", 243, [](int n) { return dat(20, 1, zeros(8 + n)); }, false},
        {"26 data", 124, [](int n) { return dat(26, 2, zeros(9 + n)); }, false},
        {"27 satellites", 88, [](int n) { return dat(27, 0, plus(with(zeros(17), 15, uint8_t(n)), zeros(10 * n))); }},
        {"27 signals", 6,
         [](int n) { return dat(27, 0, plus(plus(with(zeros(17), 15, 1), with(zeros(10), 4, uint8_t(n))), zeros(27 * n))); }},
        {"27 clock offsets", 8,
         [](int n) { return dat(27, 0, plus(with(with(zeros(17), 16, 0x20), 15, 0), plus(with(zeros(3), 2, uint8_t(n)), zeros(9 * n)))); }},
        {"29 satellites", 88,
         [](int n) { return dat(29, 0, plus(plus(with(zeros(108), 8, uint8_t(n)), {uint8_t(3 * n)}), zeros(3 * n))); }},
        {"30 text", 32, [](int n) { return dat(30, 1, plus(Bytes{2, 6, 1, 2, 3, 4, 5, 6, uint8_t(n)}, zeros(n))); }},
        {"33 sub-type 3 triples", 82, [](int n) { return dat(33, 0, plus({3}, zeros(3 * n))); }, false},
        {"34 sub-type 1 entries", 104, [](int n) { return dat(34, 0, plus({1, 0, 0, uint8_t(n)}, zeros(12 * n))); }},
        {"34 sub-type 2 entries", 50, [](int n) { return dat(34, 0, plus({2, 0, 0, uint8_t(n)}, zeros(25 * n))); }},
        {"40 readings", 20, counted(40, 7, 9)},
        {"98 data", 512, [](int n) { return dat(98, 0, zeros(7 + n)); }, false},
        {"99 data", 4096, [](int n) { return dat(99, 0, zeros(7 + n)); }, false},
        {"102 satellites", 72, counted(102, 17, 34)},
        {"5 station text", 63, [](int n) { return dat(5, 0, with(zeros(43 + n), 42, uint8_t(n))); }},
    };
    EncodeState e;
    e.alloc_slots();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Bytes fits = row.record(row.max), over = row.record(row.max + 1);
        EXPECT_EQ(datReadBuffer(e.s, fits.data(), fits.size(), 0), static_cast<int32_t>(fits.size()));
        if (over.size() <= (g17::dat_has_16bit_length(over[3]) ? 0xFFFFu : 0xFFu)) {  // else the format bounds it
            EXPECT_EQ(datReadBuffer(e.s, over.data(), over.size(), 0), 0);
        }
        if (!row.cut_refused) continue;
        // The record's header cut back by one byte: its last field is missing.
        Bytes cut = fits;
        cut.pop_back();
        cut[1] = static_cast<uint8_t>(cut.size());
        if (g17::dat_has_16bit_length(cut[3])) cut[2] = static_cast<uint8_t>(cut.size() >> 8);
        EXPECT_EQ(datReadBuffer(e.s, cut.data(), cut.size(), 0), 0) << cut.size() << " bytes";
    }
}

// Bytes after what a layout takes are padding when they are zeros; any other
// byte there is data that no T01 form would carry: the record is refused.
TEST(DatReaderBounds, BytesPastTheLayoutArePaddingOrTheRecordIsRefused)
{
    const Bytes layouts[] = {
        zeros(120),                     // record 15
        zeros(78),                      // record 11 of no satellites
        {1, 1, 9},                      // record 30 sub-type 2, one section of one byte
        zeros(7),                       // record 40 of no readings
    };
    const uint8_t types[] = {15, 11, 30, 40}, subs[] = {0, 0, 2, 0};
    EncodeState e;
    e.alloc_slots();
    for (size_t i = 0; i < std::size(layouts); ++i) {
        SCOPED_TRACE("type " + std::to_string(types[i]));
        const Bytes padded = dat(types[i], subs[i], plus(layouts[i], {0, 0}));
        const Bytes data = dat(types[i], subs[i], plus(layouts[i], {0, 1}));
        EXPECT_EQ(datReadBuffer(e.s, padded.data(), padded.size(), 0), static_cast<int32_t>(padded.size()));
        EXPECT_EQ(datReadBuffer(e.s, data.data(), data.size(), 0), 0);
    }
}

TEST(DatReaderBounds, ImagesAndSlotsThatCannotBeRead)
{
    EncodeState e;
    e.alloc_slots();
    const Bytes r15 = dat(15, 0, zeros(120));
    EXPECT_EQ(datReadBuffer(e.s, r15.data(), r15.size() - 1, 0), 0) << "shorter than its header says";
    Bytes bad_sync = r15;
    bad_sync[0] = 0x75;
    EXPECT_EQ(datReadBuffer(e.s, bad_sync.data(), bad_sync.size(), 0), 0);
    for (uint8_t type : {1, 3, 7, 10, 13, 18, 35, 41, 100, 200}) {
        const Bytes r = dat(type, 0, zeros(20));
        EXPECT_EQ(datReadBuffer(e.s, r.data(), r.size(), 0), 0) << "type " << int(type);
    }
    for (const Bytes& r : {dat(19, 9, zeros(10)), dat(20, 2, zeros(20)), dat(5, 8, zeros(20)), dat(33, 0, plus({24}, zeros(20))),
                           dat(28, 0, plus({1}, zeros(90)))})
        EXPECT_EQ(datReadBuffer(e.s, r.data(), r.size(), 0), 0) << "type " << int(r[3]) << ": no layout or wrong length";
    std::free(e.s->datSlots[SLOT_REC15]);
    e.s->datSlots[SLOT_REC15] = nullptr;
    EXPECT_EQ(datReadBuffer(e.s, r15.data(), r15.size(), 0), 0);
    EXPECT_EQ(datReadRec15(e.s, r15.data(), r15.size()), -1);
    std::free(e.s->datSlots[SLOT_HEADER]);
    e.s->datSlots[SLOT_HEADER] = nullptr;
    EXPECT_EQ(datReadRecHeader(e.s, r15.data()), -1);
    const Bytes r40 = dat(40, 0, zeros(7));
    EXPECT_EQ(datReadBuffer(e.s, r40.data(), r40.size(), 0), 0) << "no header slot";
    EXPECT_EQ(datReadRec40(e.s, r40.data(), r40.size()), 0) << "a reader on its own does without it";
}

// What exists only in memory, filled by the reader from what the file holds.
TEST(DatReaderForms, FieldsFilledFromTheOthers)
{
    EncodeState e;
    e.alloc_slots();
    // Record 33 of sub-type 3 with a length of 5 + 3n holds n triples.
    const Bytes r33 = dat(33, 0, {3, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    ASSERT_EQ(datReadBuffer(e.s, r33.data(), r33.size(), 0), 14);
    const uint8_t* d = e.rec<dat_rec33_t>(33)->body;
    EXPECT_EQ(d[1], 3);
    EXPECT_EQ(Bytes(d + 2, d + 5), (Bytes{1, 4, 7}));
    EXPECT_EQ(Bytes(d + 84, d + 87), (Bytes{2, 5, 8}));
    EXPECT_EQ(Bytes(d + 166, d + 169), (Bytes{3, 6, 9}));

    // The older 214-byte record 28 of sub-type 3 lacks two U2 fields.
    Bytes body(210);
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>(i);
    body[0] = 3;
    const Bytes r28 = dat(28, 0, body);
    ASSERT_EQ(datReadBuffer(e.s, r28.data(), r28.size(), 0), 214);
    const uint8_t* r = e.rec<dat_rec28_t>(28)->body;
    EXPECT_EQ(Bytes(r, r + 138), Bytes(body.begin(), body.begin() + 138));
    EXPECT_EQ(g17::dat_u2(r + 138), 0xFFFF);
    EXPECT_EQ(Bytes(r + 140, r + 176), Bytes(body.begin() + 138, body.begin() + 174));
    EXPECT_EQ(g17::dat_u2(r + 176), 0xFFFF);
    EXPECT_EQ(Bytes(r + 178, r + 214), Bytes(body.begin() + 174, body.end()));

    // Record 25 of sub-type 2 without its parity bytes gets preamble and parity.
    const Bytes r25 = dat(25, 2, plus({0x04, 0, 0, 0, 1, 0, 2, 0x00}, Bytes(28, 0x5A)));
    ASSERT_EQ(datReadBuffer(e.s, r25.data(), r25.size(), 0), 40);
    EXPECT_EQ(e.rec<dat_rec25_t>(25)->body[36], 0x9A) << "preamble of time 4 (4 mod 3 = 1)";
}

// Record 27 of GPS (0), GLONASS (2) and Galileo (3) satellites with clock
// offsets of GPS and GLONASS.
dat_rec27_t sample27(std::initializer_list<uint8_t> types, std::initializer_list<uint8_t> clocks)
{
    dat_rec27_t r{};
    uint8_t* d = r.body;
    d[g17::R27_HEAD_LEN] = 17;
    g17::dat_put_r8(d + g17::R27_TIME, 345600000.0);
    d[g17::R27_NSV] = static_cast<uint8_t>(types.size());
    if (clocks.size()) {
        d[g17::R27_FLAGS] = 0x20;
        uint8_t* isc = d + g17::R27_ISC;
        isc[0] = static_cast<uint8_t>(3 + 9 * clocks.size());
        isc[2] = static_cast<uint8_t>(clocks.size());
        int e = 0;
        for (uint8_t c : clocks) {
            isc[3 + e] = c;
            g17::dat_put_r8(isc + 11 + 8 * e, 0.25 * c);
            ++e;
        }
    }
    int s = 0;
    for (uint8_t t : types) {
        uint8_t* sv = g17::r27_sv(&r, s++);
        sv[g17::R27S_LEN] = 10;
        sv[g17::R27S_SV] = static_cast<uint8_t>(10 + t);
        sv[g17::R27S_TYPE] = t;
        sv[g17::R27S_NMEAS] = 2;
        for (int m = 0; m < 2; ++m) {
            uint8_t* mb = g17::r27_meas(sv, m);
            mb[g17::R27M_LEN] = 27;
            mb[g17::R27M_SIGNAL] = static_cast<uint8_t>(m);
            g17::dat_put_r8(mb + g17::R27M_RANGE, 2.0e7 + t);
        }
    }
    return r;
}

Bytes image27(dat_rec27_t r)
{
    uint8_t body[sizeof r];
    g17::ByteWriter out(body, sizeof body);
    const dat_header_t h{0x74, 0, 0, 27};
    g17::DatWalk w = g17::dat_gather(out, h, &r, sizeof r);
    EXPECT_TRUE(g17::dat_walk_record(w, 27));
    return dat(27, 0, Bytes(body, body + out.pos));
}

TEST(DatReaderRec27, ExcludedSystemsLeaveTheRecordAndItsLength)
{
    struct Row { const char* name; uint8_t mask; dat_rec27_t want; };
    const Row rows[] = {
        {"GLONASS", 0x04, sample27({0, 3}, {1})},
        {"GPS and Galileo", 0x09, sample27({2}, {1, 2})},
        {"every system of the clock offsets", 0x06, sample27({0, 3}, {})},
        {"a system without satellites", 0x80, sample27({0, 2, 3}, {1, 2})},
    };
    const Bytes all = image27(sample27({0, 2, 3}, {1, 2}));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EncodeState e;
        e.alloc_slots();
        FILE* f = stream_of(all);
        uint8_t status = 0;
        ASSERT_EQ(datReadNextRecord(e.s, f, row.mask, &status), static_cast<int32_t>(all.size()));
        std::fclose(f);
        const Bytes want = image27(row.want);
        EXPECT_EQ(g17::dat_header_length(e.header()), want.size());
        EXPECT_EQ(image27(*e.rec<dat_rec27_t>(27)), want);
        EXPECT_EQ(std::memcmp(e.rec<dat_rec27_t>(27), &row.want, sizeof row.want), 0) << "closed up, the rest cleared";
    }
}

TEST(DatReaderRec27, SatelliteHeadsAndSignalFlagsAsTheWriterWritesThem)
{
    dat_rec27_t r = sample27({0, 2}, {});
    uint8_t* sv = g17::r27_sv(&r, 0);
    sv[g17::R27S_LEN] = 14;
    sv[g17::R27S_FLAGS] = 0x80;
    sv[g17::R27S_FLAGS2] = 0x01;  // three more head bytes
    sv[g17::R27S_EXT] = 7;
    sv[g17::R27S_ANT] = 2;
    uint8_t* mb = g17::r27_meas(sv, 1);
    mb[g17::R27M_LEN] = 29;
    mb[g17::R27M_FLAGS1] = 0x80;
    mb[g17::R27M_FLAGS2] = 0x80;
    mb[g17::R27M_FLAGS3] = 0x11;
    const Bytes img = image27(r);
    EXPECT_EQ(img.size(), 4u + 17 + (14 + 27 + 29) + (10 + 2 * 27));
    EncodeState e;
    e.alloc_slots();
    ASSERT_EQ(datReadBuffer(e.s, img.data(), img.size(), 0), static_cast<int32_t>(img.size()));
    EXPECT_EQ(std::memcmp(e.rec<dat_rec27_t>(27), &r, sizeof r), 0);
}

// A record 27 whose body ends anywhere inside its satellites, or whose later
// satellite counts more signals than the structure holds, is refused; the
// next record reads as into a fresh structure.
TEST(DatReaderRec27, BodiesCutShortOrOverCountedAreRefused)
{
    dat_rec27_t r = sample27({0, 2, 3}, {1});
    for (int s = 0; s < 2; ++s) {
        uint8_t* sv = g17::r27_sv(&r, s);
        sv[g17::R27S_LEN] = static_cast<uint8_t>(s ? 11 : 14);
        sv[g17::R27S_FLAGS] = 0x80;
        sv[g17::R27S_FLAGS2] = static_cast<uint8_t>(s ? 0x00 : 0x01);
        if (!s) sv[g17::R27S_EXT] = 0x33;
        uint8_t* mb = g17::r27_meas(sv, s);
        mb[g17::R27M_LEN] = static_cast<uint8_t>(s ? 28 : 29);
        mb[g17::R27M_FLAGS1] = 0x80;
        mb[g17::R27M_FLAGS2] = static_cast<uint8_t>(s ? 0x01 : 0x80);
        if (!s) mb[g17::R27M_FLAGS3] = 0x11;
    }
    const Bytes img = image27(r);
    const Bytes next = image27(sample27({3, 0}, {}));
    EncodeState fresh;
    fresh.alloc_slots();
    ASSERT_EQ(datReadBuffer(fresh.s, next.data(), next.size(), 0), static_cast<int32_t>(next.size()));
    EncodeState e;
    e.alloc_slots();
    ASSERT_EQ(datReadBuffer(e.s, img.data(), img.size(), 0), static_cast<int32_t>(img.size()));
    EXPECT_EQ(std::memcmp(e.rec<dat_rec27_t>(27), &r, sizeof r), 0);
    auto refused_then_next = [&](const Bytes& bad) {
        EXPECT_EQ(datReadBuffer(e.s, bad.data(), bad.size(), 0), 0);
        ASSERT_EQ(datReadBuffer(e.s, next.data(), next.size(), 0), static_cast<int32_t>(next.size()));
        EXPECT_EQ(std::memcmp(e.rec<dat_rec27_t>(27), fresh.rec<dat_rec27_t>(27), sizeof(dat_rec27_t)), 0);
    };
    for (size_t size = 4 + 17; size < img.size(); ++size) {
        SCOPED_TRACE(size);
        Bytes cut(img.begin(), img.begin() + static_cast<std::ptrdiff_t>(size));
        cut[1] = static_cast<uint8_t>(size);
        cut[2] = static_cast<uint8_t>(size >> 8);
        refused_then_next(cut);
    }
    // The second satellite's signal count, just after the first satellite.
    const size_t second = 4 + 17 + 12 + (14 + 29 + 27);  // header, head, clock offsets, first satellite
    ASSERT_EQ(img.at(second + 4), 2);
    refused_then_next(with(img, second + 4, DAT_REC27_MAX_MEAS + 1));
}

// A record 27 read into the structure a larger one filled holds exactly what
// a fresh read gives: nothing of the last record's satellites, signal flags,
// extension bytes or clock offsets is left behind, also after a refused
// record, a record whose systems were all dropped, and a structure the caller
// filled itself.
TEST(DatReaderRec27, EachRecordReadsAsIntoAFreshStructure)
{
    dat_rec27_t rich = sample27({0, 2, 3, 0, 2}, {1, 2});
    for (int s = 0; s < 5; ++s) {
        uint8_t* sv = g17::r27_sv(&rich, s);
        sv[g17::R27S_LEN] = 14;
        sv[g17::R27S_FLAGS] = 0x80;
        sv[g17::R27S_FLAGS2] = 0x01;
        sv[g17::R27S_EXT] = 0x5A;
        sv[g17::R27S_NMEAS] = 6;
        for (int m = 0; m < 6; ++m) {
            uint8_t* mb = g17::r27_meas(sv, m);
            mb[g17::R27M_LEN] = 29;
            mb[g17::R27M_FLAGS1] = 0x80;
            mb[g17::R27M_FLAGS2] = 0x80;
            mb[g17::R27M_FLAGS3] = 0x11;
            g17::dat_put_r8(mb + g17::R27M_RANGE, 2.1e7 + m);
        }
    }
    const Bytes big = image27(rich), small = image27(sample27({3}, {})), two = image27(sample27({0, 2}, {2}));
    Bytes refused = big;
    refused[4 + g17::R27_NSV] = DAT_REC27_MAX_SV + 1;
    // Cut inside its third satellite: the first two are read, the rest not.
    Bytes cut(big.begin(), big.begin() + static_cast<std::ptrdiff_t>(big.size() / 2));
    cut[1] = static_cast<uint8_t>(cut.size());
    cut[2] = static_cast<uint8_t>(cut.size() >> 8);
    struct Step { const char* name; const Bytes* image; uint8_t mask; bool read; };
    const Step steps[] = {
        {"a large record", &big, 0, true},
        {"one satellite, no clock offsets", &small, 0, true},
        {"a large record again", &big, 0, true},
        {"a refused record", &refused, 0, false},
        {"two satellites", &two, 0, true},
        {"a large record again", &big, 0, true},
        {"a large record cut short", &cut, 0, false},
        {"one satellite after the cut one", &small, 0, true},
        {"a large record after a small one", &big, 0, true},
        {"a large record without its GPS and GLONASS", &big, 0x05, true},
        {"every system dropped", &big, 0xFF, true},
        {"one satellite", &small, 0, true},
    };
    EncodeState e;
    e.alloc_slots();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const int32_t n = datReadBuffer(e.s, step.image->data(), step.image->size(), step.mask);
        if (!step.read) {
            EXPECT_EQ(n, 0);
            continue;
        }
        ASSERT_GT(n, 0);
        EncodeState fresh;
        fresh.alloc_slots();
        ASSERT_EQ(datReadBuffer(fresh.s, step.image->data(), step.image->size(), step.mask), n);
        EXPECT_EQ(std::memcmp(e.rec<dat_rec27_t>(27), fresh.rec<dat_rec27_t>(27), sizeof(dat_rec27_t)), 0);
    }
    // Bytes the caller wrote through processDATStruct are cleared by the next read.
    std::memset(e.rec<dat_rec27_t>(27), 0xEE, sizeof(dat_rec27_t));
    uint8_t status = 0;
    processDATStruct(e.s, &status);
    ASSERT_EQ(datReadBuffer(e.s, small.data(), small.size(), 0), static_cast<int32_t>(small.size()));
    EncodeState fresh;
    fresh.alloc_slots();
    ASSERT_EQ(datReadBuffer(fresh.s, small.data(), small.size(), 0), static_cast<int32_t>(small.size()));
    EXPECT_EQ(std::memcmp(e.rec<dat_rec27_t>(27), fresh.rec<dat_rec27_t>(27), sizeof(dat_rec27_t)), 0);
}

TEST(DatReaderRec27, ClockOffsetBlockReader)
{
    const Bytes block = {0x15, 0x03, 2, 1, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 2, 0, 0, 0, 0, 0, 0, 0xE0, 0x3F, 0xAA};
    uint8_t out[DAT_ISC_BLOCK] = {};
    const uint8_t* cursor = block.data();
    ASSERT_EQ(datRead_InterSystemClockOffsets(&cursor, block.data() + block.size(), out), 0);
    EXPECT_EQ(cursor, block.data() + 21);
    EXPECT_EQ(out[2], 2);
    EXPECT_EQ(out[3], 1);
    EXPECT_EQ(out[4], 2);
    EXPECT_EQ(g17::dat_r8(out + 11), 1.0);
    EXPECT_EQ(g17::dat_r8(out + 19), 0.5);
    // Cut short, or more systems than the block holds: refused, the cursor stays.
    for (const Bytes& bad : {Bytes(block.begin(), block.begin() + 20), with(block, 2, 9)}) {
        cursor = bad.data();
        EXPECT_EQ(datRead_InterSystemClockOffsets(&cursor, bad.data() + bad.size(), out), -1);
        EXPECT_EQ(cursor, bad.data());
    }
}

}  // namespace
}  // namespace g17test
