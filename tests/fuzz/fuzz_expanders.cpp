// Compact-record expanders: byte 0 picks the codec (records 11, 17 of both
// generations, 25, 27, 29, 40), byte 1 the checking flag; the rest is a
// sequence of compact records (fuzz_split.h) expanded in order through one
// codec state, so that predictions from earlier records are exercised. Each
// record is copied to a block of its own size, so that a read past it is
// caught.
#include <cstdlib>
#include <memory>
#include <vector>

#include "fuzz_split.h"
#include "t01/r11_codec.h"
#include "t01/r17_gen1.h"
#include "t01/r17_gen2.h"
#include "t01/r25_codec.h"
#include "t01/r27_state.h"
#include "t01/r29_codec.h"
#include "t01/r40_codec.h"
#include "t01/t01_types.h"

namespace {

// These numbers are part of the input layout: byte 0 modulo CODECS picks one, so 9 gives 9 % 7 =
// 2, CODEC_R17_GEN2. The seed writer puts the plain numbers in byte 0, so a reordering here would
// send existing seeds to another codec.
enum { CODEC_R11, CODEC_R17_GEN1, CODEC_R17_GEN2, CODEC_R25, CODEC_R27, CODEC_R29, CODEC_R40, CODECS };

// Both R17 generations share one state, so the initialiser called for it has to match the codec
// picked.
struct Codecs {
    t01_r11_state_t r11;
    t01_r17_state_t r17;
    t01_r25_state_t r25;
    t01_r27_state_t r27[2];
    t01_r29_state_t r29;
    t01_r40_state_t r40;
};

// Return values and status are ignored, because a refused record is a valid outcome; the next one
// then runs on whatever state was left.
void expand_one(Codecs& c, int codec, int check, const uint8_t* in, size_t n, uint8_t* out, size_t room)
{
    // Records are copied to their exact size, so byte 2 exists only when n is at least 3. A
    // shorter record counts as type 0 and still reaches an expander.
    const uint8_t type = n > 2 ? in[2] : 0;
    uint8_t status = 0;
    switch (codec) {
    case CODEC_R11:
        // Any type but 55 goes to the second expander, even one foreign to this codec, so the
        // expander's own checks are exercised too.
        if (type == 55) t01_expand_r11_orig(&c.r11, in, n, out, room, &status, check);
        else t01_expand_r11(&c.r11, in, n, out, room, &status, check);
        break;
    case CODEC_R17_GEN1:
        if (type == 67 || type == 75) expand_r17_original(&c.r17, in, n, out, room, &status, check);
        else expand_r17(&c.r17, in, n, out, room, &status, check);
        break;
    case CODEC_R17_GEN2:
        if (type == 69 || type == 77) t01_expand_r17_orig(&c.r17, in, n, out, room, &status, check);
        else t01_expand_r17(&c.r17, in, n, out, room, &status, check);
        break;
    case CODEC_R25:
        t01_expand_r25(&c.r25, in, n, out, room);
        break;
    case CODEC_R27: {
        r27_output_config_t config{};
        config.verify = static_cast<uint8_t>(check);
        uint16_t length = 0;
        r27_time_t time{};
        t01_expand_r27(type, in, n, out, room, &length, &c.r27[0], &c.r27[1], &time, &config);
        // The reported length is tested separately, as it can be wrong without any write past the
        // buffer.
        if (length > room) std::abort();
        break;
    }
    case CODEC_R29: {
        uint16_t length = 0;
        if (type == 57) t01_expand_r29_orig(&c.r29, in, n, out, room, &length, &status);
        else t01_expand_r29(&c.r29, in, n, out, room, &length, &status);
        if (length > room) std::abort();
        break;
    }
    case CODEC_R40:
        t01_expand_r40(&c.r40, in, n, out, room);
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const int codec = data[0] % CODECS;
    const int check = data[1] & 1;
    // A new zeroed set for each input keeps results independent of the inputs run before.
    auto c = std::make_unique<Codecs>();
    t01_init_r11(&c->r11);
    if (codec == CODEC_R17_GEN2) t01_init_r17(&c->r17);
    else expand_r17_init(&c->r17);
    t01_init_r25(&c->r25);
    t01_init_r27(c->r27);
    t01_init_r29(&c->r29);
    t01_init_r40(&c->r40);

    std::vector<uint8_t> out(T01_RECORD_MAX);
    g17::ByteReader in(data + 2, size - 2);
    g17fuzz::Piece piece;
    while (g17fuzz::next_piece(in, &piece)) {
        std::vector<uint8_t> record(piece.data, piece.data + piece.size);
        expand_one(*c, codec, check, record.data(), record.size(), out.data(), out.size());
    }
    return 0;
}
