// Navigation roads of the record dispatch: RINEX navigation records and
// their headers, routed to the caller's navigation files or to the output;
// the ionosphere/UTC records kept for the navigation header; the leap-second
// state; the BINEX ephemerides of output type 15.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "convert/binex.h"
#include "convert/convert_internal.h"
#include "convert/nav_ephemeris.h"
#include "convert/rinex_nav.h"
#include "t01/t01_nav_readers.h"

namespace {

constexpr uint8_t kRemapOldCompass = 1;
constexpr uint32_t kMixedDestinationTypes = output_types({20, 21, 22});

// Record 28 sub-types that carry navigation records.
struct Rec28Road {
    uint8_t subType;
    uint8_t file;          // navigation file of types 1 and 5
    uint32_t types;        // output types (bit per type)
    int8_t headerFlag;     // own header flag, -1 none
    uint8_t headerSystem;
};
constexpr Rec28Road kRec28Roads[] = {
    {2, NAV_GLONASS, output_types({1, 4, 5, 20, 21, 22}), HDR_NAV_GLONASS, NAV_SYS_GLONASS},
    {4, NAV_GALILEO, output_types({1, 5, 13, 20, 21, 22}), HDR_NAV_GALILEO, NAV_SYS_GALILEO},
    {5, NAV_QZSS, output_types({1, 5, 19, 20, 21, 22}), HDR_NAV_QZSS, NAV_SYS_QZSS},
    {11, NAV_MIXED, output_types({20, 21, 22}), -1, 0},  // BeiDou
};

const Rec28Road* rec28_road(uint8_t subType)
{
    for (const Rec28Road& r : kRec28Roads)
        if (r.subType == subType) return &r;
    return nullptr;
}

// One destination, one header block. Types 20, 21 and 22 put every system
// into one destination (the callback, or the mixed file): it takes the mixed
// header once, when the caller set its flag, and the per-system flags are
// not used. The other types keep one destination per system, which takes
// that system's own header once; no mixed file exists there, so the mixed
// header is never written. A header whose record is dropped stays pending.
void write_headers(ConvertBuffer* cb, ConvertOut* out, uint8_t outputType, int flag, uint8_t system)
{
    uint8_t* pending = cb->rinex.headerPending;
    if (serves(kMixedDestinationTypes, outputType)) {
        flag = HDR_NAV_MIXED;
        system = NAV_SYS_MIXED;
    }
    if (flag < 0 || !pending[flag]) return;
    WriteRINEXEphHeader(out, system, cb->headerTime, cb->rinex.versionCode, &cb->rinex);
    if (out->ok()) pending[flag] = 0;
}

// Moves the text written since `before` to navigation file `file`. An
// enabled file without a FILE is skipped.
void to_file(ConvertBuffer* cb, ConvertOut* out, size_t before, uint8_t file)
{
    if (FILE* f = cb->navFile[file]) std::fwrite(out->begin() + before, 1, out->length() - before, f);
    out->rewind(before);
}

// A kept copy, allocated on first use; null when memory runs out.
template <class T> T* kept(T*& slot, uint8_t fill)
{
    if (!slot) {
        slot = static_cast<T*>(std::malloc(sizeof(T)));
        if (slot) std::memset(slot, fill, sizeof(T));
    }
    return slot;
}

}  // namespace

void route_navigation(ConvertBuffer* cb, ConvertOut* out, size_t before, uint8_t outputType, uint8_t file)
{
    if (out->overflow || out->length() == before) return;
    switch (outputType) {
    case T0X_OUT_RINEX_ZIP:
    case T0X_OUT_RINEX_ALL_ZIP:
        if (cb->navEnable[file])
            to_file(cb, out, before, file);
        else if (file == NAV_GPS)
            out->rewind(before);
        break;
    case T0X_OUT_RINEX_SPLIT_ZIP:
    case T0X_OUT_RINEX_SPLIT_ZIP2:
        if (cb->navEnable[NAV_MIXED]) to_file(cb, out, before, NAV_MIXED);
        break;
    default: break;
    }
}

void convert_gps_navigation(ConvertBuffer* cb, ConvertOut* out, uint8_t outputType)
{
    dat_rec21_t eph{};
    if (readRec21BufferContent(&cb->record, &eph) <= 0) return;
    const size_t before = out->length();
    write_headers(cb, out, outputType, HDR_FIRST, NAV_SYS_GPS);
    WriteRINEXEphemeris_GPS(&eph, out, NAV_SYS_GPS, cb->rinex.versionCode);
    route_navigation(cb, out, before, outputType, NAV_GPS);
}

void convert_rec28_navigation(ConvertBuffer* cb, ConvertOut* out, uint8_t outputType)
{
    dat_rec28_t eph{};
    if (readRec28BufferContent(&cb->record, &eph, kRemapOldCompass) <= 0) return;
    const uint8_t subType = eph.body[0];
    const Rec28Road* road = rec28_road(subType);
    if (!road || !serves(road->types, outputType)) return;
    const uint16_t version = cb->rinex.versionCode;
    if (subType == 5 && !checkRINEXSatType(4, version)) return;  // QZSS only where the version admits it
    const size_t before = out->length();
    uint8_t pending[HDR_FLAGS];
    std::memcpy(pending, cb->rinex.headerPending, sizeof pending);
    write_headers(cb, out, outputType, road->headerFlag, road->headerSystem);
    const size_t record = out->length();
    switch (subType) {
    case 2: WriteRINEXEphemeris_GLONASS(&eph, out, version); break;
    case 4: WriteRINEXEphemeris_GAL(&eph, out); break;
    case 5: WriteRINEXEphemeris_GPS(&eph, out, NAV_SYS_QZSS, version); break;
    case 11: WriteRINEXEphemeris_BDS(&eph, out); break;
    default: break;
    }
    if (out->ok() && out->length() == record) {  // no record (undated GLONASS): no header either
        out->rewind(before);
        std::memcpy(cb->rinex.headerPending, pending, sizeof pending);
        return;
    }
    route_navigation(cb, out, before, outputType, road->file);
}

void keep_rec15(ConvertBuffer* cb)
{
    dat_rec15_t rec{};
    if (readRec15BufferContent(&cb->record, &rec) <= 0) return;
    if (dat_rec15_t* copy = kept(cb->rinex.nav.gps, 0)) *copy = rec;
}

// Record 32 sub-type 4 (Galileo): the first record is kept, and replaced only
// while its byte 1 is above 50 by one whose byte 1 is 50 or less. Sub-type 5
// (QZSS): the last record.
void keep_rec32(ConvertBuffer* cb)
{
    dat_rec32_t rec{};
    if (readRec32BufferContent(&cb->record, &rec) <= 0) return;
    ConvertNavCopies& nav = cb->rinex.nav;
    if (rec.body[0] == 4) {
        dat_rec32_t* copy = kept(nav.galileo, 0xFF);
        if (copy && (copy->body[1] == 0xFF || (copy->body[1] > 50 && rec.body[1] <= 50))) *copy = rec;
    } else if (rec.body[0] == 5) {
        if (dat_rec32_t* copy = kept(nav.qzss, 0)) *copy = rec;
    }
}

// Leap-second event from record 15: day of the event (byte 2 of its last
// eight bytes) x 86,400 s plus the current UTC offset, in the week of byte 1.
void take_leap_second(ConvertBuffer* cb)
{
    dat_rec15_t rec{};
    if (readRec15BufferContent(&cb->record, &rec) <= 0) return;
    const int32_t before = static_cast<int32_t>(std::trunc(rec.values[11]));
    const int32_t after = static_cast<int32_t>(std::trunc(rec.values[12]));
    int32_t second = rec.tail[2] * 86400 + before;
    uint16_t week = rec.tail[1];
    if (second < 0) {
        second += kWeekSeconds;
        --week;
    } else if (second >= kWeekSeconds) {
        second -= kWeekSeconds;
        ++week;
    }
    ConvertLeapSecond& leap = cb->leap;
    leap.eventSecond = second;
    leap.eventWeek = week;
    leap.offsetBefore = static_cast<int8_t>(before);
    leap.offsetAfter = static_cast<int8_t>(after);
    leap.valid = 1;
}

void convert_binex_ephemeris(ConvertBuffer* cb, ConvertOut* out)
{
    const uint8_t type = cb->record.buf[2];
    if (type == 21) {
        dat_rec21_t eph{};
        if (readRec21BufferContent(&cb->record, &eph) > 0) formatBinexGpsEphemeris(&eph, out);
        return;
    }
    if (type != 28) return;
    dat_rec28_t eph{};
    if (readRec28BufferContent(&cb->record, &eph, kRemapOldCompass) <= 0) return;
    switch (eph.body[0]) {
    case 2: formatBinexGlonassEphemeris(&eph, out); break;
    case 4: formatBinexGalileoEphemeris(&eph, out); break;
    case 5: formatBinexQzssEphemeris(&eph, out); break;
    case 11: formatBinexCompassEphemeris(&eph, out); break;
    default: break;
    }
}
