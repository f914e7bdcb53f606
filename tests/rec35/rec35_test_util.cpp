#include "rec35_test_util.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

// Subtypes 3 and 4 share a shape: gps_week, ID, flags, data[] of gps_secs and
// an int32 array. Their data structures are laid out alike.
template <class R, class D, rec35_array D::*Inner>
struct ImuFamily {
    static void fill(void** slot, int n, const std::vector<int>& shape)
    {
        if (!*slot) *slot = std::calloc(1, sizeof(R));
        R* r = static_cast<R*>(*slot);
        r->gps_week = 2000u + static_cast<uint32_t>(n / 3);
        r->ID = 7;
        r->flags = 0x80000000u + static_cast<uint32_t>(n);
        const int64_t outer = static_cast<int64_t>(shape.size());
        D* d = static_cast<D*>(grow_array(&r->data, outer + 1, sizeof(D), outer));
        for (int64_t i = 0; i < outer; ++i) {
            d[i].gps_secs = 345600.5 + n * 0.25 + static_cast<double>(i) * 0.125;
            const int m = shape[static_cast<size_t>(i)];
            int32_t* v = static_cast<int32_t*>(grow_array(&(d[i].*Inner), m, sizeof(int32_t), m));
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
    static void overfill(void* rec, int outer)
    {
        R* r = static_cast<R*>(rec);
        rec35_array& in = items<D>(r->data)[outer].*Inner;
        in.elements = in.allocated + 1;
    }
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
        b[i].time_status = static_cast<uint32_t>(i + shape[static_cast<size_t>(i)]);
        b[i].pressure = 1013.25 + n * 0.5 - static_cast<double>(i);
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

using Imu3 = ImuFamily<rec35_sub3, rec35_sub3_data_t, &rec35_sub3_data_t::meas>;
using Imu4 = ImuFamily<rec35_sub4, rec35_sub4_data_t, &rec35_sub4_data_t::temperature>;

}  // namespace

const std::vector<Rec35Family>& rec35_families()
{
    static const std::vector<Rec35Family> all = [] {
        std::vector<Rec35Family> f = {
            {"sub3", 3, Imu3::fill, Imu3::same, release_record<rec35_sub3, free_rec35_sub3>, Imu3::overfill,
             Imu3::set_real, false, "LLL"},
            {"sub4", 4, Imu4::fill, Imu4::same, release_record<rec35_sub4, free_rec35_sub4>, Imu4::overfill,
             Imu4::set_real, false, "LLL"},
            {"sub8", 8, fill8, same8, release_record<rec35_sub8, free_rec35_sub8>,
             [](void* rec, int) {
                 auto* r = static_cast<rec35_sub8*>(rec);
                 r->baro_meas.elements = r->baro_meas.allocated + 1;
             },
             [](void* rec, double v) {
                 items<rec35_sub8_barometer_t>(static_cast<rec35_sub8*>(rec)->baro_meas)[0].pressure = v;
             }},
        };
        for (const auto& more : {rec35_config_families(), rec35_sensor_families()})
            f.insert(f.end(), more.begin(), more.end());
        return f;
    }();
    return all;
}

const Rec35Family& rec35_family(int64_t subtype)
{
    for (const Rec35Family& f : rec35_families())
        if (f.subtype == subtype) return f;
    std::abort();
}

bool python_avro_available()
{
    return std::system("/usr/bin/python3 -c 'import avro.io, avro.schema' >/dev/null 2>&1") == 0;
}

std::string run_python(const std::string& script, const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files)
{
    char dir[] = "/tmp/rec35pyXXXXXX";
    if (!mkdtemp(dir)) return "mkdtemp failed";
    const std::string base = dir;
    for (const auto& [name, bytes] : files) {
        std::ofstream(base + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::ofstream(base + "/run.py") << script;
    const std::string cmd = "cd " + base + " && /usr/bin/python3 run.py > out.txt 2>&1";
    std::system(cmd.c_str());
    std::stringstream ss;
    ss << std::ifstream(base + "/out.txt").rdbuf();
    std::system(("rm -rf " + base).c_str());
    return ss.str();
}
