// Round trip through the encoder: the DAT files gavrel17 writes from the
// end-to-end fixtures (every DAT type it writes) and from the shipped sample,
// encoded by datencode in every mode and unpacked by gavrel17 again, give
// back every record that the T01 records carry, byte for byte where the T01
// form is exact and within half a unit of the T01 scale where it is not;
// the records no T01 form carries, and the values beyond what their T01
// fields hold, are reported by datencode, not changed or dropped silently.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>

#include "common/dat_sources.h"
#include "common/dat_walker.h"
#include "common/encode_state.h"
#include "common/test_util.h"
#include "encode/dat_dispatch.h"
#include "encode/dat_reader.h"
#include "t01/dat_access.h"
#include "t01/dat_layout.h"

namespace g17test {
namespace {

RunResult run_datencode(const std::vector<std::string>& args) { return run_program(DATENCODE_EXE, args); }

// A value as a T01 field of 2^-k units in `bytes` bytes carries it: rounded
// half away from zero, within the field (clamped to its end, and `beyond`
// set, when the field cannot hold it).
double grid(double x, int k, bool is_signed, int bytes, bool* beyond = nullptr)
{
    const double hi = is_signed ? std::ldexp(1.0, 8 * bytes - 1) - 1 : std::ldexp(1.0, 8 * bytes) - 1;
    const double lo = is_signed ? -hi - 1 : 0;
    double q = std::ldexp(x, k);
    q = q >= 0 ? std::floor(q + 0.5) : std::ceil(q - 0.5);
    if (beyond && (q < lo || q > hi)) *beyond = true;
    return std::ldexp(q < lo ? lo : q > hi ? hi : q, -k);
}

// The records whose values lie beyond their T01 fields, which datencode
// writes clamped and names in one line: by DAT type, how many records and
// the words of each such field.
struct Clamped {
    std::map<int, size_t> records;
    std::map<int, std::set<std::string>> fields;
};

// The values of written records that their T01 form does not carry, which
// datencode counts in its left-out line: by DAT type, how many records and
// the words of each kind of value.
using Uncarried = Clamped;

// What comes back of a DAT record through its T01 form: the scaled fields on
// their T01 grid (record 17 and 11 values that gavrel17 converted from
// records 27 and 29 lie off it, and record 11 terms beyond their fields come
// back clamped, counted in `clamped`), and what the form does not carry,
// counted in `uncarried`: record 17 its Doppler (the reader derives it from
// the phase), receiver bits (the reader gives 3), value at block offset 40
// and flags-2 bits 4 to 6; record 27 in mode 0 the signals' extension bytes
// (F2 stands only where a range needs it). Not counted: record 17 the
// elevation's sign (written clamped), record 25 the six pad bits after the
// message, record 27 the Doppler below 2^-8 Hz.
void normalise(uint8_t type, uint8_t sub, void* rec, bool legacy, Clamped* clamped = nullptr,
               Uncarried* uncarried = nullptr)
{
    std::set<std::string> lost;
    if (type == 11) {
        auto* r = static_cast<dat_rec11_t*>(rec);
        for (double* v : {&r->latitude, &r->longitude}) {
            const int k = v == &r->latitude ? 31 : 30;
            const double coarse = grid(*v, k, true, 4);
            *v = coarse + grid(*v - coarse, k + 8, true, 1);
        }
        const struct { double* v; int k; bool is_signed; int bytes; int offset; } fields[] = {
            {&r->height, 12, true, 4, 20}, {&r->clock, 9, true, 4, 28}, {&r->drift, 17, true, 4, 36},
            {&r->d44, 3, false, 2, 44},    {&r->d52, 44, true, 4, 52},  {&r->d60, 32, true, 4, 60},
            {&r->d68, 21, true, 4, 68},
        };
        bool any = false;
        for (const auto& f : fields) {
            bool beyond = false;
            *f.v = grid(*f.v, f.k, f.is_signed, f.bytes, &beyond);
            if (beyond && clamped) clamped->fields[11].insert("at offset " + std::to_string(f.offset));
            any = any || beyond;
        }
        if (any && clamped) ++clamped->records[11];
    } else if (type == 17) {
        auto* r = static_cast<dat_rec17_t*>(rec);
        r->time_ms = grid(r->time_ms, 0, false, 4);
        r->clock_offset = grid(r->clock_offset, 19, true, 3);
        for (int i = 0; i < r->nsv && i < DAT_REC17_MAX_SV; ++i) {
            dat_rec17_sv_t& b = r->sv[i];
            const bool halved = b.sv >= 120 && b.sv <= 158;
            if (b.doppler != 0) lost.insert("Doppler");
            if (b.rx_bits != 3) lost.insert("receiver bits");
            if (b.d40 != 0) lost.insert("the value at satellite-block offset 40");
            if (b.flags2 & 0x70) lost.insert("flags-2 bits 4 to 6");
            b.rx_bits = 3;
            b.d40 = 0;
            b.flags2 &= 0x0F;
            b.elevation &= 0xFF;
            b.azimuth = static_cast<uint16_t>(b.azimuth / 2 * 2);
            b.snr1 = grid(b.snr1, 2, false, 1);
            b.range = grid(b.range, halved ? 6 : 7, false, 4);
            b.phase = grid(b.phase, 15, true, 6);
            b.doppler = 0;
            b.snr2 = grid(b.snr2, 2, false, 1);
            b.phase2 = grid(b.phase2, 15, true, 6);
            b.range_diff = grid(b.range_diff, 8, true, 2);
        }
    } else if (type == 25) {
        uint8_t* d = static_cast<dat_rec25_t*>(rec)->body;
        d[sub == 2 ? 35 : 34] &= 0xC0;  // the last of the 28 message bytes
    } else if (type == 27) {
        auto* r = static_cast<dat_rec27_t*>(rec);
        for (int s = 0; s < g17::r27_nsv(r); ++s)
            for (int m = 0; m < g17::r27_nmeas(g17::r27_sv(r, s)); ++m) {
                uint8_t* mb = g17::r27_meas(g17::r27_sv(r, s), m);
                g17::dat_put_r4(mb + g17::R27M_DOPPLER, static_cast<float>(grid(g17::dat_r4(mb + g17::R27M_DOPPLER), 8, true, 3)));
                if (!legacy) continue;
                if ((mb[g17::R27M_FLAGS1] & 0x80) && (mb[g17::R27M_FLAGS2] & 0xFC)) lost.insert("signal extension bytes");
                mb[g17::R27M_FLAGS1] &= 0x7F;
                mb[g17::R27M_FLAGS2] = mb[g17::R27M_FLAGS3] = 0;
                mb[g17::R27M_LEN] = 27;
                if (m == 0) continue;  // an offset from the first range, 2^-8 m in 16 or 24 bits
                const double master = g17::dat_r8(g17::r27_meas(g17::r27_sv(r, s), 0) + g17::R27M_RANGE);
                const double offset = g17::dat_r8(mb + g17::R27M_RANGE) - master;
                g17::dat_put_r8(mb + g17::R27M_RANGE, master + grid(offset, 8, true, 3));
            }
    }
    if (uncarried && !lost.empty()) {
        ++uncarried->records[type];
        uncarried->fields[type].insert(lost.begin(), lost.end());
    }
}

// A record 15 that holds no ION/UTC parameters (its validity value, the
// double at offset 108, not above 0): datencode leaves it out, counted.
bool placeholder(const DatRecord& r)
{
    return r.type == 15 && r.bytes.size() >= 116 && !(g17::dat_r8(r.bytes.data() + 108) > 0);
}

// Records that have no T01 form, which datencode leaves out and names in one
// line: types without an encoder, record 19 event markers, record 25 of
// sub-type 1.
bool without_form(const DatRecord& r)
{
    switch (r.type) {
    case 3: case 7: case 10: case 101: case 102: return true;
    case 19: return !(r.sub == 5 || r.sub == 7 || r.sub == 8);
    case 25: return !(r.sub == 0 || r.sub == 2);
    default: return false;
    }
}
// Records with a form that the encoder refuses, each reported with its
// status: record 33 of sub-type 16 with more than 8 in its second byte.
bool reported(const DatRecord& r) { return r.type == 33 && r.bytes[4] == 16 && r.bytes[6] > 8; }
// Record 5 is not carried either: gavrel17 writes its message records anew.
bool carried(const DatRecord& r) { return r.type != 5 && !without_form(r) && !reported(r) && !placeholder(r); }

// What datencode says of a DAT file: records reported, left out for want of
// a form, left out as placeholders, written clamped, and values uncarried.
struct Said {
    size_t reports = 0, leftOut = 0, placeholders = 0;
    Clamped clamped;
    Uncarried uncarried;
};

// The carried records of a DAT file by type, normalised; what datencode
// says of them is counted in `said`.
std::map<int, std::vector<Bytes>> carried_records(const Bytes& dat, bool legacy, Said* said)
{
    EncodeState e;
    e.alloc_slots();
    std::map<int, std::vector<Bytes>> out;
    const DatWalk walk = walk_dat(dat);
    EXPECT_TRUE(walk.ok) << walk.error;
    for (const DatRecord& r : walk.records) {
        EXPECT_EQ(datMissingT01Form(r.bytes.data(), r.bytes.size()) != DAT_HAS_T01_FORM, without_form(r))
            << "DAT type " << r.type << " sub-type " << r.sub;
        if (said && reported(r)) ++said->reports;
        if (said && without_form(r)) ++said->leftOut;
        if (said && placeholder(r)) ++said->placeholders;
        if (!carried(r)) continue;
        if (r.type != 11 && r.type != 17 && r.type != 25 && r.type != 27) {
            out[r.type].push_back(r.bytes);
            continue;
        }
        EXPECT_EQ(datReadBuffer(e.s, r.bytes.data(), r.bytes.size(), 0), static_cast<int32_t>(r.length));
        void* rec = e.s->datSlots[dat_slot_of(r.type)];
        normalise(r.type, r.sub, rec, legacy, said ? &said->clamped : nullptr, said ? &said->uncarried : nullptr);
        if (r.type == 27) {  // its length follows what the normalising left of its flags
            const uint16_t n = g17::dat_record_length(e.header(), rec, sizeof(dat_rec27_t));
            g17::dat_set_header(static_cast<dat_header_t*>(e.s->datSlots[SLOT_HEADER]), 27, n, n >> 8);
        }
        uint8_t body[20000];
        g17::ByteWriter w(body, sizeof body);
        g17::DatWalk gather = g17::dat_gather(w, e.header(), rec, dat_slot_record_size(dat_slot_of(r.type)));
        EXPECT_TRUE(g17::dat_walk_record(gather, r.type));
        const dat_header_t& h = e.header();
        Bytes again{h.sync, h.length_lo, h.sub_or_length_hi, h.type};
        again.insert(again.end(), body, body + w.pos);
        out[r.type].push_back(again);
    }
    return out;
}

size_t first_difference(const Bytes& a, const Bytes& b)
{
    for (size_t i = 0; i < a.size() || i < b.size(); ++i)
        if (i >= a.size() || i >= b.size() || a[i] != b[i]) return i;
    return SIZE_MAX;
}

// The lines datencode printed, one per record it did not encode; the one
// line that counts what the T01 format cannot hold, the one that counts
// records written clamped and the one that counts the problems above are not
// such lines.
size_t status_lines(const std::string& output)
{
    size_t n = 0;
    for (size_t at = output.find("datencode: "); at != std::string::npos; at = output.find("datencode: ", at + 1)) {
        const std::string line = output.substr(at, output.find('\n', at) - at);
        if (line.find(": left out: ") == std::string::npos && line.find("; written clamped") == std::string::npos &&
            line.find(", said above") == std::string::npos)
            ++n;
    }
    return n;
}

TEST(EncodeRoundTrip, EveryCarriedRecordComesBackInEveryMode)
{
    // Beside the fixtures' runs, the shipped sample as the README converts
    // it (records 17 and 11 from records 27 and 29) and with its records 27
    // and 29 kept.
    std::vector<DatSource> sources = every_dat_type_runs();
    const Bytes sample = read_file(std::string(GAVREL17_SOURCE_DIR) + "/samples/sample.t02");
    ASSERT_FALSE(sample.empty());
    sources.push_back({sample, "sample.t02", {"-d"}});
    sources.push_back({sample, "sample.t02", {"-d", "-g"}});
    for (const DatSource& source : sources) {
        SCOPED_TRACE(source.name);
        const Bytes dat = run_to_dat(source);
        ASSERT_FALSE(dat.empty());
        Said said;
        carried_records(dat, false, &said);
        const Clamped& clamped = said.clamped;
        TempDir dir;
        ASSERT_TRUE(write_file(dir.file("in.dat"), dat));
        for (int mode = 0; mode <= 5; ++mode) {
            SCOPED_TRACE("mode " + std::to_string(mode));
            const std::string name = mode == 0 ? "again.t01" : "again.t02";
            const RunResult enc = run_datencode({"-m", std::to_string(mode), "-l", std::to_string(mode % 3),
                                                 dir.file("in.dat"), dir.file(name)});
            EXPECT_EQ(enc.status, said.reports || !clamped.records.empty() ? 2 : 0) << enc.output;
            EXPECT_EQ(status_lines(enc.output), said.reports) << enc.output;
            // The last line says a problem: after the left-out line, the
            // clamped values, or the count of the records refused above it.
            const size_t last = enc.output.rfind("datencode: ", enc.output.size() - 1);
            if (enc.status == 2 && last != std::string::npos) {
                EXPECT_EQ(enc.output.find(": left out: ", last), std::string::npos) << enc.output;
            }
            const size_t line = enc.output.find("; written clamped\n");
            EXPECT_EQ(line != std::string::npos, !clamped.records.empty()) << enc.output;
            for (const auto& [type, n] : clamped.records) {
                const std::string count =
                    std::to_string(n) + (n == 1 ? " record " : " records ") + std::to_string(type);
                EXPECT_NE(enc.output.find(count + ": field"), std::string::npos) << count << "\n" << enc.output;
                for (const std::string& field : clamped.fields.at(type))
                    EXPECT_NE(enc.output.find(field), std::string::npos) << field << "\n" << enc.output;
            }
            EXPECT_EQ(enc.output.find("no T01 form") != std::string::npos, said.leftOut > 0) << enc.output;
            const size_t p = said.placeholders;
            EXPECT_EQ(enc.output.find(std::to_string(p) + (p == 1 ? " record 15 that holds" : " records 15 that hold") +
                                      " no ION/UTC parameters") != std::string::npos,
                      p > 0)
                << enc.output;
            // What this mode's T01 forms drop (mode 0 also records 27's
            // signal extension bytes).
            Said legacySaid;
            carried_records(dat, mode == 0, &legacySaid);
            const Uncarried& uncarried = legacySaid.uncarried;
            EXPECT_EQ(enc.output.find("T01 form does not carry") != std::string::npos, !uncarried.records.empty())
                << enc.output;
            for (const auto& [type, n] : uncarried.records) {
                const std::string count = std::to_string(n) + (n == 1 ? " record " : " records ") + std::to_string(type) + ": ";
                EXPECT_NE(enc.output.find(count), std::string::npos) << count << "\n" << enc.output;
                for (const std::string& words : uncarried.fields.at(type))
                    EXPECT_NE(enc.output.find(words), std::string::npos) << words << "\n" << enc.output;
            }
            // The DAT file already holds what records 27 and 29 converted to.
            const Bytes back = run_to_dat({read_file(dir.file(name)), name, {"-d", "-g"}});
            const auto want = carried_records(dat, mode == 0, nullptr);
            const auto got = carried_records(back, mode == 0, nullptr);
            for (const auto& [type, records] : want) {
                SCOPED_TRACE("DAT type " + std::to_string(type));
                const auto it = got.find(type);
                ASSERT_NE(it, got.end());
                ASSERT_EQ(it->second.size(), records.size());
                for (size_t i = 0; i < records.size(); ++i)
                    EXPECT_EQ(first_difference(it->second[i], records[i]), SIZE_MAX) << "record " << i;
            }
            EXPECT_EQ(got.size(), want.size());
        }
    }
}

// The encoder's T02 stream re-packed by the conversion interface (output
// type 18) unpacks into the same DAT file as the stream itself.
TEST(EncodeRoundTrip, RepackedStreamGivesTheSameDat)
{
    for (const DatSource& source : every_dat_type_runs()) {
        SCOPED_TRACE(source.name);
        TempDir dir;
        ASSERT_TRUE(write_file(dir.file("in.dat"), run_to_dat(source)));
        run_datencode({"-m", "5", dir.file("in.dat"), dir.file("encoded.t02")});
        const RunResult repack = run_program(T0XCONVERT_EXE, {"-t", "18", dir.file("encoded.t02"), dir.file("repacked.t02")});
        ASSERT_EQ(repack.status, 0) << repack.output;
        const Bytes encoded = read_file(dir.file("encoded.t02")), repacked = read_file(dir.file("repacked.t02"));
        ASSERT_FALSE(repacked.empty());
        EXPECT_NE(repacked, encoded);  // other packets: the re-packed stream is really the conversion's own
        // The same source name: the DAT file's message records hold it.
        const Bytes a = run_to_dat({encoded, "x.t02", {"-d", "-g"}});
        const Bytes b = run_to_dat({repacked, "x.t02", {"-d", "-g"}});
        ASSERT_FALSE(a.empty());
        EXPECT_EQ(first_difference(a, b), SIZE_MAX);
    }
}

// The command line: usage and file errors give 1, the options reach the
// encoder (a positive measurement interval thins the epochs, -c leaves out
// what older readers do not know).
TEST(Datencode, CommandLine)
{
    TempDir dir;
    const DatSource source = every_dat_type_runs()[1];
    const Bytes dat = run_to_dat(source);
    ASSERT_TRUE(write_file(dir.file("in.dat"), dat));
    const std::string in = dir.file("in.dat"), out = dir.file("out.t02");
    const std::vector<std::vector<std::string>> usage = {
        {},
        {in},
        {in, out, "extra"},
        {"-m", "6", in, out},
        {"-l", "3", in, out},
        {"-r", "102", in, out},
        {"-r", "10", in, out},
        {"-i", "-1", in, out},
        {"-p", "x", in, out},
        {"-q", in, out},
        {in, out, "-m"},
    };
    for (const auto& args : usage) {
        const RunResult r = run_datencode(args);
        EXPECT_EQ(r.status, 1) << (args.empty() ? std::string("no arguments") : args[0]);
        EXPECT_NE(r.output.find("usage: datencode"), std::string::npos);
    }
    EXPECT_EQ(run_datencode({dir.file("missing.dat"), out}).status, 1);
    EXPECT_EQ(run_datencode({in, dir.file("no/such/dir/out.t02")}).status, 1);

    auto count = [&](const std::vector<std::string>& options, int type) {
        std::vector<std::string> args = options;
        args.push_back(in);
        args.push_back(out);
        run_datencode(args);
        const Bytes back = run_to_dat({read_file(out), "out.t02", {"-d", "-g"}});
        int n = 0;
        for (const DatRecord& r : walk_dat(back).records) n += r.type == type;
        return n;
    };
    const int all29 = count({}, 29), all27 = count({}, 27);
    EXPECT_GT(all29, 2);
    EXPECT_EQ(count({"-i", "2", "-p", "4"}, 29), (all29 + 3) / 4);
    EXPECT_EQ(count({"-i", "2", "-p", "4"}, 27), (all27 + 1) / 2);
    EXPECT_EQ(count({"-i", "0", "-p", "4"}, 29), all29);
    EXPECT_GT(count({}, 26), 1);
    EXPECT_EQ(count({"-c"}, 26), 0);  // sub-type 0 only, which a decoded DAT file holds as 6
}

}  // namespace
}  // namespace g17test
