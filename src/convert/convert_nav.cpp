// Navigation roads of the record dispatch: RINEX navigation records and
// their headers, routed to the caller's navigation files or to the output;
// the ionosphere/UTC records kept for the navigation header; the leap-second
// state; the BINEX ephemerides of output type 15.
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <vector>

#include "convert/binex.h"
#include "convert/convert_internal.h"
#include "convert/kml.h"
#include "convert/nav_ephemeris.h"
#include "convert/rinex_nav.h"
#include "t01/t01_nav_readers.h"

namespace {

constexpr uint8_t kRemapOldCompass = 1;

// Record 28 sub-types that carry navigation records.
struct Rec28Road {
    uint8_t subType;
    uint8_t system;        // satellite system as checkRINEXSatType numbers it
    uint8_t file;          // navigation file of the system
    uint32_t types;        // output types (bit per type)
    int8_t headerFlag;     // own header flag, -1 none
    uint8_t headerSystem;
};
constexpr Rec28Road kRec28Roads[] = {
    {2, 2, NAV_GLONASS, output_types({1, 4, 5, 20, 21, 22}), HDR_NAV_GLONASS, NAV_SYS_GLONASS},
    {4, 3, NAV_GALILEO, output_types({1, 5, 13, 20, 21, 22}), HDR_NAV_GALILEO, NAV_SYS_GALILEO},
    {5, 4, NAV_QZSS, output_types({1, 5, 19, 20, 21, 22}), HDR_NAV_QZSS, NAV_SYS_QZSS},
    // BeiDou: version 3 layout only; its own file (types 1 and 5) exists in version 3 alone.
    {11, 5, NAV_BEIDOU, output_types({1, 5, 20, 21, 22}), HDR_NAV_BEIDOU, NAV_SYS_BEIDOU},
};

const Rec28Road* rec28_road(uint8_t subType)
{
    for (const Rec28Road& r : kRec28Roads)
        if (r.subType == subType) return &r;
    return nullptr;
}

// The mixed header is due while its flag or the output's own header flag is
// set: a destination where all systems meet gets it before its first record
// even when the caller did not ask for it.
bool header_due(const uint8_t* pending, int flag)
{
    return flag == HDR_NAV_MIXED ? pending[HDR_NAV_MIXED] || pending[HDR_FIRST] : pending[flag] != 0;
}

// The header of a destination when due, before the ephemeris `rec`: its
// week makes the header's 8-bit weeks continuous.
template <class Rec> void write_header(ConvertBuffer* cb, ConvertOut* out, const NavDestination& d, const Rec* rec)
{
    uint8_t* pending = cb->rinex.headerPending;
    if (d.headerFlag < 0 || !header_due(pending, d.headerFlag)) return;
    WriteRINEXEphHeader(out, d.headerSystem, cb->headerTime, ephemeris_week(rec), cb->rinex.versionCode, &cb->rinex);
    if (!out->ok()) return;
    pending[d.headerFlag] = 0;
    if (d.headerFlag == HDR_NAV_MIXED) pending[HDR_FIRST] = 0;
}

// Moves the text written since `before` to navigation file `file`. An
// enabled file without a FILE is skipped.
void to_file(ConvertBuffer* cb, ConvertOut* out, size_t before, uint8_t file)
{
    if (FILE* f = cb->navFile[file]) std::fwrite(out->begin() + before, 1, out->length() - before, f);
    out->rewind(before);
}

// Moves the text written since `before` to the held text of `file` (a
// temporary file, opened on first use), which the archive gets as an entry
// of its own at the close. A scan pass keeps nothing.
void to_held(ConvertBuffer* cb, ConvertOut* out, size_t before, uint8_t file)
{
    if (!cb->rinex.scanPass) {
        FILE*& held = cb->navHeld[file];
        if (!held) held = std::tmpfile();
        const size_t n = out->length() - before;
        if (!held || std::fwrite(out->begin() + before, 1, n, held) != n) cb->status = T01_REFUSED_RECORD;
    }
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

NavDestination nav_destination(const ConvertBuffer* cb, uint8_t outputType, uint8_t file, int8_t headerFlag,
                               uint8_t headerSystem)
{
    const NavDestination own{NAV_TO_CALLBACK, file, headerFlag, headerSystem};
    const bool version3 = cb->rinex.versionCode >= 300;
    const bool enabled = cb->navEnable[file] != 0;
    switch (outputType) {
    case T0X_OUT_NAV_ALL:  // every system in one text: only version 3 has a mixed file
        if (!version3) return {NAV_REFUSED, file, -1, 0};
        return {NAV_TO_CALLBACK, NAV_MIXED, HDR_NAV_MIXED, NAV_SYS_MIXED};
    case T0X_OUT_RINEX_ZIP:
    case T0X_OUT_RINEX_ALL_ZIP:
        return {enabled ? NAV_TO_FILE : NAV_HELD, file, headerFlag, headerSystem};
    case T0X_OUT_RINEX_SPLIT_ZIP:
    case T0X_OUT_RINEX_SPLIT_ZIP2:
        if (version3)
            return {cb->navEnable[NAV_MIXED] ? NAV_TO_FILE : NAV_HELD, NAV_MIXED, HDR_NAV_MIXED, NAV_SYS_MIXED};
        // Version 2 has no mixed file: each system goes to a file of its own.
        if (headerFlag < 0) return {NAV_DROPPED, file, -1, 0};
        return {enabled ? NAV_TO_FILE : NAV_HELD, file, headerFlag, headerSystem};
    default: return own;
    }
}

void route_navigation(ConvertBuffer* cb, ConvertOut* out, size_t before, const NavDestination& d)
{
    if (out->overflow || out->length() == before) return;
    switch (d.kind) {
    case NAV_TO_FILE: to_file(cb, out, before, d.file); break;
    case NAV_HELD: to_held(cb, out, before, d.file); break;
    case NAV_TO_CALLBACK: break;
    default: out->rewind(before); break;
    }
}

namespace {

// Header (when due) and record at one destination. `write` appends the
// ephemeris `rec`; a record it does not write (an undated GLONASS record), or
// whose output does not fit (dropped whole by the dispatch), takes no header
// either.
template <class Rec, class Write>
void navigation_record(ConvertBuffer* cb, ConvertOut* out, const NavDestination& d, const Rec* rec, Write write)
{
    if (d.kind == NAV_DROPPED) return;
    if (d.kind == NAV_REFUSED) {
        if (!cb->status) cb->status = T01_REFUSED_RECORD;
        return;
    }
    const size_t before = out->length();
    uint8_t pending[HDR_FLAGS];
    std::memcpy(pending, cb->rinex.headerPending, sizeof pending);
    write_header(cb, out, d, rec);
    const size_t record = out->length();
    write();
    if (out->overflow || out->length() == record) {
        if (out->ok()) out->rewind(before);
        std::memcpy(cb->rinex.headerPending, pending, sizeof pending);
        return;
    }
    route_navigation(cb, out, before, d);
}

}  // namespace

void convert_gps_navigation(ConvertBuffer* cb, ConvertOut* out, uint8_t outputType)
{
    dat_rec21_t eph{};
    if (readRec21BufferContent(&cb->record, &eph) <= 0) return;
    const NavDestination d = nav_destination(cb, outputType, NAV_GPS, HDR_FIRST, NAV_SYS_GPS);
    navigation_record(cb, out, d, &eph,
                      [&] { WriteRINEXEphemeris_GPS(&eph, out, NAV_SYS_GPS, cb->rinex.versionCode); });
}

void convert_rec28_navigation(ConvertBuffer* cb, ConvertOut* out, uint8_t outputType)
{
    dat_rec28_t eph{};
    if (readRec28BufferContent(&cb->record, &eph, kRemapOldCompass) <= 0) return;
    const uint8_t subType = eph.body[0];
    const Rec28Road* road = rec28_road(subType);
    if (!road || !serves(road->types, outputType)) return;
    const uint16_t version = cb->rinex.versionCode;
    const NavDestination d = nav_destination(cb, outputType, road->file, road->headerFlag, road->headerSystem);
    // QZSS only where the version admits it; BeiDou has no version 2 form.
    if ((subType == 5 && !checkRINEXSatType(4, version)) || (subType == 11 && version < 300 && d.kind != NAV_REFUSED) ||
        d.kind == NAV_DROPPED) {
        ++cb->navNoForm[road->system];
        return;
    }
    navigation_record(cb, out, d, &eph, [&] {
        switch (subType) {
        case 2: WriteRINEXEphemeris_GLONASS(&eph, out, version); break;
        case 4: WriteRINEXEphemeris_GAL(&eph, out); break;
        case 5: WriteRINEXEphemeris_GPS(&eph, out, NAV_SYS_QZSS, version); break;
        case 11: WriteRINEXEphemeris_BDS(&eph, out); break;
        default: break;
        }
    });
}

void close_navigation_archive(ConvertBuffer* cb, ConvertOut* piece, void* user, t0x_output_fn output,
                              uint16_t entryCount, const ZipRecord* entries, ZipWriter* zw, bool entryOpen)
{
    auto hand_on = [&](const uint8_t* bytes, size_t n) {
        if (n && output) output(user, bytes, static_cast<int32_t>(n), &cb->status);
    };
    auto hand_on_piece = [&] {
        hand_on(piece->begin(), piece->length());
        piece->rewind(0);
    };
    const bool archive = entries && entryCount && !entryOpen;
    auto refuse = [&](int32_t status) {
        if (!cb->status) cb->status = status;
    };
    std::vector<ZipRecord> all;
    uint64_t offset = 0;  // entries lie back to back from offset 0
    if (archive) {
        all.assign(entries, entries + entryCount);
        for (const ZipRecord& e : all) offset += uint64_t{e.headerLength} + e.compressedSize;
    }
    static constexpr const char* kEntryName[NAV_FILES] = {"nav.n", "nav.g", "nav.q", "nav.l", "nav.p", "nav.c"};
    uint8_t chunk[ZIP_WRITER_BUFFER];
    piece->rewind(0);
    for (int f = 0; f < NAV_FILES; ++f) {
        FILE* held = cb->navHeld[f];
        if (!held) continue;
        std::rewind(held);
        if (!archive) {  // no archive to put it in: the text as it stands
            for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, held)) > 0;) hand_on(chunk, n);
            if (std::ferror(held)) refuse(T01_REFUSED_RECORD);
            continue;
        }
        ZipRecord e{};
        std::snprintf(e.name, sizeof e.name, "%s", kEntryName[f]);
        uint32_t at = static_cast<uint32_t>(offset);
        if (!zw || offset > UINT32_MAX || all.size() >= UINT16_MAX ||
            initZipRecord(zw, &e, piece, &at, cb->headerTime) != Z_OK) {
            refuse(ZIP_REFUSED);  // the caller's entries still get their directory
            piece->rewind(0);
            break;
        }
        hand_on_piece();
        int r = Z_OK;
        for (size_t n; r == Z_OK && (n = std::fread(chunk, 1, sizeof chunk, held)) > 0;) {
            for (uint32_t left = static_cast<uint32_t>(n); left && r == Z_OK;) {
                const uint32_t before = left;
                r = zipData(zw, &e, chunk + (n - left), &left);
                hand_on(zw->buffer, zw->ready);
                if (left == before && !zw->ready) break;
            }
        }
        if (std::ferror(held)) refuse(T01_REFUSED_RECORD);
        const int32_t before = cb->status;
        cb->status = 0;
        cb->outputLength = 0;  // nothing of the observations is pending here
        closeZipEntry(cb, piece, user, &e, zw, nullptr, output);
        const int32_t closed = cb->status;
        cb->status = before ? before : closed;
        piece->rewind(0);
        if (closed) return;  // the entry is unusable, and so is the archive
        offset += uint64_t{e.headerLength} + e.compressedSize;
        all.push_back(e);
    }
    if (!archive) return;
    if (!closeArchive(static_cast<uint16_t>(all.size()), all.data(), piece)) cb->status = T01_REFUSED_RECORD;
    if (piece->overflow) piece->rewind(0);
    hand_on_piece();
}

namespace {

// A record 15 that carries UTC parameters: its validity count (DAT offset
// 104) is above 0, as the DAT format requires of a block it writes. An
// unfilled placeholder (all zero, as a DAT file's first record 15 stands
// until the receiver sends one) or a block the receiver did not validate
// gives no parameters: neither the navigation header's terms nor 0 leap
// seconds.
bool read_utc_record(ConvertBuffer* cb, dat_rec15_t* rec)
{
    return readRec15BufferContent(&cb->record, rec) > 0 && rec->values[13] > 0;
}

}  // namespace

void keep_rec15(ConvertBuffer* cb)
{
    dat_rec15_t rec{};
    if (!read_utc_record(cb, &rec)) return;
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
    if (!read_utc_record(cb, &rec)) return;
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
