#include "common/compact_build.h"

#include <gtest/gtest.h>

#include <memory>

#include "t01/r11_codec.h"
#include "t01/r17_gen1.h"
#include "t01/r25_codec.h"
#include "t01/r27_state.h"
#include "t01/r29_codec.h"
#include "t01/r40_codec.h"
#include "t01/t01_types.h"

namespace g17test {

using Bytes = std::vector<uint8_t>;

std::vector<Bytes> compact_records(const std::vector<Bytes>& plain)
{
    t01_r11_state_t s11;
    t01_init_r11(&s11);
    t01_r25_state_t s25;
    t01_init_r25(&s25);
    t01_r40_state_t s40;
    t01_init_r40(&s40);
    auto s29 = std::make_unique<t01_r29_state_t>();
    t01_init_r29(s29.get());
    auto s27 = std::make_unique<t01_r27_state_t[]>(2);
    t01_init_r27(s27.get());
    uint32_t lastFull = 0;
    auto s17 = std::make_unique<t01_r17_state_t>();
    compress_r17_init(s17.get());
    auto buf = std::make_unique<t01_record_buf_t>();
    uint8_t out[T01_RECORD_MAX];
    auto short_len = [&](const uint8_t* b) { return Bytes(b, b + b[1]); };
    std::vector<Bytes> c;
    for (const Bytes& r : plain) {
        uint8_t status = 0;
        *buf = {};
        switch (r[2]) {
        case 11:
            EXPECT_EQ(t01_compress_r11(&s11, r.data(), r.size(), out, sizeof out), 1);
            c.push_back(short_len(out));
            break;
        case 25:
            c.push_back(t01_compress_r25(&s25, r.data(), r.size(), out, sizeof out) ? short_len(out) : r);
            break;
        case 40:
            c.push_back(t01_compress_r40(&s40, r.data(), r.size(), out, sizeof out) ? short_len(out) : r);
            break;
        case 17:
            EXPECT_EQ(compress_r17(s17.get(), r.data(), r.size(), out, sizeof out), 1);
            c.push_back(short_len(out));
            break;
        case 29:
            EXPECT_EQ(t01_compress_r29(s29.get(), r.data(), r.size(), buf.get(), &status), 1);
            c.push_back(Bytes(buf->buf, buf->buf + buf->count));
            break;
        case 27: {
            const uint32_t t = static_cast<uint32_t>(r[7]) << 24 | r[8] << 16 | r[9] << 8 | r[10];
            EXPECT_EQ(t01_compress_r27(r.data(), r.size(), buf.get(), s27.get(), &lastFull, t, 1, 0, 1, 0), 0);
            c.push_back(Bytes(buf->buf, buf->buf + buf->count));
            break;
        }
        default:
            c.push_back(r);
        }
    }
    return c;
}

}  // namespace g17test
