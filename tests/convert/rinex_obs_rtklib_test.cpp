// Acceptance against a reader this project did not write: rtklib's convbin
// reads every RINEX observation version written back without an error, and
// the epochs, satellites and values it writes match ours to the file's
// precision.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>

#include "common/compact_build.h"
#include "common/rec27_gen.h"
#include "common/rinex_read.h"
#include "common/t0x_build.h"
#include "common/test_util.h"
#include "convert/convert_fixture.h"
#include "convert/rinex_obs_fixture.h"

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
// values where we wrote as many.
void expect_same(const RinexObsFile& ours, const RinexObsFile& theirs, int least)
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
            for (char k : {'C', 'L', 'S'})
                EXPECT_GE(kept[k], std::min(mine[k], least)) << time << " " << sat << " kind " << k;
        }
    }
}

TEST(RinexObsReaders, RtklibReadsEveryVersionWritten)
{
    const Bytes t02 = t02_stream(5, compact_records(receiver_plain(150, 21)), 25);
    TempDir dir;
    for (uint16_t version : {211, 212, 300, 302}) {
        SCOPED_TRACE("version " + std::to_string(version));
        Converter c(T0X_OUT_RINEX_OBS_ALT, kRoomyPending, 1);
        c->rinex.versionCode = version;
        rinex_config_obs_fields(&c->rinex);
        c.feed(t02, 4096);
        c.close();
        const std::string ours = dir.file("ours.obs"), back = dir.file("back.obs");
        ASSERT_TRUE(write_file(ours, c.output()));
        const RunResult r = run_program(kConvbin, {"-r", "rinex", "-v", "3.02", "-f", "3", "-os", "-o", back, ours});
        ASSERT_EQ(r.status, 0) << r.output;
        RinexObsFile mine, theirs;
        std::string error;
        ASSERT_TRUE(read_rinex_obs(text_of(c.output()), &mine, &error)) << error;
        ASSERT_TRUE(read_rinex_obs(text_of(read_file(back)), &theirs, &error)) << error;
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

}  // namespace
