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
