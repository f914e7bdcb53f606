// Conversion benchmark: each conversion path of gavrel17 timed against its
// limit, measured in the same run on the same machine.
//
//   start-up        converting the 12 KB sample     vs  printing the usage text
//   T00 -> DAT      records 17/27/29                vs  the I/O floor
//   R00 -> DAT      raw records 17, 7 and 11        vs  the I/O floor
//   T01 -> DAT      the T00 records Huffman-coded   vs  a plain byte-table Huffman decode of the file
//   T02 zlib        zlib packets of the T00 records vs  inflating the packet bodies alone
//   T02 bzip2       bzip2 packets of the same       vs  bunzipping the packet bodies alone
//   compact 27/29   compact records 27 and 29       vs  the same epochs as plain records
//
// The I/O floor (dat_floor) reads every byte of the input and writes as many
// bytes as the conversion's DAT output: `cat` alone costs only the kernel's
// copying, which moves several times over with the machine's state.
// Inputs come from the test fixture builders. Conversions run the gavrel17
// executable in a child process (its CPU time and peak memory from wait4);
// each time is the least CPU time (user + system) of a few repetitions, which
// shared machines disturb far less than wall-clock time.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "common/frame_build.h"
#include "common/r00_build.h"
#include "common/rec17_gen.h"
#include "common/rec27_gen.h"
#include "common/rec29_gen.h"
#include "common/t0x_build.h"
#include "t01/huffman.h"
#include "t01/r27_state.h"
#include "t01/r29_codec.h"
#include "t01/t01_types.h"
#include "t01/t0x_reader.h"

using g17test::Bytes;

namespace {

constexpr size_t kPool = 1000;  // generated epochs, reused with new times

// ---- timing

using bench::Cost;
using bench::run_program;

double now(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// Runs `work` in this process and takes its CPU time.
Cost run_here(const std::function<void()>& work)
{
    const double c0 = now(CLOCK_PROCESS_CPUTIME_ID), t0 = now(CLOCK_MONOTONIC);
    work();
    Cost c;
    c.cpu = now(CLOCK_PROCESS_CPUTIME_ID) - c0;
    c.wall = now(CLOCK_MONOTONIC) - t0;
    c.status = 0;
    return c;
}

// ---- inputs

void put_be(uint8_t* p, uint32_t v, int n)
{
    for (int i = n - 1; i >= 0; --i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

// A pool of epochs of records 17, 27 and 29; epoch n takes pool entry
// n mod kPool, its times n seconds into week 2200 and its sums renewed.
struct T0xPool {
    std::vector<Bytes> r17, r27, r29;
    T0xPool()
    {
        g17test::Rec17GenOptions o17;
        o17.seed = 9;
        r17 = g17test::generate_rec17_sequence(o17, kPool);
        g17test::Rec27GenOptions o27;
        o27.maxSats = 30;
        o27.events = false;
        g17test::Rec27Gen g27(10, o27);
        g17test::Rec29GenOptions o29;
        o29.events = false;
        g17test::Rec29Gen g29(11, o29);
        for (size_t i = 0; i < kPool; ++i) {
            uint32_t t = 0;
            r27.push_back(g27.next(&t));
            r29.push_back(g29.next());
        }
    }
    static Bytes timed(Bytes r, uint32_t ms, size_t week_at, size_t time_at)
    {
        if (week_at) put_be(&r[week_at], 2200, 2);
        put_be(&r[time_at], ms, 4);
        g17test::put_frame_sum(r);
        return r;
    }
    void epoch(uint64_t n, bool with17, std::vector<Bytes>& out) const
    {
        const uint32_t ms = static_cast<uint32_t>((n * 1000) % 604800000u);
        if (with17 && r17[n % kPool][2] == 17) out.push_back(timed(r17[n % kPool], ms, 0, 3));
        out.push_back(timed(r27[n % kPool], ms, 5, 7));
        out.push_back(timed(r29[n % kPool], ms, 5, 7));
    }
};

// The record that opens a T00 file.
Bytes t00_opening() { return g17test::seal_frame({0x02, 0, 30, 0, 'X', 'Q', 'L', 'M', 0, 1, 2, 3}); }

struct File {
    FILE* f = nullptr;
    size_t bytes = 0;
    explicit File(const std::string& path) : f(std::fopen(path.c_str(), "wb"))
    {
        if (!f) {
            std::perror(path.c_str());
            std::exit(1);
        }
    }
    ~File()
    {
        if (f) std::fclose(f);
    }
    void put(const uint8_t* p, size_t n)
    {
        std::fwrite(p, 1, n, f);
        bytes += n;
    }
    void put(const Bytes& b) { put(b.data(), b.size()); }
};

// A Huffman-coded stream written as it grows.
struct HuffmanFile : File {
    HuffAccumulator acc{};
    std::vector<uint8_t> out = std::vector<uint8_t>(2 * 65536 + 16);
    using File::File;
    void code(const Bytes& plain)
    {
        for (size_t at = 0; at < plain.size(); at += 65535) {
            const auto n = static_cast<uint16_t>(std::min<size_t>(65535, plain.size() - at));
            put(out.data(), HuffmanCompressRecord(&acc, plain.data() + at, out.data(), n));
        }
    }
    void finish() { put(out.data(), static_cast<size_t>(HuffmanCompressByte(&acc, 0, out.data(), 1))); }
};

// A T02 stream of packets of one kind, up to ~500 kB of records each.
struct PacketFile : File {
    uint8_t kind;
    Bytes content;
    PacketFile(const std::string& path, uint8_t k) : File(path), kind(k) { put(g17test::header_packet()); }
    void add(const Bytes& frame)
    {
        if (content.size() + frame.size() > 500000) flush();
        content.insert(content.end(), frame.begin(), frame.end());
    }
    void flush()
    {
        if (content.empty()) return;
        const Bytes p = g17test::data_packet(kind, content);
        put(p);
        content.clear();
    }
};

struct Inputs {
    std::string t00, t01, zlib, bzip2, r00, compact, plain;
    size_t t00_bytes = 0, t01_bytes = 0, zlib_bytes = 0, bzip2_bytes = 0, r00_bytes = 0, compact_bytes = 0,
           plain_bytes = 0;
};

// T00, T01 and both T02 forms of the same records, `target` bytes of T00.
void write_t0x(const std::string& dir, size_t target, Inputs* in)
{
    in->t00 = dir + "/s.t00";
    in->t01 = dir + "/s.t01";
    in->zlib = dir + "/z.t02";
    in->bzip2 = dir + "/b.t02";
    const T0xPool pool;
    File t00(in->t00);
    HuffmanFile t01(in->t01);
    PacketFile zlib(in->zlib, 2), bzip2(in->bzip2, 1);
    std::vector<Bytes> frames{t00_opening()};
    for (uint64_t n = 0; t00.bytes < target; ++n) {
        for (const Bytes& fr : frames) {
            t00.put(fr);
            t01.code(fr);
            zlib.add(fr);
            bzip2.add(fr);
        }
        frames.clear();
        pool.epoch(n, true, frames);
    }
    t01.finish();
    zlib.flush();
    bzip2.flush();
    in->t00_bytes = t00.bytes;
    in->t01_bytes = t01.bytes;
    in->zlib_bytes = zlib.bytes;
    in->bzip2_bytes = bzip2.bytes;
}

// Records 27 and 29 as T00 streams, compact and plain, `target` bytes of plain.
void write_compact(const std::string& dir, size_t target, Inputs* in)
{
    in->compact = dir + "/c.t00";
    in->plain = dir + "/p.t00";
    const T0xPool pool;
    File compact(in->compact), plain(in->plain);
    compact.put(t00_opening());
    plain.put(t00_opening());
    auto s27 = std::make_unique<t01_r27_state_t[]>(2);
    t01_init_r27(s27.get());
    auto s29 = std::make_unique<t01_r29_state_t>();
    t01_init_r29(s29.get());
    auto buf = std::make_unique<t01_record_buf_t>();
    uint32_t lastFull = 0;
    std::vector<Bytes> frames;
    for (uint64_t n = 0; plain.bytes < target; ++n) {
        frames.clear();
        pool.epoch(n, false, frames);
        for (const Bytes& r : frames) {
            plain.put(r);
            *buf = {};
            uint8_t status = 0;
            if (r[2] == 27) {
                const uint32_t t = static_cast<uint32_t>(r[7]) << 24 | r[8] << 16 | r[9] << 8 | r[10];
                t01_compress_r27(r.data(), r.size(), buf.get(), s27.get(), &lastFull, t, 1, 0, 1, 0);
            } else {
                t01_compress_r29(s29.get(), r.data(), r.size(), buf.get(), &status);
            }
            compact.put(buf->buf, buf->count);
        }
    }
    in->compact_bytes = compact.bytes;
    in->plain_bytes = plain.bytes;
}

// An R00 file of epochs: a raw record 17 (or 117) from the record-17
// generator, a record 7 and a position record 11, one second apart.
void write_r00(const std::string& dir, size_t target, Inputs* in)
{
    in->r00 = dir + "/s.r00";
    File r00(in->r00);
    r00.put(g17test::r00_file({}, g17test::sample_eph_blocks(), g17test::sample_ion_block(), {}));
    g17test::Rec17GenOptions opt;
    opt.seed = 12;
    g17test::Rec17Generator gen(opt);
    std::vector<g17test::Rec17Epoch> pool;
    for (size_t i = 0; i < kPool; ++i) pool.push_back(gen.next());
    for (uint64_t n = 0; r00.bytes < target; ++n) {
        g17test::Rec17Epoch e = pool[n % kPool];
        e.time = static_cast<uint32_t>((345600000u + n * 1000) % 604800000u);
        r00.put(g17test::build_rec17(e));
        const uint8_t sv = e.svs.empty() ? 1 : e.svs[0].id;
        r00.put(g17test::raw7_record(0, 51, e.time, 1 << 9, sv));
        r00.put(g17test::raw_pos_record(11, 617612000 + static_cast<int32_t>(n % 1000), -465101000, e.time,
                                        {2, 0x10, 5, 0x10, 12, 0x10}, true, 3, -5));
    }
    in->r00_bytes = r00.bytes;
}

// ---- limits

// A plain byte-table decoder of the fixed Huffman code: for every inner node
// of the code tree and input byte, the bytes decoded and the node reached.
struct ByteTableDecoder {
    struct Entry {
        uint16_t next;
        uint8_t count;
        uint8_t end;
        uint8_t sym[4];
    };
    std::vector<Entry> table;

    ByteTableDecoder()
    {
        std::map<const HuffNode*, uint16_t> index;
        std::vector<const HuffNode*> inner;
        std::function<void(const HuffNode*)> number = [&](const HuffNode* n) {
            if (!n->left && !n->right) return;
            index[n] = static_cast<uint16_t>(inner.size());
            inner.push_back(n);
            number(n->left);
            number(n->right);
        };
        const HuffNode* root = HuffmanRoot();
        number(root);
        table.resize(inner.size() * 256);
        for (size_t i = 0; i < inner.size(); ++i) {
            for (int b = 0; b < 256; ++b) {
                Entry e{};
                const HuffNode* at = inner[i];
                for (int bit = 7; bit >= 0 && !e.end; --bit) {
                    const HuffNode* next = ((b >> bit) & 1) ? at->left : at->right;
                    if (next->left || next->right) {
                        at = next;
                    } else {
                        at = root;
                        if (next->symbol == HUFF_END_SYMBOL)
                            e.end = 1;
                        else
                            e.sym[e.count++] = static_cast<uint8_t>(next->symbol);
                    }
                }
                e.next = index[at];
                table[i * 256 + static_cast<size_t>(b)] = e;
            }
        }
    }

    // Decodes the file; returns a sum of the decoded bytes.
    uint64_t decode_file(const std::string& path) const
    {
        FILE* f = std::fopen(path.c_str(), "rb");
        std::vector<uint8_t> in(1 << 16), out(3 << 16);
        uint64_t sum = 0;
        unsigned state = 0;
        for (size_t n; (n = std::fread(in.data(), 1, in.size(), f)) > 0;) {
            size_t w = 0;
            for (size_t i = 0; i < n; ++i) {
                const Entry& e = table[state << 8 | in[i]];
                std::memcpy(&out[w], e.sym, 4);
                w += e.count;
                state = e.next;
            }
            for (size_t i = 0; i < w; i += 64) sum += out[i];
        }
        std::fclose(f);
        return sum;
    }
};

// The compressed bodies of the data packets of a T02 file (after the sync
// pattern of kinds 2 to 4).
std::vector<Bytes> packet_bodies(const std::string& path)
{
    Bytes file;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buf[1 << 16];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) file.insert(file.end(), buf, buf + n);
        std::fclose(f);
    }
    std::vector<Bytes> bodies;
    for (size_t at = 0; at + 4 <= file.size();) {
        const size_t len = size_t{file[at + 1]} << 16 | size_t{file[at + 2]} << 8 | file[at + 3];
        const size_t skip = file[at] >= 2 && file[at] <= 4 ? 6 : 0;
        if (file[at] != 0 && at + 4 + len <= file.size())
            bodies.emplace_back(file.begin() + static_cast<long>(at + 4 + skip), file.begin() + static_cast<long>(at + 4 + len));
        at += 4 + len;
    }
    return bodies;
}

// The limits run the decoders the packet reader runs, with the same room, so
// that they make the same library calls with the same buffer sizes.
uint64_t decode_all(const std::vector<Bytes>& bodies,
                    bool (*decode)(const uint8_t*, uint32_t, uint8_t*, uint32_t, uint32_t*))
{
    std::vector<uint8_t> out(T0X_PACKET_MAX);
    uint64_t total = 0;
    for (const Bytes& b : bodies) {
        uint32_t n = 0;
        decode(b.data(), static_cast<uint32_t>(b.size()), out.data(), T0X_PACKET_MAX, &n);
        total += n;
    }
    return total;
}

uint64_t inflate_all(const std::vector<Bytes>& bodies) { return decode_all(bodies, t0x_zlib_decode); }

uint64_t bunzip_all(const std::vector<Bytes>& bodies) { return decode_all(bodies, t0x_bzip2_decode); }

// ---- report

struct Row {
    const char* path;
    const char* limit;
    Cost run, base;
    double target;
    size_t input;
};

void print_rows(const std::vector<Row>& rows)
{
    std::printf("\n%-15s %9s %9s %10s  %-34s %9s %10s %7s %7s %9s\n", "path", "MB/s", "cpu s", "s/100MB", "limit",
                "cpu s", "s/100MB", "ratio", "target", "peak MiB");
    for (const Row& r : rows) {
        const double ratio = r.base.cpu > 0 ? r.run.cpu / r.base.cpu : 0;
        char run100[16] = "-", base100[16] = "-";  // CPU per 100 MB of input
        if (r.input) {
            std::snprintf(run100, sizeof run100, "%.3f", r.run.cpu * 1e8 / r.input);
            std::snprintf(base100, sizeof base100, "%.3f", r.base.cpu * 1e8 / r.input);
        }
        std::printf("%-15s %9.1f %9.3f %10s  %-34s %9.3f %10s %7.2f %7.2f %9.1f%s\n", r.path,
                    r.input / 1e6 / std::max(r.run.cpu, 1e-9), r.run.cpu, run100, r.limit, r.base.cpu, base100,
                    ratio, r.target, r.run.peak_kib / 1024.0, ratio > r.target ? "  over target" : "");
    }
}

}  // namespace

// Usage: convert_bench [MB [repetitions [gavrel17 [path]]]] times every path
//        (or those whose name holds `path`) with that gavrel17 (empty: the one
//        built here);
//        convert_bench --inputs DIR [MB] only writes the inputs into DIR (for profiling).
int main(int argc, char** argv)
{
    const bool inputs_only = argc > 2 && std::strcmp(argv[1], "--inputs") == 0;
    const int first = inputs_only ? 3 : 1;
    const size_t target = static_cast<size_t>((argc > first ? std::atof(argv[first]) : 100.0) * 1e6);
    const int reps = argc > 2 && !inputs_only ? std::atoi(argv[2]) : 3;
    const std::string exe = argc > 3 && !inputs_only && *argv[3] ? argv[3] : GAVREL17_EXE;
    const std::string filter = argc > 4 && !inputs_only ? argv[4] : "";
    const std::string sample = std::string(GAVREL17_SOURCE_DIR) + "/samples/sample.r00";
    char dir_template[] = "/tmp/convert_bench.XXXXXX";
    const char* dir_made = inputs_only ? argv[2] : mkdtemp(dir_template);
    if (!dir_made) return 1;
    const std::string dir(dir_made);

    HuffmanInit();
    Inputs in;
    write_t0x(dir, target, &in);
    write_compact(dir, target, &in);
    write_r00(dir, target, &in);
    std::printf("inputs: T00 %.1f MB, T01 %.1f MB, T02 zlib %.1f MB, T02 bzip2 %.1f MB, R00 %.1f MB, "
                "compact %.1f MB (plain %.1f MB); %d repetitions; %s\n",
                in.t00_bytes / 1e6, in.t01_bytes / 1e6, in.zlib_bytes / 1e6, in.bzip2_bytes / 1e6,
                in.r00_bytes / 1e6, in.compact_bytes / 1e6, in.plain_bytes / 1e6, reps, exe.c_str());
    if (inputs_only) return 0;

    // One conversion (and the removal of its output), one cat of the input.
    auto convert_once = [&](const std::string& src) {
        return [&, src] {
            const Cost c = run_program({exe, "-d", src, dir + "/out"});
            std::remove((dir + "/out.dat").c_str());
            std::remove((dir + "/out.tgd").c_str());
            return c;
        };
    };
    // The I/O floor of a conversion: its input read, its DAT output's size
    // (taken from one conversion first) written.
    auto floor_once = [&](const std::string& src) {
        return [&, src, bytes = -1LL]() mutable {
            if (bytes < 0) {
                run_program({exe, "-d", src, dir + "/out"});
                bytes = 0;
                for (const char* ext : {"/out.dat", "/out.tgd"}) {
                    if (FILE* f = std::fopen((dir + ext).c_str(), "rb")) {
                        std::fseek(f, 0, SEEK_END);
                        bytes += std::ftell(f);
                        std::fclose(f);
                    }
                    std::remove((dir + ext).c_str());
                }
            }
            const Cost c = run_program({DAT_FLOOR_EXE, src, dir + "/floor.out", std::to_string(bytes)});
            std::remove((dir + "/floor.out").c_str());
            return c;
        };
    };
    auto add = [&](std::vector<Row>& rows, const char* path, const char* limit_name, double target, size_t input,
                   const std::function<Cost()>& run, const std::function<Cost()>& limit) {
        if (!filter.empty() && std::string(path).find(filter) == std::string::npos) return;
        // The path and its limit by turns, so that a change in the machine's
        // load reaches both.
        const std::vector<Cost> c = bench::by_turns(reps, {run, limit});
        rows.push_back({path, limit_name, c[0], c[1], target, input});
    };

    std::vector<Row> rows;
    {
        // Start-up: many runs, so that the CPU times add up to something measurable.
        std::system(("cp " + sample + " " + dir + "/sample.r00").c_str());
        auto many = [&](std::vector<std::string> args) {
            return [&, args] {
                Cost total;
                for (int i = 0; i < 100; ++i) {
                    const Cost c = run_program(args, dir);
                    total.cpu += c.cpu;
                    total.wall += c.wall;
                    total.peak_kib = std::max(total.peak_kib, c.peak_kib);
                }
                std::remove((dir + "/sample.dat").c_str());
                return total;
            };
        };
        add(rows, "start-up", "usage text (x100 runs each)", 1.3, 0, many({exe, "-d", "sample.r00"}), many({exe}));
    }
    add(rows, "T00 -> DAT", "input read, DAT bytes written", 2, in.t00_bytes, convert_once(in.t00),
        floor_once(in.t00));
    add(rows, "R00 -> DAT", "input read, DAT bytes written", 2, in.r00_bytes, convert_once(in.r00),
        floor_once(in.r00));
    {
        const ByteTableDecoder dec;
        uint64_t sum = 0;
        add(rows, "T01 -> DAT", "byte-table Huffman decode", 2, in.t01_bytes, convert_once(in.t01),
            [&] { return run_here([&] { sum += dec.decode_file(in.t01); }); });
        if (sum == 1) std::printf(" ");  // keeps the work
    }
    // The bodies are loaded for each timing, freed and the heap handed back
    // before the next child is forked, whose peak would otherwise start from them.
    uint64_t total = 0;
    auto bodies_once = [&](const std::string& path, uint64_t (*decode)(const std::vector<Bytes>&)) {
        return [&, path, decode] {
            Cost c;
            {
                const std::vector<Bytes> bodies = packet_bodies(path);
                c = run_here([&] { total += decode(bodies); });
            }
            malloc_trim(0);
            return c;
        };
    };
    add(rows, "T02 zlib", "inflating the bodies alone", 1.6, in.zlib_bytes, convert_once(in.zlib),
        bodies_once(in.zlib, inflate_all));
    add(rows, "T02 bzip2", "bunzipping the bodies alone", 1.1, in.bzip2_bytes, convert_once(in.bzip2),
        bodies_once(in.bzip2, bunzip_all));
    add(rows, "compact 27/29", "the same epochs as plain records", 1.3, in.compact_bytes, convert_once(in.compact),
        convert_once(in.plain));
    if (total == 1) std::printf(" ");
    print_rows(rows);

    for (const std::string& p : {in.t00, in.t01, in.zlib, in.bzip2, in.r00, in.compact, in.plain,
                                 dir + "/sample.r00"})
        std::remove(p.c_str());
    rmdir(dir.c_str());
    return 0;
}
