// Writes the seed corpora of the fuzz targets under the folder given (the
// committed ones live in tests/fuzz/corpus): every input is made by the
// project's own fixture builders and the library's own compressors. Run by
// hand when a builder or an input layout changes.
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/dat_sources.h"
#include "common/dat_walker.h"
#include "common/r00_build.h"
#include "common/rec11_gen.h"
#include "common/rec17_gen.h"
#include "common/rec25_gen.h"
#include "common/rec27_gen.h"
#include "common/rec29_gen.h"
#include "common/rec40_gen.h"
#include "common/t0x_build.h"
#include "common/compact_build.h"
#include "convert/nav_records.h"
#include "common/t0x_samples.h"
#include "fuzz/fuzz_rec35_subtypes.h"
#include "rec35/rec35_test_util.h"
#include "t01/huffman.h"
#include "t01/r11_codec.h"
#include "t01/r17_gen1.h"
#include "t01/r17_gen2.h"
#include "t01/r25_codec.h"
#include "t01/r27_state.h"
#include "t01/r29_codec.h"
#include "t01/r40_codec.h"
#include "t01/t0x_reader.h"

using g17test::Bytes;

namespace {

// Set by main before any seed function runs; put builds every path from it.
std::string g_root;

// Writes one input as seed number n of a target, replacing a file of that name. A failure is
// printed but does not stop the run, so the exit code does not show it.
void put(const std::string& target, int n, const Bytes& b)
{
    const std::string dir = g_root + "/" + target;
    // From a target's second seed on the folder already exists, so the result is ignored. Only the
    // last path level is created, which is why main makes the root first.
    mkdir(dir.c_str(), 0755);
    char name[32];
    std::snprintf(name, sizeof name, "/seed-%02d", n);
    FILE* f = std::fopen((dir + name).c_str(), "wb");
    if (!f || std::fwrite(b.data(), 1, b.size(), f) != b.size()) std::perror(dir.c_str());
    if (f) std::fclose(f);
}

// Puts the option bytes that a target reads first in front of the stream or pieces it works on.
Bytes prefixed(std::initializer_list<uint8_t> head, const Bytes& body)
{
    Bytes b(head);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// Appends one length-prefixed piece (tests/fuzz/fuzz_split.h).
void add_piece(Bytes& out, const Bytes& piece)
{
    // Low byte first, as next_piece reads it: a piece of 300 bytes gets 0x2C, 0x01. Two bytes hold
    // the length, so a piece may have at most 65535 bytes.
    out.push_back(static_cast<uint8_t>(piece.size()));
    out.push_back(static_cast<uint8_t>(piece.size() >> 8));
    out.insert(out.end(), piece.begin(), piece.end());
}

// The compressors called with the shared output buffer report only success here, so the record's
// size is worked out from its own header bytes 1 to 3.
Bytes compact_frame(const uint8_t* buf)
{
    return Bytes(buf, buf + t01_frame_length(buf[1], buf[2], buf[3]));
}

// The dispatcher's seeds: the plain records of a codec, then their compact forms.
void process_seed(int n, const std::vector<Bytes>& plain, const Bytes& compact_pieces)
{
    // An option byte of 0 means no packed packet and no decimation in the dispatcher target.
    Bytes seq = {0};
    for (const Bytes& r : plain) add_piece(seq, r);
    // The first two bytes of an expander seed are its codec number and checking flag, which the
    // dispatcher target does not have. What follows is already length-prefixed and can be copied
    // as it is.
    seq.insert(seq.end(), compact_pieces.begin() + 2, compact_pieces.end());
    put("fuzz_process", n, seq);
}

void stream_seeds()
{
    const std::vector<Bytes> frames = g17test::sample_frames(12, 7);
    const Bytes plain = g17test::concat(frames);
    // streams and huffman are indexed together, so each stream added needs its flag added too. Of
    // the six packet kinds, only kind 3 is read with the Huffman flag set.
    std::vector<Bytes> streams = {plain, g17test::huffman_code(plain, true)};
    std::vector<bool> huffman = {false, true};
    for (uint8_t kind = 1; kind <= 6; ++kind) {
        streams.push_back(g17test::t02_stream(kind, frames, 5));
        huffman.push_back(kind == 3);
    }
    int n = 0;
    for (size_t i = 0; i < streams.size(); ++i) {
        // Chunk byte 3 makes the reader target feed 3 * 16 + 1 = 49 bytes at a time. n is advanced
        // here, so the driver seed below gets the next number: stream 0 becomes reader seed 00 and
        // driver seed 01.
        put("fuzz_t0x_reader", n++, prefixed({static_cast<uint8_t>(huffman[i]), 3}, streams[i]));
        put("fuzz_driver", n, prefixed({0}, streams[i]));
    }
    // Eight streams leave n at 8, which this seed takes for the reader; the driver's last number
    // is also 8, so its R00 seeds go on at 9 and 10.
    put("fuzz_t0x_reader", n++, prefixed({2, 0}, streams[0]));  // fed one byte at a time
    Bytes seq = {0};
    for (const Bytes& f : frames) add_piece(seq, f);
    // Three functions write fuzz_process seeds and must keep their numbers apart: expander_seeds
    // uses 0 to 6, this one 10 and 11, and rec35_seeds 20 upwards.
    put("fuzz_process", 10, seq);
    seq[0] = 1;  // as records of a packed packet
    put("fuzz_process", 11, seq);
    put("fuzz_driver", n++, prefixed({0}, g17test::sample_r00()));
    // The same file as the seed before, now with option bit 0, which adds -f to the command line.
    put("fuzz_driver", n++, prefixed({1}, g17test::sample_r00()));
}

// The conversion interface: packet and legacy streams of plain, compact and
// measurement records, clean and damaged, under the re-pack, observation
// (mode 0), navigation and BINEX output types.
void convert_seeds()
{
    const std::vector<Bytes> frames = g17test::sample_frames(12, 7);
    const std::vector<Bytes> compact = g17test::compact_records(g17test::plain_t0x_records(4));
    // Only the packet seed of output type 2 uses this reduced set; the legacy seeds take all the
    // compact records.
    std::vector<Bytes> packable;
    for (const Bytes& f : compact)
        if (!g17test::t0x_compact_with_etx(f[2])) packable.push_back(f);
    Bytes damaged = g17test::t02_stream(5, frames, 4);
    // Two kinds of damage in one stream: byte 40 has all its bits flipped, and 30 foreign bytes
    // pushed in at offset 200 shift everything after them. The stream must be at least 200 bytes
    // long for the insertion point to exist.
    damaged[40] ^= 0xFF;
    damaged.insert(damaged.begin() + 200, 30, 0x55);
    std::vector<Bytes> navigation = g17test::plain_t0x_records(2);
    for (const Bytes& f : {g17test::rec21(g17test::sample_gps()), g17test::rec28_gps_layout(5, g17test::sample_qzss()),
                           g17test::rec28_gps_layout(11, g17test::sample_beidou()),
                           g17test::rec28_galileo(g17test::sample_galileo()),
                           g17test::rec28_glonass(g17test::sample_glonass()), g17test::rec15(g17test::sample_ion())})
        navigation.push_back(f);
    struct Seed {
        // For example 0xE3 is 1110 0011: packets, statuses cleared, mode 0 and index 14, which is
        // output type 20 in the target's list. 0xB3 has index 11, output type 15.
        uint8_t head0;  // kind bit 0, clear bit 1, mode bits 2-3, output type index bits 4-7
        Bytes stream;
    };
    const Seed seeds[] = {
        {0x03, g17test::t02_stream(5, frames, 4)},
        {0x02, g17test::huffman_code(g17test::concat(frames), true)},
        {0x13, g17test::t02_stream(5, packable, 6)},  // type 2, mode 0
        {0x12, g17test::huffman_code(g17test::concat(compact), false)},
        {0x03, damaged},
        {0x01, damaged},  // statuses never cleared
        {0xE2, g17test::huffman_code(g17test::concat(compact), false)},  // navigation, all systems
        {0xE3, g17test::t02_stream(5, navigation, 3)},                     // navigation of every system
        {0xB3, g17test::t02_stream(5, navigation, 3)},                     // BINEX ephemerides and epochs
    };
    int n = 0;
    // Byte 7 selects the largest pending buffer and version 211; 0x12 and 0x34 make 0x1234 the
    // start value for the chunk sizes.
    for (const Seed& seed : seeds) put("fuzz_convert", n++, prefixed({seed.head0, 7, 0x12, 0x34}, seed.stream));
    put("fuzz_convert", n++, prefixed({0x03, 4, 0x56, 0x78}, seeds[0].stream));  // a 64-byte pending buffer
}

// Each block runs one generator through one compressor state and stores the results in the order
// they were made, because the expander has to build up the same history. A record the compressor
// turns down is missing from the compact sequence but stays among the plain ones given to
// process_seed. The first byte of seq must equal the codec's number in the expander target's enum.
void expander_seeds()
{
    Bytes out(T01_RECORD_MAX);
    {
        Bytes seq = {0, 1};
        std::vector<Bytes> plain;
        g17test::Rec11Gen gen(5);
        t01_r11_state_t s;
        t01_init_r11(&s);
        for (int i = 0; i < 6; ++i) {
            const Bytes r = gen.next();
            plain.push_back(r);
            if (t01_compress_r11(&s, r.data(), r.size(), out.data(), out.size())) add_piece(seq, compact_frame(out.data()));
        }
        put("fuzz_expanders", 0, seq);
        process_seed(0, plain, seq);
    }
    for (int gen2 = 0; gen2 < 2; ++gen2) {
        // gen2 is 0 or 1, giving codec numbers 1 and 2, which are also the seed numbers.
        Bytes seq = {static_cast<uint8_t>(1 + gen2), 1};
        std::vector<Bytes> plain;
        g17test::Rec17GenOptions opt;
        opt.max_svs = 6;
        g17test::R17State s;
        // Each generation has its own initialiser and compressor, and the pair must not be mixed
        // although the state type is the same.
        if (gen2) t01_init_r17(s.get());
        else compress_r17_init(s.get());
        for (const Bytes& r : g17test::generate_rec17_sequence(opt, 5)) {
            plain.push_back(r);
            const int ok = gen2 ? t01_compress_r17(s.get(), r.data(), r.size(), out.data(), out.size())
                                : compress_r17(s.get(), r.data(), r.size(), out.data(), out.size());
            if (ok) add_piece(seq, compact_frame(out.data()));
        }
        put("fuzz_expanders", 1 + gen2, seq);
        process_seed(1 + gen2, plain, seq);
    }
    {
        Bytes seq = {3, 1};
        std::vector<Bytes> plain;
        g17test::Rec25Gen gen(3);
        auto s = std::make_unique<t01_r25_state_t>();
        t01_init_r25(s.get());
        for (int i = 0; i < 8; ++i) {
            const Bytes r = gen.next();
            plain.push_back(r);
            if (t01_compress_r25(s.get(), r.data(), r.size(), out.data(), out.size()))
                add_piece(seq, compact_frame(out.data()));
        }
        put("fuzz_expanders", 3, seq);
        process_seed(3, plain, seq);
    }
    {
        Bytes seq = {4, 1};
        std::vector<Bytes> plain;
        g17test::Rec27GenOptions opt;
        opt.maxSats = 6;
        opt.maxSignals = 3;
        g17test::Rec27Gen gen(9, opt);
        auto pair = std::make_unique<t01_r27_state_t[]>(2);
        t01_init_r27(pair.get());
        // Passed by address to every call, so the compressor can carry it from one record to the
        // next.
        uint32_t last_full = 0;
        // This compressor and the one for record 29 fill a record buffer that carries its own byte
        // count, so compact_frame is not needed. Here a return of 0 means success, the reverse of
        // the other compressors in this function.
        auto buf = std::make_unique<t01_record_buf_t>();
        for (int i = 0; i < 6; ++i) {
            uint32_t ms = 0;
            const Bytes r = gen.next(&ms);
            plain.push_back(r);
            *buf = {};
            // Full, mini and delta forms in turn.
            if (t01_compress_r27(r.data(), r.size(), buf.get(), pair.get(), &last_full, ms, i % 3 == 1, i % 3 == 2,
                                 0, i == 0) == 0)
                add_piece(seq, Bytes(buf->buf, buf->buf + buf->count));
        }
        put("fuzz_expanders", 4, seq);
        process_seed(4, plain, seq);
    }
    {
        Bytes seq = {5, 1};
        std::vector<Bytes> plain;
        g17test::Rec29Gen gen(4, {});
        auto s = std::make_unique<t01_r29_state_t>();
        t01_init_r29(s.get());
        auto buf = std::make_unique<t01_record_buf_t>();
        for (int i = 0; i < 6; ++i) {
            const Bytes r = gen.next();
            plain.push_back(r);
            *buf = {};
            uint8_t status = 0;
            // The return value alone decides whether a record is kept; status is only there
            // because the call needs it.
            if (t01_compress_r29(s.get(), r.data(), r.size(), buf.get(), &status))
                add_piece(seq, Bytes(buf->buf, buf->buf + buf->count));
        }
        put("fuzz_expanders", 5, seq);
        process_seed(5, plain, seq);
    }
    {
        Bytes seq = {6, 1};
        std::vector<Bytes> plain;
        g17test::Rec40Gen gen(2);
        t01_r40_state_t s;
        t01_init_r40(&s);
        for (int i = 0; i < 6; ++i) {
            const Bytes r = gen.next();
            plain.push_back(r);
            if (t01_compress_r40(&s, r.data(), r.size(), out.data(), out.size()))
                add_piece(seq, compact_frame(out.data()));
        }
        put("fuzz_expanders", 6, seq);
        process_seed(6, plain, seq);
    }
}

// Encodes four records of each family and writes them in two framings: bare payloads for the
// payload reader, and framed pieces for the joiner and the dispatcher.
void rec35_seeds()
{
    int n = 0;
    const auto& families = rec35_families();
    for (size_t i = 0; i < families.size(); ++i) {
        const Rec35Family& f = families[i];
        Rec35Stream s;
        s.erec.subtype = f.subtype;
        const int slot = rec35_slot_of(f.subtype);
        // The first shape comes twice before it changes, so the stream holds both neighbours of
        // equal shape and neighbours whose shape differs. fill also gets the index k, so it can
        // tell the two apart.
        const std::vector<std::vector<int>> shapes = {{2, 3}, {2, 3}, {3, 1}, {1}};
        for (size_t k = 0; k < shapes.size(); ++k) {
            f.fill(&s.erec.sub[slot], static_cast<int>(k), shapes[k]);
            s.write();
        }
        // The target reads this byte as an index into its subtype table: subtype 9 is at index 6.
        // A family missing from the table would get 0 and be decoded as subtype 3.
        Bytes payloads = {g17fuzz::rec35_payload_byte(f.subtype)};
        Bytes pieces;
        for (const Rec35Record& r : s.out) {
            add_piece(payloads, prefixed({static_cast<uint8_t>(r.subsubtype)}, r.payload));
            add_piece(pieces, g17test::rec35_piece(REC35_KIND_WHOLE, r.subtype, r.subsubtype, r.payload));
        }
        // The last record again, cut into a first, a middle and a last piece.
        const Rec35Record& r = s.out.back();
        // The last piece takes the remainder: 10 bytes are cut into 3, 3 and 4. Under 3 bytes,
        // third is 0, so the first two pieces are empty and the last holds everything.
        const size_t third = r.payload.size() / 3;
        add_piece(pieces, g17test::rec35_piece(REC35_KIND_FIRST, r.subtype, r.subsubtype,
                                               Bytes(r.payload.begin(), r.payload.begin() + third)));
        add_piece(pieces, g17test::rec35_piece(REC35_KIND_MIDDLE, r.subtype, r.subsubtype,
                                               Bytes(r.payload.begin() + third, r.payload.begin() + 2 * third)));
        add_piece(pieces, g17test::rec35_piece(REC35_KIND_LAST, r.subtype, r.subsubtype,
                                               Bytes(r.payload.begin() + 2 * third, r.payload.end())));
        put("fuzz_rec35_payload", n, payloads);
        put("fuzz_rec35", n, pieces);
        // n moves on only here, after all three targets have used it, so a family has the same
        // number in the first two and that number plus 20 in fuzz_process.
        put("fuzz_process", 20 + n++, prefixed({0}, pieces));
        f.release(&s.erec.sub[slot]);
    }
}

// The DAT reader's seeds: the DAT files gavrel17 writes from the fixtures
// that hold every DAT type, whole, and the records of each type on their own;
// the encoder's seeds: the same DAT files under three sets of options.
void dat_seeds()
{
    // Separate counters, as each source gives one reader seed but three encoder seeds.
    int n = 0, m = 0;
    std::vector<Bytes> by_type(256);
    for (const g17test::DatSource& source : g17test::every_dat_type_runs()) {
        const Bytes dat = g17test::run_to_dat(source);
        // An empty result is only reported; its seeds are still written and then hold just their
        // option bytes.
        if (dat.empty()) std::fprintf(stderr, "no DAT file from %s\n", source.name.c_str());
        put("fuzz_dat_reader", n++, prefixed({0}, dat));
        // Encoded in mode 0, mode 4 level 1 and mode 5 under compatibility and decimation.
        for (uint8_t options : {0x00, 0x0C, 0x65}) put("fuzz_encode", m++, prefixed({options, 0}, dat));
        for (const g17test::DatRecord& r : g17test::walk_dat(dat).records) {
            Bytes& group = by_type[r.type];
            // The size is tested before a record is added, so a group may end above 1200 bytes but
            // never holds a cut record. A group of 1190 bytes still takes the next record whole.
            if (group.size() < 1200) group.insert(group.end(), r.bytes.begin(), r.bytes.end());
        }
    }
    for (int type = 0; type < 256; ++type) {
        // Types without records use up no number, so the numbering has no gaps.
        if (by_type[type].empty()) continue;
        const uint8_t mask = type == 27 ? 0x04 : 0;  // record 27 also with GLONASS dropped
        put("fuzz_dat_reader", n++, prefixed({mask}, by_type[type]));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds <corpus folder>\n");
        return 2;
    }
    // Has to come before the seed functions, as put would otherwise build paths from an empty
    // root.
    g_root = argv[1];
    mkdir(g_root.c_str(), 0755);
    // Must run before stream_seeds and convert_seeds, which both make Huffman-coded streams.
    HuffmanInit();
    stream_seeds();
    convert_seeds();
    expander_seeds();
    rec35_seeds();
    dat_seeds();
    return 0;
}
