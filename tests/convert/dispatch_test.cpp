// Record dispatch: settings of text records, the leap-second state, the kept
// navigation copies, the routing of navigation text, the drop of a record
// whose output does not fit, and the roads whose writers are still to come.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "common/t0x_build.h"
#include "common/compact_build.h"
#include "common/frame_build.h"
#include "common/t0x_samples.h"
#include "convert/convert_fixture.h"
#include "convert/convert_internal.h"
#include "convert/nav_records.h"
#include "convert/pos_fixture.h"
#include "convert/rinex_nav.h"
#include "t01/huffman.h"
#include "t01/nav_fixture.h"

namespace {

using namespace g17test;
using navtest::Rec;

Bytes text_record(const std::string& text, uint8_t subType = 0xC7)
{
    Rec r(16, subType);
    for (char ch : text) r.u1(static_cast<uint8_t>(ch));
    return r.seal();
}

void convert_one(Converter& c, const Bytes& frame)
{
    ConvertOut out(c->output, sizeof c->output);
    c.convert_frame(frame, &out);
}

TEST(ConvertSettings, EveryKeyOfTheTextRecords)
{
    Converter c(T0X_OUT_RINEX_OBS_ALT);
    for (const char* text : {"observerName:Ann Surveyor", "agencyName:Field Office", "AntennaApcHeight:1.625",
                             "AntennaType:-42", "SessionMeasIntervalMsecs:4294967295",
                             "AntennaSerialNumber:SN-0123456789-0123456789-012345678",
                             "RefStationName:Hilltop Station Number Nine", "RefStationCode:HT09",
                             "RefStationLLH:51.5,-0.25,45.75"})
        convert_one(c, text_record(text));
    EXPECT_STREQ(observerName, "Ann Surveyor");
    EXPECT_STREQ(agencyName, "Field Office");
    EXPECT_DOUBLE_EQ(c->AntennaApcHeight, 1.625);
    EXPECT_EQ(c->AntennaType, -42);
    EXPECT_EQ(c->SessionMeasIntervalMsecs, 4294967295u);
    EXPECT_EQ(c->rinex.headerIntervalMs, 4294967295u);
    EXPECT_STREQ(c->AntennaSerialNumber, "SN-0123456789-0123456789-01234567");  // 33 characters kept
    EXPECT_STREQ(c->RefStationName, "Hilltop Station ");                       // 16
    EXPECT_STREQ(c->RefStationCode, "HT09");
    EXPECT_EQ(c->refPositionPresent, 1);
    EXPECT_DOUBLE_EQ(c->refPosition[0], 51.5);
    EXPECT_DOUBLE_EQ(c->refPosition[1], -0.25);
    EXPECT_DOUBLE_EQ(c->refPosition[2], 45.75);
    EXPECT_TRUE(c.pieces.empty());

    // Empty names take their defaults.
    convert_one(c, text_record("observerName:"));
    convert_one(c, text_record("agencyName:"));
    EXPECT_STREQ(observerName, "GNSS Observer");
    EXPECT_STREQ(agencyName, "Survey Agency");
}

TEST(ConvertSettings, WhatIsNotASettingChangesNothing)
{
    Converter c(T0X_OUT_RINEX_OBS_ALT);
    convert_one(c, text_record("AntennaType:7"));
    convert_one(c, text_record("SessionMeasIntervalMsecs:1000"));
    convert_one(c, text_record("RefStationName:Base"));
    const std::string unchanged[] = {
        "AntennaType:40000",                  // beyond 16 bits
        "AntennaType:x",
        "SessionMeasIntervalMsecs:4294967296",  // beyond 32 bits
        "SessionMeasIntervalMsecs:-1",
        "RefStationLLH:1.0,2.0",                // two numbers
        "RefStationName Other",                 // no ':'
        "refstationname:Other",                 // keys match exactly
        "RefStationNameX:Other",
        "TiltTime:12",
        "MetTime:12",
    };
    for (const std::string& t : unchanged) convert_one(c, text_record(t));
    convert_one(c, text_record("RefStationName:Other", 0xC6));  // another sub-type
    Bytes shortRecord = text_record("RefStationName:Other");
    shortRecord[1] = 6;  // a length byte below 7 says no text
    convert_one(c, shortRecord);
    Bytes cut = text_record("RefStationName:Other");
    cut[1] = 200;  // a text that would run past the record is not read
    convert_one(c, cut);
    EXPECT_EQ(c->AntennaType, 7);
    EXPECT_EQ(c->SessionMeasIntervalMsecs, 1000u);
    EXPECT_EQ(c->refPositionPresent, 0);
    EXPECT_STREQ(c->RefStationName, "Base");
}

TEST(ConvertNavigation, Record15GivesTheLeapSecondState)
{
    struct Row {
        int16_t before, after;
        uint8_t week, day;
        int32_t second;
        uint16_t eventWeek;
    };
    const Row rows[] = {
        {18, 19, 200, 3, 3 * 86400 + 18, 200},
        {18, 19, 200, 7, 18, 201},           // a week and more rolls into the next week
        {-5, -4, 200, 0, 604800 - 5, 199},   // below zero into the week before
    };
    for (const Row& row : rows) {
        Converter c(T0X_OUT_GPS_TIME);
        convert_one(c, rec15(row.before, row.after, row.week, row.day));
        EXPECT_EQ(c->leap.valid, 1);
        EXPECT_EQ(c->leap.eventSecond, row.second);
        EXPECT_EQ(c->leap.eventWeek, row.eventWeek);
        EXPECT_EQ(c->leap.offsetBefore, row.before);
        EXPECT_EQ(c->leap.offsetAfter, row.after);
        EXPECT_EQ(c->rinex.nav.gps, nullptr);
        EXPECT_TRUE(c.pieces.empty());
    }
    // Under an output type of RINEX navigation the record is kept instead.
    Converter c(T0X_OUT_RINEX_ZIP);
    convert_one(c, rec15(18, 18, 1, 2, 5.0));
    convert_one(c, rec15(18, 18, 1, 2, 9.0));
    EXPECT_EQ(c->leap.valid, 0);
    ASSERT_NE(c->rinex.nav.gps, nullptr);
    EXPECT_DOUBLE_EQ(c->rinex.nav.gps->values[0], 9.0);
}

Bytes rec32(uint8_t subType, uint8_t byte1)
{
    Rec r(32, subType);
    r.u1(byte1).fill(100, 1);
    return r.seal();
}

TEST(ConvertNavigation, Record32CopiesForTheNavigationHeader)
{
    Converter c(T0X_OUT_NAV_ALL);
    // Sub-type 4: the first is kept; one of byte 1 <= 50 replaces a kept one above 50, once.
    for (uint8_t b : {60, 70, 40, 30, 55}) convert_one(c, rec32(4, b));
    ASSERT_NE(c->rinex.nav.galileo, nullptr);
    EXPECT_EQ(c->rinex.nav.galileo->body[0], 4);
    EXPECT_EQ(c->rinex.nav.galileo->body[1], 40);
    // Sub-type 5: the last.
    for (uint8_t b : {60, 10, 70}) convert_one(c, rec32(5, b));
    ASSERT_NE(c->rinex.nav.qzss, nullptr);
    t01_record_buf_t last{};
    const Bytes frame = rec32(5, 70);
    std::memcpy(last.buf, frame.data(), frame.size());
    last.count = static_cast<uint16_t>(frame.size());
    dat_rec32_t expected{};
    ASSERT_GT(readRec32BufferContent(&last, &expected), 0);
    EXPECT_EQ(std::memcmp(c->rinex.nav.qzss, &expected, sizeof expected), 0);
    // Output types without navigation keep nothing.
    Converter d(T0X_OUT_RINEX_OBS_ALT);
    convert_one(d, rec32(4, 10));
    EXPECT_EQ(d->rinex.nav.galileo, nullptr);
}

std::string held_text(FILE* f)
{
    if (!f) return "";
    std::rewind(f);
    char text[16] = {};
    return std::string(text, std::fread(text, 1, sizeof text, f));
}

// Navigation text routing, on text a writer has appended: the destination of
// a system's text under each output type and version, and where it goes.
TEST(ConvertNavigation, TextGoesToItsFileItsHeldEntryOrStaysForTheCallback)
{
    struct Row {
        uint8_t outputType, file;
        uint16_t version;
        uint8_t target;  // the file slot the text is meant for
        bool enabled, withFile;
        const char* stays;  // for the callback
        const char* filed;  // written to the target's file
        const char* held;   // held for an archive entry of its own
    };
    const Row rows[] = {
        {T0X_OUT_RINEX_ZIP, NAV_GPS, 302, NAV_GPS, true, true, "", "nav", ""},
        {T0X_OUT_RINEX_ZIP, NAV_GPS, 302, NAV_GPS, false, true, "", "", "nav"},
        {T0X_OUT_RINEX_ALL_ZIP, NAV_GPS, 211, NAV_GPS, false, true, "", "", "nav"},
        {T0X_OUT_RINEX_ALL_ZIP, NAV_GLONASS, 302, NAV_GLONASS, true, true, "", "nav", ""},
        {T0X_OUT_RINEX_ALL_ZIP, NAV_GLONASS, 302, NAV_GLONASS, false, true, "", "", "nav"},
        {T0X_OUT_RINEX_ZIP, NAV_QZSS, 302, NAV_QZSS, true, false, "", "", ""},  // enabled without a FILE: skipped
        {T0X_OUT_RINEX_SPLIT_ZIP, NAV_GALILEO, 302, NAV_MIXED, true, true, "", "nav", ""},
        {T0X_OUT_RINEX_SPLIT_ZIP2, NAV_GPS, 302, NAV_MIXED, false, true, "", "", "nav"},
        // Version 2 has no mixed file: each system's own.
        {T0X_OUT_RINEX_SPLIT_ZIP, NAV_GLONASS, 211, NAV_GLONASS, true, true, "", "nav", ""},
        {T0X_OUT_RINEX_SPLIT_ZIP2, NAV_GALILEO, 212, NAV_GALILEO, false, true, "", "", "nav"},
        {T0X_OUT_NAV_GPS, NAV_GPS, 302, NAV_GPS, true, true, "nav", "", ""},
        {T0X_OUT_NAV_ALL, NAV_GLONASS, 302, NAV_MIXED, true, true, "nav", "", ""},
    };
    const std::map<uint8_t, std::pair<int8_t, uint8_t>> own = {
        {NAV_GPS, {HDR_FIRST, NAV_SYS_GPS}}, {NAV_GLONASS, {HDR_NAV_GLONASS, NAV_SYS_GLONASS}},
        {NAV_QZSS, {HDR_NAV_QZSS, NAV_SYS_QZSS}}, {NAV_GALILEO, {HDR_NAV_GALILEO, NAV_SYS_GALILEO}}};
    for (const Row& row : rows) {
        SCOPED_TRACE("type " + std::to_string(row.outputType) + ", file " + std::to_string(row.file) + ", version " +
                     std::to_string(row.version));
        Converter c(row.outputType);
        c->rinex.versionCode = row.version;
        FILE* f = std::tmpfile();
        c->navFile[row.target] = row.withFile ? f : nullptr;
        c->navEnable[row.target] = row.enabled;
        const NavDestination d =
            nav_destination(c.cb, row.outputType, row.file, own.at(row.file).first, own.at(row.file).second);
        if (d.kind == NAV_TO_FILE || d.kind == NAV_HELD) {
            EXPECT_EQ(d.file, row.target);
        }
        uint8_t buf[64];
        ConvertOut out(buf, sizeof buf);
        out.text("obs");
        route_navigation(c.cb, &out, out.length(), d);  // nothing written: nothing moves
        out.text("nav");
        route_navigation(c.cb, &out, 3, d);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), out.length()), std::string("obs") + row.stays);
        EXPECT_EQ(held_text(f), row.filed);
        EXPECT_EQ(held_text(c->navHeld[row.target]), row.held);
        for (int k = 0; k < NAV_FILES; ++k)
            if (k != row.target) {
                EXPECT_EQ(c->navHeld[k], nullptr);
            }
        std::fclose(f);
    }
}

// A record whose output does not fit its buffer leaves nothing in it and
// raises status 15.
TEST(ConvertDispatch, OutputThatDoesNotFitIsDroppedWhole)
{
    const std::vector<Bytes> plain = plain_t0x_records(1);
    const std::vector<Bytes> compact = compact_records(plain);
    Bytes full27;
    for (const Bytes& r : compact)
        if (r[2] == 38) full27 = r;
    ASSERT_FALSE(full27.empty());
    for (size_t room : {size_t{100}, size_t{T01_RECORD_MAX}}) {
        Converter c(T0X_OUT_RINEX_OBS_ALT);
        Bytes buf(room + 16, 0xEE);
        ConvertOut out(buf.data(), room);
        c.convert_frame(full27, &out);
        if (room == 100) {
            EXPECT_EQ(c->status, T01_REFUSED_RECORD);
            EXPECT_EQ(out.length(), 0u);
        } else {
            EXPECT_EQ(c->status, 0);
            EXPECT_GT(out.length(), 100u);  // the plain record 27 of mode 0
        }
        EXPECT_EQ(Bytes(buf.begin() + static_cast<long>(room), buf.end()), Bytes(16, 0xEE));
    }
}

// A stream with a record of every kind the dispatch has a road for.
Bytes every_road_stream()
{
    std::vector<Bytes> frames = compact_records(plain_t0x_records(4));
    auto readable = [](const Bytes& frame, auto reader) {
        t01_record_buf_t rec{};
        std::memcpy(rec.buf, frame.data(), frame.size());
        rec.count = static_cast<uint16_t>(frame.size());
        EXPECT_GT(reader(&rec), 0) << "record " << int(frame[2]);
        return frame;
    };
    Rec r21(21);
    r21.u1(5).fill(186, 1);
    frames.push_back(readable(r21.seal(), [](const t01_record_buf_t* r) {
        dat_rec21_t d;
        return readRec21BufferContent(r, &d);
    }));
    for (uint8_t sub : {2, 4, 5, 11}) {
        Rec r28(28, sub);
        r28.fill(210, 3);
        // A GLONASS record of bytes alone has no date; this one has.
        frames.push_back(readable(sub == 2 ? rec28_glonass(sample_glonass()) : r28.seal(), [](const t01_record_buf_t* r) {
            dat_rec28_t d;
            return readRec28BufferContent(r, &d, 1);
        }));
    }
    frames.push_back(rec15(18, 18, 1, 2));
    frames.push_back(rec32(4, 10));
    frames.push_back(rec32(5, 10));
    // A record stream carries the sums the pieces of a packet stream leave out.
    for (Bytes piece : {rec35_piece(0, 9, 1, Bytes(40, 1)),   // measurements (subtype 9)
                        rec35_piece(0, 2, 1, Bytes(40, 2))}) {  // positions (subtype 2)
        put_frame_sum(piece);
        frames.push_back(piece);
    }
    return huffman_code(concat(frames), false);
}

// What each output type and mode makes of a stream with a record of every
// road: the RINEX observation header first (types 1, 2, 5, 6, 21, 22 in modes
// 1 and 3), navigation text (types 3, 4, 13, 19, 20 and the navigation of 1,
// 5, 21, 22, whose files are not enabled here) and BINEX (type 15 in every
// mode, and the observations of mode 2); no road crashes or sets a status.
TEST(ConvertDispatch, EveryOutputTypeAndModeGivesItsKindOfOutput)
{
    HuffmanInit();
    const Bytes stream = every_road_stream();
    const uint32_t navigationTypes = output_types({1, 3, 4, 5, 13, 19, 20, 21, 22});
    const uint32_t observationTypes = output_types({1, 2, 5, 6, 21, 22});
    for (uint8_t type = 1; type <= 24; ++type) {
        if (type == T0X_OUT_T01) continue;
        if (serves(output_types({7, 8, 10, 11, 12, 16, 17, 24}), type)) continue;  // pos_output_test.cpp
        for (uint8_t mode : {1, 2, 3}) {
            SCOPED_TRACE("type " + std::to_string(type) + ", mode " + std::to_string(mode));
            Converter c(type, kRoomyPending, mode);
            c->headerTime = 1000000000;
            c.feed(stream, 4096, T0X_IN_LEGACY);
            const bool rinexObservations =
                mode != 2 && (type == 1 || type == 2 || type == 5 || type == 6 || type == 21 || type == 22);
            if (rinexObservations) {  // the RINEX observation writer's: its header opens the first output
                ASSERT_FALSE(c.pieces.empty());
                const std::string first(c.pieces[0].begin(), c.pieces[0].end());
                EXPECT_EQ(first.rfind(mode == 1 ? "     3.02           OBSERVATION DATA" : "3.0                 COMPACT",
                                      0),
                          0u)
                    << first;
                EXPECT_TRUE(c.statuses.empty());
                continue;
            }
            c.close();
            size_t binex = 0, text = 0;
            for (const Bytes& piece : c.pieces) (piece[0] == 0xE2 ? binex : text)++;
            EXPECT_EQ(text > 0, serves(navigationTypes, type)) << text << " text outputs";
            const bool binexEpochs = type == T0X_OUT_BINEX || (mode == 2 && serves(observationTypes, type));
            EXPECT_EQ(binex > 0, binexEpochs) << binex << " BINEX outputs";
            // The generated epochs hold SBAS and QZSS satellites numbered 1 to
            // 36, which BINEX epochs leave out with status 15.
            for (int32_t status : c.statuses) EXPECT_TRUE(binexEpochs && status == T01_REFUSED_RECORD) << status;
        }
    }
}

}  // namespace
