/*
 * Converts ephemeris and ION/UTC structs field by field, so neither struct padding nor host byte
 * order reaches the file image.
 */
#include "download/dat_format.h"

#include "t01/bytes.h"

void eph_info_to_le(const EphInfo& eph, uint8_t out[EPH_INFO_SIZE])
{
    g17::ByteWriter w(out, EPH_INFO_SIZE);
    for (double v : eph.value) w.ledouble(v);
    w.bytes(eph.info, sizeof eph.info);
    w.u8(eph.reserved);
    w.bytes(eph.source, sizeof eph.source);
}

void ion_info_to_le(const IonInfo& ion, uint8_t out[ION_INFO_SIZE])
{
    g17::ByteWriter w(out, ION_INFO_SIZE);
    for (double v : ion.value) w.ledouble(v);
    w.bytes(ion.tail, sizeof ion.tail);
}

void eph_info_from_raw(EphInfo* eph, const uint8_t block[333])
{
    g17::ByteReader r(block, 333);
    for (double& v : eph->value) v = r.bedouble();
    // The 40 doubles take 320 bytes and these 13 complete the 333; reserved and source keep their
    // earlier values.
    r.copy(eph->info, sizeof eph->info);
}

void ion_info_from_raw(IonInfo* ion, const uint8_t block[117])
{
    g17::ByteReader r(block, 117);
    for (double& v : ion->value) v = r.bedouble();
    // Fills 5 of the 8 tail bytes (14 * 8 + 5 = 117); the last three are left as they were.
    r.copy(ion->tail, 5);
}
