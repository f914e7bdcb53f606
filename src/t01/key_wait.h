// Delta records after a loss.
//
// A compact delta record is rebuilt from the records before it: once a record
// of a codec's history is lost, its next delta records would be rebuilt into
// values that were never observed. A packed record carries no sum that could
// tell, and the 16-bit byte sum the others carry misses a rebuild whose
// fields are off in ways that cancel (one byte up by d where another is down
// by d, a field off by 255). So after a loss, in every kind of stream, every
// compact codec waits for its next key record (original or full form); its
// delta records are refused and counted until then.
//
// Waiting, per codec family:
//   in step      -> every record taken
//   waiting      -> key record: taken, in step (record 40: time pending);
//                   whole record that keeps the history (record 25): taken;
//                   delta record: refused
//   time pending -> record 40 only: its key leaves the time prediction
//                   unknown, so the next record must carry its time whole
//                   (taken, in step) or is refused (waiting again)
//   second key   -> record-19 event channels only: a channel predicts from
//                   its last two events, so after its first full event the
//                   next must be full too (taken, in step) or is refused
//                   (waiting again)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum t01_key_family : uint8_t {
    KEY_R11, KEY_R17_GEN1, KEY_R17, KEY_R25, KEY_R27, KEY_R29, KEY_R40, KEY_R19_CH1, KEY_R19_CH2, KEY_FAMILIES,
    KEY_NONE = KEY_FAMILIES,
};

constexpr uint16_t key_bit(t01_key_family f) { return static_cast<uint16_t>(1u << f); }
constexpr uint16_t KEY_ALL_FAMILIES = (1u << KEY_FAMILIES) - 1;

struct t01_key_wait_t {
    uint16_t waiting;      // family bits: delta records refused until the family's key
    uint8_t r40Time;       // record 40 taken its key; the next must carry its time whole
    uint16_t secondKey;    // family bits (event channels) taken one key; the next must be a key too
    uint8_t lossSeen;      // a loss was noted since the stream began
    long long lossAt;      // input byte of the first loss
    uint32_t skipped;      // delta records refused since the first loss
};

struct rec35_transport_state;

// A loss at input byte `at`: the families in `families` wait for a key, and
// the record 35 being joined by `joiner` (if any) is dropped, which restarts
// record 35's delta coding as well.
void t01_key_wait_loss(t01_key_wait_t* w, uint16_t families, long long at, rec35_transport_state* joiner);
// Whether the framed record of `count` bytes may be expanded. A delta record
// of a waiting family is refused and counted; a key record ends the wait.
// Records of families outside `families` (those a reader does not expand)
// are taken without a look.
bool t01_key_wait_admit(t01_key_wait_t* w, const uint8_t* rec, size_t count, uint16_t families = KEY_ALL_FAMILIES);
// The family stands at the start of its history again, as both sides do
// after a receiver restart: its records are taken.
void t01_key_wait_restarted(t01_key_wait_t* w, t01_key_family family);
// A new stream begins: no family waits (its records predict from nothing
// before it); the loss counts stay.
void t01_key_wait_new_stream(t01_key_wait_t* w);
// Counts a record refused elsewhere for want of a key (record 35), once a
// loss was noted.
void t01_key_wait_count(t01_key_wait_t* w);
// "N delta records skipped after damage at byte B until the next full record".
std::string t01_key_wait_words(uint32_t skipped, long long lossAt);
// "N bytes skipped in search of the next packet": what the packet searches
// after damage passed over.
std::string t0x_skipped_bytes_words(unsigned long long bytes);
