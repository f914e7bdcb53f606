// DAT -> T02 encoder benchmark. Generates a large DAT file of measurement and
// position epochs (records 27, 29 and 17 from the test generators, read by
// the T01 readers, times advancing one second per epoch), then encodes it
// with the DAT reader and processDATRecord in packet modes 3, 4 and 5 at
// levels 0, 1 and 2, each in a child process (its peak memory is the
// encoder's own). Beside each run: the compressor alone on the same T01
// bytes (the stored packets' records of the same level), zlib at its default
// level for mode 3 (what gzip does) and bzip2 with the level's block size for
// modes 4 and 5; mode 1 (stored) shows the encoder's own share. Times are
// processor time (user and system), the fastest of five runs taken by turns
// with the compressor's. A run on a quarter of the file shows that memory
// does not grow with the file.
#include <bzlib.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "common/rec17_gen.h"
#include "common/rec27_gen.h"
#include "common/rec29_gen.h"
#include "encode/dat_dispatch.h"
#include "encode/dat_encode.h"
#include "encode/dat_reader.h"
#include "t01/dat_layout.h"
#include "t01/t01_readers.h"
#include "t01/t0x_reader.h"

using g17test::Bytes;

namespace {

// CPU time of this process: the timings count the processor time each run
// takes, which the load of a shared machine disturbs less than wall time.
double cpu_seconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

constexpr size_t kPool = 1000;  // generated epochs, reused with new times
constexpr int kRepeats = 5;     // each timing is the fastest of this many runs

// A t01_expand_t with the DAT records of the epoch types.
struct Reader {
    t01_expand_t* s = static_cast<t01_expand_t*>(std::calloc(1, sizeof(t01_expand_t)));
    Reader()
    {
        initT01ExpandState(s);
        s->datSlots[SLOT_HEADER] = std::calloc(1, sizeof(dat_header_t));
        for (int type : {17, 27, 29}) s->datSlots[dat_slot_of(type)] = std::calloc(1, dat_slot_record_size(dat_slot_of(type)));
    }
    ~Reader()
    {
        for (void* p : s->datSlots) std::free(p);
        freeT01ExpandState(s);
        std::free(s);
    }
    // The DAT record (header and body) a plain T01 record reads into.
    Bytes dat_of(const Bytes& frame)
    {
        t01_record_buf_t rec{};
        std::memcpy(rec.buf, frame.data(), frame.size());
        rec.count = static_cast<uint16_t>(frame.size());
        int n = 0;
        switch (frame[2]) {
        case 17: n = readRec17Buffer(&rec, s, &s->rec17Work); break;
        case 27: n = readRec27Buffer(&rec, s, &s->rec27Work, 3, 1, 1); break;
        case 29: n = readRec29Buffer(&rec, s, 1); break;
        default: break;
        }
        if (n <= 0) return {};
        const auto& h = *static_cast<const dat_header_t*>(s->datSlots[SLOT_HEADER]);
        const int slot = dat_slot_of(h.type);
        std::vector<uint8_t> body(70000);
        g17::ByteWriter w(body.data(), body.size());
        g17::DatWalk walk = g17::dat_gather(w, h, s->datSlots[slot], dat_slot_record_size(slot));
        if (!g17::dat_walk_record(walk, h.type)) return {};
        // The header gives the length of the body as gathered.
        const size_t length = 4 + w.pos;
        if (!g17::dat_has_16bit_length(h.type) || length > 0xFFFF) return {};
        Bytes out = {h.sync, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8), h.type};
        out.insert(out.end(), body.begin(), body.begin() + static_cast<long>(w.pos));
        return out;
    }
};

void put_le(uint8_t* p, uint64_t v, int n)
{
    for (int i = 0; i < n; ++i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}
void put_le_double(uint8_t* p, double d)
{
    uint64_t u;
    std::memcpy(&u, &d, 8);
    put_le(p, u, 8);
}

// One pool of epochs as DAT records: a record 27, a record 29 and a record 17.
struct Pool {
    std::vector<Bytes> epochs[kPool];
    Pool()
    {
        Reader r;
        g17test::Rec27GenOptions o27;
        o27.maxSats = 30;
        o27.events = false;
        g17test::Rec27Gen g27(10, o27);
        g17test::Rec29GenOptions o29;
        o29.events = false;
        o29.clockExtension = false;
        g17test::Rec29Gen g29(11, o29);
        g17test::Rec17GenOptions o17;
        o17.seed = 9;
        const std::vector<Bytes> r17 = g17test::generate_rec17_sequence(o17, kPool);
        for (size_t i = 0; i < kPool; ++i) {
            uint32_t t = 0;
            for (const Bytes& frame : {g27.next(&t), g29.next(), r17[i]}) {
                Bytes dat = frame[2] == 17 || frame[2] == 27 || frame[2] == 29 ? r.dat_of(frame) : Bytes{};
                if (!dat.empty()) epochs[i].push_back(std::move(dat));
            }
        }
    }
    // The records of epoch n: times n seconds into week 2200.
    void epoch(uint64_t n, std::vector<Bytes>& out) const
    {
        const uint32_t ms = static_cast<uint32_t>((n * 1000) % 604800000u);
        out = epochs[n % kPool];
        for (Bytes& d : out) {
            switch (d[3]) {
            case 17: put_le_double(&d[4], ms); break;
            case 27:
                put_le(&d[5], 2200, 2);
                put_le_double(&d[7], ms);
                break;
            case 29:
                put_le(&d[5], 2200, 2);
                put_le(&d[7], ms, 4);
                break;
            default: break;
            }
        }
    }
};

size_t write_dat(const std::string& path, const Pool& pool, size_t target)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    size_t bytes = 0;
    std::vector<Bytes> records;
    for (uint64_t n = 0; bytes < target; ++n) {
        pool.epoch(n, records);
        size_t epoch = 0;
        for (const Bytes& r : records) epoch += std::fwrite(r.data(), 1, r.size(), f);
        if (epoch == 0 && n >= kPool) break;  // a pool without records
        bytes += epoch;
    }
    return std::fclose(f) == 0 ? bytes : 0;
}

struct Run {
    double secs = 0;
    long peakKib = 0;
    int code = -1;
    size_t outBytes = 0;
};

// Encodes `dat` into `out` in a child process; its exit status counts the
// records that gave a status (at most 254), 255 for a setup failure.
Run encode(const std::string& dat, const std::string& out, uint8_t mode, uint8_t level)
{
    const bench::Cost c = bench::in_child([&] {
        FILE* in = std::fopen(dat.c_str(), "rb");
        FILE* o = std::fopen(out.c_str(), "wb");
        auto* s = static_cast<dat_encode_t*>(std::calloc(1, sizeof(dat_encode_t)));
        if (!in || !o || !s) return 255;
        initDATEncodeState(s);
        for (int i = 0; i < T01_DAT_SLOTS; ++i)
            if (i != SLOT_REC35 && dat_slot_record_size(i)) s->datSlots[i] = std::calloc(1, dat_slot_record_size(i));
        s->compressionMode = mode;
        s->level = level;
        s->rec27OptionB = 1;
        s->outputArgument = o;
        static uint8_t buffer[DAT_READ_BUFFER];
        int failures = 0;
        for (;;) {
            int16_t type = 0;
            uint8_t status = 0;
            const int32_t n = datReadNextRecordIntoBuffer(buffer, sizeof buffer, &type, in, &status);
            if (n < 0) break;
            processDATRecord(s, buffer, static_cast<size_t>(n), &status);
            failures += status != 0;
        }
        uint8_t status = 0;
        finalizeDATProcessing(s, &status);
        std::fclose(in);
        if (std::fclose(o) != 0 || s->outputError || status) return 255;
        return failures > 254 ? 254 : failures;
    });
    Run r;
    r.secs = c.cpu;
    r.peakKib = c.peak_kib;
    r.code = c.status;
    if (FILE* f = std::fopen(out.c_str(), "rb")) {
        std::fseek(f, 0, SEEK_END);
        r.outBytes = static_cast<size_t>(std::ftell(f));
        std::fclose(f);
    }
    return r;
}

// The T01 bytes of every packet of a stored-packet stream (mode 1), one
// chunk each: what the compressors of modes 3 and 4 are given.
std::vector<Bytes> chunks_of(const std::string& stored)
{
    std::vector<Bytes> chunks;
    FILE* f = std::fopen(stored.c_str(), "rb");
    if (!f) return chunks;
    uint8_t head[4];
    while (std::fread(head, 1, 4, f) == 4) {
        const size_t len = size_t{head[1]} << 16 | size_t{head[2]} << 8 | head[3];
        Bytes body(len);
        if (std::fread(body.data(), 1, len, f) != len) break;
        if (head[0] == PACKET_STORED && len > 6) chunks.emplace_back(body.begin() + 6, body.end());
    }
    std::fclose(f);
    return chunks;
}

// Seconds the compressor of `mode` alone takes over the chunks.
double compressor_alone(const std::vector<Bytes>& chunks, uint8_t mode, int blockSize)
{
    std::vector<uint8_t> out(T0X_PACKET_MAX);
    const double t0 = cpu_seconds();
    for (const Bytes& c : chunks) {
        if (mode == ENCODE_ZLIB) {
            uLongf n = out.size();
            compress2(out.data(), &n, c.data(), c.size(), Z_DEFAULT_COMPRESSION);
        } else {
            unsigned int n = static_cast<unsigned int>(out.size());
            BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &n,
                                     const_cast<char*>(reinterpret_cast<const char*>(c.data())),
                                     static_cast<unsigned int>(c.size()), blockSize, 0, 30);
        }
    }
    return cpu_seconds() - t0;
}

}  // namespace

int main(int argc, char** argv)
{
    const size_t target = static_cast<size_t>((argc > 1 ? std::atof(argv[1]) : 256.0) * 1e6);
    char dirTemplate[] = "/tmp/encode_bench.XXXXXX";
    const char* dir = mkdtemp(dirTemplate);
    if (!dir) return 1;
    const std::string base(dir), dat = base + "/in.dat", quarter = base + "/quarter.dat", out = base + "/out.t02",
                      stored = base + "/stored.t02";
    const auto pool = std::make_unique<Pool>();
    const size_t datBytes = write_dat(dat, *pool, target);
    const size_t quarterBytes = write_dat(quarter, *pool, target / 4);
    if (!datBytes || !quarterBytes) return 1;
    std::printf("DAT file: %.1f MB of records 27, 29 and 17\n", datBytes / 1e6);
    std::printf("%-14s %9s %10s %10s %14s %8s %11s\n", "mode/level", "seconds", "MB/s", "T02 MB", "alone (s)",
                "ratio", "statuses");
    static const char* const kAlone[] = {"", "", "", "zlib", "bzip2", "bzip2"};
    auto best = [&](uint8_t mode, uint8_t level, const std::string& to) {
        Run b = encode(dat, to, mode, level);
        for (int i = 1; i < kRepeats; ++i) {
            const Run r = encode(dat, to, mode, level);
            if (r.secs < b.secs) b = r;
        }
        return b;
    };
    for (uint8_t level = 0; level <= 2; ++level) {
        const Run s = best(ENCODE_STORED, level, stored);
        std::printf("%-14s %9.3f %10.1f %10.1f %14s %8s %11d\n", ("1/" + std::to_string(level)).c_str(), s.secs,
                    datBytes / 1e6 / s.secs, s.outBytes / 1e6, "-", "-", s.code);
        const std::vector<Bytes> chunks = chunks_of(stored);
        std::remove(stored.c_str());
        if (s.code != 0 || chunks.empty()) {
            std::printf("stored run failed (%d)\n", s.code);
            return 1;
        }
        const int blockSize = level == 0 ? 1 : level == 1 ? 3 : 9;
        for (uint8_t mode : {ENCODE_ZLIB, ENCODE_BZIP2, ENCODE_BZIP2_PACKED}) {
            // Encoder and compressor by turns, the least time of each.
            Run r;
            double alone = 0;
            for (int i = 0; i < kRepeats; ++i) {
                const Run one = encode(dat, out, mode, level);
                if (i == 0 || one.secs < r.secs) r = one;
                const double a = compressor_alone(chunks, mode, blockSize);
                if (i == 0 || a < alone) alone = a;
            }
            std::remove(out.c_str());
            char aloneText[32];
            std::snprintf(aloneText, sizeof aloneText, "%s %.3f", kAlone[mode], alone);
            std::printf("%-14s %9.3f %10.1f %10.1f %14s %8.3f %11d\n",
                        (std::to_string(mode) + "/" + std::to_string(level)).c_str(), r.secs, datBytes / 1e6 / r.secs,
                        r.outBytes / 1e6, aloneText, r.secs / alone, r.code);
        }
    }
    // Peak memory of the encoder alone (no chunks held by this process).
    const Run small = encode(quarter, out, ENCODE_BZIP2_PACKED, 2);
    const Run large = encode(dat, out, ENCODE_BZIP2_PACKED, 2);
    std::printf("peak memory, mode 5 level 2: %.1f MiB for %.1f MB, %.1f MiB for %.1f MB of DAT\n",
                small.peakKib / 1024.0, quarterBytes / 1e6, large.peakKib / 1024.0, datBytes / 1e6);
    for (const std::string& p : {dat, quarter, out}) std::remove(p.c_str());
    rmdir(dir);
    return 0;
}
