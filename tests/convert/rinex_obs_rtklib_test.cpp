// Acceptance against a reader this project did not write: rtklib's convbin
// reads every RINEX observation version written back without an error, and
// the epochs, satellites and values it writes match ours to the file's
// precision.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "common/compact_build.h"
#include "common/rec27_gen.h"
#include "common/rinex_read.h"
#include "common/t0x_build.h"
#include "common/test_util.h"
#include "convert/convert_fixture.h"
#include "convert/rinex_obs_fixture.h"
#include "convert/sample_t02.h"
#include "t01/type_maps.h"

namespace {

using namespace g17test;

constexpr char kConvbin[] = "/usr/bin/convbin";

// Kind of an observation code: code (C or P), phase, strength.
char kind(const std::string& code) { return code[0] == 'P' ? 'C' : code[0]; }

// Every value rtklib wrote is one of ours of the same kind, strength to
// rtklib's 0.25 dB-Hz; a phase of ours with loss-of-lock bit 0 keeps it
// (rtklib adds it on its first epoch). rtklib keeps three frequencies a
// system and drops the codes it cannot place (of 2.12 it reads the QZSS
// extension codes of QZSS only), so of each kind it writes at least `least`
// values where we wrote as many (none of the systems in `unplaced`).
void expect_same(const RinexObsFile& ours, const RinexObsFile& theirs, int least, const std::string& unplaced = "")
{
    ASSERT_EQ(ours.epochs.size(), theirs.epochs.size());
    const std::string first = ours.epochs.begin()->first;
    for (const auto& [time, sats] : ours.epochs) {
        auto e = theirs.epochs.find(time);
        ASSERT_NE(e, theirs.epochs.end()) << time;
        ASSERT_EQ(sats.size(), e->second.size()) << time;
        for (const auto& [sat, values] : sats) {
            auto s = e->second.find(sat);
            ASSERT_NE(s, e->second.end()) << time << " " << sat;
            std::map<char, int> mine, kept;
            for (const RinexValue& o : values) ++mine[kind(o.code)];
            for (const RinexValue& t : s->second) {
                const char k = kind(t.code);
                if (k == 'D') continue;
                const double tolerance = k == 'S' ? 0.1251 : 0.0005;
                bool found = false;
                for (const RinexValue& o : values)
                    if (kind(o.code) == k && std::fabs(o.value - t.value) <= tolerance &&
                        (k != 'L' || (o.lli & 1) == (t.lli & 1) || (time == first && !(o.lli & 1))))
                        found = true;
                EXPECT_TRUE(found) << time << " " << sat << " " << t.code << " " << t.value << " lli " << t.lli;
                kept[k] += found;
            }
            const int want = unplaced.find(sat[0]) == std::string::npos ? least : 0;
            for (char k : {'C', 'L', 'S'})
                EXPECT_GE(kept[k], std::min(mine[k], want)) << time << " " << sat << " kind " << k;
        }
    }
}

// The observation text of a stream converted in one pass.
std::string convert_obs(const Bytes& stream, uint16_t version)
{
    Converter c(T0X_OUT_RINEX_OBS_ALT, kRoomyPending, 1);
    c->rinex.versionCode = version;
    rinex_config_obs_fields(&c->rinex);
    c.feed(stream, 4096);
    c.close();
    EXPECT_TRUE(c.statuses.empty());
    return text_of(c.output());
}

// Each version written from `stream` in one pass, or after a scan pass with
// the collected types (no event records then), is read by convbin without an
// error, with the epochs, satellites and values our reader finds.
void expect_rtklib_reads(const Bytes& stream, uint16_t version, bool scan, size_t epochs, RinexObsFile* mine)
{
    uint8_t collected[RINEX_SYSTEMS][RINEX_OBS_TYPES];
    if (scan) {
        Converter s(T0X_OUT_RINEX_OBS_ALT, kRoomyPending, 1);
        s->rinex.versionCode = version;
        rinex_config_obs_fields(&s->rinex);
        s->rinex.scanPass = 1;
        s.feed(stream, 4096);
        std::memcpy(collected, s->rinex.collectedTypes, sizeof collected);
    }
    Converter c(T0X_OUT_RINEX_OBS_ALT, kRoomyPending, 1);
    c->rinex.versionCode = version;
    rinex_config_obs_fields(&c->rinex);
    if (scan) {
        std::memcpy(c->rinex.collectedTypes, collected, sizeof collected);
        c->rinex.useCollectedTypes = 1;
    }
    c.feed(stream, 4096);
    c.close();
    EXPECT_TRUE(c.statuses.empty());
    TempDir dir;
    const std::string ours = dir.file("ours.obs"), back = dir.file("back.obs");
    ASSERT_TRUE(write_file(ours, c.output()));
    const RunResult r = run_program(kConvbin, {"-r", "rinex", "-v", "3.02", "-f", "3", "-os", "-o", back, ours});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("E="), std::string::npos) << r.output;
    RinexObsFile theirs;
    std::string error;
    ASSERT_TRUE(read_rinex_obs(text_of(c.output()), mine, &error)) << error;
    ASSERT_TRUE(read_rinex_obs(text_of(read_file(back)), &theirs, &error)) << error;
    EXPECT_EQ(mine->epochs.size(), epochs);
    if (scan) {
        EXPECT_EQ(mine->eventRecords, 0);
    }
    // rtklib keeps the QZSS extension codes of 2.12 for QZSS alone.
    expect_same(*mine, theirs, version == 212 ? 1 : 2, version == 212 ? "E" : "");
}

// A subtype-9 stream that asks much of the writer: every system (BeiDou
// B1 and B2, and a satellite of no type, with `beidou`), odd satellite numbers, more than 12 satellites
// in an epoch, the same satellite twice, an epoch without satellites, types
// that come and go (event records), slips, clock offsets of both signs, weak
// and strong signals (to the 65.5 dB-Hz rtklib holds), a phase past its
// field.
std::vector<TestEpoch> demanding_sub9(bool beidou)
{
    const double l1 = 0.19029367279836487, l2 = 0.24421021342456825, l5 = 0.25482804879085386;
    std::vector<TestEpoch> epochs;
    for (uint32_t k = 0; k < 12; ++k) {
        TestEpoch e{345600000u + 1000u * k, {}, k % 2 ? -0.999999 : 0.25};
        // C09 tracks only a signal that no type takes: it is left out of
        // every epoch, never listed without observations.
        if (beidou) e.sats.push_back({7, 9, {{7, 30, 2.2e7 + k, -(2.2e7 + k) / 0.2, 420}}});
        if (k == 3) {  // no satellite with observations: nothing written
            epochs.push_back(e);
            continue;
        }
        const bool fifth = k >= 5 && k <= 8;  // L5 and E5a tracked for a while
        std::vector<uint32_t> gps = {1, 5, 9, 13, 17, 21, 25, 29, 31, 32};
        if (k == 6) gps.insert(gps.end(), {2, 4, 6, 8});
        for (uint32_t id : gps) {
            const double r = 2.0e7 + 1.0e5 * id + 700.0 * k + 0.125;
            TestSat s{0, id, {{0, 0, r, -r / l1, 450}, {1, 3, r + 3.5, -(r + 3.5) / l2, 300}}};
            if (fifth) s.signals.push_back({2, 6, r + 1.25, -(r + 1.25) / l5, 520});
            if (id == 5 && k == 4) s.signals[0].flags |= kCycleSlip;
            if (id == 31) s.signals[1].phase = -2.0e10;           // past the field: left out
            e.sats.push_back(s);
        }
        if (k == 9) e.sats.push_back({0, 9, {{0, 0, 2.3e7, -2.3e7 / l1, 460}}});  // G09 again
        e.sats.push_back({1, 120, {{0, 0, 3.8e7 + k, -(3.8e7 + k) / l1, 10}}});
        e.sats.push_back({1, 131, {{0, 0, 3.9e7 + k, -(3.9e7 + k) / l1, 650}}});
        e.sats.push_back({1, 138, {{0, 0, 3.7e7 + k, 0.0, 400, REC35_MEAS_VALID}}});  // no phase
        for (uint32_t id : {1u, 24u}) {
            const double r = 1.9e7 + 1.0e5 * id + 650.0 * k;
            TestSat s{2, id, {{0, 0, r, -r / 0.187, 440}, {1, 0, r + 2, -(r + 2) / 0.2405, 420}}};
            s.signals[0].slipCount = id == 1 && k >= 7 ? 1 : 0;
            e.sats.push_back(s);
        }
        for (uint32_t id : {11u, 36u}) {
            const double r = 2.3e7 + 1.0e5 * id + 800.0 * k;
            TestSat s{3, id, {{0, 20, r, -r / l1, 470}}};
            if (fifth) s.signals.push_back({2, 6, r + 1, -(r + 1) / l5, 480});
            e.sats.push_back(s);
        }
        e.sats.push_back({4, 193, {{0, 0, 3.6e7 + k, -(3.6e7 + k) / l1, 430}, {1, 3, 3.6e7 + 4, -3.6e7 / l2, 410}}});
        if (beidou)
            for (uint32_t id : {14u, 30u}) {
                const double r = 2.1e7 + 1.0e5 * id + 900.0 * k;
                e.sats.push_back({7, id, {{6, 26, r, -r / 0.192, 440}, {3, 28, r + 2, -(r + 2) / 0.2483, 430}}});
            }
        epochs.push_back(e);
    }
    return epochs;
}

// Written in one pass (the types of each epoch, event records where they
// change) or after a scan pass. Under 2.12 the one list of types takes two
// lines here, which the next test covers.
TEST(RinexObsReaders, RtklibReadsADemandingSubtype9StreamWhole)
{
    for (uint16_t version : {211, 212, 300, 302}) {
        const Bytes stream = sub9_stream(demanding_sub9(version != 211));
        ASSERT_FALSE(stream.empty());
        for (bool scan : {false, true}) {
            if (version == 212 && !scan) continue;
            SCOPED_TRACE("version " + std::to_string(version) + (scan ? " after a scan pass" : ""));
            RinexObsFile mine;
            expect_rtklib_reads(stream, version, scan, 11, &mine);
            if (!scan) {
                EXPECT_EQ(mine.eventRecords, 2);  // L5 and E5a arrive, then leave
            }
            std::set<char> systems;
            size_t most = 0;
            for (const auto& [time, sats] : mine.epochs) {
                most = std::max(most, sats.size());
                for (const auto& [sat, values] : sats) systems.insert(sat[0]);
            }
            EXPECT_GT(most, 12u);
            EXPECT_TRUE(systems.count('S') && systems.count('R') && systems.count('E'));
            if (version >= 300) {
                EXPECT_TRUE(systems.count('C'));
            }
            if (version == 302) {
                EXPECT_TRUE(systems.count('J'));
            }
        }
    }
}

// An event record whose type lines take continuation lines counts every
// line that follows it, as RINEX counts records, and our reader reads each
// epoch. rtklib counts one record a label (its header reader takes the
// continuation lines itself) and so swallows the epoch line after such an
// event record; the scan pass, which writes every type in the header and no
// event record, gives it the whole file.
TEST(RinexObsReaders, TypeLinesPastOneLineReachRtklibThroughTheScanPass)
{
    const double l1 = 0.19029367279836487, l2 = 0.24421021342456825, l5 = 0.25482804879085386;
    std::vector<TestEpoch> wide;  // GPS grows from 9 to 15 types, GLONASS beside it
    for (uint32_t k = 0; k < 6; ++k) {
        TestEpoch e{345600000u + 1000u * k, {}, 0.5};
        for (uint32_t id : {3u, 12u, 27u}) {
            const double r = 2.0e7 + 1.0e5 * id + 700.0 * k;
            TestSat s{0, id, {{0, 0, r, -r / l1, 450}, {0, 1, r + 1, -(r + 1) / l1, 440}}};
            s.signals.push_back({1, 2, r + 2, -(r + 2) / l2, 380});
            if (k >= 2) {
                s.signals.push_back({1, 4, r + 3, -(r + 3) / l2, 400});
                s.signals.push_back({2, 7, r + 4, -(r + 4) / l5, 500});
            }
            e.sats.push_back(s);
        }
        e.sats.push_back({2, 9, {{0, 0, 2.1e7 + k, -(2.1e7 + k) / 0.187, 430}}});
        wide.push_back(e);
    }
    struct Case {
        uint16_t version;
        std::vector<TestEpoch> epochs;
        size_t written;
        int events;
    };
    const Case cases[] = {{212, demanding_sub9(false), 11, 2}, {302, wide, 6, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE("version " + std::to_string(c.version));
        const Bytes stream = sub9_stream(c.epochs);
        ASSERT_FALSE(stream.empty());
        const std::string text = convert_obs(stream, c.version);
        RinexObsFile once;
        std::string error;
        ASSERT_TRUE(read_rinex_obs(text, &once, &error)) << error;
        EXPECT_EQ(once.epochs.size(), c.written);
        EXPECT_EQ(once.eventRecords, c.events);
        // The event records hold continuation lines and count them.
        const std::string label = c.version >= 300 ? "SYS / # / OBS TYPES" : "# / TYPES OF OBSERV";
        const std::string body = text.substr(text.find("END OF HEADER"));
        const size_t first = body.find(label);
        ASSERT_NE(first, std::string::npos);
        const size_t eventLine = body.rfind('\n', body.rfind('\n', first) - 1) + 1;
        const std::vector<std::string> event = lines_of(body.substr(eventLine));
        const size_t count = std::stoul(event[0].substr(c.version >= 300 ? 32 : 29, 3));
        ASSERT_LT(count, event.size());
        int continued = 0;
        for (size_t i = 1; i <= count; ++i) {
            EXPECT_NE(event[i].find(label), std::string::npos) << event[i];
            continued += event[i].compare(0, 6, "      ") == 0;
        }
        EXPECT_EQ(event[count + 1][0], c.version >= 300 ? '>' : ' ');  // the next epoch line
        EXPECT_GE(continued, 1);
        RinexObsFile scanned;
        expect_rtklib_reads(stream, c.version, true, c.written, &scanned);
    }
}

// Converts `stream` into RINEX `version` observations with `c` and reads them
// back through convbin as 3.02 (with `frequencies` frequencies when given).
void through_convbin(Converter& c, const Bytes& stream, uint16_t version, const TempDir& dir, const char* frequencies,
                     RinexObsFile* theirs)
{
    c->rinex.versionCode = version;
    rinex_config_obs_fields(&c->rinex);
    c.feed(stream, 4096);
    c.close();
    const std::string ours = dir.file("ours.obs"), back = dir.file("back.obs");
    ASSERT_TRUE(write_file(ours, c.output()));
    std::vector<std::string> args = {"-r", "rinex", "-v", "3.02"};
    if (frequencies) args.insert(args.end(), {"-f", frequencies});
    args.insert(args.end(), {"-os", "-o", back, ours});
    const RunResult r = run_program(kConvbin, args);
    ASSERT_EQ(r.status, 0) << r.output;
    std::string error;
    ASSERT_TRUE(read_rinex_obs(text_of(read_file(back)), theirs, &error)) << error;
}

TEST(RinexObsReaders, RtklibReadsEveryVersionWritten)
{
    const Bytes t02 = t02_stream(5, compact_records(receiver_plain(150, 21)), 25);
    TempDir dir;
    for (uint16_t version : {211, 212, 300, 302}) {
        SCOPED_TRACE("version " + std::to_string(version));
        Converter c(T0X_OUT_RINEX_OBS_ALT, kRoomyPending, 1);
        RinexObsFile mine, theirs;
        ASSERT_NO_FATAL_FAILURE(through_convbin(c, t02, version, dir, "3", &theirs));
        std::string error;
        ASSERT_TRUE(read_rinex_obs(text_of(c.output()), &mine, &error)) << error;
        EXPECT_GE(mine.epochs.size(), 100u);
        if (version == 302) {  // the stream shows what it is meant to
            std::set<char> systems;
            int slips = 0;
            for (const auto& [time, sats] : mine.epochs)
                for (const auto& [sat, values] : sats) {
                    systems.insert(sat[0]);
                    for (const RinexValue& v : values) slips += v.code[0] == 'L' && (v.lli & 1);
                }
            EXPECT_EQ(systems, (std::set<char>{'C', 'E', 'G', 'J', 'R'}));
            EXPECT_GE(slips, 10);
            EXPECT_GE(mine.eventRecords, 1);  // the GPS L2 tracking changes
        }
        expect_same(mine, theirs, version == 212 ? 1 : 2);
    }
}

// The satellites a version has no form for are counted once a satellite and
// epoch: on the shipped sample (records 27, QZSS and BeiDou satellites of two
// and three signals) what convbin reads back of each system plus what was
// counted is what the sample holds, in every version.
TEST(RinexObsReaders, SatellitesLeftOutAreCountedAsConvbinMissesThem)
{
    static const char kLetters[] = "GSREJC";  // by system 0-5
    const Bytes sample = sample_t02();
    std::map<char, uint32_t> held;  // satellite-epochs of the sample, by system letter
    {
        Converter plain(T0X_OUT_RINEX_OBS_ALT, kRoomyPending, 0);  // mode 0 hands the rebuilt records back
        plain.feed(sample, 4096);
        auto st = std::make_unique<t01_r27_state_t>();
        for (const Bytes& r : plain.pieces) {
            if (r.size() < 3 || r[2] != 27) continue;
            uint8_t status = 0;
            *st = {};
            ASSERT_EQ(read_r27_buffer(st.get(), r.data(), r.size(), &status), r.size());
            for (unsigned i = 0; i < st->head[R27H_NSATS]; ++i) {
                ASSERT_EQ(st->sat[i].antenna, 0);
                const uint8_t system = map_RT_SatType_to_coreBuild_sat_type(st->sat[i].sysType);
                ASSERT_LT(system, 6);
                ++held[kLetters[system]];
            }
        }
    }
    ASSERT_EQ(held.size(), 5u);  // GPS, GLONASS, Galileo, QZSS, BeiDou
    const std::map<uint16_t, std::string> noForm = {{211, "JC"}, {212, ""}, {300, "J"}, {302, ""}};
    TempDir dir;
    for (const auto& [version, systems] : noForm) {
        SCOPED_TRACE("version " + std::to_string(version));
        Converter c(T0X_OUT_RINEX_OBS_ALT, kRoomyPending, 1);
        RinexObsFile theirs;
        ASSERT_NO_FATAL_FAILURE(through_convbin(c, sample, version, dir, nullptr, &theirs));
        std::map<char, uint32_t> read;
        for (const auto& [time, sats] : theirs.epochs)
            for (const auto& [sat, values] : sats) ++read[sat[0]];
        const RinexLeftOut& left = c->rinex.leftOut;
        for (const auto& [letter, n] : held) {
            const int system = static_cast<int>(std::strchr(kLetters, letter) - kLetters);
            const bool none = systems.find(letter) == std::string::npos;
            EXPECT_EQ(read[letter] + left.noForm[system], n) << letter;
            EXPECT_EQ(left.noForm[system] == 0, none) << letter;
        }
        EXPECT_EQ(left.noForm[1] + left.noForm[6], 0u);
        EXPECT_EQ(left.noRoom + left.noNumber, 0u);
    }
}

}  // namespace
