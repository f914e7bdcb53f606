// Record 27 ranges at the edges of what a T01 record carries, through
// datencode and back through gavrel17: first ranges beyond 33,554,431 m
// (BeiDou, type 8), a second signal kilometres from its first, GLONASS, the
// reduced-scale systems, and ranges no field holds. In every mode and in the
// full, delta and mini forms an epoch either comes back byte for byte (its
// values lie on their fields' grids, so half a unit of error would show) or
// is refused with status 15 and a report naming it, and the epochs around a
// refused one come back byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/dat_sources.h"
#include "common/dat_walker.h"
#include "common/test_util.h"
#include "encode/encode_fixture.h"
#include "t01/dat_access.h"
#include "t01/dat_layout.h"
#include "t01/signal_tables.h"
#include "t01/type_maps.h"

namespace g17test {
namespace {

using namespace g17;

constexpr uint16_t kWeek = 2200;
constexpr double kRollover = 33554431.0;

struct Sat {
    uint8_t id, sys;
    int8_t channel;
    double range;   // first signal, metres, on the field's grid
    double offset;  // second signal from the first; NaN: one signal
};

// An ordinary GPS satellite in every epoch, dual-frequency.
constexpr Sat kGps = {5, 0, 0, 21000123.5, 3.25};

// The DAT record of one epoch: every range moves 50 m per epoch and its
// phase with it (phase = -range / wavelength), so the mini form rebuilds the
// ranges exactly. Flags are those the reader gives back: F2 bit 1 on a
// reduced first range, F2 bit 0 on an offset beyond 100 m.
Bytes epoch(double timeMs, int k, const std::vector<Sat>& sats)
{
    static dat_rec27_t rec;
    std::memset(&rec, 0, sizeof rec);
    uint8_t* d = rec.body;
    d[R27_HEAD_LEN] = 17;
    dat_put_u2(d + R27_WEEK, kWeek);
    dat_put_r8(d + R27_TIME, timeMs);
    d[R27_NSV] = static_cast<uint8_t>(sats.size());
    for (size_t i = 0; i < sats.size(); ++i) {
        const Sat& sat = sats[i];
        uint8_t* sv = r27_sv(&rec, static_cast<int>(i));
        const int n = std::isnan(sat.offset) ? 1 : 2;
        sv[R27S_LEN] = 10;
        sv[R27S_SV] = sat.id;
        sv[R27S_TYPE] = sat.sys;
        sv[R27S_FREQ] = static_cast<uint8_t>(sat.channel);
        sv[R27S_NMEAS] = static_cast<uint8_t>(n);
        dat_put_u2(sv + R27S_ELEV, 40);
        dat_put_u2(sv + R27S_AZ, 180);
        const double first = sat.range - 50.0 * k;
        for (int m = 0; m < n; ++m) {
            uint8_t* mb = r27_meas(sv, m);
            const uint8_t signal = static_cast<uint8_t>(m);
            const double range = m == 0 ? first : first + sat.offset;
            mb[R27M_SIGNAL] = signal;
            dat_put_u2(mb + R27M_SNR, 180);
            dat_put_r8(mb + R27M_RANGE, range);
            const double lambda = computeSignalWavelength(sat.sys, signal, sat.channel);
            dat_put_r8(mb + R27M_PHASE, std::ldexp(std::round(std::ldexp(-range / lambda, 15)), -15));
            dat_put_r4(mb + R27M_DOPPLER, 100.5f);
            mb[R27M_FLAGS1] = 0x04;
            uint8_t f2 = 0;
            if (m == 0 && range > kRollover && !use_reduced_master_pseudorange_scale(sat.sys)) f2 = 0x02;
            if (m > 0 && std::fabs(sat.offset) > 100.0) f2 = 0x01;
            if (f2) mb[R27M_FLAGS1] |= 0x80;
            mb[R27M_FLAGS2] = f2;
            mb[R27M_LEN] = f2 ? 28 : 27;
        }
    }
    dat_header_t h{};
    const int length = r27_dat_length(&rec);
    dat_set_header(&h, 27, length, length >> 8);
    uint8_t body[4096];
    ByteWriter w(body, sizeof body);
    g17::DatWalk walk = dat_gather(w, h, &rec, sizeof rec);
    EXPECT_TRUE(dat_walk_record(walk, 27));
    Bytes out{h.sync, h.length_lo, h.sub_or_length_hi, h.type};
    out.insert(out.end(), body, body + w.pos);
    EXPECT_EQ(out.size(), static_cast<size_t>(length));
    return out;
}

// How the epochs are spaced and which compact form the later ones take: 600 s
// apart every epoch is full (38); 1 s apart they are delta (36, option B);
// 10 ms apart, off the 100 ms grid and with option A, mini (39).
struct Form {
    const char* name;
    const char* options;  // datencode -r
    double t0, stepMs;
    int type;
};
constexpr Form kForms[] = {
    {"full", "100", 345600000, 600000, 38},
    {"delta", "100", 345600000, 1000, 36},
    {"mini", "110", 345600010, 10, 39},
};

class RangeLimits : public EncoderTest {};

struct Case {
    const char* what;
    Sat sat;
    bool carried;
};

// One DAT file per form: the carried satellites are in every epoch; each
// refused one has an epoch of its own, after which an ordinary epoch
// follows, so the stream must stay valid past every refusal.
TEST_F(RangeLimits, EveryRangeComesBackExactlyOrItsEpochIsRefused)
{
    const double nan = std::nan("");
    const Case cases[] = {
        {"BeiDou at 38,000,000.25 m", {11, 7, 0, 38000000.25, nan}, true},
        {"type 8 at 36,500,000 m", {3, 8, 0, 36500000.0, nan}, true},
        {"type 8 at 37,730,952.921875 m, two signals", {4, 8, 0, 37730952.921875, 2.5}, true},
        {"second signal 20 km from its first", {7, 0, 0, 22000000.0, 20000.5}, true},
        {"second signal 32,767 m below its first", {8, 0, 0, 22000000.0, -32767.0}, true},
        {"GLONASS at 22,000,000 m", {9, 2, -3, 22000000.0, 12.75}, true},
        {"type 1 at 40,000,000 m, held unreduced", {33, 1, 0, 40000000.0, nan}, true},
        {"type 8 at 20,000,000 m", {3, 8, 0, 20000000.0, nan}, false},
        {"second signal 40 km from its first", {7, 0, 0, 22000000.0, 40000.0}, false},
        {"BeiDou at 70,000,000 m", {11, 7, 0, 70000000.0, nan}, false},
    };
    std::vector<Sat> carried = {kGps};
    for (const Case& c : cases)
        if (c.carried) carried.push_back(c.sat);

    for (const Form& form : kForms) {
        SCOPED_TRACE(form.name);
        Bytes dat;
        std::vector<Bytes> want;
        std::vector<std::pair<std::string, std::string>> refusals;  // each refused case and its report
        auto add = [&](const std::vector<Sat>& sats, const char* refused) {
            const int k = static_cast<int>(want.size() + refusals.size());
            const double time = form.t0 + k * form.stepMs;
            const Bytes e = epoch(time, k, sats);
            dat.insert(dat.end(), e.begin(), e.end());
            if (!refused) {
                want.push_back(e);
                return;
            }
            char text[192];
            std::snprintf(text, sizeof text,
                          "record %d (DAT type 27, week %u, time of week %.3f s) not encoded: a count or value beyond "
                          "what its T01 record can hold, or a DAT record that does not read whole",
                          k + 1, kWeek, time / 1000.0);
            refusals.emplace_back(refused, text);
        };
        add(carried, nullptr);
        add(carried, nullptr);
        for (const Case& c : cases) {
            if (c.carried) continue;
            std::vector<Sat> sats = carried;
            sats.push_back(c.sat);
            add(sats, c.what);
            add(carried, nullptr);
        }

        TempDir dir;
        ASSERT_TRUE(write_file(dir.file("in.dat"), dat));
        for (int mode = 0; mode <= 5; ++mode) {
            SCOPED_TRACE("mode " + std::to_string(mode));
            const std::string name = mode == 0 ? "out.t01" : "out.t02";
            const RunResult enc = run_program(DATENCODE_EXE, {"-m", std::to_string(mode), "-r", form.options,
                                                              dir.file("in.dat"), dir.file(name)});
            const Bytes stream = read_file(dir.file(name));
            EXPECT_EQ(enc.status, 2) << enc.output;
            size_t lines = 0;
            for (size_t at = enc.output.find("datencode: "); at != std::string::npos;
                 at = enc.output.find("datencode: ", at + 1))
                ++lines;
            EXPECT_EQ(lines, refusals.size()) << enc.output;
            for (const auto& [what, report] : refusals)
                EXPECT_NE(enc.output.find(report), std::string::npos) << what << "\n" << enc.output;

            // The forms the epochs took: the first full, the others by the spacing.
            std::vector<int> types;
            Decoder decoder;
            for (const Decoded& d : decoder.decode(stream, mode == 0)) {
                if (d.raw.size() < 3) continue;  // the end symbols of a Huffman stream
                EXPECT_EQ(d.status, 0);
                types.push_back(d.raw[2]);
            }
            std::vector<int> forms(want.size(), form.type);
            forms[0] = 38;
            EXPECT_EQ(types, forms);

            std::vector<Bytes> got;
            for (const DatRecord& r : walk_dat(run_to_dat({stream, name, {"-d", "-g"}})).records)
                if (r.type == 27) got.push_back(r.bytes);
            ASSERT_EQ(got.size(), want.size());
            for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << "epoch " << i;
        }
    }
}

}  // namespace
}  // namespace g17test
