// The shipped sample T02 file, from the fixture builders.
#include "convert/sample_t02.h"

#include "common/compact_build.h"
#include "common/rec27_gen.h"
#include "common/t0x_build.h"
#include "convert/nav_records.h"
#include "convert/pos_fixture.h"

namespace g17test {

std::vector<uint8_t> sample_t02()
{
    constexpr int kEpochs = 60;
    constexpr uint32_t kFirstMs = 93600000;  // Monday 02:00, the ephemerides' reference time
    Rec27GenOptions o;
    o.receiver = true;
    o.events = false;
    o.maxSats = 16;
    o.lockedPhases = true;
    o.everyDoppler = true;
    o.firstMs = kFirstMs;
    Rec27Gen gen(2200, o);
    FixSpec fix;
    fix.towMs = kFirstMs;
    const std::vector<FixSpec> fixes = fix_run(kEpochs, {4}, fix);
    std::vector<Bytes> plain;
    // The ionosphere/UTC record, marked valid, comes before the first epoch,
    // as a receiver logs it at the start: every epoch has its UTC offset.
    plain.push_back(rec15(sample_ion()));
    for (int i = 0; i < kEpochs; ++i) {
        uint32_t t = 0;
        plain.push_back(gen.next(&t));
        plain.push_back(rec29_frame(fixes[static_cast<size_t>(i)]));
        if (i == 0) {  // the ephemerides the receiver holds at the start
            plain.push_back(rec21(sample_gps()));
            plain.push_back(rec28_glonass(sample_glonass()));
            plain.push_back(rec28_galileo(sample_galileo()));
            plain.push_back(rec28_gps_layout(5, sample_qzss()));
            plain.push_back(rec28_gps_layout(11, sample_beidou()));
        }
    }
    return t02_stream(5, compact_records(plain), 12);
}

}  // namespace g17test
