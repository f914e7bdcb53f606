// Pieces of the conversion interface shared by its files; not an interface.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "convert/convert_buffer.h"
#include "convert/zip_archive.h"

// A set of output types as a bit per type, and the test of one type.
constexpr uint32_t output_types(std::initializer_list<int> list)
{
    uint32_t mask = 0;
    for (int t : list) mask |= 1u << t;
    return mask;
}
constexpr bool serves(uint32_t mask, uint8_t outputType) { return outputType < 32 && ((mask >> outputType) & 1); }

// Settings of a text record 16 of sub-type 0xC7 (the record in cb->record).
void apply_text_settings(ConvertBuffer* cb);

// Navigation roads of the record dispatch (the record in cb->record).
void convert_gps_navigation(ConvertBuffer* cb, ConvertOut* out, uint8_t outputType);
void convert_rec28_navigation(ConvertBuffer* cb, ConvertOut* out, uint8_t outputType);
// Where the navigation text of one record goes: the callback, a caller's
// navigation file, the held text of a file slot (an archive entry of its own
// at the close), nowhere (dropped), or nowhere with status 15 (refused: all
// systems in one text under version 2).
enum nav_destination_kind : uint8_t { NAV_TO_CALLBACK, NAV_TO_FILE, NAV_HELD, NAV_DROPPED, NAV_REFUSED };
struct NavDestination {
    uint8_t kind;          // nav_destination_kind
    uint8_t file;          // file slot of NAV_TO_FILE and NAV_HELD
    int8_t headerFlag;     // header flag of the destination, -1 none
    uint8_t headerSystem;  // its header's system
};
// The destination of a system's text (its file slot, its own header flag and
// system) under an output type: types 3, 4, 13 and 19 the callback with the
// system's own header; type 20 the callback with the mixed header (refused
// under version 2); types 1 and 5 the system's file when enabled, else held
// (GPS dropped); types 21 and 22 the mixed file when enabled, else held, with
// the mixed header; under version 2 each system's own file or held text.
NavDestination nav_destination(const ConvertBuffer* cb, uint8_t outputType, uint8_t file, int8_t headerFlag,
                               uint8_t headerSystem);
// Moves the text written since `before` to its destination; the callback's
// text stays. An enabled file without a FILE takes nothing.
void route_navigation(ConvertBuffer* cb, ConvertOut* out, size_t before, const NavDestination& d);
// Closing of the archive types: the held navigation texts become entries of
// their own behind the caller's `entries`, then the central directory of all
// of them follows. Without an archive (no entries or writer, or the caller's
// entry still open) the held texts are handed on as they stand.
void close_navigation_archive(ConvertBuffer* cb, ConvertOut* piece, void* user, t0x_output_fn output,
                              uint16_t entryCount, const ZipRecord* entries, ZipWriter* zw, bool entryOpen);
void keep_rec15(ConvertBuffer* cb);
void keep_rec32(ConvertBuffer* cb);
void take_leap_second(ConvertBuffer* cb);
void convert_binex_ephemeris(ConvertBuffer* cb, ConvertOut* out);

// A header packet that passed its tests begins a new stream: the compact
// codecs' predictions, the key wait, the record-35 joining and subtype
// states, the leap-second state and the observation writers' previous-epoch
// stores (receiver clock, tracking types, slip counters) start again as at
// the stream's start, so that the records behind it convert as they would in
// a file of their own. The loss counts and the outputs' document state stay.
void convert_restart_stream(ConvertBuffer* cb);


// Type 18: the record in cb->record into the re-packed stream. For a piece
// of record 35, `rec35` says what became of its record: 35 read whole (a
// schema record too), 0 more pieces to come, -1 dropped.
void repack_record(ConvertBuffer* cb, ConvertOut* out, int rec35);
// Initial state of the re-packed stream: its record-27 compressor and the
// expanders that check the records it copies.
void repack_init(ConvertBuffer* cb);
// The expanders that check the copied records start again, as at a header
// packet; the held pieces of a record 35 are dropped.
void repack_restart(ConvertBuffer* cb);

// Record-27 expansion of the record in cb->record with `config`; the plain
// record 27 (modes other than 1 to 3) comes back in cb->scratch. Returns its
// length (0: none) and the epoch's time of week in *towMs.
uint16_t expand_rec27(ConvertBuffer* cb, const r27_output_config_t* config, uint32_t* towMs);
