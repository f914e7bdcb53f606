// What a run leaves in its folder. Each case builds the files present before
// the run, runs gavrel17 there and compares the whole folder after it, entry
// by entry with the bytes: a file that is no output of the run comes out as it
// went in, an output holds the bytes a clean run of the same conversion
// writes, and no temporary file is left behind.
#include <fnmatch.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/r00_build.h"
#include "common/t0x_build.h"
#include "common/t0x_samples.h"
#include "common/test_util.h"

namespace {

using namespace g17test;
namespace fs = std::filesystem;

constexpr int kTimeLimit = 60;  // a run that waits on a FIFO or device fails instead of hanging

// One folder entry: a regular file with its bytes, a symbolic link with its
// target, a FIFO or a folder.
struct Node {
    char kind;   // 'f', 'l', 'p', 'd'
    Bytes data;  // file bytes, or the link target
    bool operator==(const Node&) const = default;
};
Node file(const Bytes& b) { return {'f', b}; }
Node text(const std::string& s) { return {'f', Bytes(s.begin(), s.end())}; }
Node link_to(const std::string& target) { return {'l', Bytes(target.begin(), target.end())}; }
const Node FIFO{'p', {}};
const Node FOLDER{'d', {}};

using Tree = std::map<std::string, Node>;

std::string describe(const Node& n)
{
    switch (n.kind) {
    case 'f': return "file of " + std::to_string(n.data.size()) + " bytes";
    case 'l': return "link to " + std::string(n.data.begin(), n.data.end());
    case 'p': return "FIFO";
    default: return "folder";
    }
}

void build(const std::string& root, const Tree& tree)
{
    for (const auto& [name, node] : tree) {
        const fs::path path = fs::path(root) / name;
        fs::create_directories(path.parent_path());
        switch (node.kind) {
        case 'f': ASSERT_TRUE(write_file(path.string(), node.data)) << name; break;
        case 'l': fs::create_symlink(std::string(node.data.begin(), node.data.end()), path); break;
        case 'p': ASSERT_EQ(mkfifo(path.c_str(), 0644), 0) << name; break;
        default: fs::create_directories(path); break;
        }
    }
}

Tree snapshot(const std::string& root)
{
    Tree t;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
        const std::string name = e.path().lexically_relative(root).string();
        const fs::file_status st = e.symlink_status();
        if (fs::is_symlink(st))
            t[name] = link_to(fs::read_symlink(e.path()).string());
        else if (fs::is_directory(st))
            t[name] = FOLDER;
        else if (fs::is_fifo(st))
            t[name] = FIFO;
        else
            t[name] = file(read_file(e.path().string()));
    }
    return t;
}

// Compares a folder with what is expected; an expected name holding '?' is a
// pattern (a temporary name) that must match exactly one entry.
void expect_tree(const Tree& actual, const Tree& expected, const std::string& what)
{
    Tree left = actual;
    auto check = [&](Tree::iterator it, const std::string& name, const Node& want) {
        if (it == left.end()) {
            ADD_FAILURE() << what << ": missing " << name;
            return;
        }
        EXPECT_TRUE(it->second == want) << what << ": " << it->first << " is a " << describe(it->second)
                                        << ", expected a " << describe(want);
        left.erase(it);
    };
    for (const auto& [name, node] : expected)
        if (name.find('?') == std::string::npos) check(left.find(name), name, node);
    for (const auto& [name, node] : expected)
        if (name.find('?') != std::string::npos)
            check(std::find_if(left.begin(), left.end(),
                               [&](const auto& e) { return fnmatch(name.c_str(), e.first.c_str(), FNM_PATHNAME) == 0; }),
                  name, node);
    for (const auto& [name, node] : left) ADD_FAILURE() << what << ": unexpected " << name << ", " << describe(node);
}

// The outputs of a run of `args` in a fresh folder holding only `sources`.
Tree clean_outputs(const Tree& sources, const std::vector<std::string>& args, int status = 0)
{
    TempDir dir;
    build(dir.path, sources);
    RunResult r = run_gavrel17(args, dir.path, kTimeLimit);
    EXPECT_EQ(r.status, status) << r.output;
    Tree out = snapshot(dir.path);
    for (const auto& s : sources) out.erase(s.first);
    return out;
}

struct Case {
    const char* what;
    Tree before;
    std::vector<std::string> args;
    int status;
    Tree made;           // entries the run adds or replaces
    const char* line;    // a line the run prints, or null
};

void run_cases(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        build(dir.path, c.before);
        RunResult r = run_gavrel17(c.args, dir.path, kTimeLimit);
        EXPECT_EQ(r.status, c.status) << r.output;
        Tree expected = c.before;
        for (const auto& [name, node] : c.made) expected[name] = node;
        for (const auto& entry : Tree(expected))  // the folders the entries lie in
            for (fs::path p = fs::path(entry.first).parent_path(); !p.empty(); p = p.parent_path())
                expected.emplace(p.string(), FOLDER);
        expect_tree(snapshot(dir.path), expected, c.what);
        if (c.line) {
            EXPECT_NE(r.output.find(c.line), std::string::npos) << r.output;
        }
    }
}

std::string repeated(const std::string& piece, int n, const std::string& sep)
{
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? sep : "") + piece;
    return s;
}

TEST(Files, RunsNeverLoseOrWriteThroughAFile)
{
    const Node R00 = file(sample_r00());
    const Node T00 = file(concat(clean_t0x_records(3)));
    const Node OLD = text("older result");
    // An R00 file of one ephemeris record, and the same with bytes after it
    // where no record starts.
    const Bytes eph_record = r00_record(3, Bytes(60, 0x11));
    const Node R00_SHORT = file(r00_file({}, {}, {}, {eph_record}));
    const Node R00_DAMAGED = file(r00_file({}, {}, {}, {eph_record, Bytes(5, 0x55)}));

    const Tree gs{{"gs00233a.r00", R00}};
    const Tree gs_b{{"gs00233a.r00", R00}, {"b.r00", R00}};
    const Tree one = clean_outputs(gs, {"-de", "gs00233a.r00"});
    const Tree two = clean_outputs(gs_b, {"-d", "gs00233a.r00+b.r00"});
    const Tree two_u1 = clean_outputs(gs_b, {"-d", "-u1", "gs00233a.r00+b.r00"});
    const Tree one_u1 = clean_outputs(gs, {"-d", "-u1", "gs00233a.r00"});
    const Tree in = clean_outputs({{"in.r00", R00}}, {"-d", "in.r00"});
    const Tree x = clean_outputs(gs, {"-de", "gs00233a.r00", "x"});
    const Tree x_obs = clean_outputs(gs, {"-d", "gs00233a.r00", "x.obs"});
    const Tree mixed_b = clean_outputs({{"gs00233a.r00", R00}, {"c.t00", T00}}, {"-d", "gs00233a.r00+c.t00", "b"});
    const Tree t00_r00 = clean_outputs({{"a.t00", T00}, {"c.r00", R00_SHORT}}, {"-d", "a.t00+c.r00"});

    const std::vector<Case> cases = {
        // Sources are never replaced by an output.
        {"an R00 source named like its own DAT output", {{"in.dat", R00}}, {"-dv", "in.dat"}, 3,
         {{"g17-??????", in.at("in.dat")}}, "DAT left as g17-"},
        {"the station name of -u1 names another source", {{"gs00233a.r00", R00}, {"GS013540.dat", R00}},
         {"-dv", "-u1", "gs00233a.r00+GS013540.dat"}, 3, {{"g17-??????", two_u1.at("GS013540.dat")}},
         "(GS013540.dat: a source of the run)"},
        {"the destination names another source", {{"gs00233a.r00", R00}, {"b.dat", T00}},
         {"-d", "gs00233a.r00+b.dat", "b"}, 3, {{"g17-??????", mixed_b.at("b.dat")}}, nullptr},
        {"the destination is the source", gs, {"-d", "gs00233a.r00", "gs00233a.r00"}, 3, {}, nullptr},
        {"two outputs of one name", gs, {"-de", "gs00233a.r00", "x.eph"}, 5, {}, nullptr},
        // Older results stay until a run has something to put in their place.
        {"a run that fails before reading keeps earlier results",
         {{"gs00233a.r00", R00}, {"out/gs00233a.dat", OLD}, {"out/gs00233a.eph", OLD}},
         {"-de", "-snodir/sum.txt", "gs00233a.r00", "out/"}, 20, {}, nullptr},
        {"a finished output replaces an earlier result", {{"gs00233a.r00", R00}, {"out/gs00233a.dat", OLD}},
         {"-d", "gs00233a.r00", "out/"}, 0, {{"out/gs00233a.dat", one.at("gs00233a.dat")}}, nullptr},
        {"an output that ends empty leaves the earlier one", {{"gs00233a.r00", R00}, {"gs00233a.cfg", OLD}},
         {"-a", "gs00233a.r00"}, 27, {}, nullptr},
        {"a destination with an extension replaces an earlier result", {{"gs00233a.r00", R00}, {"out/x.obs", OLD}},
         {"-d", "gs00233a.r00", "out/x.obs"}, 0, {{"out/x.obs", x_obs.at("x.obs")}}, nullptr},
        {"-u1 into a destination folder", {{"gs00233a.r00", R00}, {"out", FOLDER}}, {"-d", "-u1", "gs00233a.r00", "out/"},
         0, {{"out/GS013540.dat", one_u1.at("GS013540.dat")}}, nullptr},
        {"sources of one base name in two folders", {{"one/gs00233a.r00", R00}, {"two/gs00233a.r00", R00}},
         {"-d", "one/gs00233a.r00+two/gs00233a.r00"}, 0, {{"one/gs00233a.dat", two.at("gs00233a.dat")}}, nullptr},
        // Sources must be regular files; lists never drop a name silently.
        {"a FIFO source", {{"f.t01", FIFO}}, {"-dv", "f.t01"}, 17, {}, "Input file left out: f.t01"},
        {"a link to a device as source", {{"u.t01", link_to("/dev/zero")}}, {"-d", "u.t01"}, 17, {}, nullptr},
        {"a FIFO in a list", {{"f.t01", FIFO}, {"gs00233a.r00", R00}, {"l.lst", text("f.t01\ngs00233a.r00\n")}},
         {"-dev", "@l.lst"}, 17, one, "Input file left out: f.t01"},
        {"a FIFO as list file", {{"l.lst", FIFO}}, {"-d", "@l.lst"}, 17, {}, nullptr},
        {"a missing name inside a list",
         {{"gs00233a.r00", R00}, {"b.r00", R00}, {"l.lst", text("gs00233a.r00\nmissing.r00\nb.r00\n")}},
         {"-dv", "@l.lst"}, 17, two, "Input file left out: missing.r00"},
        {"a list of 513 names", {{"gs00233a.r00", R00}, {"l.lst", text(repeated("gs00233a.r00", 513, "\n"))}},
         {"-dv", "@l.lst"}, 17, {}, "more than 512 input files in l.lst"},
        {"a source argument of 513 names", gs, {"-dv", repeated("gs00233a.r00", 513, "+")}, 17, {},
         "more than 512 input files in the source argument"},
        // Outputs land only where asked, never through a planted entry.
        {"a destination folder that does not exist", gs, {"-deim", "gs00233a.r00", "nonexist/"}, 3, {}, nullptr},
        {"a destination folder that is a file", {{"gs00233a.r00", R00}, {"afile", OLD}}, {"-d", "gs00233a.r00", "afile/"},
         3, {}, nullptr},
        {"links planted at the output names",
         {{"gs00233a.r00", R00}, {"victim.txt", OLD}, {"out/x.eph", link_to("../victim.txt")},
          {"out/x.dat", link_to("../victim.txt")}, {"out/x.tg!", link_to("../victim.txt")}},
         {"-de", "gs00233a.r00", "out/x"}, 0, {{"out/x.eph", x.at("x.eph")}, {"out/x.dat", x.at("x.dat")}}, nullptr},
        {"a FIFO at an output name is refused", {{"gs00233a.r00", R00}, {"out/x.eph", FIFO}},
         {"-de", "gs00233a.r00", "out/x"}, 5, {}, nullptr},
        {"a folder at an output name", {{"gs00233a.r00", R00}, {"out/x.eph", FOLDER}},
         {"-dev", "gs00233a.r00", "out/x"}, 5, {{"out/g17-??????", x.at("x.eph")}, {"out/x.dat", x.at("x.dat")}},
         "EPH left as out/g17-"},
        // Each source is read with its own settings: a T0x source before an
        // R00 source does not switch resynchronisation on for it.
        {"R00 damage after a T0x source, no -f", {{"a.t00", T00}, {"c.r00", R00_DAMAGED}}, {"-d", "a.t00+c.r00"}, 11,
         {{"a.dat", t00_r00.at("a.dat")}}, nullptr},
        {"R00 damage after a T0x source, -f", {{"a.t00", T00}, {"c.r00", R00_DAMAGED}}, {"-df", "a.t00+c.r00"}, 23,
         {{"a.dat", t00_r00.at("a.dat")}}, nullptr},
    };
    run_cases(cases);
}

}  // namespace
