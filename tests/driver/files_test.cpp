// What a run leaves in its folder. Each case builds the files present before
// the run, runs gavrel17 there and compares the whole folder after it, entry
// by entry with the bytes: a file that is no output of the run comes out as it
// went in, an output holds the bytes a clean run of the same conversion
// writes, and no temporary file is left behind.
#include <fcntl.h>
#include <fnmatch.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/r00_build.h"
#include "common/t0x_build.h"
#include "common/t0x_samples.h"
#include "common/test_util.h"
#include "t01/t0x_reader.h"

namespace {

using namespace g17test;
namespace fs = std::filesystem;

constexpr int kTimeLimit = 60;  // a run that waits on a FIFO or device fails instead of hanging

// One folder entry: a regular file with its bytes, a symbolic link with its
// target, a FIFO, a folder or a character device (the null device's numbers).
struct Node {
    char kind;   // 'f', 'l', 'p', 'd', 'c'
    Bytes data;  // file bytes, or the link target
    bool operator==(const Node&) const = default;
};
Node file(const Bytes& b) { return {'f', b}; }
Node text(const std::string& s) { return {'f', Bytes(s.begin(), s.end())}; }
Node link_to(const std::string& target) { return {'l', Bytes(target.begin(), target.end())}; }
const Node FIFO{'p', {}};
const Node FOLDER{'d', {}};
const Node NULL_DEVICE{'c', {}};

using Tree = std::map<std::string, Node>;

std::string describe(const Node& n)
{
    switch (n.kind) {
    case 'f': return "file of " + std::to_string(n.data.size()) + " bytes";
    case 'l': return "link to " + std::string(n.data.begin(), n.data.end());
    case 'p': return "FIFO";
    case 'c': return "character device";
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
        case 'c': ASSERT_EQ(mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << name; break;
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
        else if (fs::is_character_file(st))
            t[name] = NULL_DEVICE;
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

// How a case runs besides its arguments.
struct Limits {
    long file_size = 0;           // > 0: the most bytes a file may reach (a full disk)
    const char* interrupt = nullptr;  // SIGINT once an entry of this pattern exists
};

// Runs gavrel17 in `cwd` with its standard output and error in one pipe. A
// file-size limit makes writes beyond it fail as on a full disk (the program
// ignores SIGXFSZ itself: the child starts with its default action). With `interrupt`, the pipe is not read until SIGINT was sent: a
// verbose run that prints more than the pipe holds cannot end before. The
// status of a run ended by a signal is 128 + the signal, as a shell gives it.
RunResult run_limited(const std::vector<std::string>& args, const std::string& cwd, const Limits& limits)
{
    RunResult r;
    int out[2];
    if (pipe(out) != 0) return r;
    std::vector<std::string> words = {GAVREL17_EXE};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(out[0]);
        close(out[1]);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        if (limits.file_size > 0) {
            signal(SIGXFSZ, SIG_DFL);
            const rlimit lim{static_cast<rlim_t>(limits.file_size), static_cast<rlim_t>(limits.file_size)};
            setrlimit(RLIMIT_FSIZE, &lim);
        }
        alarm(kTimeLimit);  // a run that hangs ends instead
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    if (limits.interrupt) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeLimit);
        bool seen = false;
        while (!seen && std::chrono::steady_clock::now() < until) {
            for (const fs::directory_entry& e : fs::recursive_directory_iterator(cwd))
                if (fnmatch(limits.interrupt, e.path().lexically_relative(cwd).c_str(), FNM_PATHNAME) == 0) seen = true;
            if (!seen) usleep(1000);
        }
        EXPECT_TRUE(seen) << "no " << limits.interrupt << " appeared";
        kill(pid, SIGINT);
    }
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) r.output.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
    if (WIFSIGNALED(st)) r.status = 128 + WTERMSIG(st);
    return r;
}

struct Case {
    const char* what;
    Tree before;
    std::vector<std::string> args;
    int status;
    Tree made;           // entries the run adds or replaces
    const char* line;    // a line the run prints, or null
    Limits limits = {};
};

void run_cases(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        build(dir.path, c.before);
        RunResult r = run_limited(c.args, dir.path, c.limits);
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
    const Node T00_LONG = file(concat(clean_t0x_records(100)));
    const Node OLD = text("older result");
    // An R00 file of one ephemeris record, and the same with bytes after it
    // where no record starts.
    const Bytes eph_record = r00_record(3, Bytes(60, 0x11));
    const Node R00_SHORT = file(r00_file({}, {}, {}, {eph_record}));
    const Node R00_DAMAGED = file(r00_file({}, {}, {}, {eph_record, Bytes(5, 0x55)}));
    const std::string damaged_line = "gavrel17: c.r00: Record error - STX not found: in the record at byte " +
                                     std::to_string(R00_DAMAGED.data.size() - 5) + " (result 11)";
    // Two records whose sums do not match between good ones; a file cut
    // inside its last record; a file of many records (a verbose run of it
    // prints more than a pipe holds).
    Bytes bad_record = eph_record;
    bad_record[10] ^= 0xFF;
    const Node R00_BAD_SUMS = file(r00_file({}, {}, {}, {eph_record, bad_record, bad_record, eph_record}));
    Bytes cut_bytes = r00_file({}, {}, {}, {eph_record, eph_record});
    cut_bytes.resize(cut_bytes.size() - 10);
    const Node R00_CUT = file(cut_bytes);
    Bytes t02_bytes = t02_stream(PACKET_STORED, clean_t0x_records(3), 4);
    t02_bytes.resize(t02_bytes.size() - 5);
    const Node T02_CUT = file(t02_bytes);
    const std::string t02_cut_line =
        "gavrel17: t.t02: One or more errors encountered, but either ignored or skipped: input ends inside a packet "
        "at byte " + std::to_string(t02_bytes.size()) + " (result 29)";
    const Node R00_BIG = file(r00_file({}, {}, {}, std::vector<Bytes>(4000, eph_record)));
    // Names of 255 bytes (the longest a folder entry takes) with the station
    // and session of gs00233a, and one of 256.
    const std::string long_base = "gs00233a" + std::string(243, 'n');
    const std::string too_long(256, 'n');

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
    const Tree named = clean_outputs(gs, {"-de", "gs00233a.r00", "gs00233a.dat"});
    const Tree sums = clean_outputs({{"s.r00", R00_BAD_SUMS}}, {"-dc", "s.r00"}, 29);
    const Tree cut = clean_outputs({{"c.r00", R00_CUT}}, {"-d", "c.r00"}, 29);
    const Tree t02_cut = clean_outputs({{"t.t02", T02_CUT}}, {"-d", "t.t02"}, 29);
    const Tree damaged = clean_outputs({{"c.r00", R00_DAMAGED}}, {"-d", "c.r00"}, 11);
    const Tree o7 = clean_outputs({{"a.t00", T00}}, {"-d", "a.t00", "o7"});
    const Tree reports = clean_outputs({{"a.t00", T00}}, {"-dem", "-s", "a.t00"});
    const Tree t00_dat = clean_outputs({{"a.t00", T00}}, {"-d", "a.t00"});

    const std::vector<Case> cases = {
        // Sources are never replaced by an output.
        {"an R00 source named like its own DAT output", {{"in.dat", R00}}, {"-dv", "in.dat"}, 3,
         {{"g17-??????", in.at("in.dat")}},
         "gavrel17: in.dat: Unable to open DAT file: a source of the run; output left as g17-"},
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
        {"a destination folder that does not exist", gs, {"-deim", "gs00233a.r00", "nonexist/"}, 3, {},
         "gavrel17: nonexist/gs00233a.dat: Unable to open DAT file: No such file or directory (result 3)"},
        {"a destination folder that is a file", {{"gs00233a.r00", R00}, {"afile", OLD}}, {"-d", "gs00233a.r00", "afile/"},
         3, {}, nullptr},
        {"links planted at the output names",
         {{"gs00233a.r00", R00}, {"victim.txt", OLD}, {"out/x.eph", link_to("../victim.txt")},
          {"out/x.dat", link_to("../victim.txt")}, {"out/x.tg!", link_to("../victim.txt")}},
         {"-de", "gs00233a.r00", "out/x"}, 0, {{"out/x.eph", x.at("x.eph")}, {"out/x.dat", x.at("x.dat")}}, nullptr},
        {"a FIFO at an output name is refused", {{"gs00233a.r00", R00}, {"out/x.eph", FIFO}},
         {"-de", "gs00233a.r00", "out/x"}, 5, {}, "out/x.eph: Unable to open EPH file: a FIFO that nothing reads takes no output"},
        // A character device at an output name is written into, never replaced.
        {"a device node as the summary", {{"gs00233a.r00", R00}, {"null", NULL_DEVICE}},
         {"-d", "-snull", "gs00233a.r00"}, 0, {{"gs00233a.dat", one.at("gs00233a.dat")}}, nullptr},
        {"the system's null device as the summary", gs, {"-d", "-s/dev/null", "gs00233a.r00"}, 0,
         {{"gs00233a.dat", one.at("gs00233a.dat")}}, nullptr},
        {"a device node as the DAT file, which is read back", {{"gs00233a.r00", R00}, {"null.dat", NULL_DEVICE}},
         {"-d", "gs00233a.r00", "null.dat"}, 3, {},
         "null.dat: Unable to open DAT file: this output is read back and cannot go to a device (result 3)"},
        // A list file is protected like a source.
        {"a list file named as the destination", {{"gs00233a.r00", R00}, {"l.lst", text("gs00233a.r00\n")}},
         {"-d", "@l.lst", "l.lst"}, 3, {}, "l.lst: Unable to open DAT file: a source of the run (result 3)"},
        {"a list file named as the summary", {{"gs00233a.r00", R00}, {"l.lst", text("gs00233a.r00\n")}},
         {"-d", "-sl.lst", "@l.lst"}, 20, {}, "l.lst: Unable to open summary TXT file: a source of the run"},
        // Names of 255 bytes take outputs; longer ones are refused, and said so.
        {"a destination name of 255 bytes", gs, {"-de", "gs00233a.r00", long_base + ".dat"}, 0,
         {{long_base + ".dat", named.at("gs00233a.dat")}, {long_base + ".eph", named.at("gs00233a.eph")}}, nullptr},
        {"a summary name of 256 bytes", gs, {"-d", "-s" + too_long, "gs00233a.r00"}, 20, {},
         "Unable to open summary TXT file: File name too long (result 20)"},
        // A write that fails drops the output and keeps the earlier file.
        {"a disk that fills keeps the earlier output", {{"gs00233a.r00", R00}, {"out.dat", OLD}},
         {"-d", "gs00233a.r00", "out.dat"}, 15, {},
         "gavrel17: out.dat: Disk full: File too large; not written, any earlier file of that name kept (result 15)",
         {.file_size = 1000}},
        // Without -d the records of a T0x source pass through a temporary DAT
        // file: a failure is said of its folder, not of a placeholder name.
        {"a disk that fills under the quick summary", {{"t.t00", T00_LONG}}, {"-q", "t.t00", "out"}, 15, {},
         "gavrel17: ./: Disk full: File too large; the records pass through a temporary file in this folder, which "
         "could not be written whole (result 15)",
         {.file_size = 1000}},
        {"a disk that fills with one output of two", {{"gs00233a.r00", R00}, {"x.eph", OLD}},
         {"-de", "gs00233a.r00", "x"}, 15, {{"x.dat", x.at("x.dat")}}, "x.eph: Disk full: File too large",
         {.file_size = 4000}},
        // An interrupted run removes its temporaries and leaves earlier outputs.
        {"SIGINT once the outputs exist",
         {{"big.r00", R00_BIG}, {"big.dat", OLD}, {"big.eph", OLD}}, {"-dev2", "big.r00"}, 128 + SIGINT, {},
         nullptr, {.interrupt = "g17-??????"}},
        // A failure ends with one line that names the file and the reason.
        {"a missing source", {}, {"-d", "nonexist"}, 17, {},
         "gavrel17: nonexist: Unable to locate/open source R00/T00 file: No such file or directory, nor with .r00, "
         ".R00, .t00, .T00, .t01, .T01, .t02 or .T02 added (result 17)"},
        {"a missing list file", {}, {"-d", "@none.lst"}, 17, {},
         "gavrel17: none.lst: Unable to locate/open source R00/T00 file: No such file or directory (result 17)"},
        {"skipped records with bad checksums", {{"s.r00", R00_BAD_SUMS}}, {"-dc", "s.r00"}, 29, sums,
         "gavrel17: s.r00: One or more errors encountered, but either ignored or skipped: 2 records with bad "
         "checksums, 132 bytes lost (result 29)"},
        {"a source cut inside a record", {{"c.r00", R00_CUT}}, {"-d", "c.r00"}, 29, cut,
         "c.r00: One or more errors encountered, but either ignored or skipped: input ends inside a record at byte "},
        {"a T02 source cut inside a packet", {{"t.t02", T02_CUT}}, {"-d", "t.t02"}, 29, t02_cut,
         t02_cut_line.c_str()},
        {"a damaged record without -f", {{"c.r00", R00_DAMAGED}}, {"-d", "c.r00"}, 11, damaged,
         damaged_line.c_str()},
        {"a folder at an output name", {{"gs00233a.r00", R00}, {"out/x.eph", FOLDER}},
         {"-dev", "gs00233a.r00", "out/x"}, 5, {{"out/g17-??????", x.at("x.eph")}, {"out/x.dat", x.at("x.dat")}},
         "out/x.eph: Unable to open EPH file: Is a directory; output left as out/g17-"},
        // A run that fails once its first source converted still puts its
        // outputs in place; the one whose name is a source keeps its
        // temporary name, and the failure line says so after its reason.
        {"a list whose second source is the first one's DAT output",
         {{"a.t00", T00}, {"o7.dat", OLD}, {"l.lst", text("a.t00\no7.dat\n")}}, {"-d", "@l.lst", "o7"}, 18,
         {{"g17-??????", o7.at("o7.dat")}},
         "gavrel17: o7.dat: Not a valid R00/T00 file (bad header): not an R00, T00, T01 or T02 file; also o7.dat: a "
         "source of the run; output left as g17-"},
        // The reports of a T0x source come from its records with or without
        // -d: no DAT file and no temporary stays. An ION output no source
        // gave a block for is not written, and said so.
        {"reports of a T0x source without -d", {{"a.t00", T00}}, {"-em", "-s", "a.t00"}, 0,
         {{"a.eph", reports.at("a.eph")}, {"a.mes", reports.at("a.mes")}, {"a.txt", reports.at("a.txt")}}, nullptr},
        {"an ION output alone without an ION/UTC block", {{"a.t00", T00}}, {"-i", "a.t00"}, 33, {},
         "gavrel17: a.ion: Nothing written or printed: no source holds an ION/UTC block (result 33)"},
        {"an ION output beside the DAT file without an ION/UTC block", {{"a.t00", T00}}, {"-di", "a.t00"}, 0,
         {{"a.dat", t00_dat.at("a.dat")}}, "gavrel17: a.ion: not written: no source holds an ION/UTC block\n"},
        // Each source is read with its own settings: a T0x source before an
        // R00 source does not switch resynchronisation on for it.
        {"R00 damage after a T0x source, no -f", {{"a.t00", T00}, {"c.r00", R00_DAMAGED}}, {"-d", "a.t00+c.r00"}, 11,
         {{"a.dat", t00_r00.at("a.dat")}}, nullptr},
        {"R00 damage after a T0x source, -f", {{"a.t00", T00}, {"c.r00", R00_DAMAGED}}, {"-df", "a.t00+c.r00"}, 23,
         {{"a.dat", t00_r00.at("a.dat")}}, nullptr},
    };
    run_cases(cases);
    struct stat st;
    ASSERT_EQ(lstat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3)) << "/dev/null is no longer the null device";
}

}  // namespace
