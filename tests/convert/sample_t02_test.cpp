// The shipped sample T02 file: it is the fixture builder's output, and the
// example commands of the README run on it as written and produce what they
// promise, read back by programs this project did not write (convbin,
// unzip) and by the project's own DAT reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/dat_carried.h"
#include "common/dat_walker.h"
#include "common/rinex_read.h"
#include "common/test_util.h"
#include "convert/convert_fixture.h"
#include "convert/nav_records.h"
#include "convert/rinex_obs_fixture.h"
#include "convert/sample_t02.h"
#include "t01/dat_access.h"

namespace {

using namespace g17test;

constexpr char kConvbin[] = "/usr/bin/convbin";
constexpr size_t kEpochs = 60;  // epochs of the sample

const std::string kSource = GAVREL17_SOURCE_DIR;

TEST(ShippedSample, IsTheBuildersOutput)
{
    EXPECT_EQ(read_file(kSource + "/samples/sample.t02"), sample_t02());
}

// The commands of the README's example block: its indented lines that start
// a built program, without their trailing comments.
std::vector<std::vector<std::string>> readme_commands()
{
    std::vector<std::vector<std::string>> commands;
    std::istringstream in(text_of(read_file(kSource + "/README.md")));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("    build/", 0) != 0) continue;
        std::istringstream words(line.substr(0, line.find('#')));
        std::vector<std::string> command;
        for (std::string w; words >> w;) command.push_back(w);
        commands.push_back(command);
    }
    return commands;
}

// The built program a README command names.
std::string built(const std::string& name)
{
    const std::map<std::string, std::string> programs = {{"build/src/gavrel17", GAVREL17_EXE},
                                                         {"build/examples/t0xconvert", T0XCONVERT_EXE},
                                                         {"build/examples/datencode", DATENCODE_EXE}};
    auto p = programs.find(name);
    return p == programs.end() ? "" : p->second;
}

std::map<std::pair<int, int>, int> dat_record_counts(const std::string& path)
{
    const DatWalk w = walk_dat_file(path);
    EXPECT_TRUE(w.ok) << path << ": " << w.error;
    std::map<std::pair<int, int>, int> counts;
    for (const DatRecord& r : w.records) ++counts[{r.type, r.sub}];
    return counts;
}

// Records of a RINEX 3 navigation text, by satellite ("G05").
std::vector<std::string> nav_satellites(const std::string& text)
{
    std::vector<std::string> sats;
    bool header = true;
    for (const std::string& line : lines_of(text)) {
        if (header) {
            header = line.find("END OF HEADER") == std::string::npos;
        } else if (line.size() > 3 && line[0] != ' ') {
            sats.push_back(line.substr(0, 3));
        }
    }
    return sats;
}

// A RINEX text with the time of its PGM / RUN BY / DATE line blanked.
std::string without_run_date(std::string text)
{
    const size_t label = text.find("PGM / RUN BY / DATE");
    if (label != std::string::npos && label >= 20) text.replace(label - 20, 20, 20, ' ');
    return text;
}

TEST(ShippedSample, ReadmeCommandsProduceTheirOutputs)
{
    TempDir dir;
    std::filesystem::create_directory(dir.file("samples"));
    ASSERT_TRUE(write_file(dir.file("samples/sample.t02"), read_file(kSource + "/samples/sample.t02")));
    const auto commands = readme_commands();
    ASSERT_GE(commands.size(), 6u);
    for (const auto& command : commands) {
        const std::string exe = built(command[0]);
        ASSERT_NE(exe, "") << command[0];
        const RunResult r = run_program(exe, {command.begin() + 1, command.end()}, dir.path, 60);
        EXPECT_EQ(r.status, 0) << command[0] << " " << command.back() << "\n" << r.output;
        // datencode says nothing, unless the DAT file's record 15 is the
        // placeholder that holds no ION/UTC parameters, which it leaves out.
        if (exe == DATENCODE_EXE) {
            ASSERT_EQ(command.size(), 5u);
            const std::string dat = command[3];
            size_t placeholders = 0;
            for (const DatRecord& rec : walk_dat_file(dir.file(dat)).records)
                placeholders += rec.type == 15 && !(g17::dat_r8(rec.bytes.data() + 108) > 0);
            EXPECT_EQ(r.output, placeholders ? "datencode: " + dat +
                                                   ": left out: 1 record 15 that holds no ION/UTC parameters (the "
                                                   "unfilled placeholder)\n"
                                             : "")
                << placeholders;
        }
    }

    // RINEX 3.02 observations: convbin reads every epoch back without an error.
    const std::string obs = text_of(read_file(dir.file("sample.obs")));
    RinexObsFile ours, theirs;
    std::string error;
    ASSERT_TRUE(read_rinex_obs(obs, &ours, &error)) << error;
    EXPECT_EQ(ours.version, 3.02);
    EXPECT_EQ(ours.epochs.size(), kEpochs);
    RunResult r = run_program(kConvbin, {"-r", "rinex", "-v", "3.02", "-os", "-o", dir.file("back.obs"),
                                         dir.file("sample.obs")});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("E="), std::string::npos) << r.output;
    ASSERT_TRUE(read_rinex_obs(text_of(read_file(dir.file("back.obs"))), &theirs, &error)) << error;
    EXPECT_EQ(theirs.epochs.size(), kEpochs);

    // Compact RINEX: the same observations. The two runs date their headers
    // by their own times, which may be a second apart.
    EXPECT_TRUE(without_run_date(decode_compact(text_of(read_file(dir.file("sample.crx"))))) ==
                without_run_date(obs));

    // Navigation: one ephemeris of each system, which convbin reads back.
    const std::vector<std::string> systems = {"G05", "R07", "E12", "J01", "C11"};
    EXPECT_EQ(nav_satellites(text_of(read_file(dir.file("sample.nav")))), systems);
    r = run_program(kConvbin, {"-r", "rinex", "-v", "3.02", "-n", dir.file("back.nav"), "-o",
                               dir.file("nav-back.obs"), dir.file("sample.nav")});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(nav_satellites(text_of(read_file(dir.file("back.nav")))), systems);

    // KMZ: an archive unzip takes, whose track has a point per epoch.
    r = run_program("unzip", {"-t", dir.file("sample.kmz")});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("No errors detected"), std::string::npos) << r.output;
    r = run_program("unzip", {"-p", dir.file("sample.kmz"), "doc.kml"});
    const size_t from = r.output.find("<coordinates>"), to = r.output.find("</coordinates>");
    ASSERT_LT(from, to) << r.output;
    EXPECT_EQ(lines_of(r.output.substr(from, to - from)).size(), kEpochs + 1) << r.output;

    // DAT and back: the T02 that datencode writes converts to the same
    // records as the sample, an observation and a position record per
    // epoch, byte for byte but for the message records, which name the
    // source. The sample records a Doppler on every signal, so none is
    // derived from the phases (which the T01 field would round).
    const auto counts = dat_record_counts(dir.file("sample.tgd"));
    EXPECT_EQ(counts.at({27, 0}), static_cast<int>(kEpochs));
    EXPECT_EQ(counts.at({29, 0}), static_cast<int>(kEpochs));
    r = run_gavrel17({"-d", "-g", "again.t02", "again"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.output;
    const DatWalk want = walk_dat_file(dir.file("sample.tgd")), got = walk_dat_file(dir.file("again.tgd"));
    ASSERT_TRUE(want.ok) << want.error;
    ASSERT_TRUE(got.ok) << got.error;
    ASSERT_EQ(got.records.size(), want.records.size());
    for (size_t i = 0; i < want.records.size(); ++i) {
        const DatRecord &w = want.records[i], &g = got.records[i];
        SCOPED_TRACE("record " + std::to_string(i) + ", DAT type " + std::to_string(w.type));
        ASSERT_EQ(g.type, w.type);
        if (w.type != 5) {
            EXPECT_TRUE(g.bytes == w.bytes);
        }
    }
}

// Every signal of the sample records its Doppler, the one its phases move
// by: flags-1 bit 2 is set from the first epoch on (where gavrel17 has no
// phase rate to derive one from), each value is a whole step of the T01
// field (2^-8 Hz), and it matches the phase step over the epoch before.
TEST(ShippedSample, RecordsTheDopplerOfEverySignal)
{
    TempDir dir;
    const RunResult r = run_gavrel17({"-d", "-g", kSource + "/samples/sample.t02", dir.file("s")});
    ASSERT_EQ(r.status, 0) << r.output;
    const DatWalk w = walk_dat_file(dir.file("s.tgd"));
    ASSERT_TRUE(w.ok) << w.error;
    auto rec = std::make_unique<dat_rec27_t>(), prev = std::make_unique<dat_rec27_t>();
    size_t epochs = 0, blocks = 0, rates = 0;
    for (const DatRecord& d : w.records) {
        if (d.type != 27) continue;
        ASSERT_TRUE(dat_rec27_from_file(d.bytes, rec.get()));
        const double dt = (g17::dat_r8(rec->body + g17::R27_TIME) - g17::dat_r8(prev->body + g17::R27_TIME)) / 1000.0;
        for (int s = 0; s < g17::r27_nsv(rec.get()); ++s) {
            const uint8_t* sv = g17::r27_sv(rec.get(), s);
            const uint8_t* before = nullptr;
            for (int p = 0; epochs && p < g17::r27_nsv(prev.get()); ++p) {
                const uint8_t* o = g17::r27_sv(prev.get(), p);
                if (o[g17::R27S_SV] == sv[g17::R27S_SV] && o[g17::R27S_TYPE] == sv[g17::R27S_TYPE]) before = o;
            }
            for (int m = 0; m < g17::r27_nmeas(sv); ++m) {
                const uint8_t* mb = g17::r27_meas(sv, m);
                const double doppler = g17::dat_r4(mb + g17::R27M_DOPPLER);
                SCOPED_TRACE("epoch " + std::to_string(epochs) + " satellite " + std::to_string(sv[g17::R27S_SV]) +
                             " signal " + std::to_string(m));
                EXPECT_TRUE(mb[g17::R27M_FLAGS1] & 0x04);
                EXPECT_NE(doppler, 0.0);
                EXPECT_EQ(std::ldexp(doppler, 8), std::round(std::ldexp(doppler, 8))) << doppler;
                ++blocks;
                if (!before || m >= g17::r27_nmeas(before)) continue;
                const double rate = (g17::dat_r8(mb + g17::R27M_PHASE) -
                                     g17::dat_r8(g17::r27_meas(before, m) + g17::R27M_PHASE)) / dt;
                EXPECT_NEAR(doppler, rate, 0.01);
                ++rates;
            }
        }
        std::swap(rec, prev);
        ++epochs;
    }
    EXPECT_EQ(epochs, kEpochs);
    EXPECT_GE(blocks, 2 * 12 * kEpochs);
    EXPECT_GE(rates, 2 * 12 * (kEpochs - 1));
}

// The sample's ionosphere/UTC record is one its receiver marks valid and
// comes before the first epoch: gavrel17 puts it in place of the DAT file's
// placeholder and in the ION file, and the position diagnostics take its 18
// leap seconds from the first epoch on.
TEST(ShippedSample, CarriesAValidIonUtcBlock)
{
    TempDir dir;
    const std::string sample = kSource + "/samples/sample.t02";
    RunResult r = run_gavrel17({"-d", "-i", sample, dir.file("s")});
    ASSERT_EQ(r.status, 0) << r.output;
    dat_rec15_t block{};
    ASSERT_TRUE(decode(rec15(sample_ion()), &block));
    EXPECT_GT(block.values[13], 0.0);  // the mark of a valid block
    EXPECT_EQ(block.values[11], 18.0);
    Bytes want(sizeof block);
    std::memcpy(want.data(), &block, sizeof block);

    const DatWalk w = walk_dat_file(dir.file("s.dat"));
    ASSERT_TRUE(w.ok) << w.error;
    std::vector<const DatRecord*> ion;
    for (const DatRecord& rec : w.records)
        if (rec.type == 15) ion.push_back(&rec);
    ASSERT_EQ(ion.size(), 1u);  // the placeholder, rewritten in place
    EXPECT_EQ(ion[0]->offset, 361u);
    EXPECT_EQ(Bytes(ion[0]->bytes.begin() + 4, ion[0]->bytes.end()), want);
    EXPECT_EQ(read_file(dir.file("s.ion")), Bytes(want.begin(), want.begin() + 115));

    r = run_program(T0XCONVERT_EXE, {"-t", "16", sample, dir.file("s.csv")});
    ASSERT_EQ(r.status, 0) << r.output;
    const std::vector<std::string> rows = lines_of(text_of(read_file(dir.file("s.csv"))));
    ASSERT_EQ(rows.size(), kEpochs + 1);
    for (size_t i = 1; i < rows.size(); ++i) {
        std::vector<std::string> cells;
        std::istringstream row(rows[i]);
        for (std::string cell; std::getline(row, cell, ',');) cells.push_back(cell);
        ASSERT_GT(cells.size(), 4u) << rows[i];
        EXPECT_EQ(cells[4], "18") << rows[i];
    }
}

// The sample's phases start near their ranges, as a receiver's do at lock,
// so the BINEX phase field carries every one: convbin reads back from
// t0xconvert's BINEX the phases of its RINEX 3.02 file, to the text's
// precision, rather than the field's "not valid" value taken for a phase.
TEST(ShippedSample, BinexCarriesThePhasesOfTheRinexFile)
{
    TempDir dir;
    const std::string sample = kSource + "/samples/sample.t02";
    RunResult r = run_program(T0XCONVERT_EXE, {"-t", "15", sample, dir.file("s.bnx")});
    ASSERT_EQ(r.status, 0) << r.output;
    r = run_program(T0XCONVERT_EXE, {"-t", "2", "-r", "302", sample, dir.file("s.obs")});
    ASSERT_EQ(r.status, 0) << r.output;
    // Five frequencies: with three, convbin drops BeiDou B3, the third it places.
    r = run_program(kConvbin, {"-r", "binex", "-v", "3.02", "-f", "5", "-os", "-o", dir.file("back.obs"),
                               dir.file("s.bnx")});
    ASSERT_EQ(r.status, 0) << r.output;
    RinexObsFile ours, theirs;
    std::string error;
    ASSERT_TRUE(read_rinex_obs(text_of(read_file(dir.file("s.obs"))), &ours, &error)) << error;
    ASSERT_TRUE(read_rinex_obs(text_of(read_file(dir.file("back.obs"))), &theirs, &error)) << error;
    ASSERT_EQ(ours.epochs.size(), kEpochs);
    ASSERT_EQ(theirs.epochs.size(), kEpochs);
    auto phases = [](const std::vector<RinexValue>& values) {
        std::vector<double> out;
        for (const RinexValue& v : values)
            if (v.code[0] == 'L') out.push_back(v.value);
        return out;
    };
    size_t compared = 0;
    for (const auto& [time, sats] : ours.epochs) {
        const auto e = theirs.epochs.find(time);
        ASSERT_NE(e, theirs.epochs.end()) << time;
        for (const auto& [sat, values] : sats) {
            const auto s = e->second.find(sat);
            ASSERT_NE(s, e->second.end()) << time << " " << sat;
            const std::vector<double> mine = phases(values), back = phases(s->second);
            EXPECT_EQ(back.size(), mine.size()) << time << " " << sat;
            for (double phase : mine) {
                const bool found = std::any_of(back.begin(), back.end(),
                                               [&](double b) { return std::fabs(b - phase) <= 0.0011; });
                EXPECT_TRUE(found) << time << " " << sat << " phase " << phase;
                compared += found;
            }
        }
    }
    EXPECT_GE(compared, 2 * 12 * kEpochs);  // two or three phases of each of the 12 satellites an epoch
}

}  // namespace
