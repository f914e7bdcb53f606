// Values at the limits of their T01 fields, one field of each kind the
// encoder writes: a value within half a unit of the field's end is held (and
// comes back as that end), one half a unit beyond it or further, or not a
// number, is never changed unsaid. The field is noted in the encoder state,
// by name or by its offset in the DAT record; a measurement epoch's
// observable or a position's coordinate refuses its record (status 15,
// nothing stored), any other field is written clamped to its end and the
// record stored.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "encode/encode_fixture.h"
#include "t01/dat_access.h"

namespace g17test {
namespace {

using namespace g17;

class FieldLimits : public EncoderTest {};

// The fields the encoder noted for the record it was given last.
std::string noted(const dat_encode_beyond_t& b)
{
    std::string words;
    for (uint8_t i = 0; i < b.count; ++i) {
        if (i) words += ", ";
        words += b.field[i].name ? b.field[i].name : "at offset " + std::to_string(b.field[i].offset);
    }
    return words;
}

// One field: the record that carries it (a valid record of its type with the
// value put in), where the decoded record holds it, and the field's form: p
// fraction bits in n bytes, signed or not. A float in the DAT record cannot
// hold every value near a field's end: `inside` is how far past the top a
// value may lie and still round onto it, `under` the least step below the
// bottom that lies beyond it.
struct Field {
    const char* words;  // as the encoder notes it
    bool refuses;
    uint8_t type;
    unsigned length;
    uint8_t sub;
    std::function<void(EncodeState&, double)> set;
    std::function<double(const Decoded&)> get;
    int p, n;
    bool is_signed;
    double inside, under;
    double nanBack;  // what a NaN comes back as, when it is written
};

void rec11(EncodeState& e) { e.rec<dat_rec11_t>(11)->time_ms = 345600000; }
void rec17(EncodeState& e)
{
    auto* r = e.rec<dat_rec17_t>(17);
    r->time_ms = 345600000.0;
    r->nsv = 1;
    r->sv[0].sv = 5;
    r->sv[0].snr1 = 45.0;
    r->sv[0].range = 2.1e7;
    r->sv[0].phase = 1.1e8;
}
uint8_t* rec27_signal(EncodeState& e)
{
    e.s->rec27OptionB = 1;  // the Doppler carried
    uint8_t* d = e.rec<dat_rec27_t>(27)->body;
    dat_put_u2(d + R27_WEEK, 2200);
    dat_put_r8(d + R27_TIME, 345600000.0);
    d[R27_NSV] = 1;
    uint8_t* sv = r27_sv(e.rec<dat_rec27_t>(27), 0);
    sv[R27S_SV] = 5;
    sv[R27S_NMEAS] = 1;
    uint8_t* mb = r27_meas(sv, 0);
    dat_put_r8(mb + R27M_RANGE, 2.1e7);
    dat_put_r8(mb + R27M_PHASE, 1.1e8);
    mb[R27M_FLAGS1] = 0x04;  // Doppler present
    return mb;
}
uint8_t* rec29(EncodeState& e)
{
    uint8_t* d = e.rec<dat_rec29_t>(29)->body;
    dat_put_u2(d + R29_WEEK, 2200);
    dat_put_u4(d + R29_TIME, 345600000);
    return d;
}

const Field kFields[] = {
    {"at offset 52", false, 11, 82, 0,
     [](EncodeState& e, double x) {
         rec11(e);
         e.rec<dat_rec11_t>(11)->d52 = x;
     },
     [](const Decoded& d) { return d.as<dat_rec11_t>()->d52; }, 44, 4, true, 0.49, 0.5, 0},
    {"at offset 20", true, 11, 82, 0,
     [](EncodeState& e, double x) {
         rec11(e);
         e.rec<dat_rec11_t>(11)->height = x;
     },
     [](const Decoded& d) { return d.as<dat_rec11_t>()->height; }, 12, 4, true, 0.49, 0.5, 0},
    {"signal-to-noise ratio", false, 17, 21 + 48, 0,
     [](EncodeState& e, double x) {
         rec17(e);
         e.rec<dat_rec17_t>(17)->sv[0].snr1 = x;
     },
     [](const Decoded& d) { return d.as<dat_rec17_t>()->sv[0].snr1; }, 2, 1, false, 0.49, 0.5, 0},
    {"pseudorange", true, 17, 21 + 48, 0,
     [](EncodeState& e, double x) {
         rec17(e);
         e.rec<dat_rec17_t>(17)->sv[0].range = x;
     },
     [](const Decoded& d) { return d.as<dat_rec17_t>()->sv[0].range; }, 7, 4, false, 0.49, 0.5, 0},
    {"Doppler", true, 27, 0, 0,
     [](EncodeState& e, double x) { dat_put_r4(rec27_signal(e) + R27M_DOPPLER, static_cast<float>(x)); },
     [](const Decoded& d) { return double{dat_r4(r27_meas(r27_sv(d.as<dat_rec27_t>(), 0), 0) + R27M_DOPPLER)}; }, 8,
     3, true, 0, 1, 0},
    {"at offset 15", false, 27, 0, 0,
     [](EncodeState& e, double x) {
         rec27_signal(e);
         dat_put_r4(e.rec<dat_rec27_t>(27)->body + R27_CLOCK, static_cast<float>(x));
     },
     [](const Decoded& d) { return double{dat_r4(d.as<dat_rec27_t>()->body + R27_CLOCK)}; }, 19, 3, true, 0, 1, 0},
    // A sigma of record 29 that is not a number goes to its field's top.
    {"at offset 92", false, 29, 0, 0, [](EncodeState& e, double x) { dat_put_r4(rec29(e) + 88, static_cast<float>(x)); },
     [](const Decoded& d) { return double{dat_r4(d.as<dat_rec29_t>()->body + 88)}; }, 11, 2, false, 0.25, 0.5,
     65535.0 / 2048},
    {"value", false, 40, 11 + 9, 1,
     [](EncodeState& e, double x) {
         auto* r = e.rec<dat_rec40_t>(40);
         r->n = 1;
         r->item[0] = {7, x};
     },
     [](const Decoded& d) { return double{d.as<dat_rec40_t>()->item[0].value}; }, 0, 2, false, 0.49, 0.5, 0},
};

TEST_F(FieldLimits, HeldWithinHalfAUnitNotedBeyond)
{
    const double nan = std::nan("");
    for (const Field& f : kFields) {
        const double lo = static_cast<double>(field_low(f.n, f.is_signed));
        const double hi = static_cast<double>(field_high(f.n, f.is_signed));
        const double unit = std::ldexp(1.0, -f.p);
        struct Probe {
            const char* what;
            double x;
            double back;  // NaN: beyond the field
        };
        const Probe probes[] = {
            {"just inside the top", (hi + f.inside) * unit, hi * unit},
            {"half a unit over the top", (hi + 0.5) * unit, nan},
            {"just inside the bottom", (lo - std::min(f.inside, 0.49)) * unit, lo * unit},
            {"half a unit under the bottom", (lo - f.under) * unit, nan},
            {"far beyond", (hi + 1) * 1000 * unit, nan},
            {"not a number", nan, nan},
        };
        for (const Probe& probe : probes) {
            SCOPED_TRACE(std::string(f.words) + ", " + probe.what);
            EncodeState e;
            e.alloc_slots();
            f.set(e, probe.x);
            const uint8_t status = put(e, f.type, f.length, f.sub);
            const auto all = finish_and_decode(e);
            if (!std::isnan(probe.back)) {
                EXPECT_EQ(status, 0);
                EXPECT_EQ(noted(e.s->beyond), "");
                ASSERT_EQ(all.size(), 1u);
                EXPECT_EQ(f.get(all[0]), probe.back);
                continue;
            }
            EXPECT_EQ(noted(e.s->beyond), f.words);
            EXPECT_EQ(e.s->beyond.refused, f.refuses);
            if (f.refuses) {
                EXPECT_EQ(status, 15);
                EXPECT_TRUE(all.empty());
                continue;
            }
            EXPECT_EQ(status, 0);
            ASSERT_EQ(all.size(), 1u);
            const double end = std::isnan(probe.x) ? f.nanBack : probe.x > 0 ? hi * unit : lo * unit;
            EXPECT_EQ(f.get(all[0]), end);
        }
    }
}

// Integers wider in the DAT record than in the T01 record, the satellite
// head's bytes and the count of clock offsets: held to their field, beyond
// it noted and clamped.
TEST_F(FieldLimits, NarrowedIntegersAreNotedBeyondTheirField)
{
    struct Case {
        const char* what;
        uint8_t type;
        uint8_t sub;
        std::function<void(EncodeState&)> set;
        std::function<int(const Decoded&)> get;
        int back;
        const char* words;  // "": held
    };
    auto rec26 = [](uint32_t v) {
        return [v](EncodeState& e) { dat_put_u4(e.rec<dat_rec26_t>(26)->body + 8, v); };
    };
    auto elevation = [](int16_t v) {
        return [v](EncodeState& e) {
            rec27_signal(e);
            dat_put_u2(r27_sv(e.rec<dat_rec27_t>(27), 0) + R27S_ELEV, static_cast<uint16_t>(v));
        };
    };
    auto systems = [](uint8_t n) {
        return [n](EncodeState& e) {
            rec27_signal(e);
            uint8_t* d = e.rec<dat_rec27_t>(27)->body;
            d[R27_FLAGS] = 0x20;
            d[R27_ISC + 2] = n;
            for (uint8_t k = 0; k < n; ++k) d[R27_ISC + 3 + k] = static_cast<uint8_t>(k + 1);
        };
    };
    auto rec26Got = [](const Decoded& d) { return static_cast<int>(dat_u4(d.as<dat_rec26_t>()->body + 8)); };
    auto systemsGot = [](const Decoded& d) { return static_cast<int>(d.as<dat_rec27_t>()->body[R27_ISC + 2]); };
    auto elevationGot = [](const Decoded& d) {
        return static_cast<int>(static_cast<int16_t>(dat_u2(r27_sv(d.as<dat_rec27_t>(), 0) + R27S_ELEV)));
    };
    const Case cases[] = {
        {"record 26 byte widened to a U4, 255", 26, 6, rec26(255), rec26Got, 255, ""},
        {"record 26 byte widened to a U4, 256", 26, 6, rec26(256), rec26Got, 255, "at offset 12"},
        {"record 27 elevation -128", 27, 0, elevation(-128), elevationGot, -128, ""},
        {"record 27 elevation -129", 27, 0, elevation(-129), elevationGot, -128, "elevation"},
        {"record 27 elevation 300", 27, 0, elevation(300), elevationGot, 127, "elevation"},
        {"record 27 clock offsets of 7 systems", 27, 0, systems(7), systemsGot, 7, ""},
        {"record 27 clock offsets of 8 systems", 27, 0, systems(8), systemsGot, 7, "count of inter-system clock offsets"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EncodeState e;
        e.alloc_slots();
        c.set(e);
        EXPECT_EQ(put(e, c.type, c.type == 26 ? 4 + 53 : 0, c.sub), 0);
        EXPECT_EQ(noted(e.s->beyond), c.words);
        EXPECT_FALSE(e.s->beyond.refused);
        const auto all = finish_and_decode(e);
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(c.get(all[0]), c.back);
    }
}

// A record's notes name each field once, whatever repeats it, and are
// cleared with the next record.
TEST_F(FieldLimits, NotesNameEachFieldOnceAndLastOneRecord)
{
    EncodeState e;
    e.alloc_slots();
    auto* r = e.rec<dat_rec40_t>(40);
    r->n = 3;
    r->item[0] = {7, 70000};
    r->item[1] = {5, -400};  // in hundredths: beyond its S2
    r->item[2] = {8, std::nan("")};
    ASSERT_EQ(put(e, 40, 11 + 27, 1), 0);
    EXPECT_EQ(noted(e.s->beyond), "value");
    r->n = 1;
    r->item[0] = {7, 1};
    ASSERT_EQ(put(e, 40, 11 + 9, 1), 0);
    EXPECT_EQ(noted(e.s->beyond), "");
}

}  // namespace
}  // namespace g17test
