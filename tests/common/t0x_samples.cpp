/*
 * Builds sample record streams from generators with fixed seeds, so tests can ask for the same
 * stream again by its epoch count. plain_t0x_records puts the opening record and an event first,
 * then takes records from the generators epoch by epoch. The generators live across the loop, so
 * the records of an epoch depend on the calls before it. clean_t0x_records filters that finished
 * stream, which leaves the remaining records unchanged.
 */
#include "common/t0x_samples.h"

#include "common/frame_build.h"
#include "common/rec11_gen.h"
#include "common/rec17_gen.h"
#include "common/rec25_gen.h"
#include "common/rec27_gen.h"
#include "common/rec29_gen.h"
#include "common/rec40_gen.h"

namespace g17test {

Bytes t00_opening_record() { return seal_frame({0x02, 0, 30, 0, 'X', 'Q', 'L', 'M', 0, 1, 2, 3}); }

Bytes rec30_identity()
{
    // The 10 is the number of text digits after it, so the two have to change together.
    return seal_frame({0x02, 0, 30, 1, 2, 6, 0x00, 0x12, 0xD6, 0x87, 0x00, 0x1D, 10, '1', '2', '3', '4', '5', '6',
                       '7', '8', '9', '0'});
}

Bytes rec19_event() { return seal_frame({0x02, 0, 19, 9, 0x00, 0x05, 0x47, 0x00, 0x00, 0x00}); }

std::vector<Bytes> plain_t0x_records(int epochs)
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
    std::vector<Bytes> r17 = generate_rec17_sequence(o17, static_cast<size_t>(epochs));
    for (int i = 0; i < epochs; ++i) {
        uint32_t t = 0;
        out.push_back(g11.next());
        if (r17[static_cast<size_t>(i)][2] == 17) out.push_back(r17[static_cast<size_t>(i)]);
        out.push_back(g27.next(&t));
        out.push_back(g29.next());
        out.push_back(g25.next());
        out.push_back(g40.next());
    }
    return out;
}

std::vector<Bytes> clean_t0x_records(int epochs)
{
    std::vector<Bytes> frames = plain_t0x_records(epochs);
    std::erase_if(frames, [](const Bytes& f) { return f[2] == 27; });
    return frames;
}

}  // namespace g17test
