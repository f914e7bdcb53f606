// T0x -> DAT conversion benchmark. Generates a large stream of measurement
// and position records (17, 27, 29 from the test generators, times advancing
// one second per epoch), writes it as a T00 file and as a T02 file of bzip2
// packets, then converts each through the download handle in a child process
// (so that its peak memory is the conversion's own) and times it. For T02 it
// also times libbz2 alone on the same packet bodies.
#include <bzlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/frame_build.h"
#include "common/rec17_gen.h"
#include "common/rec27_gen.h"
#include "common/rec29_gen.h"
#include "common/t0x_build.h"
#include "download/rdl.h"
#include "t01/t01_types.h"

using g17test::Bytes;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

constexpr size_t kPool = 1000;  // generated epochs, reused with new times

void put_be(uint8_t* p, uint32_t v, int n)
{
    for (int i = n - 1; i >= 0; --i, v >>= 8) p[i] = static_cast<uint8_t>(v);
}

// One pool of epochs: a record 17, a record 27 and a record 29 each.
struct Pool {
    std::vector<Bytes> r17, r27, r29;
    Pool()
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
    // The frames of epoch n: times n seconds into week 2200, sums renewed.
    void epoch(uint64_t n, std::vector<Bytes>& out) const
    {
        const uint32_t ms = static_cast<uint32_t>((n * 1000) % 604800000u);
        Bytes a = r17[n % kPool];
        if (a[2] == 17) {  // records of 256 bytes and more are no T01 record
            put_be(&a[3], ms, 4);
            g17test::put_frame_sum(a);
            out.push_back(std::move(a));
        }
        Bytes b = r27[n % kPool];
        put_be(&b[5], 2200, 2);
        put_be(&b[7], ms, 4);
        g17test::put_frame_sum(b);
        out.push_back(std::move(b));
        Bytes c = r29[n % kPool];
        put_be(&c[5], 2200, 2);
        put_be(&c[7], ms, 4);
        g17test::put_frame_sum(c);
        out.push_back(std::move(c));
    }
};

struct Files {
    size_t t00_bytes = 0, t02_bytes = 0, records = 0;
    double libbz2_secs = 0;
};

// Writes both streams without holding them in memory; times libbz2 on each
// packet body as it goes.
bool write_streams(const std::string& t00, const std::string& t02, size_t target, Files* info)
{
    FILE* f00 = std::fopen(t00.c_str(), "wb");
    FILE* f02 = std::fopen(t02.c_str(), "wb");
    if (!f00 || !f02) return false;
    const Pool pool;
    const Bytes head = g17test::header_packet();
    std::fwrite(head.data(), 1, head.size(), f02);
    info->t02_bytes = head.size();
    // The record that opens a T00 file.
    const Bytes opening = g17test::seal_frame({0x02, 0, 30, 0, 'X', 'Q', 'L', 'M', 0, 1, 2, 3});
    Bytes content = opening;
    std::fwrite(opening.data(), 1, opening.size(), f00);
    info->t00_bytes = opening.size();
    std::vector<char> scratch(T0X_PACKET_MAX);
    auto flush = [&] {
        if (content.empty()) return;
        const Bytes p = g17test::data_packet(1, content);
        std::fwrite(p.data(), 1, p.size(), f02);
        info->t02_bytes += p.size();
        unsigned int n = T0X_PACKET_MAX;
        const auto t0 = Clock::now();
        BZ2_bzBuffToBuffDecompress(scratch.data(), &n, const_cast<char*>(reinterpret_cast<const char*>(&p[4])),
                                   static_cast<unsigned>(p.size() - 4), 0, 0);
        info->libbz2_secs += seconds_since(t0);
        content.clear();
    };
    std::vector<Bytes> frames;
    for (uint64_t n = 0; info->t00_bytes < target; ++n) {
        frames.clear();
        pool.epoch(n, frames);
        for (const Bytes& fr : frames) {
            std::fwrite(fr.data(), 1, fr.size(), f00);
            info->t00_bytes += fr.size();
            if (content.size() + fr.size() > 500000) flush();
            content.insert(content.end(), fr.begin(), fr.end());
            ++info->records;
        }
    }
    flush();
    return std::fclose(f00) == 0 && std::fclose(f02) == 0;
}

struct Run {
    double secs;
    long peak_kib;
    int code;
    unsigned long long datBytes;
};

// Converts `src` into `dat` in a child process; the child's exit status is
// the number of records that gave a nonzero code, capped at 255.
Run convert(const std::string& src, const std::string& dat, int16_t type)
{
    const auto t0 = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        RxHandle h = nullptr;
        if (rdl_BeginDownload(&h) || rdl_SetupFile(h, RDL_DAT, dat.c_str())) _exit(255);
        FILE* in = std::fopen(src.c_str(), "rb");
        if (!in) _exit(255);
        rdl_BeginNewDownloadStream();
        rdl_BeginNewT01Stream(h);
        unsigned long long failures = 0;
        while (!rdl_AtEndOfT01Input(h))
            if (int16_t rc = rdl_DecodeT01Bytes(h, in, type); rc && rc != 19) ++failures;
        std::fclose(in);
        rdl_EndDownload(&h);
        _exit(failures > 254 ? 254 : static_cast<int>(failures));
    }
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    Run r{seconds_since(t0), ru.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0};
    if (FILE* f = std::fopen(dat.c_str(), "rb")) {
        std::fseek(f, 0, SEEK_END);
        r.datBytes = static_cast<unsigned long long>(std::ftell(f));
        std::fclose(f);
    }
    std::remove(dat.c_str());
    return r;
}

void report(const char* name, const Run& r, size_t bytes)
{
    std::printf("%-16s %8.3f s %8.1f MB/s of input  peak %6.1f MiB  DAT %.1f MB  records with a code: %d\n", name,
                r.secs, bytes / 1e6 / r.secs, r.peak_kib / 1024.0, r.datBytes / 1e6, r.code);
}

}  // namespace

int main(int argc, char** argv)
{
    const size_t target = static_cast<size_t>((argc > 1 ? std::atof(argv[1]) : 256.0) * 1e6);
    char dir_template[] = "/tmp/t0x_convert_bench.XXXXXX";
    const char* dir = mkdtemp(dir_template);
    if (!dir) return 1;
    const std::string base(dir);
    const std::string t00 = base + "/s.t00", t02 = base + "/s.t02", dat = base + "/s.dat";
    Files info;
    if (!write_streams(t00, t02, target, &info)) return 1;
    std::printf("%zu records (17, 27, 29); T00 %.1f MB, T02 %.1f MB\n", info.records, info.t00_bytes / 1e6,
                info.t02_bytes / 1e6);
    const Run r00 = convert(t00, dat, 2);
    report("T00 -> DAT", r00, info.t00_bytes);
    const Run r02 = convert(t02, dat, 4);
    report("T02 -> DAT", r02, info.t02_bytes);
    std::printf("%-16s %8.3f s\n", "libbz2 alone", info.libbz2_secs);
    std::printf("T02 -> DAT / libbz2 alone on the bodies = %.3f\n", r02.secs / info.libbz2_secs);
    std::remove(t00.c_str());
    std::remove(t02.c_str());
    rmdir(dir);
    return 0;
}
