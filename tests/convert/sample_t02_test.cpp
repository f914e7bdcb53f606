// The shipped sample T02 file: it is the fixture builder's output, and the
// example commands of the README run on it as written and produce what they
// promise, read back by programs this project did not write (convbin,
// unzip) and by the project's own DAT reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/dat_walker.h"
#include "common/rinex_read.h"
#include "common/test_util.h"
#include "convert/convert_fixture.h"
#include "convert/rinex_obs_fixture.h"
#include "convert/sample_t02.h"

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
        // The records 11 that gavrel17 converts from records 29 carry the
        // velocity where a T01 record 11 holds far smaller terms: datencode
        // writes them clamped and says so.
        const bool clamps = exe == DATENCODE_EXE;
        EXPECT_EQ(r.status, clamps ? 2 : 0) << command[0] << " " << command.back() << "\n" << r.output;
        if (clamps) {
            EXPECT_EQ(r.output, "datencode: sample.dat: 60 records 11: fields at offset 52 and at offset 60 beyond "
                                "what their T01 fields hold; written clamped\n");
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
    // records as the sample, an observation and a position record per epoch.
    const auto counts = dat_record_counts(dir.file("sample.dat"));
    EXPECT_EQ(counts.at({17, 0}), static_cast<int>(kEpochs));
    EXPECT_EQ(counts.at({11, 0}), static_cast<int>(kEpochs));
    r = run_gavrel17({"-d", "again.t02", "again"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(dat_record_counts(dir.file("again.dat")), counts);
}

}  // namespace
