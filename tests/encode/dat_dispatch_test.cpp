// The dispatcher: filters, decimation, the compatibility option, the counters,
// the records that open a packet or force key records, and the codec
// histories after a record the packet writer could not store.
#include <algorithm>
#include <cstring>
#include <string>

#include "encode/dat_encoders.h"
#include "encode/encode_fixture.h"
#include "t01/dat_access.h"

namespace g17test {
namespace {

using namespace g17;

class Dispatch : public EncoderTest {};

void fill29(EncodeState& e, uint32_t ms, uint8_t flags = 0)
{
    uint8_t* d = e.rec<dat_rec29_t>(29)->body;
    dat_put_u2(d + R29_WEEK, 2200);
    dat_put_u4(d + R29_TIME, ms);
    d[R29_FLAGS] = flags;
    d[R29_SOLUTION] = 1;
    dat_put_r8(d + R29_LAT, 45.0 + ms * 1e-9);
}

void fill27(EncodeState& e, double ms, int signals = 2)
{
    auto* rec = e.rec<dat_rec27_t>(27);
    std::memset(rec, 0, sizeof *rec);
    uint8_t* d = rec->body;
    dat_put_u2(d + R27_WEEK, 2200);
    dat_put_r8(d + R27_TIME, ms);
    d[R27_NSV] = 1;
    uint8_t* sv = r27_sv(rec, 0);
    sv[R27S_SV] = 7;
    sv[R27S_NMEAS] = static_cast<uint8_t>(signals);
    for (int m = 0; m < signals; ++m) {
        uint8_t* b = r27_meas(sv, m);
        b[R27M_SIGNAL] = static_cast<uint8_t>(m + 1);
        b[R27M_FLAGS1] = 0x21;
        dat_put_r8(b + R27M_RANGE, 2.1e7 + m + ms * 1e-3);
        dat_put_r8(b + R27M_PHASE, 1.1e8 + m * 3 + ms * 5e-3);
    }
}

TEST_F(Dispatch, NothingIsEncodedWithoutAnOutputFunction)
{
    EncodeState e;
    e.alloc_slots();
    e.s->outputFunction = nullptr;
    EXPECT_EQ(put(e, 15, 124), 16);
    EXPECT_EQ(e.s->recordCount, 0u);
    EXPECT_EQ(e.s->chunkFill, 0u);
}

TEST_F(Dispatch, Record26IsFilteredBySystemAndCompatibility)
{
    struct Row { uint8_t mask, compatibility; std::vector<int> written; };
    const Row rows[] = {
        {0x00, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {0x01, 0, {1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12}},
        {0x04, 0, {0, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12}},
        {0x08, 0, {0, 1, 6, 7, 8, 9, 10, 11, 12}},
        {0x10, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 11}},
        {0x20, 0, {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 12}},
        {0x00, 1, {0}},
        {0x01, 1, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("mask " + std::to_string(row.mask) + " compatibility " + std::to_string(row.compatibility));
        EncodeState e;
        e.alloc_slots();
        e.s->systemExclusionMask = row.mask;
        e.s->compatibility = row.compatibility;
        std::vector<int> written;
        for (int sub = 0; sub <= 14; ++sub) {
            const uint32_t before = e.s->recordCount;
            EXPECT_EQ(put(e, 26, 51, static_cast<uint8_t>(sub)), 0);
            if (e.s->recordCount != before) written.push_back(sub);
        }
        EXPECT_EQ(written, row.written);
    }
}

// Record 25: with the compatibility option only sub-type 0 goes; a sub-type
// the encoder does not know is status 1 and no record.
TEST_F(Dispatch, Record25SubTypes)
{
    EncodeState e;
    e.alloc_slots();
    EXPECT_EQ(put(e, 25, 39, 0), 0);
    EXPECT_EQ(put(e, 25, 40, 2), 0);
    EXPECT_EQ(put(e, 25, 206, 1), 1);
    EXPECT_EQ(e.s->recordCount, 2u);
    e.s->compatibility = 1;
    EXPECT_EQ(put(e, 25, 40, 2), 0);
    EXPECT_EQ(put(e, 25, 39, 0), 0);
    EXPECT_EQ(e.s->recordCount, 3u);
    std::vector<int> subs;
    for (const Decoded& d : finish_and_decode(e)) subs.push_back(d.dat.at(2));
    EXPECT_EQ(subs, (std::vector<int>{0, 2, 0}));
}

// Decimation runs while the measurement interval is positive: records 11 and
// 29 by the position interval, 17 and 27 by the measurement interval, in
// whole milliseconds truncated.
TEST_F(Dispatch, DecimationFollowsTheMeasurementInterval)
{
    struct Row { float measurement, position; std::vector<uint32_t> positions, measurements; };
    const Row rows[] = {
        {0.0f, 2.0f, {0, 1000, 2000, 3000}, {0, 1000, 2000, 3000}},
        {1.0f, 2.0f, {0, 2000}, {0, 1000, 2000, 3000}},
        {2.0f, 0.0f, {0, 1000, 2000, 3000}, {0, 2000}},
        {0.0005f, 0.0005f, {0, 1000, 2000, 3000}, {0, 1000, 2000, 3000}},  // 0 ms: every epoch
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.measurement) + " s, " + std::to_string(row.position) + " s");
        EncodeState e;
        e.alloc_slots();
        e.s->measurementInterval = row.measurement;
        e.s->positionInterval = row.position;
        for (uint32_t ms = 0; ms <= 3000; ms += 1000) {
            fill29(e, 345600000 + ms);
            EXPECT_EQ(put(e, 29), 0);
            fill27(e, 345600000.0 + ms);
            EXPECT_EQ(put(e, 27), 0);
        }
        EXPECT_EQ(e.s->positionCount, row.positions.size());
        EXPECT_EQ(e.s->measurementCount, row.measurements.size());
        std::vector<uint32_t> pos, meas;
        for (const Decoded& d : finish_and_decode(e)) {
            if (d.type == 29) pos.push_back(dat_u4(d.as<dat_rec29_t>()->body + R29_TIME) - 345600000);
            if (d.type == 27) meas.push_back(static_cast<uint32_t>(dat_r8(d.as<dat_rec27_t>()->body + R27_TIME)) - 345600000);
        }
        EXPECT_EQ(pos, row.positions);
        EXPECT_EQ(meas, row.measurements);
    }
}

// The compatibility option: three signals a satellite and no inter-system
// block in record 27, whose GLONASS offset becomes the clock term; no
// inter-system block in record 29.
TEST_F(Dispatch, CompatibilityReducesRecords27And29)
{
    EncodeState e;
    e.alloc_slots();
    e.s->compatibility = 1;
    fill27(e, 345600000.0, 5);
    uint8_t* d = e.rec<dat_rec27_t>(27)->body;
    d[R27_FLAGS] = 0x20;
    uint8_t* isc = d + R27_ISC;
    isc[2] = 2;
    isc[3] = 1;
    isc[4] = 2;
    dat_put_r8(isc + 11, 0.5);
    dat_put_r8(isc + 19, -0.125);
    EXPECT_EQ(put(e, 27), 0);
    fill29(e, 345600000, 0x10);
    uint8_t* p = e.rec<dat_rec29_t>(29)->body;
    p[R29_ISC + 2] = 1;
    EXPECT_EQ(put(e, 29), 0);
    const auto all = finish_and_decode(e);
    ASSERT_EQ(all.size(), 2u);
    const uint8_t* g27 = all[0].as<dat_rec27_t>()->body;
    EXPECT_EQ(g27[R27_FLAGS], 0x02);
    EXPECT_EQ(dat_r4(g27 + R27_DRIFT), -0.125f);
    EXPECT_EQ(r27_sv(all[0].as<dat_rec27_t>(), 0)[R27S_NMEAS], 3);
    EXPECT_EQ(all[1].as<dat_rec29_t>()->body[R29_FLAGS] & 0x10, 0);
}

// Records 29 given as structures carry flag 0x04 unless a record 29 without
// it came through processDATRecord before.
TEST_F(Dispatch, Record29FlagSeen)
{
    EncodeState e;
    e.alloc_slots();
    fill29(e, 345600000);
    EXPECT_EQ(put(e, 29), 0);
    EXPECT_EQ(e.rec<dat_rec29_t>(29)->body[R29_FLAGS], 0x04);
    // The same record as a DAT image, its flag clear.
    EncodeState image;
    image.alloc_slots();
    fill29(image, 345601000);
    const dat_header_t h{0x74, static_cast<uint8_t>(4 + 15 + 93 + 1), 0, 29};
    Bytes dat(reinterpret_cast<const uint8_t*>(&h), reinterpret_cast<const uint8_t*>(&h) + 4);
    const uint8_t* body = image.rec<dat_rec29_t>(29)->body;
    dat.insert(dat.end(), body, body + 15 + 93);
    dat.push_back(1);  // the satellite list's length byte
    uint8_t status = 9;
    processDATRecord(e.s, dat.data(), dat.size(), &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(e.s->rec29FlagSeen, 1);
    fill29(e, 345602000);
    EXPECT_EQ(put(e, 29), 0);
    EXPECT_EQ(e.rec<dat_rec29_t>(29)->body[R29_FLAGS], 0);
    EXPECT_EQ(e.s->positionCount, 3u);
    // A type without an encoder: nothing, no status, not counted.
    const Bytes unknown = {0x74, 8, 0, 101, 0, 0, 0, 0};
    EXPECT_EQ(processDATRecord(e.s, unknown.data(), unknown.size(), &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(e.s->recordCount, 3u);
}

// A record 33 of sub-type 3 opens a new packet and makes the next records
// 27 and 29 key records.
TEST_F(Dispatch, Record33SubType3StartsAPacketAndKeyRecords)
{
    EncodeState e(ENCODE_STORED);
    e.alloc_slots();
    for (uint32_t ms : {0u, 1000u}) {
        fill29(e, 345600000 + ms);
        ASSERT_EQ(put(e, 29), 0);
        fill27(e, 345600000.0 + ms);
        ASSERT_EQ(put(e, 27), 0);
    }
    EXPECT_EQ(e.s->record.buf[2], 36 + 1);  // a delta record 27 (no extension bytes)
    EXPECT_TRUE(e.deliveries.empty());
    uint8_t* r33 = e.rec<dat_rec33_t>(33)->body;
    r33[0] = 3;
    r33[1] = 2;
    ASSERT_EQ(put(e, 33), 0);
    ASSERT_EQ(e.deliveries.size(), 1u);  // the header packet and the packet before the record 33
    EXPECT_EQ(e.s->chunkFill, 4u + 2 * 3 + 3);  // the record 33 alone
    fill29(e, 345602000);
    ASSERT_EQ(put(e, 29), 0);
    EXPECT_EQ(e.s->record.buf[2], 57);
    fill27(e, 345602000.0);
    ASSERT_EQ(put(e, 27), 0);
    EXPECT_EQ(e.s->record.buf[2], 38);
    for (const Decoded& d : finish_and_decode(e)) EXPECT_EQ(d.status, 0) << d.type;
}

// A record built but not stored (the packet before it failed) leaves the
// codec histories as the reader holds them: the next record of each compact
// type is a key record, and record 40, which has none, codes against the
// record before the lost one. The stream reads back whole.
TEST_F(Dispatch, ALostRecordIsFollowedByAKeyRecord)
{
    EncodeState e(ENCODE_ZLIB);
    e.alloc_slots();
    auto epoch = [&](uint32_t s, uint8_t mode) {
        e.s->compressionMode = mode;
        e.s->restartRequest = mode != ENCODE_ZLIB;  // the failing store must emit a packet first
        std::vector<uint8_t> types;
        auto one = [&](uint8_t type, unsigned length, uint8_t sub, uint8_t wantStatus) {
            EXPECT_EQ(put(e, type, length, sub), wantStatus) << "type " << int(type) << " at " << s;
            types.push_back(e.s->record.buf[2]);
        };
        const uint8_t want = mode == ENCODE_ZLIB ? 0 : 13;
        auto* r11 = e.rec<dat_rec11_t>(11);
        r11->time_ms = 345600000 + 1000 * s;
        r11->latitude = 0.25 + s * 1e-7;
        one(11, 82, 0, want);
        auto* r17 = e.rec<dat_rec17_t>(17);
        r17->time_ms = 345600000.0 + 1000 * s;
        r17->nsv = 1;
        r17->sv[0].sv = 4;
        r17->sv[0].range = 2e7 + s;
        r17->sv[0].phase = 1e8 + 5 * s;
        one(17, 21 + 48, 0, want);
        auto* r25 = e.rec<dat_rec25_t>(25);
        dat_put_u4(r25->body, 345600 + s);
        r25->body[7] = static_cast<uint8_t>(4 * (s % 3));  // message types 0, 1, 2 in turn
        one(25, 39, 0, want);
        fill27(e, 345600000.0 + 1000 * s);
        one(27, 0, 0, want);
        fill29(e, 345600000 + 1000 * s);
        one(29, 0, 0, want);
        auto* r40 = e.rec<dat_rec40_t>(40);
        r40->gps_week = 2200;
        r40->time_ms = 1000 * s;
        r40->n = 2;
        r40->item[0] = {5, 1.0 + s * 0.01};
        r40->item[1] = {7, 100.0 + s};
        one(40, 29, 1, want);
        return types;
    };
    epoch(0, ENCODE_ZLIB);
    EXPECT_EQ(epoch(1, ENCODE_ZLIB), (std::vector<uint8_t>{54, 68, 84, 37, 56, 41}));
    epoch(2, 9);  // an unknown mode: every store fails
    EXPECT_EQ(e.s->recordCount, 12u);
    EXPECT_EQ(e.s->positionCount, 4u);
    EXPECT_EQ(e.s->measurementCount, 4u);
    EXPECT_EQ(epoch(3, ENCODE_ZLIB), (std::vector<uint8_t>{55, 69, 85, 38, 57, 41}));
    epoch(4, ENCODE_ZLIB);
    const auto all = finish_and_decode(e);
    ASSERT_EQ(all.size(), 24u);
    for (const Decoded& d : all) EXPECT_EQ(d.status, 0) << "type " << d.type;
    const auto* last40 = all.back().as<dat_rec40_t>();
    ASSERT_NE(last40, nullptr);
    EXPECT_NEAR(double{last40->item[0].value}, 1.04, 1e-9);
    EXPECT_EQ(double{last40->item[1].value}, 104.0);
}

// A restart request closes the packet before the record it comes with and
// puts a header packet in front of that record's packet; readers start
// afresh there, so the record and those behind it are coded from empty
// histories: key forms, and the stream reads back whole.
TEST_F(Dispatch, ARestartCodesTheRecordsBehindItsHeaderFromEmptyHistories)
{
    EncodeState e(ENCODE_ZLIB);
    e.alloc_slots();
    std::vector<uint8_t> types;
    for (uint32_t s = 0; s < 4; ++s) {
        fill29(e, 345600000 + 1000 * s);
        ASSERT_EQ(put(e, 29), 0);
        types.push_back(e.s->record.buf[2]);
        e.s->restartRequest = s == 2;  // the record 27 of epoch 2 opens the packet behind the header
        fill27(e, 345600000.0 + 1000 * s);
        ASSERT_EQ(put(e, 27), 0);
        types.push_back(e.s->record.buf[2]);
    }
    EXPECT_EQ(types, (std::vector<uint8_t>{57, 38, 56, 37, 56, 38, 57, 37}));
    const auto all = finish_and_decode(e);
    ASSERT_EQ(all.size(), 8u);
    for (const Decoded& d : all) EXPECT_EQ(d.status, 0) << "type " << d.type;
    const std::vector<uint8_t> kinds = packet_kinds(e.stream());
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), PACKET_HEADER), 2);
}

// Mode 5 never sends types 74 to 77 of 256 to 258 bytes, whose packed form
// no reader frames: a key record 17 of that size waits for the next record.
TEST_F(Dispatch, Mode5AvoidsRecords17ItCannotPack)
{
    for (uint8_t mode : {ENCODE_BZIP2, ENCODE_BZIP2_PACKED}) {
        EncodeState e(mode);
        e.alloc_slots();
        auto* r = e.rec<dat_rec17_t>(17);
        r->nsv = 10;  // 13 + 5 x 20 + 5 x 29 = 258 bytes: the original form is 257
        for (int i = 0; i < 10; ++i) {
            r->sv[i].sv = static_cast<uint8_t>(i + 1);
            r->sv[i].flags1 = i < 5 ? 0x01 : 0x00;
            r->sv[i].range = 2e7 + 1000 * i;
        }
        std::vector<std::pair<uint8_t, uint16_t>> forms;
        for (int s = 0; s < 3; ++s) {
            r->time_ms = 345600000.0 + 1000 * s;
            ASSERT_EQ(put(e, 17, 21 + 5 * 72 + 5 * 48), 0);
            forms.emplace_back(e.s->record.buf[2], e.s->record.count);
        }
        if (mode == ENCODE_BZIP2) {
            EXPECT_EQ(forms[0], (std::pair<uint8_t, uint16_t>{77, 257}));
        } else {
            for (const auto& f : forms) EXPECT_FALSE(f.first >= 74 && f.first <= 77 && f.second >= 256 && f.second <= 258);
        }
        const auto all = finish_and_decode(e);
        ASSERT_EQ(all.size(), 3u);
        for (const Decoded& d : all) {
            EXPECT_EQ(d.type, 17);
            EXPECT_EQ(d.status, 0);
        }
        const uint8_t data = mode == ENCODE_BZIP2 ? PACKET_BZIP2 : PACKET_BZIP2_PACKED;
        for (uint8_t kind : packet_kinds(e.stream())) EXPECT_TRUE(kind == PACKET_HEADER || kind == data);
    }
}

// Mode 0 takes no record 35 (its pieces travel in packets only): status 15,
// nothing serialised, delivered or counted; nor a record 25 the encoder does
// not know.
// The sub-types without a T01 form are exactly those the encoders leave out:
// over every sub-type of the four types whose form depends on it, a record
// is written when and only when datSubtypeHasT01Form says it has a form, and
// datMissingT01Form names the sub-type of such a record's image (record 33
// carries it in its first body byte). A type without a form writes nothing
// and says nothing, whatever its sub-type.
TEST_F(Dispatch, WhatHasNoT01FormIsWhatTheEncodersLeaveOut)
{
    struct Kind {
        uint8_t type;
        unsigned length;
        int forms;  // sub-types that have one
    };
    for (const Kind k : {Kind{19, 14, 3}, Kind{25, 40, 2}, Kind{26, 51, 13}, Kind{33, 0, 26}}) {
        int forms = 0;
        for (int s = 0; s < 256; ++s) {
            const uint8_t sub = static_cast<uint8_t>(s);
            SCOPED_TRACE("record " + std::to_string(k.type) + " sub-type " + std::to_string(s));
            EncodeState e;
            e.alloc_slots();
            if (k.type == 33) e.rec<dat_rec33_t>(33)->body[0] = sub;
            put(e, k.type, k.length, sub);
            const bool form = datSubtypeHasT01Form(k.type, sub);
            EXPECT_EQ(e.s->recordCount, form ? 1u : 0u);
            forms += form;
            const uint8_t image[5] = {0x74, 5, static_cast<uint8_t>(k.type == 33 ? 0 : s), k.type,
                                      static_cast<uint8_t>(k.type == 33 ? s : 0)};
            EXPECT_EQ(datMissingT01Form(image, sizeof image), form ? DAT_HAS_T01_FORM : s);
        }
        EXPECT_EQ(forms, k.forms) << "record " << int{k.type};
    }
    for (int type = 0; type < 256; ++type) {
        const uint8_t image[5] = {0x74, 5, 1, static_cast<uint8_t>(type), 1};
        if (datMissingT01Form(image, sizeof image) != -1) continue;
        SCOPED_TRACE("type " + std::to_string(type));
        EncodeState e;
        e.alloc_slots();
        uint8_t status = 0xEE;
        EXPECT_EQ(processDATRecord(e.s, image, sizeof image, &status), 0);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(e.s->recordCount, 0u);
    }
}

// Mode 0 writes a signal's extension bytes only for the range's form bits
// (0x01 a 24-bit offset, 0x02 a reduced range, which it sets itself): a
// record 27 whose signals hold more is noted as losing them, and what the
// reader gets back shows that it does; the packet modes carry them whole.
TEST_F(Dispatch, Record27ExtensionBytesMode0DropsAreNoted)
{
    struct Row { uint8_t f1, f2, f3; bool dropped; };
    const Row rows[] = {
        {0x21, 0x00, 0x00, false},
        {0x21, 0x04, 0x00, false},  // no F2 behind F1 bit 7 clear
        {0xA1, 0x01, 0x00, false},
        {0xA1, 0x02, 0x00, false},
        {0xA1, 0x04, 0x00, true},
        {0xA1, 0x81, 0x05, true},   // a third byte
    };
    for (const Row& row : rows) {
        for (const uint8_t mode : {ENCODE_LEGACY_HUFFMAN, ENCODE_STORED}) {
            SCOPED_TRACE("F1 " + std::to_string(row.f1) + " F2 " + std::to_string(row.f2) + " mode " +
                         std::to_string(mode));
            EncodeState e(mode);
            e.alloc_slots();
            fill27(e, 345600000.0);
            uint8_t* mb = r27_meas(r27_sv(e.rec<dat_rec27_t>(27), 0), 1);
            mb[R27M_FLAGS1] = row.f1;
            mb[R27M_FLAGS2] = row.f2;
            mb[R27M_FLAGS3] = row.f3;
            ASSERT_EQ(put(e, 27), 0);
            const bool lost = row.dropped && mode == ENCODE_LEGACY_HUFFMAN;
            EXPECT_EQ(datUncarried(e.s, 27), lost ? DAT_UNCARRIED_EXTENSION : 0);
            EXPECT_EQ(datUncarried(e.s, 29), 0);
            int seen = 0;
            for (const Decoded& d : finish_and_decode(e)) {
                if (d.type != 27) continue;
                ++seen;
                const uint8_t* back = r27_meas(r27_sv(d.as<dat_rec27_t>(), 0), 1);
                const bool same = (back[R27M_FLAGS2] & 0xFC) == (row.f1 & 0x80 ? row.f2 & 0xFC : 0) &&
                                  back[R27M_FLAGS3] == (row.f2 & 0x80 ? row.f3 : 0);
                EXPECT_EQ(same, !lost);
            }
            EXPECT_EQ(seen, 1);
        }
    }
}

TEST_F(Dispatch, RecordsNotWrittenAreNotCounted)
{
    EncodeState e(ENCODE_LEGACY_HUFFMAN);
    e.alloc_slots();
    auto* rec = e.rec<rec35_t>(35);
    rec->subtype = 8;
    EXPECT_EQ(put(e, 35), 15);
    EXPECT_EQ(put(e, 25, 206, 1), 1);
    EXPECT_EQ(put(e, 26, 51, 13), 0);  // dropped
    EXPECT_EQ(e.s->recordCount, 0u);
    EXPECT_TRUE(e.deliveries.empty());
    EXPECT_EQ(e.s->rec35State.sub[rec35_slot_of(8)], nullptr);
    EXPECT_EQ(put(e, 15, 124), 0);
    EXPECT_EQ(e.s->recordCount, 1u);
    EXPECT_EQ(e.deliveries.size(), 1u);
}

}  // namespace
}  // namespace g17test
