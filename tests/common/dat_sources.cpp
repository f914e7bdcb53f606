/*
 * Builds input streams that make gavrel17 write a wide range of DAT records, and runs the program
 * on them to fetch the resulting file. Payloads are mostly counting patterns from seq, with
 * particular bytes overwritten where a reader branches on them. every_dat_type_runs pairs the
 * streams with file names and options, and run_to_dat turns one such pair into the bytes of a DAT
 * file.
 */
#include "common/dat_sources.h"

#include "common/frame_build.h"
#include "common/r00_build.h"
#include "common/t0x_build.h"
#include "common/t0x_samples.h"

namespace g17test {

namespace {

Bytes be(uint64_t v, unsigned n)
{
    Bytes b;
    put_be(b, v, n);
    return b;
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Gives bytes that rise by 3 and wrap at 256, so neighbouring bytes differ and a shifted or
// swapped field shows. seq(3, 0x10) is 0x10, 0x13, 0x16.
Bytes seq(size_t n, uint8_t first)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + 3 * i);
    return b;
}

}  // namespace

// Ephemeris in integer form, identity sections, application pages,
// satellite positions, a type-10 position, several entries of record 12,
// records 19 of the written sub-types, 20, 25 and 101.
Bytes r00_every_dat_type()
{
    std::vector<Bytes> records = sample_records();
    const Bytes text = {'A', 'B', 'C', 0};
    const std::vector<Bytes> more = {
        raw21_record(5, 0x12345678),
        raw12_record(30, 2000, 3),
        raw30_record(1, {seq(6, 1), Bytes{'1', '2', '3'}, seq(5, 9), seq(6, 2), seq(1, 7), seq(6, 3)}),
        raw30_record(2, {seq(3, 1), seq(3, 2), seq(3, 3), seq(8, 4), seq(3, 5)}),
        raw30_record(3, {seq(8, 1), seq(3, 2), seq(8, 3)}),
        raw31_record(6, true, {1, 2}),
        raw31_record(6, false, {3, 4}),
        raw102_record(345601000, {3, 9, 14}),
        raw_pos_record(10, 1000, 2000, 345601000, seq(8, 1)),
        r00_record(19, cat({{5}, be(2001, 2), be(1000, 4)})),
        r00_record(19, cat({{7}, {9}, be(2001, 2), seq(8, 0x40)})),
        r00_record(19, cat({{8}, {2}, be(2001, 2), text})),
        r00_record(20, cat({{0}, be(345602000, 4), seq(8, 1), be(77, 4)})),
        r00_record(20, cat({{1}, be(345602000, 4), Bytes{'t', 'e', 'x', 't'}})),
        r00_record(25, cat({{0}, be(1001, 4), be(2, 2), {3}, seq(28, 0x10)})),
        r00_record(25, cat({{1}, {7}, {1}, seq(200, 0x20)})),
        r00_record(25, cat({{2}, be(1002, 4), be(2, 2), {3}, {0x40}, seq(28, 0x30), {9}, be(0x010203, 4)})),
        r00_record(25, cat({{2}, be(1003, 4), be(2, 2), {3}, {0x00}, seq(28, 0x30)})),
        r00_record(101, cat({be(345603000, 4), seq(32, 0x50), {1, 2}})),
    };
    records.insert(records.end(), more.begin(), more.end());
    return r00_file({}, sample_eph_blocks(), sample_ion_block(), records);
}

// With the flag and count bytes their readers act on.
std::vector<Bytes> t0x_aux_frames()
{
    std::vector<Bytes> f;
    auto frame = [&](uint8_t type, uint8_t sub, size_t size, std::initializer_list<std::pair<size_t, uint8_t>> set = {}) {
        Bytes p = seq(size, sub);
        p[0] = sub;
        // The payload starts at record offset 3, so {6, 0x0C} sets p[3]. The call to at() throws
        // when an offset lies outside the payload.
        for (auto [at, v] : set) p.at(at - 3) = v;  // by record offset
        f.push_back(t01_frame(type, p));
    };
    for (uint8_t s = 0; s <= 12; ++s) frame(26, s, 160);
    for (uint8_t s : {1, 2, 4, 5, 6, 7, 8, 9, 10, 11}) frame(28, s, 240);
    for (size_t len : {216, 220, 230}) frame(28, 3, len - 5);
    for (uint8_t s = 2; s <= 6; ++s) frame(32, s, 110);
    for (uint8_t s : {2, 3, 4, 14, 15, 19, 20, 22, 23, 27}) frame(33, s, 240);
    frame(33, 1, 40, {{6, 0x0C}});
    frame(33, 16, 100, {{5, 4}, {6, 10}});
    frame(33, 16, 100, {{5, 12}});
    frame(33, 17, 120, {{11, 0x80}, {12, 3}});
    frame(33, 18, 120, {{10, 4}});
    frame(33, 21, 230, {{4, 0}, {5, 0}, {6, 0}, {7, 2}, {49, 0x05}});
    frame(33, 21, 200, {{4, 0}, {5, 0}, {6, 0}, {7, 1}, {49, 0x03}, {52, 0x80}});
    f.push_back(seal_frame(cat({{0x02, 0, 98, 0, 0x81}, be(2, 2), be(3, 4), {0x55}, seq(20, 0x40)})));
    f.push_back(seal_frame(cat({{0x02, 0, 98, 0, 0x01}, be(2, 2), be(4, 4), seq(300, 0x41)})));
    f.push_back(seal_frame(cat({{0x02, 0, 99, 0, 0x00}, be(2, 2), be(5, 4), seq(700, 0x42)})));
    // seal_frame writes a one-byte length, but types 98 and 99 carry a second length byte at
    // offset 3. The 714-byte frame gets 0xCA at 1 and 0x02 at 3. The sum covers both bytes, so it
    // has to be written again after them.
    for (Bytes& r : f)
        if (r[2] == 98 || r[2] == 99) {
            r[1] = static_cast<uint8_t>(r.size());
            r[3] = static_cast<uint8_t>(r.size() >> 8);
            put_frame_sum(r);
        }
    return f;
}

Bytes t0x_every_dat_type(int epochs)
{
    std::vector<Bytes> frames = plain_t0x_records(epochs);
    const std::vector<Bytes> aux = t0x_aux_frames();
    frames.insert(frames.end(), aux.begin(), aux.end());
    return concat(frames);
}

std::vector<DatSource> every_dat_type_runs()
{
    const Bytes t0x = t0x_every_dat_type(8);
    return {
        {r00_every_dat_type(), "gs01233a.r00", {"-d", "-g"}},
        {t0x, "own.t00", {"-d", "-g"}},
        {t0x, "both.t00", {"-d", "-o+"}},
    };
}

// Writes the source into a temporary directory, runs gavrel17 on it and reads the result before
// the directory object goes out of scope. A failed write and an unexpected exit status also give
// an empty result, so a caller cannot tell them from a run without output.
Bytes run_to_dat(const DatSource& source)
{
    TempDir dir;
    if (!write_file(dir.file(source.name), source.bytes)) return {};
    std::vector<std::string> args = source.options;
    args.push_back(dir.file(source.name));
    const RunResult r = run_gavrel17(args);
    // Exit status 29 is accepted besides 0, and the output file is then looked for in the same
    // way.
    if (r.status != 0 && r.status != 29) return {};
    // The stem ends at the first dot of the name, so gs01233a.r00 leads to gs01233a.dat, or to
    // gs01233a.tgd when the former does not exist.
    const std::string stem = dir.file(source.name.substr(0, source.name.find('.')));
    for (const char* ext : {".dat", ".tgd"})
        if (file_exists(stem + ext)) return read_file(stem + ext);
    return {};
}

}  // namespace g17test
