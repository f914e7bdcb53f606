// t0xconvert: converts a T01 (Huffman-coded) or T02 (packet) stream through
// the conversion interface, chunk by chunk, exactly as a caller would.
//
//   t0xconvert [-t TYPE] [-r VERSION] [-m MODE] [-c CHUNK] [-i MS] [-T SECONDS] [-2] [-n NAVBASE] SRC OUT
//
// OUT receives every byte of the output callback; for the archive types the
// program keeps the zip entries around it. Exit status: 0 success, 1 usage or
// file error, 2 when the conversion reported a status (each one is printed
// and cleared so that the conversion goes on).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "convert/convert_buffer.h"
#include "convert/zip_archive.h"
#include "driver/driver.h"

namespace {

const char kUsage[] =
    "usage: t0xconvert [-t TYPE] [-r VERSION] [-m MODE] [-c CHUNK] [-i MS] [-T SECONDS] [-2] [-n NAVBASE] SRC OUT\n"
    "  -t TYPE     output type 1-24 (default 2)\n"
    "  -r VERSION  RINEX version code 211, 212, 300 or 302 (default 302)\n"
    "  -m MODE     1 RINEX, 2 BINEX, 3 Compact RINEX (default 1)\n"
    "  -c CHUNK    bytes per call, 20-65535 (default 4096)\n"
    "  -i MS       decimation interval in milliseconds (default 0)\n"
    "  -T SECONDS  RINEX header and position file time in GPS seconds (default 0)\n"
    "  -2          scan for the observation types first, then convert with them\n"
    "  -n NAVBASE  write navigation files NAVBASE.n .g .q .l and .p (mixed)\n";

struct Options {
    uint8_t type = T0X_OUT_RINEX_OBS_ALT;
    uint16_t version = 302;
    uint8_t mode = 1;
    uint32_t chunk = 4096;
    uint32_t intervalMs = 0;
    uint32_t headerTime = 0;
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
    const unsigned long v = std::strtoul(text, &end, 10);
    if (!*text || *end || text[0] == '-' || v < lo || v > hi) return false;
    *out = v;
    return true;
}

bool parse(int argc, char** argv, Options* o)
{
    int c;
    unsigned long v = 0;
    while ((c = getopt(argc, argv, "t:r:m:c:i:T:2n:")) != -1) {
        switch (c) {
        case 't': if (!number(optarg, 1, 24, &v)) return false; o->type = static_cast<uint8_t>(v); break;
        case 'r':
            if (!number(optarg, 211, 302, &v) || (v != 211 && v != 212 && v != 300 && v != 302)) return false;
            o->version = static_cast<uint16_t>(v);
            break;
        case 'm': if (!number(optarg, 1, 3, &v)) return false; o->mode = static_cast<uint8_t>(v); break;
        case 'c': if (!number(optarg, T0X_CHUNK_MIN, 65535, &v)) return false; o->chunk = static_cast<uint32_t>(v); break;
        case 'i': if (!number(optarg, 0, UINT32_MAX, &v)) return false; o->intervalMs = static_cast<uint32_t>(v); break;
        case 'T': if (!number(optarg, 0, UINT32_MAX, &v)) return false; o->headerTime = static_cast<uint32_t>(v); break;
        case '2': o->scanFirst = true; break;
        case 'n': o->navBase = optarg; break;
        default: return false;
        }
    }
    if (argc - optind != 2) return false;
    o->src = argv[optind];
    o->out = argv[optind + 1];
    return true;
}

bool is_archive(uint8_t type)
{
    switch (type) {
    case 1: case 5: case 10: case 11: case 21: case 22: case 24: return true;
    default: return false;
    }
}
bool is_kmz(uint8_t type) { return type == 10 || type == 11 || type == 24; }

// Where the callback's bytes go: OUT, deflated into the open zip entry while
// documentEntry is set; nowhere in a scan pass.
struct Sink {
    FILE* out = nullptr;
    bool writeFailed = false;
    uint8_t documentEntry = 0;
    ZipWriter* zw = nullptr;
    ZipRecord* entry = nullptr;
};

void put(Sink* s, const uint8_t* bytes, size_t n)
{
    if (s->out && n && std::fwrite(bytes, 1, n, s->out) != n) s->writeFailed = true;
}

int sink_output(void* user, const uint8_t* bytes, int32_t count, int32_t* status)
{
    auto* s = static_cast<Sink*>(user);
    if (!s || !s->out || count <= 0) return 0;  // a scan pass writes nothing
    if (!s->documentEntry) {
        put(s, bytes, static_cast<size_t>(count));
    } else {
        uint32_t left = static_cast<uint32_t>(count);
        while (left) {
            const uint32_t before = left;
            if (zipData(s->zw, s->entry, bytes + (count - left), &left) != 0) s->writeFailed = true;
            put(s, s->zw->buffer, s->zw->ready);
            if ((left == before && !s->zw->ready) || s->writeFailed) break;  // a full buffer may come first
        }
    }
    if (s->writeFailed) *status = T01_NO_OUTPUT;
    return 0;
}

void put_piece(Sink* sink, ConvertOut& piece)
{
    put(sink, piece.begin(), piece.length());
    piece.rewind(0);
}

struct Run {
    const Options& opt;
    uint8_t inputKind;
    int32_t firstStatus = 0;
};

// Reports a status the conversion raised and clears it so that it goes on.
void take_status(Run& run, ConvertBuffer* cb, long long offset)
{
    if (!cb->status) return;
    std::fprintf(stderr, "t0xconvert: conversion status %d near byte %lld\n", cb->status, offset);
    if (!run.firstStatus) run.firstStatus = cb->status;
    cb->status = 0;
}

// One pass over SRC. The scan pass writes nothing and hands back the
// collected observation types; the output pass starts from them.
bool convert_pass(Run& run, FILE* src, Sink* sink, FILE* const nav[NAV_FILES], bool scan,
                  uint8_t (*collected)[RINEX_OBS_TYPES])
{
    const Options& o = run.opt;
    auto* cb = static_cast<ConvertBuffer*>(std::calloc(1, sizeof(ConvertBuffer)));
    if (!cb) return false;
    // Room for the largest packet and two chunks: the driver keeps the rest of
    // a chunk here when it stops on a status.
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
    if (!scan && nav[NAV_GPS]) {
        for (int f = 0; f < NAV_FILES; ++f) {
            cb->navFile[f] = nav[f];
            cb->navEnable[f] = 1;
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
    if (archive) {  // entry 0: the observation text or the KML document
        std::snprintf(entries[0].name, sizeof entries[0].name, "%s", is_kmz(o.type) ? "doc.kml" : "obs.rnx");
        uint32_t offset = 0;
        initZipRecord(zw, &entries[0], &piece, &offset, o.headerTime);
        put_piece(sink, piece);
        sink->entry = &entries[0];
        sink->documentEntry = 1;
    }

    std::rewind(src);
    std::vector<uint8_t> buf(o.chunk);
    long long offset = 0;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), src)) > 0) {
        decompressT0x(cb, buf.data(), static_cast<uint16_t>(n), sink, sink_output, run.inputKind, o.type);
        offset += static_cast<long long>(n);
        take_status(run, cb, offset);
    }
    uint16_t entryCount = 0;
    if (archive && !is_kmz(o.type)) {  // the observation entry ends before the central directory
        sink->documentEntry = 0;
        for (int r = 0; r == 0;) {
            r = flushZip(zw);
            put(sink, zw->buffer, zw->ready);
        }
        closeZipRecord(zw, &entries[0], &piece);
        put_piece(sink, piece);
        entryCount = 1;
    } else if (archive) {
        entryCount = 3;
    }
    closeT0xConvert(cb, scratch.data(), static_cast<uint32_t>(scratch.size()), sink, entryCount, entries, zw,
                    sink ? &sink->documentEntry : nullptr, o.type, sink_output);
    take_status(run, cb, offset);
    if (scan) std::memcpy(collected, cb->rinex.collectedTypes, sizeof cb->rinex.collectedTypes);
    freeConvertBuffer(cb);
    std::free(cb);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!parse(argc, argv, &o)) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    File src(std::fopen(o.src.c_str(), "rb"));
    if (!src) {
        std::fprintf(stderr, "t0xconvert: cannot open %s\n", o.src.c_str());
        return 1;
    }
    uint8_t head[17];
    int16_t probe = PROBE_NONE;
    GetPackedFileHeader(src.get(), head, &probe);
    if (probe == PROBE_T00) {
        std::fprintf(stderr, "t0xconvert: %s is a plain T00 stream; only T01 (Huffman-coded) and T02 (packet) "
                             "streams can be converted\n", o.src.c_str());
        return 1;
    }
    Run run{o, static_cast<uint8_t>(probe == PROBE_T02 ? T0X_IN_PACKETS5 : T0X_IN_LEGACY)};

    File out(std::fopen(o.out.c_str(), "wb"));
    if (!out) {
        std::fprintf(stderr, "t0xconvert: cannot create %s\n", o.out.c_str());
        return 1;
    }
    std::vector<File> navFiles;
    FILE* nav[NAV_FILES] = {};
    if (!o.navBase.empty()) {
        static const char* const kExt[NAV_FILES] = {".n", ".g", ".q", ".l", ".p"};  // by NAV_GPS .. NAV_MIXED
        for (int f = 0; f < NAV_FILES; ++f) {
            const std::string name = o.navBase + kExt[f];
            navFiles.emplace_back(std::fopen(name.c_str(), "wb"));
            nav[f] = navFiles.back().get();
            if (!nav[f]) {
                std::fprintf(stderr, "t0xconvert: cannot create %s\n", name.c_str());
                return 1;
            }
        }
    }

    auto zw = std::make_unique<ZipWriter>();
    uint8_t collected[RINEX_SYSTEMS][RINEX_OBS_TYPES] = {};
    if (o.scanFirst && !convert_pass(run, src.get(), nullptr, nav, true, collected)) {
        std::fputs("t0xconvert: out of memory\n", stderr);
        return 1;
    }
    Sink sink;
    sink.out = out.get();
    sink.zw = zw.get();
    if (!convert_pass(run, src.get(), &sink, nav, false, collected)) {
        std::fputs("t0xconvert: out of memory\n", stderr);
        return 1;
    }
    if (sink.writeFailed || std::fflush(out.get()) != 0) {
        std::fprintf(stderr, "t0xconvert: cannot write %s\n", o.out.c_str());
        return 1;
    }
    if (run.firstStatus) {
        std::fprintf(stderr, "t0xconvert: conversion ended with status %d\n", run.firstStatus);
        return 2;
    }
    return 0;
}
