// Ephemeris slots and the ION/UTC block that the download handle owns and the
// EPH and ION files dump. The structs hold host values; the files hold them
// little-endian, written by the serialisers below whatever the host order.
#pragma once

#include <cstddef>
#include <cstdint>

struct EphInfo {
    double value[40];     // 0-24 ephemeris parameters, 25 almanac week, 26 almanac time
    uint8_t info[13];     // header block bytes, or the status fields of a record 21
    uint8_t reserved;
    uint8_t source[2];    // 0 after record 3 or the R00 header, 255 after record 21
};
static_assert(sizeof(EphInfo) == 336);

struct IonInfo {
    double value[14];     // 11 parameters, 2 from int16, 1 from uint32 (valid when above 0)
    uint8_t tail[8];
};
static_assert(sizeof(IonInfo) == 120);

enum { EPH_SLOTS = 32, EPH_INFO_SIZE = 336, ION_INFO_SIZE = 120, ION_FILE_SIZE = 115 };

// Write the little-endian file image of one slot or block into `out`.
void eph_info_to_le(const EphInfo& eph, uint8_t out[EPH_INFO_SIZE]);
void ion_info_to_le(const IonInfo& ion, uint8_t out[ION_INFO_SIZE]);

// Load an R00 header block: 40 (ephemeris) or 14 (ion/UTC) big-endian doubles
// to host order, then 13 or 5 bytes; the bytes after them stay as they are.
void eph_info_from_raw(EphInfo* eph, const uint8_t block[333]);
void ion_info_from_raw(IonInfo* ion, const uint8_t block[117]);
