// Walker of the readers' fixed field tables.
#include "t01/read_common.h"

#include <cstring>

namespace g17 {

namespace {

size_t stored_size(const FieldMap& f)
{
    switch (f.op) {
    case F_U1: return 1;
    case F_U2: return 2;
    case F_U4: case F_R4: case F_R4_SQUARED: return 4;
    case F_R8: case F_DBL: return 8;
    case F_BYTES: return f.width;
    }
    return 0;
}

}  // namespace

size_t walk_fields(const t01_view& v, size_t base, const FieldMap* f, size_t n, uint8_t* dat, size_t cap)
{
    size_t end = 0;
    for (size_t i = 0; i < n; ++i) {
        const size_t size = stored_size(f[i]);
        for (size_t j = 0; j < f[i].count; ++j) {
            const size_t at = base + f[i].rec + j * f[i].width;
            const size_t to = f[i].dat + j * size;
            if (to + size > cap) continue;
            uint8_t* p = dat + to;
            switch (f[i].op) {
            case F_U1: p[0] = static_cast<uint8_t>(getWord(v, at, f[i].width)); break;
            case F_U2: dat_put_u2(p, static_cast<uint16_t>(getWord(v, at, f[i].width))); break;
            case F_U4: dat_put_u4(p, getWord(v, at, f[i].width)); break;
            case F_R8: dat_put_r8(p, getDBLScaleNBytes(v, at, f[i].width, f[i].k, f[i].is_signed)); break;
            case F_R4:
                dat_put_r4(p, static_cast<float>(getDBLScaleNBytes(v, at, f[i].width, f[i].k, f[i].is_signed)));
                break;
            case F_R4_SQUARED: {
                double d = getDBLScaleNBytes(v, at, f[i].width, f[i].k, f[i].is_signed);
                dat_put_r4(p, static_cast<float>(d * d));
                break;
            }
            case F_DBL: dat_put_r8(p, getDouble(v, at)); break;
            case F_BYTES: getString(p, v, at, f[i].width); break;
            }
            if (to + size > end) end = to + size;
        }
    }
    return end;
}

}  // namespace g17
