// T0x reader benchmark. Generates a T00 stream of records that change slowly
// from epoch to epoch (like receiver data), its Huffman-coded T01 form and a
// T02 stream of bzip2 packets, writes them to files and reads each with the
// stdio readers. For T02 it also times `bzip2 -d` and the library call alone
// on the same packet bodies. Prints records/s and MB/s per form.
#include <bzlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/t0x_build.h"
#include "t01/huffman.h"
#include "t01/t01_expand.h"
#include "t01/t0x_reader.h"

using g17test::Bytes;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// One epoch: a measurement record, a position record and now and then others.
std::vector<Bytes> epoch_frames(uint32_t epoch)
{
    std::vector<Bytes> f;
    Bytes meas(900);
    for (size_t i = 0; i < meas.size(); ++i) meas[i] = static_cast<uint8_t>((i * 7 + epoch * (i % 5)) >> (i % 3));
    f.push_back(g17test::t01_frame(27, meas));
    Bytes pos(120);
    for (size_t i = 0; i < pos.size(); ++i) pos[i] = static_cast<uint8_t>(epoch >> (i % 24) ^ i);
    f.push_back(g17test::t01_frame(29, pos));
    if (epoch % 10 == 0) f.push_back(g17test::t01_frame(11, Bytes(70, static_cast<uint8_t>(epoch))));
    if (epoch % 50 == 0) f.push_back(g17test::t01_frame(98, Bytes(2000, static_cast<uint8_t>(epoch >> 3))));
    return f;
}

bool write_file(const std::string& path, const Bytes& b)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    return std::fclose(f) == 0 && ok;
}

struct Result {
    double secs;
    unsigned long long records;
    unsigned long long errors;
};

Result read_stream(const std::string& path, bool huffman)
{
    t01_expand_t* s = static_cast<t01_expand_t*>(std::calloc(1, sizeof(t01_expand_t)));
    initT01ExpandState(s);
    FILE* f = std::fopen(path.c_str(), "rb");
    Result r{0, 0, 0};
    const auto t0 = Clock::now();
    for (;;) {
        uint8_t status = 0;
        const int type = huffman ? getT01Record(s, f, &status) : getT00Record(s, f, &status);
        if (type == -1 && status == T01_END_OF_INPUT) break;
        if (type == -1)
            r.errors++;
        else
            r.records++;
    }
    r.secs = seconds_since(t0);
    std::fclose(f);
    freeT01ExpandState(s);
    std::free(s);
    return r;
}

void report(const char* name, const Result& r, size_t bytes)
{
    std::printf("%-26s %9.3f s %12.0f records/s %9.1f MB/s  (%llu records, %llu errors, %.1f MB)\n", name, r.secs,
                r.records / r.secs, bytes / 1e6 / r.secs, r.records, r.errors, bytes / 1e6);
}

}  // namespace

int main(int argc, char** argv)
{
    const size_t target = static_cast<size_t>(argc > 1 ? std::atof(argv[1]) : 256.0) * 1000000;
    HuffmanInit();
    char dir_template[] = "/tmp/t0x_bench.XXXXXX";
    const char* dir = mkdtemp(dir_template);
    if (!dir) return 1;
    const std::string t00 = std::string(dir) + "/stream.t00", t01 = std::string(dir) + "/stream.t01",
                      t02 = std::string(dir) + "/stream.t02", bodies = std::string(dir) + "/bodies.bz2";

    // Streams: the T02 packets gather up to ~500 kB of records each.
    Bytes plain, packets = g17test::header_packet(), all_bodies, content;
    unsigned long long records = 0;
    auto flush_packet = [&]() {
        if (content.empty()) return;
        const Bytes p = g17test::data_packet(1, content);
        packets.insert(packets.end(), p.begin(), p.end());
        all_bodies.insert(all_bodies.end(), p.begin() + 4, p.end());
        content.clear();
    };
    for (uint32_t epoch = 0; plain.size() < target; ++epoch) {
        for (const Bytes& f : epoch_frames(epoch)) {
            plain.insert(plain.end(), f.begin(), f.end());
            if (content.size() + f.size() > 500000) flush_packet();
            content.insert(content.end(), f.begin(), f.end());
            ++records;
        }
    }
    flush_packet();
    const Bytes coded = g17test::huffman_code(plain, true);
    if (!write_file(t00, plain) || !write_file(t01, coded) || !write_file(t02, packets) || !write_file(bodies, all_bodies))
        return 1;
    std::printf("%llu records; T00 %.1f MB, T01 %.1f MB, T02 %.1f MB\n", records, plain.size() / 1e6,
                coded.size() / 1e6, packets.size() / 1e6);

    report("T00 (plain)", read_stream(t00, false), plain.size());
    report("T01 (Huffman)", read_stream(t01, true), coded.size());
    const Result r02 = read_stream(t02, false);
    report("T02 (bzip2 packets)", r02, packets.size());

    // bzip2 alone on the same bodies: the command, and the library call.
    const std::string cmd = "bzip2 -dc " + bodies + " > /dev/null";
    auto t0 = Clock::now();
    const int rc = std::system(cmd.c_str());
    const double tool = seconds_since(t0);
    std::vector<char> out(T0X_PACKET_MAX);
    t0 = Clock::now();
    for (size_t at = 4 + 17; at < packets.size();) {  // walk the packets after the header
        const uint32_t len = (uint32_t{packets[at - 3]} << 16) | (uint32_t{packets[at - 2]} << 8) | packets[at - 1];
        unsigned int n = T0X_PACKET_MAX;
        BZ2_bzBuffToBuffDecompress(out.data(), &n, reinterpret_cast<char*>(&packets[at]), len, 0, 0);
        at += len + 4;
    }
    const double lib = seconds_since(t0);
    std::printf("%-26s %9.3f s%s\n", "bzip2 -d on the bodies", tool, rc ? " (bzip2 failed)" : "");
    std::printf("%-26s %9.3f s\n", "libbz2 alone on the bodies", lib);
    std::printf("T02 read / bzip2 -d = %.3f, T02 read / libbz2 alone = %.3f\n", r02.secs / tool, r02.secs / lib);

    for (const std::string& p : {t00, t01, t02, bodies}) std::remove(p.c_str());
    rmdir(dir);
    return 0;
}
