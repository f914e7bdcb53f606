// RINEX observation benchmark. Generates a T02 stream of kind-5 packets of
// compact records 27 (20 satellites x 3 signals an epoch), converts it with
// t0xconvert to RINEX 3.02 and to Compact RINEX 3.0, and times rtklib's
// convbin rewriting our RINEX file of the same epochs (the nearest peer that
// runs here). Each program runs as a child process, so that its peak memory
// is its own; the conversion runs on a quarter of the stream too, to show that
// its memory does not grow with the file.
//
//   rinex_obs_bench [EPOCHS] (default 200000)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/rec27_gen.h"
#include "common/t0x_build.h"
#include "t01/r27_state.h"

using g17test::Bytes;
using Clock = std::chrono::steady_clock;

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

struct Run {
    double seconds;
    long maxRssKiB;
    int status;
};

Run run(const std::vector<std::string>& args, bool quiet)
{
    std::fflush(stdout);
    const auto t0 = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        if (quiet) {
            std::freopen("/dev/null", "w", stdout);
            std::freopen("/dev/null", "w", stderr);
        }
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    return {std::chrono::duration<double>(Clock::now() - t0).count(), ru.ru_maxrss,
            WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

double megabytes(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 0;
    std::fseek(f, 0, SEEK_END);
    const double mb = static_cast<double>(std::ftell(f)) / 1e6;
    std::fclose(f);
    return mb;
}

void report(const char* what, const Run& r, long epochs, double outMB)
{
    std::printf("%-34s %7.2f s %10.0f epochs/s %8.1f MB/s out %8.1f MB  peak %7ld KiB%s\n", what, r.seconds,
                epochs / r.seconds, outMB / r.seconds, outMB, r.maxRssKiB, r.status ? "  FAILED" : "");
}

}  // namespace

int main(int argc, char** argv)
{
    const long epochs = argc > 1 ? std::atol(argv[1]) : 200000;
    char dirTemplate[] = "/tmp/rinex_obs_bench.XXXXXX";
    if (!mkdtemp(dirTemplate)) return 1;
    const std::string dir = dirTemplate;
    const std::string big = dir + "/big.t02", small = dir + "/small.t02";
    const std::string obs = dir + "/out.obs", crx = dir + "/out.crx", back = dir + "/back.obs";
    std::printf("generating %ld epochs (20 satellites x 3 signals)...\n", epochs);
    if (!write_stream(big, epochs) || !write_stream(small, epochs / 4)) return 1;
    std::printf("T02 stream: %.1f MB\n", megabytes(big));

    const std::string tool = T0XCONVERT_EXE;
    const Run quarter = run({tool, "-t", "2", "-m", "1", "-r", "302", small, obs}, false);
    report("t0xconvert RINEX 3.02 (1/4 stream)", quarter, epochs / 4, megabytes(obs));
    const Run plain = run({tool, "-t", "2", "-m", "1", "-r", "302", big, obs}, false);
    const double obsMB = megabytes(obs);
    report("t0xconvert RINEX 3.02", plain, epochs, obsMB);
    const Run compact = run({tool, "-t", "2", "-m", "3", "-r", "302", big, crx}, false);
    report("t0xconvert Compact RINEX 3.0", compact, epochs, megabytes(crx));
    const Run peer = run({"/usr/bin/convbin", "-r", "rinex", "-v", "3.02", "-o", back, obs}, true);
    report("convbin -r rinex (our RINEX 3.02)", peer, epochs, megabytes(back));
    std::printf("RINEX 3.02: %.1fx the peer's epochs/s; memory %ld KiB for 1/4 of the stream, %ld KiB for all\n",
                peer.seconds / plain.seconds, quarter.maxRssKiB, plain.maxRssKiB);
    for (const std::string& p : {big, small, obs, crx, back}) std::remove(p.c_str());
    rmdir(dir.c_str());
    return plain.status || compact.status ? 1 : 0;
}
