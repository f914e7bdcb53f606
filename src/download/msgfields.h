// Field access to a message record image (tv_message and its siblings):
// little-endian fields at the offsets of rdlx_core.h, read and written
// through the bounded byte views so that an offset can never leave the image.
#pragma once

#include <cstddef>
#include <cstdint>

#include "download/rdlx_core.h"
#include "t01/bytes.h"

inline g17::ByteReader msg_field(const uint8_t* m, size_t off, size_t n)
{
    g17::ByteReader r(m, TV_MESSAGE_SIZE);
    r.seek(off);
    return g17::ByteReader(r.take(n), r.ok() ? n : 0);
}
inline uint8_t msg_u8(const uint8_t* m, size_t off) { return msg_field(m, off, 1).u8(); }
inline int8_t msg_i8(const uint8_t* m, size_t off) { return msg_field(m, off, 1).s8(); }
inline uint16_t msg_u16(const uint8_t* m, size_t off) { return msg_field(m, off, 2).le16(); }
inline uint32_t msg_u32(const uint8_t* m, size_t off) { return msg_field(m, off, 4).le32(); }
inline int32_t msg_i32(const uint8_t* m, size_t off) { return static_cast<int32_t>(msg_u32(m, off)); }
inline double msg_double(const uint8_t* m, size_t off) { return msg_field(m, off, 8).ledouble(); }

inline g17::ByteWriter msg_slot(uint8_t* m, size_t off, size_t n)
{
    g17::ByteWriter w(m, TV_MESSAGE_SIZE);
    w.pos = off <= TV_MESSAGE_SIZE ? off : TV_MESSAGE_SIZE;
    return g17::ByteWriter(w.reserve(n), w.ok() ? n : 0);
}
inline void msg_put_u16(uint8_t* m, size_t off, uint16_t v) { msg_slot(m, off, 2).le16(v); }
inline void msg_put_u32(uint8_t* m, size_t off, uint32_t v) { msg_slot(m, off, 4).le32(v); }
