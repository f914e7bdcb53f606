#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "common/compact_build.h"
#include "common/crx_decode.h"
#include "common/rec27_gen.h"
#include "common/t0x_build.h"
#include "convert/convert_fixture.h"
#include "t01/huffman.h"

namespace {

using namespace g17test;

std::vector<Bytes> receiver_records(int epochs, uint64_t seed, bool events = true)
{
    Rec27GenOptions o;
    o.receiver = true;
    o.events = events;
    o.maxSats = 24;
    Rec27Gen g(seed, o);
    std::vector<Bytes> plain;
    uint32_t t = 0;
    for (int i = 0; i < epochs; ++i) plain.push_back(g.next(&t));
    return compact_records(plain);
}

std::string convert(const Bytes& t02, uint16_t version, uint8_t mode, uint32_t interval = 0)
{
    Converter c(T0X_OUT_RINEX_OBS_ALT, kRoomyPending, mode);
    c->rinex.versionCode = version;
    c->rinex.expand.intervalMs = interval;
    rinex_config_obs_fields(&c->rinex);
    c->headerTime = 1300000000;
    c.feed(t02, 4096);
    c.close();
    EXPECT_TRUE(c.statuses.empty());
    const Bytes out = c.output();
    return std::string(out.begin(), out.end());
}

TEST(RinexObsDump, Dump)
{
    const Bytes t02 = t02_stream(5, receiver_records(120, 7), 20);
    for (uint16_t v : {211, 212, 300, 302})
        for (uint8_t m : {1, 3}) {
            std::ofstream("/tmp/ro/out" + std::to_string(v) + "_" + std::to_string(m) + ".txt") << convert(t02, v, m);
        }
}

}  // namespace
namespace {
TEST(RinexObsDump, RoundTrip)
{
    const Bytes t02 = t02_stream(5, receiver_records(300, 9), 20);
    for (uint16_t v : {211, 212, 300, 302}) {
        std::string plain = convert(t02, v, 1), crx = convert(t02, v, 3), back, err;
        g17test::CrxDecodeOptions o;
        ASSERT_TRUE(g17test::crx_decode(crx, &back, &err, o)) << v << " " << err;
        std::ofstream("/tmp/ro/back" + std::to_string(v) + ".txt") << back;
        std::ofstream("/tmp/ro/plain" + std::to_string(v) + ".txt") << plain;
        EXPECT_TRUE(back == plain) << v;
    }
}
}
