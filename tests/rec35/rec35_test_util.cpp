/*
 * Fills records with values computed from a record number n and a shape, and compares two such
 * records field by field, either by hand or by walking a layout table. The families defined here
 * are joined with those of three other functions into one list sorted by subtype, which is built
 * once and then shared. A second group of functions walks the same layout tables with the
 * quantized offsets to print a quantized record as JSON text. Small helpers run Python scripts in
 * a temporary directory and return what they print, so that text from both sides can be compared.
 */
#include "rec35_test_util.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

namespace {

// Subtypes 3 and 4 share a shape: gps_week, ID, flags, data[] of gps_secs and
// an int32 array. Their data structures are laid out alike.
template <class R, class D, rec35_array D::*Inner>
struct ImuFamily {
    // R is the record, D its data element and Inner the int32 array within D; only the type of
    // that member differs between the two uses, so one set of functions serves both.
    static void fill(void** slot, int n, const std::vector<int>& shape)
    {
        if (!*slot) *slot = std::calloc(1, sizeof(R));
        R* r = static_cast<R*>(*slot);
        r->gps_week = 2000u + static_cast<uint32_t>(n / 3);
        r->ID = 7;
        // The top bit is set from the start, so flags is above the int32 range in every record.
        r->flags = 0x80000000u + static_cast<uint32_t>(n);
        const int64_t outer = static_cast<int64_t>(shape.size());
        D* d = static_cast<D*>(grow_array(&r->data, outer + 1, sizeof(D), outer));
        for (int64_t i = 0; i < outer; ++i) {
            // Built from binary fractions and therefore exact, which lets same compare with !=: n
            // = 1, i = 2 gives 345601.0.
            d[i].gps_secs = 345600.5 + n * 0.25 + static_cast<double>(i) * 0.125;
            const int m = shape[static_cast<size_t>(i)];
            int32_t* v = static_cast<int32_t*>(grow_array(&(d[i].*Inner), m, sizeof(int32_t), m));
            // Begins at -60 and crosses zero as the indices grow: n = 1, i = 2, j = 1 gives 37 +
            // 22 + 3 - 60 = 2.
            for (int j = 0; j < m; ++j) v[j] = n * 37 + static_cast<int>(i) * 11 + j * 3 - 60;
        }
    }
    static ::testing::AssertionResult same(const void* g, const void* w)
    {
        const R* a = static_cast<const R*>(g);
        const R* b = static_cast<const R*>(w);
        if (!a) return ::testing::AssertionFailure() << "no record";
        if (a->gps_week != b->gps_week || a->ID != b->ID || a->flags != b->flags)
            return ::testing::AssertionFailure() << "header differs";
        // Each count is compared before the loop over it, because the loop indexes both records by
        // the first one's count.
        if (a->data.elements != b->data.elements)
            return ::testing::AssertionFailure() << "data elements " << a->data.elements << " vs " << b->data.elements;
        for (int64_t i = 0; i < a->data.elements; ++i) {
            const D& x = items<D>(a->data)[i];
            const D& y = items<D>(b->data)[i];
            if (x.gps_secs != y.gps_secs) return ::testing::AssertionFailure() << "gps_secs at " << i;
            if ((x.*Inner).elements != (y.*Inner).elements)
                return ::testing::AssertionFailure() << "inner elements at " << i;
            for (int64_t j = 0; j < (x.*Inner).elements; ++j)
                if (items<int32_t>(x.*Inner)[j] != items<int32_t>(y.*Inner)[j])
                    return ::testing::AssertionFailure() << "value at " << i << "," << j;
        }
        return ::testing::AssertionSuccess();
    }
    // Only the inner array of data element outer is changed, so the outer array stays consistent.
    // outer must be an existing element.
    static void overfill(void* rec, int outer)
    {
        R* r = static_cast<R*>(rec);
        rec35_array& in = items<D>(r->data)[outer].*Inner;
        in.elements = in.allocated + 1;
    }
    // Writes into element 0, so the record must come from a shape that is not empty.
    static void set_real(void* rec, double v) { items<D>(static_cast<R*>(rec)->data)[0].gps_secs = v; }
};

void fill8(void** slot, int n, const std::vector<int>& shape)
{
    if (!*slot) *slot = std::calloc(1, sizeof(rec35_sub8));
    rec35_sub8* r = static_cast<rec35_sub8*>(*slot);
    const int64_t count = static_cast<int64_t>(shape.size());
    auto* b = static_cast<rec35_sub8_barometer_t*>(
        grow_array(&r->baro_meas, count, sizeof(rec35_sub8_barometer_t), count));
    for (int64_t i = 0; i < count; ++i) {
        b[i].week_number = 2100u + static_cast<uint32_t>(n);
        b[i].msecs = 1000u * static_cast<uint32_t>(n) + static_cast<uint32_t>(i);
        // The shape entry only feeds this value; barometer elements have no inner array.
        b[i].time_status = static_cast<uint32_t>(i + shape[static_cast<size_t>(i)]);
        // Falls by 1 per element and rises by 0.5 per record: n = 2, i = 1 is back at 1013.25.
        // Quarters are exact, so same8 can use !=.
        b[i].pressure = 1013.25 + n * 0.5 - static_cast<double>(i);
        // The same for all elements of a record, and negative until n = 82 gives 0.
        b[i].temperature = -20.5 + n * 0.25;
    }
}

::testing::AssertionResult same8(const void* g, const void* w)
{
    const rec35_sub8* a = static_cast<const rec35_sub8*>(g);
    const rec35_sub8* b = static_cast<const rec35_sub8*>(w);
    if (!a) return ::testing::AssertionFailure() << "no record";
    if (a->baro_meas.elements != b->baro_meas.elements)
        return ::testing::AssertionFailure() << "elements " << a->baro_meas.elements << " vs " << b->baro_meas.elements;
    for (int64_t i = 0; i < a->baro_meas.elements; ++i) {
        const auto& x = items<rec35_sub8_barometer_t>(a->baro_meas)[i];
        const auto& y = items<rec35_sub8_barometer_t>(b->baro_meas)[i];
        if (x.week_number != y.week_number || x.msecs != y.msecs || x.time_status != y.time_status ||
            x.pressure != y.pressure || x.temperature != y.temperature)
            return ::testing::AssertionFailure() << "element " << i << " differs";
    }
    return ::testing::AssertionSuccess();
}

// Exact values of a k-scaled field: whole multiples of 2^-k.
double scaled(int64_t units, int k) { return std::ldexp(static_cast<double>(units), -k); }

// Starts from 0, so an empty shape gives 0 and not an undefined maximum.
int largest(const std::vector<int>& shape)
{
    int m = 0;
    for (int v : shape) m = std::max(m, v);
    return m;
}

// Subtype 2: one position record per shape entry, with that many satellites;
// velocity covariances and attitudes come and go with n, so the inner arrays
// of a record are ragged.
void fill2(void** slot, int n, const std::vector<int>& shape)
{
    auto* r = static_cast<rec35_sub2*>(*slot);
    const int64_t npos = static_cast<int64_t>(shape.size());
    uint8_t err = 0;
    // The numbers are the highest counts set below: 3 clock systems, npos positions, 2 velocity
    // covariances, the largest satellite count, 2 attitudes and 2 INS entries. The inner arrays
    // are then used by setting elements, without growing them, so a higher count below needs a
    // higher number here. The call may change r, which is why the slot is written afterwards.
    reallocate_rec35_sub2(&r, 3, npos, 2, largest(shape), 2, 2, &err);
    *slot = r;
    r->hdr = {2100u + static_cast<uint32_t>(n / 4), 345600000u + 1000u * static_cast<uint32_t>(n)};
    r->clk.referenceSystem = static_cast<uint32_t>(n % 3);
    r->clk.clkOffset = scaled(1000 + 37 * n, 28);
    r->clk.clkDrift = scaled(-5 * n, 17);
    // Cycles through 1, 2, 3 with n.
    r->clk.system.elements = 1 + n % 3;
    for (int64_t i = 0; i < r->clk.system.elements; ++i)
        items<rec35_sub2_system_t>(r->clk.system)[i] = {static_cast<uint32_t>(i + 1), scaled(n * 3 - i, 28)};
    r->pos.elements = npos;
    for (int64_t i = 0; i < npos; ++i) {
        auto& p = items<rec35_sub2_position_t>(r->pos)[i];
        // Offsets the values by element as well as by record, so neighbouring positions differ.
        const int64_t m = n + 7 * i;
        p.valid = 2;
        // Element 0 uses the low bits and the others the bits from 8 up: i = 2 gives 0x200.
        p.flags = i == 0 ? 0x37u : static_cast<uint32_t>(i) << 8;
        p.fixType = 4;
        p.fixMode = static_cast<uint32_t>(i);
        p.fixInfo = 0xFFFFFFFFu - static_cast<uint32_t>(n);
        p.antennaNumber = static_cast<uint32_t>(i);
        p.raimInfo = 1;
        p.latRef = 45.5 + scaled(m, 30);
        p.lonRef = -120.25 - scaled(m, 29);
        p.hgtRef = 100 + scaled(m, 6);
        // The position is its reference plus a much finer step, so latRef has to be set first. The
        // sum stays exact: 45.5 needs 6 integer bits, which with 40 fraction bits fit into the 53
        // of a double.
        p.latPos = p.latRef + scaled(3 * m, 40);
        p.lonPos = p.lonRef + scaled(5 * m, 39);
        p.hgtPos = p.hgtRef + scaled(m, 12);
        // Three positive entries, then a pair of opposite sign, then a plain zero.
        p.poscov = {scaled(m + 1, 17), scaled(m + 2, 17), scaled(m + 3, 17), scaled(-m, 17), scaled(m, 17), 0};
        p.latVel = scaled(m, 21);
        p.lonVel = scaled(-m, 21);
        p.hgtVel = scaled(2 * m, 21);
        // For n = 0 the positions hold 2, 1, 0 covariances, and the pattern shifts by one with
        // each n.
        p.velcov.elements = (n + i) % 3 == 0 ? 2 : (n + i) % 3 == 1 ? 1 : 0;
        for (int64_t j = 0; j < p.velcov.elements; ++j)
            items<rec35_sub2_ENU_covariance_t>(p.velcov)[j] = {scaled(m + j, 17), 0, 0, 0, 0, scaled(-j, 17)};
        p.hdop = scaled(17 + m, 4);
        p.vdop = scaled(20, 4);
        p.tdop = scaled(m, 4);
        p.rms = scaled(m, 14);
        // Exactly 1 when m is 0, and 1/2048 more for each step of m.
        p.unitStandardDeviation = scaled(2048 + m, 11);
        p.corrAge = scaled(m, 10);
        p.numSVsUsed = static_cast<uint32_t>(shape[static_cast<size_t>(i)]);
        // Each position has its own count, at most the largest shape entry for which room was
        // asked above.
        p.svs.elements = shape[static_cast<size_t>(i)];
        for (int64_t j = 0; j < p.svs.elements; ++j)
            items<rec35_sub2_sv_t>(p.svs)[j] = {static_cast<uint32_t>(j + 1), static_cast<uint32_t>(j % 4), 3};
        p.att.elements = (n + i) % 2 ? 2 : 0;
        for (int64_t j = 0; j < p.att.elements; ++j) {
            auto& a = items<rec35_sub2_attitude_t>(p.att)[j];
            // Only four members are set below. Clearing first makes the others zero even when the
            // record is reused and the storage holds an earlier fill.
            a = {};
            a.flags = static_cast<uint32_t>(j);
            a.attitudeRange = scaled(m, 11);
            a.yaw = scaled(-m, 17);
            a.sigmaPitchRoll = scaled(m + j, 20);
        }
    }
    r->geoid = {scaled(-72 + n, 5), 2};
    // For n = 0 to 5 the counts are 1, 2, 0, 2, 1, 0, so the array empties and fills again between
    // records.
    r->insData.elements = n % 3 == 2 ? 0 : 1 + n % 2;
    for (int64_t i = 0; i < r->insData.elements; ++i) {
        auto& d = items<rec35_sub2_ins_data_t>(r->insData)[i];
        // Cleared for the same reason as the attitudes: the members not set here must not depend
        // on earlier contents.
        d = {};
        d.velX = scaled(n + i, 21);
        d.heading = scaled(-n, 13);
        d.stdDevHeading = scaled(n, 17);
        d.gnssPosSource = static_cast<uint32_t>(i + 1);
    }
}

// Subtype 9: one satellite per shape entry, with that many signals.
void fill9(void** slot, int n, const std::vector<int>& shape)
{
    auto* r = static_cast<rec35_sub9*>(*slot);
    const int64_t nsv = static_cast<int64_t>(shape.size());
    uint8_t err = 0;
    // Room for 2 clock systems, nsv satellites and the largest signal count, which are the upper
    // bounds of the counts set below.
    reallocate_rec35_sub9(&r, 2, nsv, largest(shape), &err);
    *slot = r;
    r->epoch = {2200u, 345600000u + 1000u * static_cast<uint32_t>(n), static_cast<uint32_t>(n % 2), 0};
    r->clock.referenceSystem = 0;
    r->clock.clkOffset = scaled(-3000 + 11 * n, 28);
    r->clock.clkDrift = scaled(n, 17);
    // Goes 2, 0, 2 and repeats, so a reused record loses its systems and regains them.
    r->clock.system.elements = n % 3 == 1 ? 0 : 2;
    for (int64_t i = 0; i < r->clock.system.elements; ++i)
        items<rec35_sub9_system_t>(r->clock.system)[i] = {static_cast<uint32_t>(i + 1), scaled(100 * i + n, 28)};
    r->sv.elements = nsv;
    for (int64_t i = 0; i < nsv; ++i) {
        auto& s = items<rec35_sub9_meas_t>(r->sv)[i];
        s.svId = static_cast<uint32_t>(i + 1);
        s.rt_sattype = static_cast<uint32_t>(i % 3);
        s.antennaNumber = 0;
        // Runs upward from -7 and reaches 0 at the eighth satellite, so both signs occur only with
        // longer shapes.
        s.fdmaChannel = -7 + static_cast<int32_t>(i);
        s.receiverChannel = static_cast<uint32_t>(i);
        s.svFlags = 0x1Fu;
        s.geomSlipCount = static_cast<uint32_t>(n);
        s.ionoSlipCount = 1;
        s.azimuth = scaled(1974 + i, 4);
        // Starts at -0.5 for n = 0 and becomes 0 at n = 8.
        s.elevation = scaled(-8 + n, 4);
        s.meas.elements = shape[static_cast<size_t>(i)];
        for (int64_t j = 0; j < s.meas.elements; ++j) {
            auto& m = items<rec35_sub9_meas_data_t>(s.meas)[j];
            m.blockType = static_cast<uint32_t>(j);
            m.trackType = static_cast<uint32_t>(j + 1);
            m.slipCount = static_cast<uint32_t>(n / 3);
            // The first signal of a satellite takes the negative status and an extra flag bit,
            // making its measFlags 0x1400 where the others have 0x1000.
            m.trackingStatus = j == 0 ? -1 : 13;
            m.measFlags = 0x1000u | (j == 0 ? 0x400u : 0u);
            m.snr = 450u + static_cast<uint32_t>(j);
            m.propagation_count = 0;
            m.range = 2.0e7 + scaled(1000 * n + 17 * i + j, 10);
            // Derived from range, so range must be assigned first; the difference is 3/1024.
            m.smoothed_range = m.range - scaled(3, 10);
            m.phase = 1.05e8 + scaled(5000 * n - j, 15);
            m.doppler = scaled(-400 * n + j, 8);
        }
    }
}

using Imu3 = ImuFamily<rec35_sub3, rec35_sub3_data_t, &rec35_sub3_data_t::meas>;
using Imu4 = ImuFamily<rec35_sub4, rec35_sub4_data_t, &rec35_sub4_data_t::temperature>;

}  // namespace

::testing::AssertionResult same_by_layout(const rec35_layout* l, const uint8_t* a, const uint8_t* b,
                                          const std::string& path)
{
    // Follows the table of fields at their offsets in the original struct, so padding between
    // fields is not compared. Records and array items recurse with a longer path, and the first
    // difference ends the walk with that path in its message.
    for (uint8_t i = 0; i < l->count; ++i) {
        const rec35_field& f = l->fields[i];
        // The name may be null here, in which case the path gets just the dot.
        const std::string here = path + "." + (f.name ? f.name : "");
        const uint8_t* x = a + f.orig_off;
        const uint8_t* y = b + f.orig_off;
        if (f.kind == REC35_RECORD) {
            // A nested record lies in place inside its parent, so its own offsets count from x and
            // y.
            if (auto r = same_by_layout(f.items, x, y, here); !r) return r;
        } else if (f.kind == REC35_ARRAY) {
            const auto* ax = reinterpret_cast<const rec35_array*>(x);
            const auto* ay = reinterpret_cast<const rec35_array*>(y);
            if (ax->elements != ay->elements)
                return ::testing::AssertionFailure() << here << " elements " << ax->elements << " vs " << ay->elements;
            for (int64_t j = 0; j < ax->elements; ++j) {
                // Elements lie orig_size bytes apart in the original form; the JSON walk below
                // steps by quant_size instead.
                const size_t at = static_cast<size_t>(j) * f.items->orig_size;
                auto r = same_by_layout(f.items, static_cast<const uint8_t*>(ax->d) + at,
                                        static_cast<const uint8_t*>(ay->d) + at, here + "[" + std::to_string(j) + "]");
                if (!r) return r;
            }
        } else if (f.kind == REC35_BYTES) {
            const auto* ax = reinterpret_cast<const rec35_array*>(x);
            const auto* ay = reinterpret_cast<const rec35_array*>(y);
            if (auto r = same_items<uint8_t>(*ax, *ay, here.c_str()); !r) return r;
        } else if (std::memcmp(x, y, f.kind == REC35_REAL || f.kind == REC35_F64 ? 8 : 4) != 0) {
            // REC35_REAL and REC35_F64 are compared over 8 bytes and the remaining kinds over 4.
            // The comparison is by bits, so 0.0 and -0.0 differ.
            return ::testing::AssertionFailure() << here << " differs";
        }
    }
    return ::testing::AssertionSuccess();
}

const std::vector<Rec35Family>& rec35_families()
{
    // Built on the first call and kept for the rest of the run, so references handed out by
    // rec35_family stay valid.
    static const std::vector<Rec35Family> all = [] {
        std::vector<Rec35Family> f = {
            {"sub2", 2, fill2, same_by_desc<&rec35_sub2_desc>, release_record<rec35_sub2, free_rec35_sub2>,
             [](void* rec, int outer) {
                 // outer selects the position whose satellite count is pushed past its room; the
                 // position must exist.
                 auto& svs = items<rec35_sub2_position_t>(static_cast<rec35_sub2*>(rec)->pos)[outer].svs;
                 svs.elements = svs.allocated + 1;
             },
             [](void* rec, double v) {
                 items<rec35_sub2_position_t>(static_cast<rec35_sub2*>(rec)->pos)[0].latPos = v;
             },
             false, rec35_sizing<reallocate_rec35_sub2, reallocate_rec35_sub2_quantized>()},
            {"sub3", 3, Imu3::fill, Imu3::same, release_record<rec35_sub3, free_rec35_sub3>, Imu3::overfill,
             Imu3::set_real, false, rec35_sizing<reallocate_rec35_sub3, reallocate_rec35_sub3_quantized>()},
            {"sub4", 4, Imu4::fill, Imu4::same, release_record<rec35_sub4, free_rec35_sub4>, Imu4::overfill,
             Imu4::set_real, false, rec35_sizing<reallocate_rec35_sub4, reallocate_rec35_sub4_quantized>()},
            {"sub8", 8, fill8, same8, release_record<rec35_sub8, free_rec35_sub8>,
             [](void* rec, int) {
                 auto* r = static_cast<rec35_sub8*>(rec);
                 r->baro_meas.elements = r->baro_meas.allocated + 1;
             },
             [](void* rec, double v) {
                 items<rec35_sub8_barometer_t>(static_cast<rec35_sub8*>(rec)->baro_meas)[0].pressure = v;
             },
             false, rec35_sizing<reallocate_rec35_sub8, reallocate_rec35_sub8_quantized>()},
            {"sub9", 9, fill9, same_by_desc<&rec35_sub9_desc>, release_record<rec35_sub9, free_rec35_sub9>,
             [](void* rec, int outer) {
                 auto& meas = items<rec35_sub9_meas_t>(static_cast<rec35_sub9*>(rec)->sv)[outer].meas;
                 meas.elements = meas.allocated + 1;
             },
             [](void* rec, double v) { items<rec35_sub9_meas_t>(static_cast<rec35_sub9*>(rec)->sv)[0].azimuth = v; },
             false, rec35_sizing<reallocate_rec35_sub9, reallocate_rec35_sub9_quantized>()},
        };
        for (const auto& more : {rec35_config_families(), rec35_sensor_families(), rec35_test_families()})
            f.insert(f.end(), more.begin(), more.end());
        // Sorting makes the order independent of which function supplied a family. Subtypes should
        // be unique, because rec35_family returns the first match.
        std::sort(f.begin(), f.end(), [](const Rec35Family& a, const Rec35Family& b) { return a.subtype < b.subtype; });
        return f;
    }();
    return all;
}

const Rec35Family& rec35_family(int64_t subtype)
{
    for (const Rec35Family& f : rec35_families())
        if (f.subtype == subtype) return f;
    // A reference has to be returned, so an unknown subtype ends the run here.
    std::abort();
}

namespace {

// A leaf as the decode script prints it: longs as numbers, doubles and
// floats as "d:" and the bits of the double, byte strings as "b:" and hex.
std::string json_leaf(const rec35_field& f, const uint8_t* at)
{
    // The longest text written here is a double: two quotes, "d:" and 16 digits make 20
    // characters, plus the end mark.
    char text[40];
    if (f.kind == REC35_F64 || f.kind == REC35_F32) {
        double x = 0;
        if (f.kind == REC35_F64) {
            std::memcpy(&x, at, sizeof x);
        } else {
            float v;
            std::memcpy(&v, at, sizeof v);
            // Widening a float to a double is exact, so 1.0f prints the same 3ff0000000000000 as
            // 1.0 and no bit of the float is lost.
            x = v;
        }
        uint64_t bits = 0;
        std::memcpy(&bits, &x, sizeof bits);
        std::snprintf(text, sizeof text, "\"d:%016llx\"", static_cast<unsigned long long>(bits));
        return text;
    }
    if (f.kind == REC35_BYTES) {
        const auto* a = reinterpret_cast<const rec35_array*>(at);
        std::string v = "\"b:";
        for (int64_t j = 0; j < a->elements; ++j) {
            // Two digits per byte, with a leading zero, keep the byte borders readable: 5 becomes
            // 05. An empty string gives "b:".
            std::snprintf(text, sizeof text, "%02x", static_cast<const uint8_t*>(a->d)[j]);
            v += text;
        }
        return v + "\"";
    }
    // Every remaining kind is read as a 64-bit integer in the quantized form, even where the
    // original field has 4 bytes. A REC35_REAL thus appears as its stored whole number.
    return std::to_string(*reinterpret_cast<const int64_t*>(at));
}

// Declared ahead because json_array and json_of call each other.
std::string json_of(const rec35_layout* l, const uint8_t* q);

// An array field at `at`: a list of its elements, records, values or lists.
std::string json_array(const rec35_field& f, const uint8_t* at)
{
    const auto* a = reinterpret_cast<const rec35_array*>(at);
    // For a scalar layout this one field describes the element itself. For records it goes unused.
    const rec35_field& item = f.items->fields[0];
    std::string v = "[";
    for (int64_t j = 0; j < a->elements; ++j) {
        const uint8_t* e = static_cast<const uint8_t*>(a->d) + static_cast<size_t>(j) * f.items->quant_size;
        if (j) v += ", ";
        // A record recurses through json_of, an array within an array through json_array, and the
        // rest are leaves. The item's own offset is not added, so a scalar item must start at the
        // element's first byte.
        v += !f.items->scalar ? json_of(f.items, e) : item.kind == REC35_ARRAY ? json_array(item, e) : json_leaf(item, e);
    }
    return v + "]";
}

std::string json_of(const rec35_layout* l, const uint8_t* q)
{
    // The map puts the members in name order whatever their order in the layout, as Python's
    // json.dumps does with sort_keys; the separators below also match its defaults.
    std::map<std::string, std::string> members;
    for (uint8_t i = 0; i < l->count; ++i) {
        const rec35_field& f = l->fields[i];
        const uint8_t* at = q + f.quant_off;
        std::string v;
        if (f.kind == REC35_RECORD) v = json_of(f.items, at);
        else if (f.kind == REC35_ARRAY) v = json_array(f, at);
        else v = json_leaf(f, at);
        // Needs a name for each field, unlike same_by_layout, and two fields of one name would
        // leave only the later one.
        members[f.name] = v;
    }
    std::string out = "{";
    // A length above 1 means that something follows the opening brace, so a comma is due.
    for (const auto& [name, value] : members) out += (out.size() > 1 ? ", \"" : "\"") + name + "\": " + value;
    return out + "}";
}

}  // namespace

std::string quantized_json(const rec35_desc* d, const void* quant)
{
    return json_of(d->top, static_cast<const uint8_t*>(quant));
}

bool python_avro_available()
{
    // The import runs in a separate interpreter, and an exit status of 0 is the only success. A
    // missing interpreter and a missing module both give false.
    return std::system("/usr/bin/python3 -c 'import avro.io, avro.schema' >/dev/null 2>&1") == 0;
}

std::string run_python(const std::string& script, const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files)
{
    // mkdtemp replaces the six X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/rec35pyXXXXXX";
    if (!mkdtemp(dir)) return "mkdtemp failed";
    const std::string base = dir;
    for (const auto& [name, bytes] : files) {
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete before Python starts. Names are placed directly under the directory, and no
        // subdirectory is created for them.
        std::ofstream(base + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::ofstream(base + "/run.py") << script;
    // Changing into the directory lets the script open its files by bare name. Error output goes
    // into the same file, so a traceback reaches the caller as part of the returned text.
    const std::string cmd = "cd " + base + " && /usr/bin/python3 run.py > out.txt 2>&1";
    std::system(cmd.c_str());
    std::stringstream ss;
    ss << std::ifstream(base + "/out.txt").rdbuf();
    // The output has been copied into ss by now, so the directory can go.
    std::system(("rm -rf " + base).c_str());
    return ss.str();
}
