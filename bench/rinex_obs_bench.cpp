// RINEX observation benchmark. Generates a T02 stream of kind-5 packets of
// compact records 27 (20 satellites x 3 signals an epoch), converts it with
// t0xconvert to RINEX 3.02, Compact RINEX 3.0 and BINEX, and times rtklib's
// convbin turning that BINEX into RINEX 3.02 (the nearest peer that runs
// here). Each program runs as a child process, so that its CPU time and peak
// memory are its own; the times are the least CPU time of a few runs taken
// by turns. The conversion runs on a quarter of the stream too, to show that
// its memory does not grow with the file.
//
//   rinex_obs_bench [EPOCHS [REPETITIONS]] (default 200,000 epochs, 3 repetitions)
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_convert.h"
#include "bench_timing.h"
#include "common/rec27_gen.h"
#include "common/t0x_build.h"
#include "t01/r27_state.h"

using g17test::Bytes;

namespace {

constexpr size_t kPacketContent = 30000;  // stored bytes a kind-5 packet gathers

// Writes `epochs` epochs as a T02 file, packet by packet.
bool write_stream(const std::string& path, long epochs)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    g17test::Rec27GenOptions o;
    o.receiver = true;
    o.tripleFrequency = true;
    o.events = false;
    o.maxSats = 27;  // 20 in view
    g17test::Rec27Gen gen(1, o);
    auto pair = std::make_unique<t01_r27_state_t[]>(2);
    t01_init_r27(pair.get());
    uint32_t lastFull = 0;
    auto rec = std::make_unique<t01_record_buf_t>();
    Bytes header = g17test::header_packet();
    std::fwrite(header.data(), 1, header.size(), f);
    Bytes content;
    for (long i = 0; i < epochs; ++i) {
        uint32_t t = 0;
        const Bytes plain = gen.next(&t);
        *rec = {};
        if (t01_compress_r27(plain.data(), plain.size(), rec.get(), pair.get(), &lastFull, t, 1, 0, 1, 0) != 0)
            return false;
        const Bytes packed = g17test::pack_frame(Bytes(rec->buf, rec->buf + rec->count));
        content.insert(content.end(), packed.begin(), packed.end());
        if (content.size() >= kPacketContent || i + 1 == epochs) {
            const Bytes packet = g17test::data_packet(5, content);
            std::fwrite(packet.data(), 1, packet.size(), f);
            content.clear();
        }
    }
    return std::fclose(f) == 0;
}

double megabytes(const std::string& path) { return bench::file_size(path) / 1e6; }

void report(const char* what, const bench::Cost& r, long epochs, double outMB)
{
    std::printf("%-34s %7.3f s cpu %10.0f epochs/s %8.1f MB out  peak %7ld KiB%s\n", what, r.cpu, epochs / r.cpu,
                outMB, r.peak_kib, r.status ? "  FAILED" : "");
}

}  // namespace

int main(int argc, char** argv)
{
    const long epochs = argc > 1 ? std::atol(argv[1]) : 200000;
    const int reps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    char dirTemplate[] = "/tmp/rinex_obs_bench.XXXXXX";
    if (!mkdtemp(dirTemplate)) return 1;
    const std::string dir = dirTemplate;
    const std::string big = dir + "/big.t02", small = dir + "/small.t02";
    const std::string obs = dir + "/out.obs", crx = dir + "/out.crx", bnx = dir + "/out.bnx",
                      back = dir + "/back.obs";
    std::printf("generating %ld epochs (20 satellites x 3 signals)...\n", epochs);
    if (!write_stream(big, epochs) || !write_stream(small, epochs / 4)) return 1;
    std::printf("T02 stream: %.1f MB; least CPU of %d runs\n", megabytes(big), reps);

    // Ours and the peer by turns (the BINEX written first, then read by the peer).
    const std::string tool = T0XCONVERT_EXE;
    const std::vector<bench::Cost> c = bench::by_turns(
        reps, {[&] { return bench::run_program({tool, "-t", "2", "-r", "302", small, obs}); },
               [&] { return bench::run_program({tool, "-t", "2", "-r", "302", big, obs}); },
               [&] { return bench::run_program({tool, "-t", "2", "-m", "3", "-r", "302", big, crx}); },
               [&] { return bench::run_program({tool, "-t", "2", "-m", "2", "-r", "302", big, bnx}); },
               [&] { return bench::run_program({"convbin", "-r", "binex", "-v", "3.02", "-os", "-o", back, bnx}); }});
    const bench::Cost &quarter = c[0], &plain = c[1], &compact = c[2], &binex = c[3], &peer = c[4];
    report("t0xconvert RINEX 3.02", plain, epochs, megabytes(obs));
    report("t0xconvert Compact RINEX 3.0", compact, epochs, megabytes(crx));
    report("t0xconvert BINEX", binex, epochs, megabytes(bnx));
    report("convbin BINEX -> RINEX 3.02", peer, epochs, megabytes(back));
    std::printf("convbin / t0xconvert RINEX 3.02 = %.2f; memory %ld KiB for 1/4 of the stream, %ld KiB for all\n",
                peer.cpu / plain.cpu, quarter.peak_kib, plain.peak_kib);
    for (const std::string& p : {big, small, obs, crx, bnx, back}) std::remove(p.c_str());
    rmdir(dir.c_str());
    return quarter.status || plain.status || compact.status || binex.status || peer.status ? 1 : 0;
}
