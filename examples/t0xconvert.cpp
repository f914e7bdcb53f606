// t0xconvert: converts a T01 (Huffman-coded) or T02 (packet) stream through
// the conversion interface, chunk by chunk, exactly as a caller would.
//
//   t0xconvert [-t TYPE] [-r VERSION] [-m MODE] [-c CHUNK] [-i MS] [-T SECONDS] [-2] [-n NAVBASE] SRC OUT
//
// OUT receives every byte of the output callback; for the archive types the
// program keeps the zip entries around it. OUT and the navigation files are
// written under temporary names and put in place only when the run succeeds.
// Exit status: 0 success; 1 nothing written (a usage, input or file error,
// said in one line on stderr); 2 written, but the stream had a problem (the
// first one said, like a stream that ends inside a packet) or satellites were
// left out for want of room or of a number RINEX can write.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "convert/convert_buffer.h"
#include "convert/zip_archive.h"
#include "driver/driver.h"
#include "t01/huffman.h"
#include "t01/key_wait.h"
#include "t01/t0x_reader.h"
#include "program_files.h"

namespace {

const char kProgram[] = "t0xconvert";

const char kUsage[] =
    "usage: t0xconvert [-t TYPE] [-r VERSION] [-m MODE] [-c CHUNK] [-i MS] [-T SECONDS] [-2] [-n NAVBASE] SRC OUT\n"
    "       t0xconvert -h | --help\n"
    "  SRC         a T01 (Huffman-coded) or T02 (packet) stream\n"
    "  -t TYPE     output type (default 2):\n"
    "                1, 5    RINEX observations in a zip archive; navigation into the -n files, or\n"
    "                        without -n into entries of the archive\n"
    "                2, 6    RINEX observations (BINEX with -m 2, Compact RINEX with -m 3)\n"
    "                3       RINEX navigation, GPS\n"
    "                4       RINEX navigation, GLONASS\n"
    "                7       position XML\n"
    "                8       KML, horizontal error ellipses of record-35 positions (other\n"
    "                        position records draw nothing)\n"
    "                10      KMZ, track of the positions\n"
    "                11      KMZ, one placemark per epoch\n"
    "                12      binary position records\n"
    "                13      RINEX navigation, Galileo\n"
    "                15      BINEX observations and ephemerides\n"
    "                16      position diagnostics, comma separated\n"
    "                17      position diagnostics, space separated\n"
    "                18      re-packed T02 stream\n"
    "                19      RINEX navigation, QZSS (-r 212 and 302 only)\n"
    "                20      RINEX navigation, all systems in one file (-r 300 and 302 only: RINEX 2\n"
    "                        has no mixed navigation file)\n"
    "                21, 22  RINEX observations in a zip archive; navigation into the mixed -n file,\n"
    "                        or without -n into an entry of the archive (under -r 211 and 212 a file\n"
    "                        or an entry per system)\n"
    "                24      KMZ, horizontal error ellipses of record-35 positions (other\n"
    "                        position records draw nothing)\n"
    "              (9 writes no file; 14 and 23 are not defined)\n"
    "              archive entries: obs.rnx (obs.bnx with -m 2, obs.crx with -m 3) and\n"
    "              nav.n .g .q .l .c .p (GPS, GLONASS, QZSS, Galileo, BeiDou, mixed navigation)\n"
    "  -r VERSION  RINEX version code 211, 212, 300 or 302 (default 302)\n"
    "  -m MODE     1 RINEX, 2 BINEX, 3 Compact RINEX (default 1)\n"
    "  -c CHUNK    bytes per call, 20-65535 (default 4096)\n"
    "  -i MS       decimation interval in milliseconds (default 0)\n"
    "  -T SECONDS  the time that dates the RINEX headers, the archive entries and the position\n"
    "              files, in GPS seconds (default: the time of the run, UTC)\n"
    "  -2          scan for the observation types first, then convert with them\n"
    "  -n NAVBASE  navigation files: NAVBASE.n .g .q .l .c (GPS, GLONASS, QZSS, Galileo,\n"
    "              BeiDou) with types 1 and 5, NAVBASE.p (all systems; per system under\n"
    "              -r 211/212) with types 21 and 22; only files that receive navigation data\n"
    "              are written\n"
    "  -h, --help  this text\n"
    "Observations and ephemerides the RINEX version has no form for (QZSS under 211 and 300,\n"
    "BeiDou observations under 211, BeiDou ephemerides under 211 and 212), and what BINEX has\n"
    "no form for (carrier phases farther from the range than its phase field reaches, antennas\n"
    "other than 0, satellite types 6 and 8) are left out and counted in one line on stderr\n"
    "(observations as satellite-epochs). Satellites beyond the 88 of an epoch, or with numbers\n"
    "RINEX cannot write, are counted in that line too; the run then exits 2.\n";

struct Options {
    uint8_t type = T0X_OUT_RINEX_OBS_ALT;
    uint16_t version = 302;
    uint8_t mode = 1;
    uint32_t chunk = 4096;
    uint32_t intervalMs = 0;
    uint32_t headerTime = 0;
    bool headerTimeGiven = false;  // -T; else the time of the run
    bool scanFirst = false;
    std::string navBase, src, out;
};

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

bool number(const char* text, unsigned long lo, unsigned long hi, unsigned long* out)
{
    char* end = nullptr;
    errno = 0;
    const unsigned long v = std::strtoul(text, &end, 10);
    if (!*text || *end || text[0] == '-' || errno || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// Navigation files of the output type, by slot: the per-system files of
// types 1 and 5, the mixed file of types 21 and 22 (per-system files under
// RINEX 2, which has no mixed navigation file).
bool uses_nav_file(uint8_t type, uint16_t version, int file)
{
    switch (type) {
    case 1: case 5: return file != NAV_MIXED;
    case 21: case 22: return (file == NAV_MIXED) == (version >= 300);
    default: return false;
    }
}

// Why an option's value is refused, or null when it is taken.
const char* option_value(int option, const char* text, Options* o)
{
    unsigned long v = 0;
    switch (option) {
    case 't':
        if (!number(text, 1, 24, &v)) return "output types are 1 to 24";
        if (v == 14 || v == 23) return v == 14 ? "output type 14 is not defined" : "output type 23 is not defined";
        if (v == 9) return "output type 9 writes no file (it only reads the leap-second time)";
        o->type = static_cast<uint8_t>(v);
        return nullptr;
    case 'r':
        if (!number(text, 211, 302, &v) || (v != 211 && v != 212 && v != 300 && v != 302))
            return "RINEX version codes are 211, 212, 300 and 302";
        o->version = static_cast<uint16_t>(v);
        return nullptr;
    case 'm':
        if (!number(text, 1, 3, &v)) return "modes are 1 (RINEX), 2 (BINEX) and 3 (Compact RINEX)";
        o->mode = static_cast<uint8_t>(v);
        return nullptr;
    case 'c':
        if (!number(text, T0X_CHUNK_MIN, 65535, &v)) return "a chunk is 20 to 65535 bytes";
        o->chunk = static_cast<uint32_t>(v);
        return nullptr;
    case 'i':
        if (!number(text, 0, UINT32_MAX, &v)) return "the interval is a number of milliseconds";
        o->intervalMs = static_cast<uint32_t>(v);
        return nullptr;
    case 'T':
        if (!number(text, 0, UINT32_MAX, &v)) return "the time is a number of GPS seconds";
        o->headerTime = static_cast<uint32_t>(v);
        o->headerTimeGiven = true;
        return nullptr;
    case 'n':
        if (!*text) return "the navigation base name is empty";
        o->navBase = text;
        return nullptr;
    default: return "unknown option";
    }
}

// "2.11" of the version code 211.
std::string version_text(uint16_t code)
{
    char text[8];
    std::snprintf(text, sizeof text, "%d.%02d", code / 100, code % 100);
    return text;
}

// The time of the run as the header writers count it: seconds from
// 1980-01-06 00:00 by the calendar, which they date without leap seconds,
// so that the headers give the run's date and time in UTC.
uint32_t run_time()
{
    constexpr std::time_t kGpsEpoch = 315964800;  // 1980-01-06 00:00:00 UTC in Unix seconds
    const std::time_t now = std::time(nullptr);
    if (now == static_cast<std::time_t>(-1) || now < kGpsEpoch) return 0;
    const unsigned long long s = static_cast<unsigned long long>(now - kGpsEpoch);
    return s > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(s);
}

// An option error: one line naming the option and why (the usage is -h's).
int usage_error(const std::string& what, const char* why)
{
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, what.c_str(), why);
    return 1;
}

// -1 when the run goes on; otherwise the exit status.
int parse(int argc, char** argv, Options* o)
{
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--")) break;
        if (!std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--help")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    opterr = 0;  // the refusals below name the option themselves
    int c;
    while ((c = getopt(argc, argv, ":t:r:m:c:i:T:2n:")) != -1) {
        if (c == '?') return usage_error(std::string("-") + static_cast<char>(optopt), "unknown option");
        if (c == ':') return usage_error(std::string("-") + static_cast<char>(optopt), "needs a value");
        if (c == '2') {
            o->scanFirst = true;
            continue;
        }
        if (const char* why = option_value(c, optarg, o))
            return usage_error(std::string("-") + static_cast<char>(c), why);
    }
    if (argc - optind < 2) return usage_error(argc - optind ? "OUT" : "SRC and OUT", "missing (-h shows the usage)");
    if (argc - optind > 2) return usage_error(argv[optind + 2], "one SRC and one OUT are taken, no more");
    o->src = argv[optind];
    o->out = argv[optind + 1];
    if (o->src.empty() || o->out.empty()) return usage_error(o->src.empty() ? "SRC" : "OUT", "empty name");
    if (!o->navBase.empty() && !uses_nav_file(o->type, 302, NAV_GPS) && !uses_nav_file(o->type, 302, NAV_MIXED))
        return usage_error("-n", "only output types 1, 5, 21 and 22 write navigation files");
    // The navigation types whose one file the version has no form for.
    // (Types 21 and 22 under version 2 give each system a file of its own.)
    if ((o->type == 19 || o->type == 20) && !checkRINEXConfig(o->type, o->version)) {
        const std::string why = "RINEX " + version_text(o->version) +
                                (o->type == 20 ? " has no mixed navigation file; -r 300 and 302 have one"
                                               : " has no QZSS navigation file; -r 212 and 302 have one");
        return usage_error("-t " + std::to_string(o->type), why.c_str());
    }
    if (!o->headerTimeGiven) o->headerTime = run_time();
    return -1;
}

bool is_archive(uint8_t type)
{
    switch (type) {
    case 1: case 5: case 10: case 11: case 21: case 22: case 24: return true;
    default: return false;
    }
}
bool is_kmz(uint8_t type) { return type == 10 || type == 11 || type == 24; }

// The archive's first entry, named by what it holds.
const char* entry_name(uint8_t type, uint8_t mode)
{
    if (is_kmz(type)) return "doc.kml";
    return mode == 2 ? "obs.bnx" : mode == 3 ? "obs.crx" : "obs.rnx";
}

// Where the callback's bytes go: OUT, deflated into the open zip entry while
// documentEntry is set; nowhere in a scan pass.
struct Sink {
    FILE* out = nullptr;
    int writeError = 0;  // errno of the first failed write; the conversion stops there
    uint8_t documentEntry = 0;
    ZipWriter* zw = nullptr;
    ZipRecord* entry = nullptr;
    bool closing = false;                // closeT0xConvert runs: its pieces are not the records'
    unsigned long long recordBytes = 0;  // bytes the records gave while the stream was fed
};

void put(Sink* s, const uint8_t* bytes, size_t n)
{
    if (!s->out || !n || s->writeError) return;
    errno = 0;
    if (std::fwrite(bytes, 1, n, s->out) != n) s->writeError = errno ? errno : EIO;
}

int sink_output(void* user, const uint8_t* bytes, int32_t count, int32_t* status)
{
    auto* s = static_cast<Sink*>(user);
    if (!s || !s->out || count <= 0) return 0;  // a scan pass writes nothing
    if (!s->closing) s->recordBytes += static_cast<unsigned long long>(count);
    if (!s->documentEntry) {
        put(s, bytes, static_cast<size_t>(count));
    } else {
        uint32_t left = static_cast<uint32_t>(count);
        while (left) {
            const uint32_t before = left;
            if (zipData(s->zw, s->entry, bytes + (count - left), &left) != 0 && !s->writeError) s->writeError = EFBIG;
            put(s, s->zw->buffer, s->zw->ready);
            if ((left == before && !s->zw->ready) || s->writeError) break;  // a full buffer may come first
        }
    }
    if (s->writeError) *status = T01_NO_OUTPUT;
    return 0;
}

void put_piece(Sink* sink, ConvertOut& piece)
{
    put(sink, piece.begin(), piece.length());
    piece.rewind(0);
}

// A status the stream raised, in words.
const char* status_words(int32_t status, bool legacy)
{
    switch (status) {
    case T01_CHECKSUM_ERROR: return "damaged stream: a record that does not rebuild whole was skipped";
    case T01_LENGTH_ERROR: return "a packet holds a record of a bad length; the rest of that packet was dropped";
    case T01_BZIP2_ERROR: return "a bzip2 packet could not be decoded; its records were dropped";
    case ZIP_DEFLATE_FAILED: return "the archive entry could not be compressed";
    case T01_CHUNK_TOO_SHORT: return "fewer than 20 bytes stand before the first packet head";
    case T01_REFUSED_RECORD: return "a record whose output does not fit was left out or cut short";
    case T01_RESYNCED:
        return legacy ? "damaged stream: bytes were skipped up to the next record"
                      : "damaged stream: bytes were skipped up to the next packet head";
    default: return "the conversion reported a problem";
    }
}

// What one pass over SRC met.
struct PassResult {
    bool ran = false;            // false: no memory for the conversion
    bool legacy = false;         // SRC is a record stream, not a packet stream
    bool readError = false;
    int readErrno = 0;
    int32_t firstStatus = 0;     // the first status the stream raised, where its cause begins (-1 unknown),
    long long firstStatusAt = -1;  // and how many problems followed
    unsigned long moreStatuses = 0;
    int32_t lastStatus = 0;      // the last status taken, and where its cause begins
    long long lastStatusAt = -1;
    uint32_t records = 0;        // whole records converted
    bool drained = false;        // records were converted by the closing drain
    uint8_t cut = T0X_CUT_NONE;  // the input ended inside a record or packet
    uint8_t unreadKind = 0;      // a packet kind the interface does not read
    uint32_t kmlItems = 0;       // placemarks of the KML types (type 8: ellipses drawn)
    uint32_t skippedDeltas = 0;  // delta records skipped after damage until their key record
    uint32_t navNoForm[RINEX_SYSTEMS] = {};  // ephemerides left out: the version has no form for them
    RinexLeftOut obsLeftOut = {};  // satellite-epochs left out of the observations
    BinexLeftOut binexLeftOut = {};  // what the BINEX epochs have no form for
    uint64_t skippedBytes = 0;   // bytes the head searches passed over after damage
    long long lossAt = 0;        // input byte of the first damage
};

// Notes a status the conversion raised and clears it so that it goes on. The
// search that follows a packet bzip2 could not decode (from its second byte)
// is the same damage, not one more.
void take_status(PassResult& result, ConvertBuffer* cb)
{
    if (!cb->status) return;
    const bool same_damage = cb->status == T01_RESYNCED && result.lastStatus == T01_BZIP2_ERROR &&
                             result.lastStatusAt >= 0 && cb->statusAt == result.lastStatusAt + 1;
    if (!result.firstStatus) {
        result.firstStatus = cb->status;
        result.firstStatusAt = cb->statusAt;
    } else if (!same_damage) {
        ++result.moreStatuses;
    }
    result.lastStatus = cb->status;
    result.lastStatusAt = cb->statusAt;
    cb->status = 0;
}

// The first problem of the stream in words, with where it begins and how
// many followed.
std::string problem_words(const PassResult& r)
{
    std::string words = status_words(r.firstStatus, r.legacy);
    if (r.firstStatusAt >= 0)
        words += std::string(r.firstStatus == T01_RESYNCED ? " (from byte " : " (at byte ") +
                 std::to_string(r.firstStatusAt) + ")";
    if (r.moreStatuses)
        words += "; " + std::to_string(r.moreStatuses) + (r.moreStatuses == 1 ? " more problem" : " more problems") +
                 " after it";
    return words;
}

// One pass over SRC. The scan pass writes nothing and hands back the
// collected observation types; the output pass starts from them.
PassResult convert_pass(const Options& o, uint8_t inputKind, FILE* src, Sink* sink, FILE* const nav[NAV_FILES],
                        bool scan, uint8_t (*collected)[RINEX_OBS_TYPES])
{
    PassResult result;
    auto* cb = static_cast<ConvertBuffer*>(std::calloc(1, sizeof(ConvertBuffer)));
    if (!cb) return result;
    result.ran = true;
    result.legacy = inputKind == T0X_IN_LEGACY;
    // Room for the largest packet and two chunks: the driver keeps the rest of
    // a chunk here when it stops on a status (in either kind of stream).
    std::vector<uint8_t> pending(T0X_PACKET_MAX + 2 * o.chunk + 16);
    initConvertBuffer(cb);
    cb->pending = pending.data();
    cb->pendingCapacity = static_cast<uint32_t>(pending.size());
    cb->rinex.expand.mode = o.mode;
    cb->rinex.expand.intervalMs = o.intervalMs;
    cb->rinex.versionCode = o.version;
    rinex_config_obs_fields(&cb->rinex);
    cb->headerTime = o.headerTime;
    cb->pos.fileWeek = o.headerTime / 604800;  // the position XML's file time
    cb->pos.fileTimeMs = o.headerTime % 604800 * 1000;
    const size_t slash = o.src.find_last_of('/');  // the KML document is named after SRC
    std::snprintf(cb->pos.documentName, sizeof cb->pos.documentName, "%s",
                  o.src.c_str() + (slash == std::string::npos ? 0 : slash + 1));
    cb->rinex.scanPass = scan ? 1 : 0;
    if (!scan && o.scanFirst) {
        std::memcpy(cb->rinex.collectedTypes, collected, sizeof cb->rinex.collectedTypes);
        cb->rinex.useCollectedTypes = 1;
    }
    if (!scan && !o.navBase.empty()) {
        for (int f = 0; f < NAV_FILES; ++f) {
            cb->navFile[f] = nav[f];
            cb->navEnable[f] = nav[f] != nullptr;
        }
    }
    if (!scan && (nav[NAV_GPS] || o.type == 20 || o.type == 21 || o.type == 22))
        cb->rinex.headerPending[HDR_NAV_MIXED] = 1;
    convert_initStream(cb, o.type);

    ZipWriter* zw = sink ? sink->zw : nullptr;
    ZipRecord entries[3] = {};
    std::vector<uint8_t> scratch(ZIP_WRITER_BUFFER + 1024);
    ConvertOut piece(scratch.data(), scratch.size());
    const bool archive = sink && is_archive(o.type);
    if (archive) {  // entry 0: the observation text or the KML document, closed by closeT0xConvert
        std::snprintf(entries[0].name, sizeof entries[0].name, "%s", entry_name(o.type, o.mode));
        uint32_t offset = 0;
        initZipRecord(zw, &entries[0], &piece, &offset, o.headerTime);
        put_piece(sink, piece);
        sink->entry = &entries[0];
        sink->documentEntry = 1;
    }

    std::rewind(src);
    std::vector<uint8_t> buf(o.chunk);
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), src)) > 0) {
        decompressT0x(cb, buf.data(), static_cast<uint16_t>(n), sink, sink_output, inputKind, o.type);
        if (!scan) take_status(result, cb);
        cb->status = 0;
        if (sink && sink->writeError) break;
    }
    result.readError = std::ferror(src) != 0;
    result.readErrno = errno;
    const uint32_t recordsFed = cb->recordCount;
    if (sink) sink->closing = true;
    const uint16_t entryCount = archive ? (is_kmz(o.type) ? 3 : 1) : 0;
    closeT0xConvert(cb, scratch.data(), static_cast<uint32_t>(scratch.size()), sink, entryCount, entries, zw,
                    sink ? &sink->documentEntry : nullptr, o.type, sink_output);
    if (!scan) take_status(result, cb);
    result.records = cb->recordCount;
    result.drained = cb->recordCount > recordsFed;
    result.cut = cb->inputCut;
    result.unreadKind = cb->unreadKind;
    result.kmlItems = cb->kml.itemCount;
    result.skippedDeltas = cb->keyWait.skipped;
    std::memcpy(result.navNoForm, cb->navNoForm, sizeof result.navNoForm);
    result.obsLeftOut = cb->rinex.leftOut;
    result.binexLeftOut = cb->rinex.binexLeftOut;
    result.skippedBytes = cb->skippedBytes;
    result.lossAt = cb->keyWait.lossAt;
    if (scan) std::memcpy(collected, cb->rinex.collectedTypes, sizeof cb->rinex.collectedTypes);
    freeConvertBuffer(cb);
    std::free(cb);
    return result;
}

// A packet stream whose opening is damaged: a data packet that decodes
// whole lies near its start. The interface searches its way there and says
// what it skipped.
bool begins_with_packet(FILE* src)
{
    std::vector<uint8_t> head(T0X_OPENING_SEARCH + T0X_PACKET_MAX);
    std::rewind(src);
    const size_t n = std::fread(head.data(), 1, head.size(), src);
    return t0x_find_opening_packet(head.data(), n) >= 0;
}

// A legacy stream begins with a record: its first decoded byte, after any
// end symbols that close an empty start, is STX. When damage hides its start,
// a record of a plain type whose byte sum matches within its first bytes
// shows the stream all the same.
bool begins_with_record(FILE* src)
{
    uint8_t head[4096];
    std::rewind(src);
    const size_t n = std::fread(head, 1, sizeof head, src);
    HuffmanInit();
    const HuffNode* walker = nullptr;
    uint8_t out[4];
    HuffmanExpandByte(&walker, 0, out, 1);
    for (size_t i = 0; i < n; ++i) {
        const int got = HuffmanExpandByte(&walker, head[i], out, 0);
        if (got == HUFF_EXPAND_END) {
            HuffmanExpandByte(&walker, 0, out, 1);  // the rest of that byte is padding
            continue;
        }
        if (got <= 0) continue;
        if (out[0] == 0x02) return true;
        break;
    }
    auto framer = std::make_unique<t0x_framer_t>();
    auto record = std::make_unique<t01_record_buf_t>();
    uint16_t extent = 0;
    t0x_framer_reset(framer.get());
    for (size_t at = 0; at < n;) {
        size_t used = 0;
        uint8_t status = 0;
        const int r = t0x_framer_feed(framer.get(), head + at, n - at, &used, &status, 1, record.get(), &extent);
        at += used;
        if (r > 0 && !su_isCompressedT01Record(static_cast<uint8_t>(r))) return true;
        if (r == 0) break;
    }
    return false;
}

// What the outputs left out, in one line: what the RINEX version has no form
// for ("left out: 120 QZSS and 60 BeiDou satellite-epochs of observations,
// 1 QZSS ephemeris, which have no RINEX 2.11 form"), the satellites an epoch
// had no room or number for, then what BINEX has no form for; empty when
// nothing was left out.
std::string left_out_words(const PassResult& r, uint16_t version)
{
    static const char* const kSystem[RINEX_SYSTEMS] = {"GPS", "SBAS", "GLONASS", "Galileo",
                                                       "QZSS", "BeiDou", "other-system"};
    auto of_observations = [](uint64_t n) {
        return std::string(n == 1 ? " satellite-epoch" : " satellite-epochs") + " of observations";
    };
    std::string noForm;  // "120 QZSS and 60 BeiDou satellite-epochs of observations, 1 QZSS ephemeris"
    uint64_t obs = 0, total = 0;
    for (int s = 0; s < RINEX_SYSTEMS; ++s)
        if (const uint64_t n = r.obsLeftOut.noForm[s]) {
            noForm += (obs ? " and " : "") + std::to_string(n) + " " + kSystem[s];
            obs += n;
        }
    if (obs) noForm += of_observations(obs);
    total = obs;
    for (int s = 0; s < RINEX_SYSTEMS; ++s)
        if (const uint32_t n = r.navNoForm[s]) {
            noForm += (total ? ", " : "") + std::to_string(n) + " " + kSystem[s] + (n == 1 ? " ephemeris" : " ephemerides");
            total += n;
        }
    std::string words;
    if (total)
        words = "left out: " + noForm + (total == 1 ? ", which has no RINEX " : ", which have no RINEX ") +
                version_text(version) + " form";
    auto lost = [&](uint64_t n, const std::string& why) {
        if (n) words += (words.empty() ? "left out: " : "; ") + std::to_string(n) + of_observations(n) + why;
    };
    lost(r.obsLeftOut.noRoom, " beyond the " + std::to_string(RINEX_MAX_SATS) + " satellites an epoch holds");
    lost(r.obsLeftOut.noNumber, " with satellite numbers RINEX cannot write");
    // BINEX: "612 carrier phases farther from their range than the BINEX
    // phase field reaches (written as not valid), 60 satellite-epochs of
    // antennas other than 0, which have no BINEX form"
    const BinexLeftOut& b = r.binexLeftOut;
    std::string binex;
    auto item = [&](uint64_t n, const std::string& what) {
        if (n) binex += (binex.empty() ? "" : ", ") + std::to_string(n) + what;
    };
    item(b.phases, std::string(b.phases == 1 ? " carrier phase" : " carrier phases") +
                       " farther from the range than the BINEX phase field reaches (written as not valid)");
    item(b.otherAntennas, std::string(b.otherAntennas == 1 ? " satellite-epoch" : " satellite-epochs") +
                              " of antennas other than 0");
    item(b.otherSystems, std::string(b.otherSystems == 1 ? " satellite-epoch" : " satellite-epochs") +
                             " of satellite types 6 and 8");
    if (!binex.empty())
        words += (words.empty() ? "left out: " : "; ") + binex +
                 (b.phases + b.otherAntennas + b.otherSystems == 1 ? ", which has" : ", which have") + " no BINEX form";
    return words;
}

// Ends the run: the outputs put in place or removed, and what happened said
// in one line. Returns the exit status.
int conclude(const Options& o, uint8_t inputKind, long long size, const PassResult& r, const Sink& sink,
             FILE* const nav[NAV_FILES], ProgramOutputs& outs)
{
    if (!r.ran || r.readError || sink.writeError) {
        if (!r.ran) say(kProgram, o.src, "not converted", std::strerror(ENOMEM));
        else if (r.readError) say(kProgram, o.src, "cannot read", std::strerror(r.readErrno ? r.readErrno : EIO));
        else say(kProgram, o.out, "cannot write", std::strerror(sink.writeError));
        outputs_abandon(outs);
        return 1;
    }
    if (!r.records) {  // nothing read: say why, and write nothing
        std::string why;
        if (r.unreadKind)
            why = "packet kind " + std::to_string(r.unreadKind) + ": this interface reads kind-5 packets only";
        else if (inputKind == T0X_IN_LEGACY)
            why = "not a T01 or T02 stream (no whole T01 record in it)";
        else if (r.cut)
            why = "input file ends inside a packet at byte " + std::to_string(size);
        else if (r.firstStatus)
            why = problem_words(r);
        if (!why.empty()) {
            say(kProgram, o.src, why);
            outputs_abandon(outs);
            return 1;
        }
    }
    // (Before the files close.) Types 8 and 24 open their document at the
    // first position record of any kind but draw record-35 positions only.
    bool produced = o.type == T0X_OUT_KML || o.type == T0X_OUT_KMZ_ELLIPSE ? r.kmlItems != 0
                                                                         : sink.recordBytes || r.drained;
    for (int f = 0; f < NAV_FILES; ++f)
        if (nav[f] && std::ftell(nav[f]) > 0) produced = true;
    if (!outputs_finish(outs)) return 1;
    if (const std::string left = left_out_words(r, o.version); !left.empty()) say(kProgram, o.src, left);
    // Satellites an epoch had no room or number for are data lost, unlike
    // what the version has no form for.
    const bool lostSatellites = r.obsLeftOut.noRoom || r.obsLeftOut.noNumber;
    const std::string deltas = r.skippedDeltas ? t01_key_wait_words(r.skippedDeltas, r.lossAt) : "";
    const std::string cut = r.cut ? std::string("input file ends inside a ") +
                                        (r.cut == T0X_CUT_PACKET ? "packet" : "record") + " at byte " +
                                        std::to_string(size)
                                  : "";
    if (r.unreadKind) {  // the delta records behind the skipped packets waited for their keys
        std::string words = "packet kind " + std::to_string(r.unreadKind) +
                            ": this interface reads kind-5 packets only; those packets were skipped";
        for (const std::string* more : {&deltas, &cut})
            if (!more->empty()) words += "; " + *more;
        say(kProgram, o.src, words);
        return 2;
    }
    std::string skipped = r.skippedBytes ? t0x_skipped_bytes_words(r.skippedBytes) : "";
    if (!deltas.empty()) skipped += (skipped.empty() ? "" : "; ") + deltas;
    if (r.cut) {
        std::string words = cut;
        // Damage in a record stream before its cut comes first: the output
        // lacks what the stream held from there on.
        if (r.legacy && r.firstStatus)
            words = problem_words(r) + (skipped.empty() ? "" : "; " + skipped) + "; " + words;
        else if (!skipped.empty())
            words = skipped + "; " + words;
        say(kProgram, o.src, words);
        return 2;
    }
    if (r.firstStatus) {
        say(kProgram, o.src, problem_words(r) + (skipped.empty() ? "" : "; " + skipped));
        return 2;
    }
    if (!skipped.empty()) {
        say(kProgram, o.src, skipped);
        return 2;
    }
    if (lostSatellites) return 2;
    if (!produced) say(kProgram, o.src, "no records for output type " + std::to_string(o.type));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    output_install_signal_cleanup();
    Options o;
    if (const int status = parse(argc, argv, &o); status >= 0) return status;

    ProgramOutputs outs{kProgram, {}, {}};
    std::unique_ptr<char[]> srcBuffer;  // outlives the source's FILE
    long long size = 0;
    File src(open_source(kProgram, o.src, srcBuffer, outs.sources, &size));
    if (!src) return 1;
    if (size == 0) {
        say(kProgram, o.src, "is empty: not a T01 or T02 stream");
        return 1;
    }
    uint8_t head[17];
    int16_t probe = PROBE_NONE;
    GetPackedFileHeader(src.get(), head, &probe);
    if (probe == PROBE_R00 || probe == PROBE_T00) {
        say(kProgram, o.src, probe == PROBE_R00 ? "is an R00 file, not a T01 or T02 stream"
                                                : "is a plain T00 stream; only T01 (Huffman-coded) and T02 (packet) "
                                                  "streams can be converted");
        return 1;
    }
    const uint8_t inputKind =
        probe == PROBE_T02 || begins_with_packet(src.get()) ? T0X_IN_PACKETS5 : T0X_IN_LEGACY;
    if (inputKind == T0X_IN_LEGACY && !begins_with_record(src.get())) {
        say(kProgram, o.src, "not a T01 or T02 stream (it does not begin with a T01 record)");
        return 1;
    }

    // OUT first, then the navigation files the type writes.
    static const char* const kExt[NAV_FILES] = {".n", ".g", ".q", ".l", ".p", ".c"};  // by NAV_GPS .. NAV_BEIDOU
    std::vector<std::string> names{o.out};
    std::vector<int> navSlot;
    if (!o.navBase.empty())
        for (int f = 0; f < NAV_FILES; ++f)
            if (uses_nav_file(o.type, o.version, f)) {
                names.push_back(o.navBase + kExt[f]);
                navSlot.push_back(f);
            }
    if (!outputs_create(outs, names)) return 1;
    FILE* nav[NAV_FILES] = {};
    for (size_t i = 0; i < navSlot.size(); ++i) nav[navSlot[i]] = outs.files[i + 1].file;

    auto zw = std::make_unique<ZipWriter>();
    uint8_t collected[RINEX_SYSTEMS][RINEX_OBS_TYPES] = {};
    PassResult r;
    if (o.scanFirst) r = convert_pass(o, inputKind, src.get(), nullptr, nav, true, collected);
    Sink sink;
    sink.out = outs.files[0].file;
    sink.zw = zw.get();
    if (!o.scanFirst || (r.ran && !r.readError))
        r = convert_pass(o, inputKind, src.get(), &sink, nav, false, collected);

    return conclude(o, inputKind, size, r, sink, nav, outs);
}
