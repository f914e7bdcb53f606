// Placeholder until the type maps land: the old BeiDou id to ICD number map.
#include "t01/t01_nav_readers.h"

uint8_t map_old_compass_svid_to_ICD(uint8_t svid)
{
    static constexpr uint8_t kIcd[12] = {0, 30, 2, 1, 3, 6, 4, 7, 8, 9, 10, 5};
    return svid < 12 ? kIcd[svid] : 0;
}
