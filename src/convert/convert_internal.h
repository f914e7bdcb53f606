// Pieces of the conversion interface shared by its files; not an interface.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "convert/convert_buffer.h"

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
// Types 1 and 5 send each system's text (written since `before`) to its own
// file when enabled, and drop GPS text otherwise; types 21 and 22 send all of
// it to the mixed file when enabled; otherwise it stays for the callback. An
// enabled file without a FILE takes nothing.
void route_navigation(ConvertBuffer* cb, ConvertOut* out, size_t before, uint8_t outputType, uint8_t file);
void keep_rec15(ConvertBuffer* cb);
void keep_rec32(ConvertBuffer* cb);
void take_leap_second(ConvertBuffer* cb);
void convert_binex_ephemeris(ConvertBuffer* cb, ConvertOut* out);

// Type 18: the record in cb->record into the re-packed stream.
void repack_record(ConvertBuffer* cb, ConvertOut* out);

// Record-27 expansion of the record in cb->record with `config`; the plain
// record 27 (modes other than 1 to 3) comes back in cb->scratch. Returns its
// length (0: none) and the epoch's time of week in *towMs.
uint16_t expand_rec27(ConvertBuffer* cb, const r27_output_config_t* config, uint32_t* towMs);
