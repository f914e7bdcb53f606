/*
 * Runs plain records through the compressors and collects the compact records as byte vectors in
 * stream order. One function converts a given list, the other draws records from seeded generators
 * and steers each codec through its forms. Codec states live for a whole call, so a record's
 * compact form can depend on the records before it, and reordering them changes the output. A
 * wrong return code is reported through a gtest expectation that doesn't stop the run, so the
 * output buffer is still copied after a failure.
 */
#include "common/compact_build.h"

#include <gtest/gtest.h>

#include <memory>

#include "common/rec11_gen.h"
#include "common/rec17_gen.h"
#include "common/rec25_gen.h"
#include "common/rec27_gen.h"
#include "common/rec29_gen.h"
#include "common/rec40_gen.h"
#include "t01/r11_codec.h"
#include "t01/r17_gen1.h"
#include "t01/r17_gen2.h"
#include "t01/r25_codec.h"
#include "t01/r27_state.h"
#include "t01/r29_codec.h"
#include "t01/r40_codec.h"
#include "t01/t01_types.h"

namespace g17test {

using Bytes = std::vector<uint8_t>;

// Dispatches on the type in byte 2 and gives back one output record per input record, in the same
// order. Every call starts with fresh states, so a stream split over two calls does not continue
// its compression.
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
    // Takes the length from byte 1 alone, which covers results of up to 255 bytes; the types whose
    // length needs more bits go through compact_size instead.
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
            // A return of 0 is accepted here, unlike for types 11 and 17: the plain record then
            // goes into the stream unchanged.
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
            // This codec writes to the record buffer, so the length comes from its count and not
            // from the record's head.
            c.push_back(Bytes(buf->buf, buf->buf + buf->count));
            break;
        case 27: {
            // Time is read big-endian from bytes 7 to 10: 0, 0, 3, 232 gives 1000.
            const uint32_t t = static_cast<uint32_t>(r[7]) << 24 | r[8] << 16 | r[9] << 8 | r[10];
            // Success is 0 for this compressor, where the others return 1.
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

// Length of a compact record from its head.
static size_t compact_size(const uint8_t* b)
{
    // The first group carries a 16-bit length, low byte in byte 1 and high byte in byte 3. The 74
    // to 77 group has an implied 256: a byte 1 of 44 means 300 bytes.
    switch (b[2]) {
    case 36: case 37: case 38: case 39: case 56: case 57: return b[1] + 256u * b[3];
    case 74: case 75: case 76: case 77: return b[1] + 256u;
    default: return b[1];
    }
}

// Each round appends seven records: 11, 25, 40, 29, 27 and one 17 of each generation. The fixed
// seeds make the record sequence repeatable.
std::vector<Bytes> every_compact_type(int epochs, bool fullEvery27)
{
    uint8_t out[T01_RECORD_MAX];
    // The compressor call is the argument, so it has filled `out` before the body reads it.
    auto take = [&](int ok) {
        EXPECT_EQ(ok, 1);
        return Bytes(out, out + compact_size(out));
    };
    Rec11Gen gen11(41);
    t01_r11_state_t s11;
    t01_init_r11(&s11);
    Rec25Gen gen25(42);
    t01_r25_state_t s25;
    t01_init_r25(&s25);
    Rec40Gen gen40(43);
    t01_r40_state_t s40;
    t01_init_r40(&s40);
    Rec29Gen gen29(44, {});
    auto s29 = std::make_unique<t01_r29_state_t>();
    t01_init_r29(s29.get());
    // Record 27 at 50 ms without extension fields: the mini form (39) at
    // times off the tenth second, the delta form with (36) or without (37)
    // extensions as the options ask, and the full form (38) now and then.
    Rec27GenOptions o27;
    o27.intervalMs = 50;
    o27.maxSats = 20;
    o27.maxSignals = 3;
    o27.extensions = false;
    o27.events = false;
    Rec27Gen gen27(45, o27);
    auto s27 = std::make_unique<t01_r27_state_t[]>(2);
    t01_init_r27(s27.get());
    uint32_t lastFull = 0;
    // Record 17 of both generations; 24 satellites make some records 117,
    // which compress to the long types 74 to 77.
    Rec17GenOptions o17;
    o17.seed = 46;
    o17.max_svs = 24;
    Rec17Generator gen17a(o17);
    o17.seed = 47;
    Rec17Generator gen17b(o17);
    // Each generation of record 17 keeps its own state, as the two compressors are fed from
    // separate generators.
    R17State s17a, s17b;
    compress_r17_init(s17a.get());
    t01_init_r17(s17b.get());
    auto buf = std::make_unique<t01_record_buf_t>();

    std::vector<Bytes> c;
    for (int i = 0; i < epochs; ++i) {
        // True in rounds 3, 10, 17 and so on, so these codecs start with their ordinary form and
        // switch in mid-stream.
        const bool original = i % 7 == 3;
        Bytes r = gen11.next();
        c.push_back(take(original ? t01_compress_r11_orig(&s11, r.data(), r.size(), out, sizeof out)
                                  : t01_compress_r11(&s11, r.data(), r.size(), out, sizeof out)));
        r = gen25.next();
        // Record 25 may refuse to compress, and its plain form then takes the slot; record 40
        // below must succeed.
        c.push_back(t01_compress_r25(&s25, r.data(), r.size(), out, sizeof out) ? Bytes(out, out + compact_size(out))
                                                                                : r);
        r = gen40.next();
        c.push_back(take(t01_compress_r40(&s40, r.data(), r.size(), out, sizeof out)));
        r = gen29.next();
        uint8_t status = 0;
        *buf = {};
        EXPECT_EQ(original ? t01_compress_r29_orig(s29.get(), r.data(), r.size(), buf.get(), &status)
                           : t01_compress_r29(s29.get(), r.data(), r.size(), buf.get(), &status),
                  1);
        c.emplace_back(buf->buf, buf->buf + buf->count);
        uint32_t t = 0;
        r = gen27.next(&t);
        *buf = {};
        // The mini switch follows a cycle of 3 rounds, the extension switch one of 5 and the
        // optional full form one of 7, so the combinations repeat only after 105 rounds.
        const int mini = i % 3 != 0;
        EXPECT_EQ(t01_compress_r27(r.data(), r.size(), buf.get(), s27.get(), &lastFull, t, i % 5 == 4, mini, 0,
                                   i == 0 || (fullEvery27 && original)),
                  0);
        c.emplace_back(buf->buf, buf->buf + buf->count);
        r = build_rec17(gen17a.next());
        if (original) {
            Bytes rec = r;
            // Works in place on the copy, so the new length is read back from the record's own
            // head and the leftover tail is cut off.
            EXPECT_EQ(compress_r17_force_original(s17a.get(), rec.data(), rec.size()), 1);
            c.push_back(Bytes(rec.begin(), rec.begin() + static_cast<long>(compact_size(rec.data()))));
        } else {
            c.push_back(take(compress_r17(s17a.get(), r.data(), r.size(), out, sizeof out)));
        }
        // The second generation drops the Doppler: records without it rebuild exactly.
        Rec17Epoch e = gen17b.next();
        for (auto& sv : e.svs) sv.doppler = 0;
        r = build_rec17(e);
        c.push_back(take(original ? t01_compress_r17_orig(s17b.get(), r.data(), r.size(), out, sizeof out)
                                  : t01_compress_r17(s17b.get(), r.data(), r.size(), out, sizeof out)));
    }
    return c;
}

}  // namespace g17test
