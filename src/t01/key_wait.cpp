// Waiting for key records after a loss.
#include "t01/key_wait.h"

#include "rec35/rec35_transport.h"
#include "t01/r40_codec.h"

namespace {

enum class Role : uint8_t {
    None,   // no compact record
    Key,    // restarts its codec's history
    Whole,  // rebuilt from itself, but kept in the history (record 25)
    Delta,  // rebuilt from the history
};

struct Classified {
    t01_key_family family;
    Role role;
};

Classified classify(const uint8_t* rec, size_t count)
{
    if (count < 4) return {KEY_NONE, Role::None};
    const uint8_t type = rec[2], b3 = rec[3];
    switch (type) {
    case 54: return {KEY_R11, Role::Delta};
    case 55: return {KEY_R11, Role::Key};
    case 66: case 74: return {KEY_R17_GEN1, Role::Delta};
    case 67: case 75: return {KEY_R17_GEN1, Role::Key};
    case 68: case 76: return {KEY_R17, Role::Delta};
    case 69: case 77: return {KEY_R17, Role::Key};
    case 36: case 37: case 39: return {KEY_R27, Role::Delta};
    case 38: return {KEY_R27, Role::Key};
    case 56: return {KEY_R29, Role::Delta};
    case 57: return {KEY_R29, Role::Key};
    // Record 25: 85 and 86/0 restart the rings; 84 of 11 bytes and 86/2
    // name a stored block; the other full records add to the rings.
    case 85: return {KEY_R25, Role::Key};
    case 84: return {KEY_R25, rec[1] == 11 ? Role::Delta : Role::Whole};
    case 86: return {KEY_R25, b3 == 0 ? Role::Key : (b3 == 2 ? Role::Delta : Role::Whole)};
    // Record 40 has no key form: a record with the week, the time and every
    // entry whole stands for one.
    case 41: {
        const unsigned whole = t01_r40_whole_fields(rec, count);
        constexpr unsigned all = R40_WHOLE_WEEK | R40_WHOLE_TIME | R40_WHOLE_ENTRIES;
        return {KEY_R40, (whole & all) == all ? Role::Key : Role::Delta};
    }
    // Record 19 event forms: 9 and 10 full, 11 and 12 delta; 10 and 12 are
    // channel 1, 9 and 11 channel 2. The other sub-types stand alone.
    case 19:
        if (b3 < 9 || b3 > 12) return {KEY_NONE, Role::None};
        return {b3 == 10 || b3 == 12 ? KEY_R19_CH1 : KEY_R19_CH2, b3 <= 10 ? Role::Key : Role::Delta};
    default: return {KEY_NONE, Role::None};
    }
}

constexpr uint16_t kTwoKeyFamilies = key_bit(KEY_R19_CH1) | key_bit(KEY_R19_CH2);

}  // namespace

void t01_key_wait_loss(t01_key_wait_t* w, uint16_t families, long long at, rec35_transport_state* joiner)
{
    uint8_t err = 0;
    if (joiner) su_reset_rec35_stitching(joiner, &err);
    w->waiting |= families;
    w->secondKey &= static_cast<uint16_t>(~families);
    if (families & key_bit(KEY_R40)) w->r40Time = 0;
    if (!w->lossSeen) {
        w->lossSeen = 1;
        w->lossAt = at;
    }
}

bool t01_key_wait_admit(t01_key_wait_t* w, const uint8_t* rec, size_t count, uint16_t families)
{
    const Classified c = classify(rec, count);
    if (c.role == Role::None) return true;
    const uint16_t bit = key_bit(c.family);
    if (!(families & bit)) return true;
    const bool timePending = c.family == KEY_R40 && w->r40Time;
    const bool secondKey = (w->secondKey & bit) != 0;
    if (!(w->waiting & bit) && !timePending && !secondKey) return true;
    if (secondKey) {
        w->secondKey &= static_cast<uint16_t>(~bit);
        if (c.role == Role::Key) return true;
        w->waiting |= bit;  // predicted from the lost event
        ++w->skipped;
        return false;
    }
    if (timePending && (t01_r40_whole_fields(rec, count) & R40_WHOLE_TIME)) {
        w->r40Time = 0;
        return true;
    }
    if (timePending) {  // entries may have moved in the refused record
        w->r40Time = 0;
        w->waiting |= bit;
    } else if (c.role == Role::Key) {
        w->waiting &= static_cast<uint16_t>(~bit);
        if (c.family == KEY_R40) w->r40Time = 1;
        if (bit & kTwoKeyFamilies) w->secondKey |= bit;
        return true;
    } else if (c.role == Role::Whole) {
        return true;
    }
    ++w->skipped;
    return false;
}

void t01_key_wait_restarted(t01_key_wait_t* w, t01_key_family family)
{
    w->waiting &= static_cast<uint16_t>(~key_bit(family));
    w->secondKey &= static_cast<uint16_t>(~key_bit(family));
    if (family == KEY_R40) w->r40Time = 0;
}

void t01_key_wait_new_stream(t01_key_wait_t* w)
{
    w->waiting = 0;
    w->secondKey = 0;
    w->r40Time = 0;
}

void t01_key_wait_count(t01_key_wait_t* w)
{
    if (w->lossSeen) ++w->skipped;
}

std::string t01_key_wait_words(uint32_t skipped, long long lossAt)
{
    return std::to_string(skipped) + (skipped == 1 ? " delta record" : " delta records") +
           " skipped after damage at byte " + std::to_string(lossAt) + " until the next full record";
}

std::string t0x_skipped_bytes_words(unsigned long long bytes)
{
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes") + " skipped in search of the next packet";
}
