// Observation output benchmark: a T02 stream of measurement epochs (compact
// records 27 of GPS, GLONASS, Galileo and QZSS satellites) converted through
// the conversion interface into BINEX (output type 15) and into RINEX 3.02
// observations (output type 2), and, as the peer, rtklib's convbin turning
// that BINEX into RINEX 3.02 observations. Each conversion runs in a child
// process, so that its CPU time and peak memory are its own; the times are
// the least CPU time of a few runs taken by turns.
//
//   binex_bench [EPOCHS [REPETITIONS]] (default 50,000 epochs, 3 repetitions)
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_convert.h"
#include "bench_timing.h"
#include "common/t0x_build.h"
#include "convert/binex.h"
#include "convert/binex_reader.h"
#include "convert/convert_buffer.h"
#include "t01/r27_state.h"
#include "t01/t01_expand.h"
#include "t01/type_maps.h"

using g17test::Bytes;

namespace {

// Satellites in view: system (record type), number, channel, signals (band,
// tracking type), range and range rate.
struct Sat {
    uint8_t type, id;
    int8_t channel;
    std::vector<std::pair<uint8_t, uint8_t>> signals;
    double range, rate;
};

std::vector<Sat> constellation()
{
    std::vector<Sat> sats;
    for (int i = 0; i < 10; ++i) sats.push_back({0, uint8_t(2 + 3 * i), 0, {{0, 0}, {1, 3}, {2, 6}}, 2.05e7 + 3.1e5 * i, -600.0 + 130.0 * i});
    for (int i = 0; i < 7; ++i) sats.push_back({2, uint8_t(1 + 3 * i), int8_t(i - 5), {{0, 0}, {1, 0}}, 1.95e7 + 4.0e5 * i, 450.0 - 140.0 * i});
    for (int i = 0; i < 7; ++i) sats.push_back({3, uint8_t(3 + 4 * i), 0, {{0, 21}, {2, 11}}, 2.4e7 + 2.5e5 * i, -300.0 + 90.0 * i});
    sats.push_back({4, 193, 0, {{0, 0}, {1, 3}}, 3.7e7, 40.0});
    return sats;
}

g17test::R27Epoch epoch_at(const std::vector<Sat>& sats, uint32_t n)
{
    g17test::R27Epoch e{2200, 93600000u + 1000u * n};
    e.clock = 40 << 12;
    for (const Sat& s : sats) {
        g17test::R27Satellite r;
        r.id = s.id;
        r.sysType = s.type;
        r.channel = s.channel;
        const uint8_t system = map_RT_SatType_to_coreBuild_sat_type(s.type);
        const double range = s.range + s.rate * n;
        for (size_t j = 0; j < s.signals.size(); ++j) {
            const double rj = range + 1.5 * static_cast<double>(j);
            const double w = getWavelength(system, s.signals[j].first, s.channel);
            g17test::R27Signal g{s.signals[j].first, s.signals[j].second, uint16_t(400 + 5 * j), rj,
                                 (rj + 4.0 - 2.0 * static_cast<double>(j)) / w};
            g.doppler = true;
            g.dopplerHz = -s.rate / w;
            r.sig.push_back(g);
        }
        e.sats.push_back(r);
    }
    return e;
}

// Writes the T02 stream: the header packet and kind-5 packets of compact records 27.
bool write_t02(const std::string& path, uint32_t epochs, size_t* bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const std::vector<Sat> sats = constellation();
    auto pair = std::make_unique<t01_r27_state_t[]>(2);
    t01_init_r27(pair.get());
    uint32_t lastFull = 0;
    auto buf = std::make_unique<t01_record_buf_t>();
    Bytes content;
    const Bytes head = g17test::header_packet();
    std::fwrite(head.data(), 1, head.size(), f);
    *bytes = head.size();
    auto flush = [&] {
        if (content.empty()) return;
        const Bytes p = g17test::data_packet(5, content);
        std::fwrite(p.data(), 1, p.size(), f);
        *bytes += p.size();
        content.clear();
    };
    for (uint32_t n = 0; n < epochs; ++n) {
        const Bytes plain = g17test::plain_rec27(epoch_at(sats, n));
        *buf = {};
        if (t01_compress_r27(plain.data(), plain.size(), buf.get(), pair.get(), &lastFull, 93600000u + 1000u * n, 1,
                             0, 1, 0) != 0)
            return false;
        const Bytes stored = g17test::pack_frame(Bytes(buf->buf, buf->buf + buf->count));
        if (content.size() + stored.size() > 31000) flush();
        content.insert(content.end(), stored.begin(), stored.end());
    }
    flush();
    return std::fclose(f) == 0;
}

// Our conversion of the T02 file into `out` (output type, mode 2 BINEX or 1 RINEX).
bench::Cost convert(const std::string& src, const std::string& out, uint8_t type, uint8_t mode)
{
    return bench::in_child([&] { return bench::convert_file(src, out, T0X_IN_PACKETS5, type, mode); });
}

void report(const char* name, const bench::Cost& r, uint32_t epochs, long outBytes)
{
    std::printf("%-28s %8.3f s cpu %10.0f epochs/s  peak %6.1f MiB  output %7.1f MB  code %d\n", name, r.cpu,
                epochs / r.cpu, r.peak_kib / 1024.0, outBytes / 1e6, r.status);
}

}  // namespace

int main(int argc, char** argv)
{
    const uint32_t epochs = static_cast<uint32_t>(argc > 1 ? std::atol(argv[1]) : 50000);
    const int reps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    char dirTemplate[] = "/tmp/binex_bench.XXXXXX";
    const char* dir = mkdtemp(dirTemplate);
    if (!dir) return 1;
    const std::string base(dir), t02 = base + "/s.t02", bnx = base + "/s.bnx", rnx = base + "/s.rnx",
                      peer = base + "/peer.obs";
    size_t t02Bytes = 0;
    if (!write_t02(t02, epochs, &t02Bytes)) return 1;
    std::printf("%u epochs of %zu satellites (GPS, GLONASS, Galileo, QZSS); T02 %.2f MB; least CPU of %d runs\n",
                epochs, constellation().size(), t02Bytes / 1e6, reps);
    // Ours and the peer by turns (the BINEX written first, then read by the peer).
    const std::vector<bench::Cost> c = bench::by_turns(
        reps, {[&] { return convert(t02, bnx, T0X_OUT_BINEX, 2); },
               [&] { return convert(t02, rnx, T0X_OUT_RINEX_OBS_ALT, 1); },
               [&] { return bench::run_program({"convbin", "-r", "binex", "-v", "3.02", "-os", "-o", peer, bnx}); }});
    report("ours: T02 -> BINEX", c[0], epochs, bench::file_size(bnx));
    report("ours: T02 -> RINEX 3.02", c[1], epochs, bench::file_size(rnx));
    report("peer: convbin BINEX -> RINEX", c[2], epochs, bench::file_size(peer));
    std::printf("peer BINEX -> RINEX / our T02 -> RINEX = %.2f\n", c[2].cpu / c[1].cpu);
    std::printf("peer BINEX -> RINEX / our T02 -> BINEX = %.2f\n", c[2].cpu / c[0].cpu);
    for (const std::string& p : {t02, bnx, rnx, peer}) std::remove(p.c_str());
    rmdir(dir);
    return c[0].status || c[1].status || c[2].status ? 1 : 0;
}
