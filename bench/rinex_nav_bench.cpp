// Navigation output benchmark: a Huffman-coded T01 stream of GPS ephemerides
// (record 21, 32 satellites, a new set every two hours, the values varied)
// converted through the conversion interface into RINEX 3.02 navigation and
// into BINEX, and, as the peer, rtklib's convbin writing RINEX 3.02
// navigation from that BINEX. Each run is a child process; times are its CPU
// time (user and system), the least of a few repetitions taken by turns.
//
// Usage: rinex_nav_bench [EPHEMERIDES [REPETITIONS]]
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_convert.h"
#include "bench_timing.h"
#include "common/t0x_build.h"
#include "convert/convert_buffer.h"
#include "convert/nav_records.h"
#include "t01/huffman.h"

using g17test::Bytes;

namespace {

// Ephemeris n: satellite n mod 32 of the set n / 32, two hours apart; the
// orbit and clock terms moved by small, varying relative steps.
Bytes ephemeris(uint32_t n)
{
    g17test::GpsEphValues v = g17test::sample_gps();
    const uint32_t set = n / 32, seconds = 93600u + 7200u * set;
    v.sv = static_cast<uint8_t>(1 + n % 32);
    v.week = static_cast<uint16_t>(2200 + seconds / 604800u);
    v.toc = v.toe = seconds % 604800u;
    v.tTx = v.toe >= 30 ? v.toe - 30 : 0;
    v.iode = static_cast<uint8_t>(set);
    v.iodc = static_cast<uint16_t>(set & 0x3FF);
    const double f = 1.0 + 1.0e-3 * static_cast<double>((n * 2654435761u) % 2001) / 2000.0 - 0.5e-3;
    v.af0 *= f;
    v.af1 *= f;
    for (double* x : {&v.orbit.crs, &v.orbit.deltaN, &v.orbit.m0, &v.orbit.cuc, &v.orbit.e, &v.orbit.cus,
                      &v.orbit.cic, &v.orbit.omega0, &v.orbit.cis, &v.orbit.i0, &v.orbit.crc, &v.orbit.omega,
                      &v.orbit.omegaDot, &v.orbit.idot})
        *x *= f;
    return g17test::rec21(v);
}

// Our conversion of the stream into `out` as output `type`.
int convert(const std::string& src, const std::string& out, uint8_t type)
{
    return bench::convert_file(src, out, T0X_IN_LEGACY, type, 0);
}

// Records in a RINEX 3 navigation file: lines that open with "G" and a number.
long records(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return -1;
    long n = 0;
    char line[256];
    bool header = true;
    while (std::fgets(line, sizeof line, f)) {
        if (header) {
            header = !std::strstr(line, "END OF HEADER");
            continue;
        }
        if (line[0] == 'G' && line[1] >= '0' && line[1] <= '9') ++n;
    }
    std::fclose(f);
    return n;
}

void report(const char* name, const bench::Cost& r, const std::string& out)
{
    std::printf("%-34s %8.3f s cpu  output %7.1f MB  %7ld records  code %d\n", name, r.cpu, bench::file_size(out) / 1e6,
                records(out), r.status);
}

}  // namespace

int main(int argc, char** argv)
{
    const uint32_t count = static_cast<uint32_t>(argc > 1 ? std::atol(argv[1]) : 100000);
    const int reps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    char dirTemplate[] = "/tmp/rinex_nav_bench.XXXXXX";
    const char* dir = mkdtemp(dirTemplate);
    if (!dir) return 1;
    const std::string base(dir), t01 = base + "/s.t01", bnx = base + "/s.bnx", nav = base + "/s.nav",
                      peer = base + "/peer.nav";
    HuffmanInit();
    {
        std::vector<Bytes> frames;
        frames.reserve(count);
        for (uint32_t n = 0; n < count; ++n) frames.push_back(ephemeris(n));
        const Bytes coded = g17test::huffman_code(g17test::concat(frames), false);
        FILE* f = std::fopen(t01.c_str(), "wb");
        if (!f || std::fwrite(coded.data(), 1, coded.size(), f) != coded.size() || std::fclose(f) != 0) return 1;
        std::printf("%u GPS ephemerides; T01 %.2f MB; least CPU of %d runs\n", count, coded.size() / 1e6, reps);
    }
    // Ours and the peer by turns (the BINEX written first, then read by the peer).
    const std::vector<bench::Cost> c = bench::by_turns(
        reps, {[&] { return bench::in_child([&] { return convert(t01, bnx, T0X_OUT_BINEX); }); },
               [&] { return bench::in_child([&] { return convert(t01, nav, T0X_OUT_NAV_GPS); }); },
               [&] {
                   return bench::run_program({"convbin", "-r", "binex", "-v", "3.02", "-n", peer, "-o",
                                              base + "/peer.obs", bnx});
               }});
    const bench::Cost &toBinex = c[0], &toNav = c[1], &peerRun = c[2];
    report("ours: T01 -> BINEX", toBinex, bnx);
    report("ours: T01 -> RINEX 3.02 navigation", toNav, nav);
    report("peer: convbin BINEX -> navigation", peerRun, peer);
    std::printf("peer BINEX -> navigation / our T01 -> navigation = %.2f\n", peerRun.cpu / toNav.cpu);
    for (const std::string& p : {t01, bnx, nav, peer, base + "/peer.obs"}) std::remove(p.c_str());
    rmdir(dir);
    return 0;
}
