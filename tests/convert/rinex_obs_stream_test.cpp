// RINEX observation output of whole streams: records 27 in each of their
// compact forms and records 35 of subtype 9 through the conversion
// interface, every observation output type, decimation, the scan pass, and
// Compact RINEX decoded back against the plain text.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/rec27_gen.h"
#include "common/rec35_writer.h"
#include "common/rinex_read.h"
#include "convert/convert_fixture.h"
#include "convert/rinex_obs_fixture.h"
#include "rec35/rec35_record.h"
#include "t01/huffman.h"
#include "t01/r27_state.h"

namespace {

using namespace g17test;

// Records 27 compressed with the options b, c, e (c allows the mini form) or
// forced full; counts the compact types made.
std::vector<Bytes> compress27(const std::vector<Bytes>& plain, int b, int c, int e, int force, int counts[4])
{
    auto pair = std::make_unique<t01_r27_state_t[]>(2);
    t01_init_r27(pair.get());
    uint32_t lastFull = 0;
    auto buf = std::make_unique<t01_record_buf_t>();
    std::vector<Bytes> out;
    for (const Bytes& r : plain) {
        *buf = {};
        const uint32_t t = static_cast<uint32_t>(r[7]) << 24 | r[8] << 16 | r[9] << 8 | r[10];
        EXPECT_EQ(t01_compress_r27(r.data(), r.size(), buf.get(), pair.get(), &lastFull, t, b, c, e, force), 0);
        out.emplace_back(buf->buf, buf->buf + buf->count);
        ++counts[out.back()[2] - 36];
    }
    return out;
}

std::string convert(const Bytes& stream, uint8_t outputType, uint16_t version, uint8_t mode, uint32_t intervalMs = 0,
                    uint8_t kind = T0X_IN_PACKETS5)
{
    Converter c(outputType, kRoomyPending, mode);
    c->rinex.versionCode = version;
    c->rinex.expand.intervalMs = intervalMs;
    rinex_config_obs_fields(&c->rinex);
    c->headerTime = 1300000000;
    c.feed(stream, 4096, kind);
    EXPECT_TRUE(c.statuses.empty());
    return text_of(c.output());
}

// Every compact form of record 27 gives the text of the records it
// expands to: delta and full forms of the same records the same text, the
// mini form (ranges rebuilt from phases) that of the records it rebuilds;
// and Compact RINEX decodes to the plain text, in every version.
TEST(RinexObsStreams, EveryFormOfRecord27GivesTheSameText)
{
    const std::vector<Bytes> plain = receiver_plain(120, 31, 24, 50);
    int deltaCounts[4] = {}, miniCounts[4] = {}, fullCounts[4] = {}, rebuiltCounts[4] = {};
    const Bytes delta = t02_stream(5, compress27(plain, 1, 0, 1, 0, deltaCounts), 20);
    const Bytes full = t02_stream(5, compress27(plain, 1, 0, 1, 1, fullCounts), 20);
    const Bytes mini = t02_stream(5, compress27(plain, 0, 1, 0, 0, miniCounts), 20);
    EXPECT_GT(deltaCounts[0], 100);  // type 36
    EXPECT_EQ(fullCounts[2], 120);   // type 38
    EXPECT_GT(miniCounts[3], 15);    // type 39
    Converter plainBack(T0X_OUT_RINEX_OBS_ALT, kRoomyPending, 0);  // mode 0 hands the rebuilt records back
    plainBack.feed(mini, 4096);
    ASSERT_EQ(plainBack.pieces.size(), 120u);
    const Bytes rebuilt = t02_stream(5, compress27(plainBack.pieces, 1, 0, 1, 1, rebuiltCounts), 20);
    for (uint16_t version : {211, 212, 300, 302}) {
        SCOPED_TRACE(version);
        const std::string text = convert(delta, T0X_OUT_RINEX_OBS_ALT, version, 1);
        EXPECT_GT(text.size(), 50000u);
        EXPECT_TRUE(decode_compact(convert(delta, T0X_OUT_RINEX_OBS_ALT, version, 3)) == text);
        if (version != 211 && version != 302) continue;
        EXPECT_TRUE(convert(full, T0X_OUT_RINEX_OBS_ALT, version, 1) == text);
        const std::string fromMini = convert(mini, T0X_OUT_RINEX_OBS_ALT, version, 1);
        EXPECT_TRUE(fromMini == convert(rebuilt, T0X_OUT_RINEX_OBS_ALT, version, 1));
        EXPECT_TRUE(decode_compact(convert(mini, T0X_OUT_RINEX_OBS_ALT, version, 3)) == fromMini);
    }
}

// Epochs every 200 ms written at whole seconds; the legacy stream form.
TEST(RinexObsStreams, DecimatedStreams)
{
    int counts[4] = {};
    const std::vector<Bytes> plain = receiver_plain(150, 32, 24, 200);
    HuffmanInit();
    const Bytes stream = huffman_code(concat(compress27(plain, 1, 0, 1, 0, counts)), false);
    for (uint16_t version : {211, 302}) {
        const std::string text = convert(stream, T0X_OUT_RINEX_OBS_ALT, version, 1, 1000, T0X_IN_LEGACY);
        RinexObsFile f;
        std::string error;
        ASSERT_TRUE(read_rinex_obs(text, &f, &error)) << error;
        EXPECT_GE(f.epochs.size(), 25u);
        for (const auto& e : f.epochs) EXPECT_EQ(e.first.substr(19), ".0000000") << e.first;
        EXPECT_TRUE(decode_compact(convert(stream, T0X_OUT_RINEX_OBS_ALT, version, 3, 1000, T0X_IN_LEGACY)) == text);
    }
}

// The scan pass collects the types of the whole stream; the second pass
// writes every epoch with them, without event records, and the same values.
TEST(RinexObsStreams, ScanPassThenOutputWithTheCollectedTypes)
{
    int counts[4] = {};
    const Bytes stream = t02_stream(5, compress27(receiver_plain(100, 33), 1, 0, 1, 0, counts), 25);
    for (uint16_t version : {211, 302}) {
        SCOPED_TRACE(version);
        uint8_t collected[RINEX_SYSTEMS][RINEX_OBS_TYPES];
        {
            Converter scan(T0X_OUT_RINEX_OBS_ALT, kRoomyPending, 1);
            scan->rinex.versionCode = version;
            rinex_config_obs_fields(&scan->rinex);
            scan->rinex.scanPass = 1;
            scan.feed(stream, 4096);
            EXPECT_TRUE(scan.pieces.empty());
            std::memcpy(collected, scan->rinex.collectedTypes, sizeof collected);
        }
        for (uint8_t mode : {1, 3}) {
            Converter c(T0X_OUT_RINEX_OBS_ALT, kRoomyPending, mode);
            c->rinex.versionCode = version;
            rinex_config_obs_fields(&c->rinex);
            std::memcpy(c->rinex.collectedTypes, collected, sizeof collected);
            c->rinex.useCollectedTypes = 1;
            c.feed(stream, 4096);
            std::string twoPass = text_of(c.output());
            if (mode == 3) twoPass = decode_compact(twoPass);
            RinexObsFile one, two;
            std::string error;
            ASSERT_TRUE(read_rinex_obs(convert(stream, T0X_OUT_RINEX_OBS_ALT, version, 1), &one, &error)) << error;
            ASSERT_TRUE(read_rinex_obs(twoPass, &two, &error)) << error;
            if (version == 302) {
                EXPECT_GT(one.eventRecords, 0);
            }
            EXPECT_EQ(two.eventRecords, 0);
            ASSERT_EQ(one.epochs.size(), two.epochs.size());
            for (const auto& [time, sats] : one.epochs)
                for (const auto& [sat, values] : sats) {
                    std::map<std::string, double> a, b;
                    for (const RinexValue& v : values) a[v.code] = v.value;
                    for (const RinexValue& v : two.epochs[time][sat]) b[v.code] = v.value;
                    EXPECT_EQ(a, b) << time << " " << sat;
                }
        }
    }
}

// Records 35 of subtype 9 reach the writer through the record dispatch in
// every observation output type, as the same epochs written directly do.
TEST(RinexObsStreams, Record35MeasurementsInEveryObservationType)
{
    std::vector<TestEpoch> epochs;
    for (int k = 0; k < 30; ++k) {
        epochs.push_back({345600000u + 1000u * static_cast<uint32_t>(k),
                          {{0, 5, {{0, 0, 2.0e7 + 0.5 + 100 * k, -1.0e8 - 500 * k, 450}, {1, 3, 2.0e7 + 3, -8.0e7, 300}}},
                           {2, 7, {{0, 0, 2.2e7 + 200 * k, -1.2e8 - 700 * k, 400}}},
                           {4, 195, {{0, 0, 3.8e7 + 0.25 * k, -2.0e8 + k, 390}}}},
                          0.5});
        if (k == 12) epochs.back().sats[0].signals[0].flags |= kCycleSlip;
        if (k == 20) epochs.back().sats.pop_back();
    }
    const Bytes stream = sub9_stream(epochs);
    ASSERT_FALSE(stream.empty());
    for (uint8_t mode : {1, 3}) {
        ObsWriter direct(302, mode);
        const std::string expected = direct.file(epochs);
        const std::string tail = expected.substr(expected.find("ANTENNA: DELTA H/E/N\n"));
        for (uint8_t type : {1, 2, 5, 6, 21, 22}) {
            SCOPED_TRACE("type " + std::to_string(type) + " mode " + std::to_string(mode));
            const std::string text = convert(stream, type, 302, mode);
            ASSERT_NE(text.find("ANTENNA: DELTA H/E/N\n"), std::string::npos) << text;
            EXPECT_EQ(text.substr(text.find("ANTENNA: DELTA H/E/N\n")), tail);
        }
    }
}

// A plain record 27 that runs past its length ends the epoch with a status
// and writes nothing.
TEST(RinexObsStreams, ARecord27CutShortWritesNothing)
{
    Rec27GenOptions o;
    o.receiver = true;
    Rec27Gen g(34, o);
    uint32_t t = 0;
    const Bytes rec = g.next(&t);
    ObsWriter w(302, 1);
    std::vector<uint8_t> buf(T0X_PACKET_MAX);
    ConvertOut out(buf.data(), buf.size());
    w.st->out = &out;
    RINEXparseRT27(w.st, nullptr, rec.data(), static_cast<uint16_t>(rec.size()));
    EXPECT_EQ(w.st->w.status, 0);
    EXPECT_GT(out.length(), 500u);

    out.rewind(0);
    Bytes cut = rec;
    cut[1] = static_cast<uint8_t>(cut[1] + 40);  // the record says it is longer than it is
    cut[3] = static_cast<uint8_t>(cut[3] + (cut[1] < 40 ? 1 : 0));
    for (const Bytes& bad : {cut, Bytes(rec.begin(), rec.begin() + 12)}) {
        RINEXparseRT27(w.st, nullptr, bad.data(), static_cast<uint16_t>(bad.size()));
        EXPECT_EQ(w.st->w.status, T01_LENGTH_ERROR);
        EXPECT_EQ(out.length(), 0u);
    }
    w.st->out = nullptr;
}

}  // namespace
