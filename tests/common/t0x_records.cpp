// Record sets of the T0x end-to-end tests.
#include "common/t0x_records.h"

#include <gtest/gtest.h>

#include <memory>

#include "common/frame_build.h"
#include "common/rec11_gen.h"
#include "common/rec17_gen.h"
#include "common/rec25_gen.h"
#include "common/rec27_gen.h"
#include "common/rec29_gen.h"
#include "common/rec40_gen.h"
#include "t01/r11_codec.h"
#include "t01/r17_gen1.h"
#include "t01/r25_codec.h"
#include "t01/r27_state.h"
#include "t01/r29_codec.h"
#include "t01/r40_codec.h"

namespace g17test {

Bytes t00_opening_record()
{
    return seal_frame({0x02, 0, 30, 0, 'X', 'Q', 'L', 'M', 0, 1, 2, 3});
}

Bytes rec19_event()
{
    return seal_frame({0x02, 0, 19, 9, 0x00, 0x05, 0x47, 0x00, 0x00, 0x00});
}

std::vector<Bytes> plain_records(int epochs)
{
    std::vector<Bytes> out{t00_opening_record(), rec19_event()};
    Rec11Gen g11(101);
    Rec25Gen g25(102);
    Rec40Gen g40(103);
    Rec29GenOptions o29;
    o29.events = false;
    Rec29Gen g29(104, o29);
    Rec27GenOptions o27;
    o27.maxSats = 20;
    o27.events = false;
    Rec27Gen g27(105, o27);
    Rec17GenOptions o17;
    o17.seed = 106;
    // The whole sequence is generated up front with one entry per epoch, so index i stays in step
    // with the other generators, which are advanced inside the loop.
    std::vector<Bytes> r17 = generate_rec17_sequence(o17, static_cast<size_t>(epochs));
    for (int i = 0; i < epochs; ++i) {
        uint32_t t = 0;
        out.push_back(g11.next());
        // An entry of another type is left out, so such an epoch has one record fewer. Callers
        // cannot count on a fixed number of records per epoch.
        if (r17[static_cast<size_t>(i)][2] == 17) out.push_back(r17[static_cast<size_t>(i)]);
        out.push_back(g27.next(&t));
        out.push_back(g29.next());
        out.push_back(g25.next());
        out.push_back(g40.next());
    }
    return out;
}

// Gives one output record per input record, in the same order. The codec states are set up once
// and carried through the whole loop, so the result depends on the order of `plain` and a record
// should not be compressed on its own in place of the sequence. The EXPECT checks do not stop the
// loop: after a failed one the output buffer is still appended.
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
    // Takes the size from byte 1 alone, so it suits only records of up to 255 bytes. Records 27
    // and 29 use the byte count in their buffer instead.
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
            // A zero return means the codec did not take the record, and the plain one goes into
            // the stream in its place.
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
            // Time of week in milliseconds, high byte first in bytes 7 to 10: 05 94 39 00 is
            // 93,600,000.
            const uint32_t t = static_cast<uint32_t>(r[7]) << 24 | r[8] << 16 | r[9] << 8 | r[10];
            // Success is 0 here, while the other codecs called in this loop return 1. `lastFull`
            // lives outside the loop because it has to carry over from one record 27 to the next.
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
