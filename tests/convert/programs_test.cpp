// The example programs t0xconvert and datencode end to end, and gavrel17 in
// the cases all three programs meet. Each row is a command line and the files
// before it; the run must end within its time
// limit with its exit status and a stderr line that says what happened, and
// leave the folder as the row says: the files it names written, every other
// file byte for byte as before, no temporary left behind.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "common/compact_build.h"
#include "common/dat_walker.h"
#include "common/dat_sources.h"
#include "common/r00_build.h"
#include "common/rec27_gen.h"
#include "common/rinex_read.h"
#include "common/t0x_build.h"
#include "common/t0x_samples.h"
#include "common/test_util.h"
#include "convert/binex_reader.h"
#include "convert/nav_records.h"
#include "convert/pos_fixture.h"
#include "convert/rinex_obs_fixture.h"
#include "convert/sample_t02.h"
#include "t01/dat_access.h"
#include "t01/dat_records.h"
#include "t01/huffman.h"

namespace {

using namespace g17test;
namespace fs = std::filesystem;

enum Program { T0X, DAT, G17 };
const char* exe(Program p) { return p == T0X ? T0XCONVERT_EXE : p == DAT ? DATENCODE_EXE : GAVREL17_EXE; }
const char* program_name(Program p) { return p == T0X ? "t0xconvert" : p == DAT ? "datencode" : "gavrel17"; }

// What a run meets besides its arguments: a file-size limit (bytes, 0 none),
// and a standard output that is a pipe nobody reads any more.
struct Limits {
    long fileSize = 0;
    bool closedStdout = false;
};

struct Outcome {
    int status = -1;  // exit status; 128 + n after signal n; -1 when it outlived its limit
    std::string out, err;
};

// A program started in `cwd`, stdin from /dev/null, stdout and stderr into
// files of `io` (stdout into a closed pipe when the limits say so). SIGPIPE
// and SIGXFSZ start with their default action, which ends a process that
// does not handle them itself.
struct Child {
    pid_t pid = -1;
    std::string outPath, errPath;
};

Child start(Program p, const std::vector<std::string>& args, const std::string& cwd, const TempDir& io, int n = 0,
            const Limits& limits = {})
{
    Child c;
    c.outPath = io.file("out" + std::to_string(n));
    c.errPath = io.file("err" + std::to_string(n));
    std::vector<char*> argv{const_cast<char*>(exe(p))};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    c.pid = fork();
    if (c.pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(c.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(c.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || chdir(cwd.c_str()) != 0) _exit(126);
        // As from a terminal: the signals a user sends end the run (a shell
        // starts background jobs with SIGINT ignored).
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        int pipe_ends[2];
        if (limits.closedStdout && (pipe(pipe_ends) != 0 || dup2(pipe_ends[1], 1) < 0 || close(pipe_ends[0]) != 0))
            _exit(126);
        if (limits.fileSize > 0) {
            const rlimit lim{static_cast<rlim_t>(limits.fileSize), static_cast<rlim_t>(limits.fileSize)};
            if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(126);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    return c;
}

// Waits for the child, killing it when it outlives `limit_ms`; with a
// signal, sends it once `ready()` holds.
Outcome finish(const Child& c, int limit_ms, int signal = 0, const std::function<bool()>& ready = {})
{
    Outcome o;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    int st = 0;
    bool sent = false;
    for (;;) {
        const pid_t r = waitpid(c.pid, &st, WNOHANG);
        if (r == c.pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(c.pid, SIGKILL);
            waitpid(c.pid, &st, 0);
            st = -1;
            break;
        }
        if (signal && !sent && ready()) {
            kill(c.pid, signal);
            sent = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (st != -1) o.status = WIFEXITED(st) ? WEXITSTATUS(st) : (WIFSIGNALED(st) ? 128 + WTERMSIG(st) : -1);
    const Bytes out = read_file(c.outPath), err = read_file(c.errPath);
    o.out.assign(out.begin(), out.end());
    o.err.assign(err.begin(), err.end());
    return o;
}

// What stands in a folder: each name's kind and bytes (a link's target).
struct Entry {
    char kind;  // f file, l link, d folder, p FIFO, c character device, ? other
    Bytes bytes;
    bool operator==(const Entry& e) const { return kind == e.kind && bytes == e.bytes; }
};
std::map<std::string, Entry> snapshot(const std::string& dir)
{
    std::map<std::string, Entry> m;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string path = e.path().string();
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        Entry x{'?', {}};
        if (S_ISREG(st.st_mode)) {
            x = {'f', read_file(path)};
        } else if (S_ISLNK(st.st_mode)) {
            const std::string t = fs::read_symlink(e.path()).string();
            x = {'l', Bytes(t.begin(), t.end())};
        } else if (S_ISDIR(st.st_mode)) {
            x.kind = 'd';
        } else if (S_ISFIFO(st.st_mode)) {
            x.kind = 'p';
        } else if (S_ISCHR(st.st_mode)) {
            x.kind = 'c';
        }
        m[e.path().filename().string()] = x;
    }
    return m;
}

// ---- fixtures

// Plain records 27, one second apart.
std::vector<Bytes> rec27_epochs(int count, uint32_t startMs, int sats)
{
    std::vector<Bytes> plain;
    for (int i = 0; i < count; ++i) {
        R27Epoch e{2200, startMs + 1000u * static_cast<uint32_t>(i)};
        for (int k = 0; k < sats; ++k) {
            R27Satellite s;
            s.id = static_cast<uint8_t>(k % 32 + 1);
            s.sysType = static_cast<uint8_t>(k < 32 ? 0 : 2);  // GPS, then a second system
            const double range = 21000000.0 + 1000.0 * k + i;
            s.sig = {{0, 0, 450, range, range / 0.19029367279836487}};
            e.sats.push_back(s);
        }
        plain.push_back(plain_rec27(e));
    }
    return plain;
}

// Observation epochs with GPS and GLONASS ephemerides.
std::vector<Bytes> obs_nav_frames()
{
    std::vector<Bytes> frames = gps_epoch_frames();
    frames.push_back(rec15(sample_ion()));
    frames.push_back(rec21(sample_gps()));
    frames.push_back(rec28_glonass(sample_glonass()));
    return frames;
}

struct Fixtures {
    Bytes t02, t01, cutT01, cutT02, noNav, wide, big, dat, placeholderDat, bigDat, sampleDat, skipDat, badCountDat, r00,
        t00, random;
    Bytes kind[5];
    Fixtures()
    {
        HuffmanInit();
        const std::vector<Bytes> frames = obs_nav_frames();
        t02 = t02_stream(5, frames, 3);
        t01 = huffman_code(concat(frames), false);
        cutT01 = Bytes(t01.begin(), t01.begin() + static_cast<long>(t01.size() / 2));
        cutT02 = Bytes(t02.begin(), t02.end() - 7);
        noNav = t02_stream(5, compact_records(receiver_plain(5, 3)), 10);
        // An epoch of more satellites than a BINEX epoch carries, inside the
        // last packet: the epochs behind it are converted by the closing drain.
        std::vector<Bytes> plain = receiver_plain(20, 5);
        for (const Bytes& r : rec27_epochs(1, 93600000, 70)) plain.push_back(r);
        for (const Bytes& r : rec27_epochs(10, 93601000, 5)) plain.push_back(r);
        wide = t02_stream(5, compact_records(plain), 16);
        big = t02_stream(5, compact_records(receiver_plain(1500, 9, 24)), 20);
        for (uint8_t k = 1; k <= 4; ++k) kind[k] = concat({header_packet(), data_packet(k, concat(frames))});
        // A DAT file of a stream without ION/UTC parameters, and the same
        // without its unfilled ION/UTC placeholder, of which datencode has
        // nothing to say.
        placeholderDat = run_to_dat({noNav, "obs.t02", {"-d", "-g"}});
        for (const DatRecord& r : walk_dat(placeholderDat).records)
            if (r.type != 15) dat.insert(dat.end(), r.bytes.begin(), r.bytes.end());
        for (int i = 0; i < 200; ++i) bigDat.insert(bigDat.end(), dat.begin(), dat.end());
        sampleDat = run_to_dat({sample_r00(), "sample.r00", {"-d"}});
        // Three bytes that start no record after the first record.
        skipDat = dat;
        skipDat.insert(skipDat.begin() + dat[1], {0x01, 0x02, 0x03});
        // The sample's records that have a T01 form, its first record 17
        // claiming more satellites than it holds.
        bool damaged = false;
        for (const DatRecord& r : walk_dat(sampleDat).records) {
            if (r.type == 3 || r.type == 7 || r.type == 19) continue;
            const size_t at = badCountDat.size();
            badCountDat.insert(badCountDat.end(), r.bytes.begin(), r.bytes.end());
            if (r.type == 17 && !damaged) {
                badCountDat[at + sizeof(dat_header_t) + offsetof(dat_rec17_t, nsv)] = 0xff;
                damaged = true;
            }
        }
        r00 = r00_every_dat_type();
        t00 = concat(compact_records(plain_t0x_records(2)));
        uint32_t x = 12345;
        for (int i = 0; i < 65536; ++i) {
            x = x * 1103515245u + 12345u;
            random.push_back(static_cast<uint8_t>(x >> 16));
        }
    }
};
const Fixtures& fixtures()
{
    static const Fixtures f;
    return f;
}

// ---- the table

struct Row {
    const char* what;
    Program program;
    std::vector<std::string> args;
    std::function<void(const std::string&)> before;  // files beyond the common ones
    int status;
    std::string err;                   // in stderr's first line ("" : stderr empty); "a\nb": a in the first, b in the second of two
    std::vector<std::string> written;  // names whose bytes change
    int signal = 0;                    // sent once a temporary exists
    std::function<void(const std::string&, const Outcome&)> after = {};
    Limits limits = {};
};

void put(const std::string& dir, const std::string& name, const Bytes& b)
{
    ASSERT_TRUE(write_file(dir + "/" + name, b));
}
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The files of every row's folder.
void common_files(const std::string& dir)
{
    const Fixtures& f = fixtures();
    put(dir, "src.t02", f.t02);
    put(dir, "in.dat", f.dat);
    put(dir, "old.out", text("the earlier output\n"));
    put(dir, "keep.n", text("a file of the user\n"));
    put(dir, "keep.g", text("another file of the user\n"));
}

auto with(const char* name, Bytes b)
{
    return [name, b = std::move(b)](const std::string& dir) { put(dir, name, b); };
}
auto node(const char* name, mode_t mode, dev_t dev = 0)
{
    return [name, mode, dev](const std::string& dir) {
        ASSERT_EQ(mknod((dir + "/" + name).c_str(), mode | 0666, dev), 0) << name << ": " << std::strerror(errno);
    };
}
auto hard_link(const char* from, const char* name)
{
    return [from, name](const std::string& dir) {
        ASSERT_EQ(link((dir + "/" + from).c_str(), (dir + "/" + name).c_str()), 0);
    };
}
auto sym_link(const char* to, const char* name)
{
    return [to, name](const std::string& dir) { ASSERT_EQ(symlink(to, (dir + "/" + name).c_str()), 0); };
}
auto folder(const char* name)
{
    return [name](const std::string& dir) { ASSERT_EQ(mkdir((dir + "/" + name).c_str(), 0755), 0); };
}
const dev_t kZero = makedev(1, 5), kFull = makedev(1, 7);


void run_row(const Row& row)
{
    SCOPED_TRACE(row.what);
    TempDir dir, io;
    common_files(dir.path);
    if (row.before) row.before(dir.path);
    const auto before = snapshot(dir.path);
    const Child c = start(row.program, row.args, dir.path, io, 0, row.limits);
    auto temporary = [&] {  // a name the run made beside its outputs
        for (const auto& e : fs::directory_iterator(dir.path))
            if (!before.count(e.path().filename().string())) return true;
        return false;
    };
    const Outcome o = finish(c, 30000, row.signal, temporary);
    ASSERT_NE(o.status, -1) << "did not end";
    EXPECT_EQ(o.status, row.status) << o.err;
    const std::string prefix = std::string(program_name(row.program)) + ": ";
    if (row.err.empty()) {
        EXPECT_EQ(o.err, "");
    } else {
        std::vector<std::string> want, got;
        for (std::istringstream in(row.err); std::getline(in, want.emplace_back());) {}
        want.pop_back();
        for (std::istringstream in(o.err); std::getline(in, got.emplace_back());) {}
        got.pop_back();
        if (o.err.find("usage:") == std::string::npos) {  // the lines the row names, unless the usage follows
            EXPECT_EQ(got.size(), want.size()) << o.err;
            EXPECT_EQ(o.err.back(), '\n') << o.err;
        }
        for (size_t i = 0; i < want.size() && i < got.size(); ++i) {
            EXPECT_EQ(got[i].rfind(prefix, 0), 0u) << o.err;
            EXPECT_NE(got[i].find(want[i]), std::string::npos) << o.err;
        }
    }
    const auto after = snapshot(dir.path);
    for (const auto& [name, was] : before) {
        const bool written = std::find(row.written.begin(), row.written.end(), name) != row.written.end();
        ASSERT_TRUE(after.count(name)) << name << " is gone";
        if (!written) {
            EXPECT_TRUE(after.at(name) == was) << name << " changed";
        }
    }
    for (const std::string& name : row.written) {
        ASSERT_TRUE(after.count(name)) << name << " not written";
        EXPECT_EQ(after.at(name).kind, 'f') << name;
        EXPECT_FALSE(after.at(name).bytes.empty()) << name;
        if (before.count(name)) {
            EXPECT_FALSE(after.at(name) == before.at(name)) << name << " unchanged";
        }
    }
    for (const auto& [name, e] : after) {
        if (!before.count(name)) {
            EXPECT_NE(std::find(row.written.begin(), row.written.end(), name), row.written.end())
                << name << " left behind";
        }
    }
    if (row.after) row.after(dir.path, o);
}

std::string cut_at(const Bytes& b) { return "at byte " + std::to_string(b.size()); }

// Whether a DAT file's record 15 is the placeholder that holds no ION/UTC
// parameters (its validity value, the double at offset 108, not above 0).
bool ion_placeholder(const Bytes& dat)
{
    for (const DatRecord& r : walk_dat(dat).records)
        if (r.type == 15 && r.bytes.size() >= 116 && !(g17::dat_r8(r.bytes.data() + 108) > 0)) return true;
    return false;
}

TEST(ExamplePrograms, Table)
{
    const Fixtures& f = fixtures();
    const std::vector<Row> rows = {
        // The plain runs: OUT replaced whole.
        {"t0xconvert converts", T0X, {"src.t02", "old.out"}, {}, 0, "", {"old.out"}},
        {"t0xconvert of a T01 stream", T0X, {"src.t01", "out.rnx"}, with("src.t01", f.t01), 0, "", {"out.rnx"}},
        {"datencode encodes", DAT, {"in.dat", "old.out"}, {}, 0, "", {"old.out"}},
        {"datencode after --", DAT, {"-m", "1", "--", "-in.dat", "-h"}, with("-in.dat", f.dat), 0, "", {"-h"}},
        // Records with no T01 form (a GPS ephemeris and clock records of the
        // raw-record path, an event marker) are a limit of the format, said
        // in one line; damage still gives status 2.
        // So are values its T01 form does not carry, here a record 17's
        // Doppler.
        {"datencode of the sample", DAT, {"s.dat", "s.t02"}, with("s.dat", f.sampleDat), 0,
         "s.dat: left out: 2 records 3, 3 records 7, 1 record 19 of sub-type 0, which have no T01 form; 3 records 17: "
         "Doppler, which their T01 form does not carry",
         {"s.t02"}},
        {"datencode of damaged input", DAT, {"d.dat", "d.t02"}, with("d.dat", f.skipDat), 2,
         "d.dat: bytes after byte " + std::to_string(f.dat[1]) + " are not a whole DAT record; skipped", {"d.t02"}},
        // The line of what the format cannot hold comes after the record
        // refused; a last line counts the problems above it.
        {"datencode of a record that does not read whole", DAT, {"b.dat", "b.t02"}, with("b.dat", f.badCountDat), 2,
         "b.dat: record 9 (DAT type 17, time of week 345600.000 s) not encoded: a count or value beyond what its T01 "
         "record can hold, or a DAT record that does not read whole\n"
         "b.dat: left out: 2 records 17: Doppler, which their T01 form does not carry\n"
         "b.dat: 1 problem in the input, said above",
         {"b.t02"}},
        // A record 15 that holds no ION/UTC parameters is left out, so that
        // a reader has none rather than parameters of 0: what comes back is
        // the DAT file as it was.
        {"datencode of a DAT file with the ION/UTC placeholder", DAT, {"p.dat", "p.t02"},
         with("p.dat", f.placeholderDat), 0,
         "p.dat: left out: 1 record 15 that holds no ION/UTC parameters (the unfilled placeholder)", {"p.t02"}, 0,
         [](const std::string& dir, const Outcome&) {
             const Bytes back = run_to_dat({read_file(dir + "/p.t02"), "p.t02", {"-d", "-g"}});
             auto records = [](const Bytes& dat) {
                 std::map<int, int> counts;
                 std::vector<Bytes> ion;
                 for (const DatRecord& r : walk_dat(dat).records) {
                     ++counts[r.type];
                     if (r.type == 15) ion.push_back(r.bytes);
                 }
                 return std::make_pair(counts, ion);
             };
             const auto got = records(back), want = records(fixtures().placeholderDat);
             EXPECT_EQ(got.first, want.first);
             EXPECT_EQ(got.second, want.second);  // the placeholder gavrel17 writes, no parameters
         }},
        {"help", T0X, {"-h"}, {}, 0, "", {}, 0,
         [](const std::string&, const Outcome& o) {
             for (const char* type : {" 1, 5 ", " 7 ", " 18 ", " 24 ", "14 and 23 are not defined"})
                 EXPECT_NE(o.out.find(type), std::string::npos) << type;
         }},
        {"--help", T0X, {"--help", "src.t02", "old.out"}, {}, 0, "", {}},
        {"datencode --help", DAT, {"--help"}, {}, 0, "", {}, 0,
         [](const std::string&, const Outcome& o) {
             EXPECT_EQ(o.out.rfind("usage: datencode", 0), 0u);
             EXPECT_NE(o.out.find("-p  position interval in seconds (records 11 and 29); it thins them only beside a\n"
                                  "      positive -i, and alone thins nothing"),
                       std::string::npos)
                 << o.out;
         }},
        {"bad option", T0X, {"-x", "src.t02", "old.out"}, {}, 1, "-x: unknown option", {}},
        {"datencode bad option", DAT, {"-q", "in.dat", "old.out"}, {}, 1, "-q: unknown option", {}},
        {"type 9", T0X, {"-t", "9", "src.t02", "old.out"}, {}, 1, "-t: output type 9 writes no file", {}},
        {"type 14", T0X, {"-t", "14", "src.t02", "old.out"}, {}, 1, "-t: output type 14 is not defined", {}},
        {"type 23", T0X, {"-t", "23", "src.t02", "old.out"}, {}, 1, "-t: output type 23 is not defined", {}},

        // OUT by any name of SRC.
        {"OUT is SRC", T0X, {"src.t02", "src.t02"}, {}, 1, "src.t02: is the source", {}},
        {"OUT is ./SRC", T0X, {"src.t02", "./src.t02"}, {}, 1, "is the source", {}},
        {"OUT is a hard link of SRC", T0X, {"src.t02", "hard"}, hard_link("src.t02", "hard"), 1,
         "hard: is the source", {}},
        {"OUT is a link to SRC", T0X, {"src.t02", "sym"}, sym_link("src.t02", "sym"), 1, "sym: is the source", {}},
        {"datencode OUT is SRC", DAT, {"in.dat", "in.dat"}, {}, 1, "in.dat: is the source", {}},
        {"datencode OUT is ./SRC", DAT, {"in.dat", "./in.dat"}, {}, 1, "is the source", {}},
        {"datencode OUT is a hard link", DAT, {"in.dat", "hard"}, hard_link("in.dat", "hard"), 1, "is the source", {}},
        {"datencode OUT is a link", DAT, {"in.dat", "sym"}, sym_link("in.dat", "sym"), 1, "sym: is the source", {}},
        {"a link as OUT is replaced, not written through", T0X, {"src.t02", "sym"}, sym_link("old.out", "sym"), 0, "",
         {"sym"}},

        // Navigation files.
        {"navigation file is SRC", T0X, {"-t", "1", "-n", "x", "x.n", "out.zip"}, with("x.n", f.t02), 1,
         "x.n: is the source", {}},
        {"-n with a type that writes none", T0X, {"-n", "keep", "src.t02", "old.out"}, {}, 1,
         "-n: only output types 1, 5, 21 and 22", {}},
        {"only the systems written", T0X, {"-t", "1", "-n", "keep", "src.t02", "out.zip"}, {}, 0, "",
         {"out.zip", "keep.n", "keep.g"}},
        {"mixed file is OUT", T0X, {"-t", "21", "-n", "o", "src.t02", "o.p"}, {}, 1,
         "o.p: is named for two outputs", {}},
        {"navigation folder missing", T0X, {"-t", "1", "-n", "nodir/nav", "src.t02", "old.out"}, {}, 1,
         "nodir/nav.n", {}},
        {"navigation file cannot be written", T0X, {"-t", "1", "-n", "full", "src.t02", "out.zip"},
         node("full.n", S_IFCHR, kFull), 1, "full.n: No space left on device", {}},

        // Sources that are not regular files, and OUT that cannot take a file.
        {"SRC a FIFO", T0X, {"fifo", "old.out"}, node("fifo", S_IFIFO), 1, "fifo: is not a regular file", {}},
        {"SRC a device", T0X, {"zero", "old.out"}, node("zero", S_IFCHR, kZero), 1, "zero: is not a regular file", {}},
        {"SRC a folder", T0X, {"dir", "old.out"}, folder("dir"), 1, "dir: is a folder", {}},
        {"SRC missing", T0X, {"none.t02", "old.out"}, {}, 1, "none.t02: cannot open: No such file", {}},
        {"datencode SRC a FIFO", DAT, {"fifo", "old.out"}, node("fifo", S_IFIFO), 1, "fifo: is not a regular file", {}},
        {"datencode SRC a device", DAT, {"zero", "old.out"}, node("zero", S_IFCHR, kZero), 1, "not a regular file", {}},
        {"datencode SRC a folder", DAT, {"dir", "old.out"}, folder("dir"), 1, "dir: is a folder", {}},
        {"OUT a FIFO", T0X, {"src.t02", "fifo"}, node("fifo", S_IFIFO), 1, "fifo", {}},
        {"datencode OUT a FIFO", DAT, {"in.dat", "fifo"}, node("fifo", S_IFIFO), 1, "fifo", {}},
        {"OUT a folder", T0X, {"src.t02", "dir"}, folder("dir"), 1, "dir: is a folder", {}},
        {"OUT a full device", T0X, {"src.t02", "full"}, node("full", S_IFCHR, kFull), 1,
         "full: No space left on device", {}},
        {"datencode OUT a full device", DAT, {"in.dat", "full"}, node("full", S_IFCHR, kFull), 1,
         "full: No space left on device", {}},

        // Inputs that hold nothing to convert.
        {"empty SRC", T0X, {"e.t02", "old.out"}, with("e.t02", Bytes{}), 1, "e.t02: is empty", {}},
        {"random bytes", T0X, {"r.bin", "old.out"}, with("r.bin", f.random), 1, "r.bin: not a T01 or T02 stream", {}},
        {"an R00 file", T0X, {"a.r00", "old.out"}, with("a.r00", f.r00), 1, "a.r00: is an R00 file", {}},
        {"a T00 stream", T0X, {"a.t00", "old.out"}, with("a.t00", f.t00), 1, "a.t00: is a plain T00 stream", {}},
        {"packet kind 1", T0X, {"k.t02", "old.out"}, with("k.t02", f.kind[1]), 1,
         "packet kind 1: this interface reads kind-5 packets only", {}},
        {"packet kind 2", T0X, {"k.t02", "old.out"}, with("k.t02", f.kind[2]), 1, "packet kind 2: ", {}},
        {"packet kind 3", T0X, {"k.t02", "old.out"}, with("k.t02", f.kind[3]), 1, "packet kind 3: ", {}},
        {"packet kind 4", T0X, {"k.t02", "old.out"}, with("k.t02", f.kind[4]), 1, "packet kind 4: ", {}},
        {"no records of the type", T0X, {"-t", "3", "obs.t02", "old.out"}, with("obs.t02", f.noNav), 0,
         "obs.t02: no records for output type 3", {}},
        {"datencode empty SRC", DAT, {"e.dat", "old.out"}, with("e.dat", Bytes{}), 1, "e.dat: is empty", {}},
        {"datencode random bytes", DAT, {"r.bin", "old.out"}, with("r.bin", f.random), 1,
         "r.bin: not a DAT file", {}},

        // Streams cut short: what came before is written, the cut reported.
        {"T01 cut", T0X, {"cut.t01", "out.rnx"}, with("cut.t01", f.cutT01), 2,
         "cut.t01: input file ends inside a record " + cut_at(f.cutT01), {"out.rnx"}},
        {"T02 cut", T0X, {"cut.t02", "out.rnx"}, with("cut.t02", f.cutT02), 2,
         "cut.t02: input file ends inside a packet " + cut_at(f.cutT02), {"out.rnx"}},

        // A zip archive whole although the last packet raised a status.
        {"zip after status 15", T0X, {"-t", "5", "-m", "2", "-c", "4096", "wide.t02", "out.zip"},
         with("wide.t02", f.wide), 2,
         "wide.t02: left out: 32 carrier phases farther from the range than the BINEX phase field reaches\n"
         "wide.t02: a record whose output does not fit",
         {"out.zip"}, 0,
         [](const std::string& dir, const Outcome&) {
             const RunResult r = run_program("unzip", {"-t", dir + "/out.zip"});
             EXPECT_EQ(r.status, 0) << r.output;
             EXPECT_NE(r.output.find("No errors detected"), std::string::npos) << r.output;
         }},

        // Interrupted in the middle: the earlier OUT stays, no temporary left.
        {"SIGINT", T0X, {"-c", "20", "big.t02", "old.out"}, with("big.t02", f.big), 128 + SIGINT, "", {}, SIGINT},
        {"SIGTERM", T0X, {"-c", "20", "big.t02", "old.out"}, with("big.t02", f.big), 128 + SIGTERM, "", {}, SIGTERM},
        {"datencode SIGINT", DAT, {"big.dat", "old.out"}, with("big.dat", f.bigDat), 128 + SIGINT, "", {}, SIGINT},
    };
    for (const Row& row : rows) run_row(row);
}

// The cases all three programs meet alike: outputs that would share a name,
// a standard output nobody reads, a file-size limit, and the names the lines
// give. Every run ends by its own exit, never by a signal, and leaves no
// temporary; a failed one leaves every earlier file as it was.
TEST(ExamplePrograms, SharedNamesSignalsAndNamesInLines)
{
    const Bytes r00 = sample_r00();
    auto files = [](std::vector<std::pair<const char*, Bytes>> list) {
        return [list = std::move(list)](const std::string& dir) {
            for (const auto& [name, bytes] : list) put(dir, name, bytes);
        };
    };
    const Bytes older = text("an earlier result\n");
    const Limits closed{0, true};
    const std::vector<Row> rows = {
        // Outputs that would end under one name: refused before anything is written.
        {"gavrel17 summary named as the DAT file", G17, {"-d", "-sold.dat", "src.r00", "old"},
         files({{"src.r00", r00}, {"old.dat", older}}), 20,
         "gavrel17: old.dat: Unable to open summary TXT file: also the name of the DAT output (result 20)", {}},
        {"gavrel17 summary named as the .tgd file of a T02 run", G17, {"-d", "-sold.tgd", "src.t02", "old"},
         files({{"old.tgd", older}}), 20, "old.tgd: Unable to open summary TXT file: also the name of the DAT output",
         {}},
        {"t0xconvert navigation file named as OUT", T0X, {"-t", "1", "-n", "old", "src.t02", "old.n"}, {}, 1,
         "t0xconvert: old.n: is named for two outputs of the run: not written", {}},

        // A standard output that nobody reads: the write fails, the run ends
        // as on a full disk.
        {"gavrel17 -v into a closed pipe", G17, {"-dev", "src.r00", "old"},
         files({{"src.r00", r00}, {"old.dat", older}, {"old.eph", older}}), 15,
         "gavrel17: standard output: Disk full: Broken pipe; no output written, earlier files kept (result 15)", {},
         0, {}, closed},
        {"gavrel17 without -v writes nothing there", G17, {"-de", "src.r00", "old"},
         files({{"src.r00", r00}, {"old.dat", older}, {"old.eph", older}}), 0, "", {"old.dat", "old.eph"}, 0, {},
         closed},
        {"t0xconvert OUT a closed pipe", T0X, {"src.t02", "/dev/stdout"}, {}, 1, "t0xconvert: /dev/stdout: Broken pipe",
         {}, 0, {}, closed},
        {"datencode OUT a closed pipe", DAT, {"in.dat", "/dev/stdout"}, {}, 1, "datencode: /dev/stdout: Broken pipe",
         {}, 0, {}, closed},

        // A file-size limit: every output it stops is dropped and said.
        {"gavrel17 DAT and EPH over the limit", G17, {"-de", "src.r00", "old"},
         files({{"src.r00", r00}, {"old.dat", older}, {"old.eph", older}}), 15,
         "gavrel17: old.eph: Disk full: File too large; not written, any earlier file of that name kept; also old.dat "
         "not written (File too large) (result 15)",
         {}, 0, {}, {2000, false}},
        {"t0xconvert over the limit", T0X, {"src.t02", "old.out"}, {}, 1, "t0xconvert: old.out: File too large", {}, 0,
         {}, {512, false}},
        {"datencode over the limit", DAT, {"in.dat", "old.out"}, {}, 1, "datencode: old.out: File too large", {}, 0, {},
         {64, false}},

        // Lines name files as the user finds them.
        {"gavrel17 into a missing folder", G17, {"-d", "src.r00", "nodir/out"}, files({{"src.r00", r00}}), 3,
         "gavrel17: nodir/out.dat: Unable to open DAT file: No such file or directory (result 3)", {}},
        {"gavrel17 -v names the file the DAT output became", G17, {"-dv", "-u1", "src.r00", "out"},
         files({{"src.r00", r00}}), 0, "", {"GS013540.dat"}, 0,
         [](const std::string&, const Outcome& o) {
             EXPECT_EQ(o.out.find(".tg!"), std::string::npos) << o.out;
             EXPECT_NE(o.out.find("\ngavrel17:  DAT: out.dat\n"), std::string::npos) << o.out;
             EXPECT_NE(o.out.find("\ngavrel17:  DAT: GS013540.dat written\ngavrel17:  records:"), std::string::npos)
                 << o.out;
         }},
    };
    for (const Row& row : rows) run_row(row);
}

// gavrel17's line for result `code`, its meaning and the reason.
std::string g17_line(const std::string& file, const char* meaning, const std::string& why, int code)
{
    return "gavrel17: " + (file.empty() ? "" : file + ": ") + meaning + ": " + why + " (result " +
           std::to_string(code) + ")";
}
const char* const kBadHeader = "Not a valid R00/T00 file (bad header)";
const char* const kNoStream = "not an R00, T00, T01 or T02 file";
const char* const kNothing = "Nothing written or printed";
const char* const kRefused = "Option value refused";

// What each program does with a source that is no file of its kind, a source
// named without extension, a run that asks for nothing and an option value
// out of range: one line saying so, an exit status that is not success, and
// no file written (earlier ones kept), unless the row says otherwise.
TEST(AllPrograms, SourcesNamesRequestsAndOptionValues)
{
    const Fixtures& f = fixtures();
    const Bytes notes = text("a list of things\nto do\n");
    auto two = [](const char* a, Bytes ab, const char* b, Bytes bb) {
        return [=](const std::string& dir) {
            put(dir, a, ab);
            put(dir, b, bb);
        };
    };
    // The DAT file a plain run of `source` under `name` writes.
    auto dat_like = [](const Bytes& source, const char* name) {
        return [=](const std::string& dir, const Outcome& o) {
            const char* dat = std::strrchr(name, '.');
            const std::string written = std::string(name, dat ? dat : name + std::strlen(name)) + ".dat";
            EXPECT_EQ(read_file(dir + "/" + written), run_to_dat({source, name, {"-d"}})) << o.out;
        };
    };
    const std::vector<Row> rows = {
        // Sources that are no receiver file; a damaged stream still converts.
        {"gavrel17 on a DAT file", G17, {"-d", "in.dat", "old"}, {}, 18, g17_line("in.dat", kBadHeader, kNoStream, 18),
         {}},
        {"gavrel17 on random bytes", G17, {"-dem", "r.bin"}, with("r.bin", f.random), 18,
         g17_line("r.bin", kBadHeader, kNoStream, 18), {}},
        {"gavrel17 on a text file", G17, {"-d", "notes.txt"}, with("notes.txt", notes), 18,
         g17_line("notes.txt", kBadHeader, kNoStream, 18), {}},
        {"gavrel17 on an empty T01 file", G17, {"-d", "e.t01"}, with("e.t01", {}), 18,
         g17_line("e.t01", kBadHeader, "the file is empty", 18), {}},
        {"gavrel17 on an empty R00 file", G17, {"-de", "e.r00"}, with("e.r00", {}), 18,
         g17_line("e.r00", kBadHeader, "the file is empty", 18), {}},
        {"a list file that names itself", G17, {"-d", "@self.lst"}, with("self.lst", text("self.lst\n")), 18,
         g17_line("self.lst", kBadHeader, kNoStream, 18), {}},
        {"a T02 stream of its header packet alone", G17, {"-dem", "h.t02"}, with("h.t02", header_packet()), 18,
         g17_line("h.t02", kBadHeader, "no records", 18), {}},
        {"an R00 file forced to T01", G17, {"-d", "-tt01", "a.r00"}, with("a.r00", f.r00), 18,
         g17_line("a.r00", kBadHeader, "not a T01 file", 18), {}},
        {"a junk source after a good one", G17, {"-d", "src.t02+r.bin", "src"}, with("r.bin", f.random), 18,
         g17_line("r.bin", kBadHeader, kNoStream, 18), {"src.dat"}, 0, dat_like(f.t02, "src.t02")},
        {"a T01 stream cut short converts", G17, {"-d", "cut.t01"}, with("cut.t01", f.cutT01), 29,
         "cut.t01: One or more errors encountered, but either ignored or skipped: input ends inside a record " +
             cut_at(f.cutT01),
         {"cut.dat"}},
        {"t0xconvert on a DAT file", T0X, {"in.dat", "old.out"}, {}, 1, "in.dat: not a T01 or T02 stream", {}},
        {"t0xconvert on a text file", T0X, {"notes.txt", "old.out"}, with("notes.txt", notes), 1,
         "notes.txt: not a T01 or T02 stream", {}},
        {"datencode on a T02 stream", DAT, {"src.t02", "old.out"}, {}, 1, "src.t02: not a DAT file", {}},
        {"datencode on a text file", DAT, {"notes.txt", "old.out"}, with("notes.txt", notes), 1,
         "notes.txt: not a DAT file", {}},

        // A source named without extension: the extensions first, else the
        // name as it stands; -v says which file was read.
        {"a source named without extension", G17, {"-dv", "rawfile"}, with("rawfile", f.r00), 0, "", {"rawfile.dat"},
         0,
         [&](const std::string& dir, const Outcome& o) {
             EXPECT_NE(o.out.find("gavrel17:  Source rawfile read from rawfile\n"), std::string::npos) << o.out;
             dat_like(f.r00, "rawfile")(dir, o);
         }},
        {"an extension found first", G17, {"-dv", "gs"}, two("gs.r00", f.r00, "gs", f.random), 0, "", {"gs.dat"}, 0,
         [&](const std::string& dir, const Outcome& o) {
             EXPECT_NE(o.out.find("gavrel17:  Source gs read from gs.r00\n"), std::string::npos) << o.out;
             dat_like(f.r00, "gs.r00")(dir, o);
         }},
        {"a name that matches nothing", G17, {"-d", "nothing"}, {}, 17,
         g17_line("nothing", "Unable to locate/open source R00/T00 file",
                  "No such file or directory, nor with .r00, .R00, .t00, .T00, .t01, .T01, .t02 or .T02 added", 17),
         {}},
        {"a name whose first match is a folder", G17, {"-d", "dir"}, folder("dir.t01"), 17,
         g17_line("dir", "Unable to locate/open source R00/T00 file", "dir.t01: not a regular file", 17), {}},
        {"t0xconvert on a source named without extension", T0X, {"rawt02", "out.rnx"}, with("rawt02", f.t02), 0, "",
         {"out.rnx"}},
        {"datencode on a source named without extension", DAT, {"rawdat", "out.t01"}, with("rawdat", f.dat), 0, "",
         {"out.t01"}},

        // Nothing requested, or nothing that can be given.
        {"no output letter", G17, {"src.t02", "old"}, {}, 33,
         g17_line("", kNothing, "no output requested (-d, -e, -i, -m, -a, -s or -q)", 33), {}},
        {"verbose alone", G17, {"-v", "src.t02"}, {}, 33, "no output requested", {}},
        {"a quick summary of a stream without a serial number", G17, {"-q", "src.t02"}, {}, 33,
         g17_line("", kNothing, "no quick summary: no T00, T01 or T02 source holds a serial-number record", 33), {}},
        {"a quick summary of an R00 file", G17, {"-q", "a.r00"}, with("a.r00", f.r00), 33, "no quick summary", {}},

        // Option values out of range: refused before anything is read.
        {"-W beyond the weeks", G17, {"-W65536", "-dm", "src.t02", "old"}, {}, 34,
         g17_line("-W65536", kRefused, "the GPS week is a number 0 to 6259", 34), {}},
        {"-W negative", G17, {"-dm", "-W-1", "src.t02"}, {}, 34, "-W-1: Option value refused", {}},
        {"-q not a number", G17, {"-qd", "src.t02"}, {}, 34,
         g17_line("-qd", kRefused, "the quick-summary value is a number 0 to 32767", 34), {}},
        {"-k beyond 32 bits", G17, {"-d", "-k4294967296", "src.t02"}, {}, 34, "-k4294967296: Option value refused", {}},
        {"-R not numbers", G17, {"-d", "-R5.x", "src.t02"}, {}, 34, "-R5.x: Option value refused", {}},
        {"-u other than 0 or 1", G17, {"-d", "-u2", "src.t02"}, {}, 34,
         g17_line("-u2", kRefused, "the naming is 0 (default) or 1 (station)", 34), {}},
        {"-t of no format", G17, {"-d", "-tt03", "src.t02"}, {}, 34,
         g17_line("-tt03", kRefused, "the format is r00, t00, t01 or t02", 34), {}},
        {"t0xconvert chunk beyond its range", T0X, {"-c", "65536", "src.t02", "old.out"}, {}, 1,
         "-c: a chunk is 20 to 65535 bytes", {}},
        {"t0xconvert RINEX version unknown", T0X, {"-r", "999", "src.t02", "old.out"}, {}, 1,
         "-r: RINEX version codes are 211, 212, 300 and 302", {}},
        {"datencode level beyond its range", DAT, {"-l", "3", "in.dat", "old.out"}, {}, 1,
         "-l: levels are 0, 1 and 2", {}},
        {"datencode mode negative", DAT, {"-m", "-1", "in.dat", "old.out"}, {}, 1, "-m: modes are 0 to 5", {}},
    };
    for (const Row& row : rows) run_row(row);
}

// ---- t0xconvert: RINEX versions, navigation files and headers (what its rows read)

const Bytes& shipped_sample()
{
    static const Bytes sample = sample_t02();
    return sample;
}

// What gavrel17 -d leaves out of the sample: its satellites of other systems
// than GPS, which record 17 cannot hold.
const char* const kSampleLeftOut =
    "gavrel17: sample.t02: left out: 120 GLONASS, 360 Galileo, 120 QZSS, 60 BeiDou satellite-epochs of observations, "
    "which record 17 has no form for; -g keeps them in records 27";

// Three epochs of records 27 from Monday 02:00 of week 2200, each with a
// record 29: three 3D fixes (the first of PDOP 1, the others of PDOP 2) and
// a 2D fix of PDOP 3 after them.
Bytes fixes_stream()
{
    Rec27GenOptions o;
    o.receiver = true;
    o.events = false;
    o.maxSats = 8;
    o.firstMs = 93600000;
    Rec27Gen gen(7, o);
    struct Place {
        uint8_t kind;
        double lat, lon, hgt, hdop, vdop;
    };
    const Place places[] = {{5, 45.5, -7.25, 120.5, 0.6, 0.8},
                            {5, 45.75, -7.5, 130.5, 1.2, 1.6},
                            {5, 46.0, -7.75, 140.5, 1.2, 1.6},
                            {3, 10.25, 20.5, 0.0, 1.8, 2.4}};
    std::vector<Bytes> frames;
    uint32_t t = 0;
    for (const Place& p : places) {
        FixSpec f;
        f.towMs = o.firstMs + 1000 * static_cast<uint32_t>(frames.size() / 2);
        f.kind = p.kind;
        f.lat = p.lat;
        f.lon = p.lon;
        f.hgt = p.hgt;
        f.hdop = p.hdop;
        f.vdop = p.vdop;
        frames.push_back(gen.next(&t));
        frames.push_back(rec29_frame(f));
    }
    return t02_stream(2, frames, 4);
}

// The ionosphere/UTC records of GPS, Galileo and QZSS with their reference
// weeks (2200) and leap-second weeks (2185) in 8 bits, then an ephemeris of
// every system (GPS week 2200).
const Bytes& utc_weeks_stream()
{
    static const Bytes stream = [] {
        const GpsIonValues ion = sample_ion();
        const double ai[3] = {121.0, 0.3, 0.01};
        const uint16_t week = 2200 % 256, leapWeek = 2185 % 256;
        return t02_stream(5,
                          {rec15(ion), rec32_galileo(11, ai, 1.1e-9, 2.2e-15, week, 432000, 18, 18, leapWeek, 7),
                           rec32_qzss(ion, week, leapWeek, 7), rec21(sample_gps()), rec28_glonass(sample_glonass()),
                           rec28_galileo(sample_galileo()), rec28_gps_layout(5, sample_qzss()),
                           rec28_gps_layout(11, sample_beidou())},
                          4);
    }();
    return stream;
}

// Two record-35 epochs of 93 satellites: 92 GPS, Galileo and GLONASS ones,
// four more than an epoch holds, and SBAS 99, which has no RINEX number.
const Bytes& crowded_stream()
{
    static const Bytes stream = [] {
        std::vector<TestEpoch> epochs;
        for (uint32_t ms : {0u, 1000u}) {
            TestEpoch e{345600000 + ms, {{1, 99, {{0, 0, 3.8e7, -2.0e8}}}}};
            for (uint32_t id = 1; id <= 32; ++id) e.sats.push_back({0, id, {{0, 0, 2.0e7 + id, -1.0e8}}});
            for (uint32_t id = 1; id <= 36; ++id) e.sats.push_back({3, id, {{0, 0, 2.3e7 + id, -1.2e8}}});
            for (uint32_t id = 1; id <= 24; ++id) e.sats.push_back({2, id, {{0, 0, 2.1e7 + id, -1.1e8}}});
            epochs.push_back(e);
        }
        return sub9_stream(epochs);
    }();
    return stream;
}

std::string text_in(const std::string& path)
{
    const Bytes b = read_file(path);
    return std::string(b.begin(), b.end());
}

// The weeks a navigation header writes: "GPUT", "GAUT", "QZUT" (TIME SYSTEM
// CORR), "DELTA-UTC" and "LEAP" (the leap-second week of the 3.02 line).
std::map<std::string, int> header_weeks(const std::string& text)
{
    std::map<std::string, int> weeks;
    for (const std::string& line : lines_of(text)) {
        if (line.size() < 61) continue;
        std::istringstream in(line.substr(0, 60));
        std::vector<std::string> f;
        for (std::string w; in >> w;) f.push_back(w);
        const std::string label = line.substr(60);
        if (label.rfind("TIME SYSTEM CORR", 0) == 0 && f.size() == 5) weeks[f[0]] = std::stoi(f[4]);
        if (label.rfind("DELTA-UTC", 0) == 0 && f.size() == 4) weeks["DELTA-UTC"] = std::stoi(f[3]);
        if (label.rfind("LEAP SECONDS", 0) == 0 && f.size() == 4) weeks["LEAP"] = std::stoi(f[2]);
        if (label.rfind("END OF HEADER", 0) == 0) break;
    }
    return weeks;
}

// The date of a header's PGM / RUN BY / DATE line as yyyy-mm-dd, from its
// "dd-MON-yy hh:mm:ss" or "yyyymmdd hhmmss UTC" form; "" when it has none.
std::string header_date(const std::string& text)
{
    static const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                          "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    for (const std::string& line : lines_of(text)) {
        if (line.size() < 79 || line.compare(60, 19, "PGM / RUN BY / DATE") != 0) continue;
        const std::string d = line.substr(40, 20);
        char out[32];
        if (d[2] == '-') {
            int month = 0;
            while (month < 12 && d.compare(3, 3, kMonths[month]) != 0) ++month;
            const int yy = std::stoi(d.substr(7, 2));
            std::snprintf(out, sizeof out, "%04d-%02d-%s", yy < 80 ? 2000 + yy : 1900 + yy, month + 1,
                          d.substr(0, 2).c_str());
        } else {
            std::snprintf(out, sizeof out, "%s-%s-%s", d.substr(0, 4).c_str(), d.substr(4, 2).c_str(),
                          d.substr(6, 2).c_str());
        }
        return out;
    }
    return "";
}

std::string utc_date_now()
{
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    gmtime_r(&now, &t);
    char out[16];
    std::strftime(out, sizeof out, "%Y-%m-%d", &t);
    return out;
}

// The entries of a zip archive (python's zipfile checks it) extracted into
// `into`: name -> the entry's date as yyyy-mm-dd.
std::map<std::string, std::string> zip_dates(const std::string& archive, const std::string& into)
{
    const RunResult r =
        run_program("/usr/bin/python3", {"-c",
                                         "import sys, zipfile\n"
                                         "z = zipfile.ZipFile(sys.argv[1])\n"
                                         "assert z.testzip() is None\n"
                                         "for i in z.infolist(): print(i.filename, '%04d-%02d-%02d' % i.date_time[:3])\n"
                                         "z.extractall(sys.argv[2])\n",
                                         archive, into});
    EXPECT_EQ(r.status, 0) << r.output;
    std::map<std::string, std::string> dates;
    std::istringstream in(r.output);
    for (std::string name, date; in >> name >> date;) dates[name] = date;
    return dates;
}

// The Galileo values of the E5a and E5b codes (C5*, L5*, C7*, L7*) of an
// observation file as convbin reads it back into RINEX 3.02: "epoch
// satellite code" -> value.
std::map<std::string, double> galileo_e5_by_convbin(const std::string& obs)
{
    const std::string back = obs + ".back";
    const RunResult r = run_program("/usr/bin/convbin", {"-r", "rinex", "-v", "3.02", "-os", "-o", back, obs});
    EXPECT_EQ(r.status, 0) << r.output;
    RinexObsFile f;
    std::string error;
    EXPECT_TRUE(read_rinex_obs(text_in(back), &f, &error)) << error;
    std::remove(back.c_str());
    std::map<std::string, double> values;
    for (const auto& [time, sats] : f.epochs)
        for (const auto& [sat, list] : sats)
            for (const RinexValue& v : list)
                if (sat[0] == 'E' && (v.code[0] == 'C' || v.code[0] == 'L') && (v.code[1] == '5' || v.code[1] == '7'))
                    values[time + " " + sat + " " + v.code] = v.value;
    return values;
}

// What a new user meets on the shipped samples: a source list that cannot be
// used, a forced kind, an empty destination, Galileo under RINEX 2.12, a
// navigation file RINEX 2 has no form for, satellites and ephemerides a
// version has no form for (or an epoch no room for), navigation header weeks
// and dates, and values the encoder cannot keep. One row per case: its exit status, the
// first stderr line and the files before and after.
TEST(AllPrograms, WhatANewUserMeets)
{
    const Fixtures& f = fixtures();
    (void)f;
    const Bytes sampleTgd =
        run_to_dat({read_file(std::string(GAVREL17_SOURCE_DIR) + "/samples/sample.t02"), "sample.t02", {"-d", "-g"}});
    // gavrel17's: the shipped samples, and day1.r00 beside an earlier day1.dat
    // and a list file of `list` (none when null).
    const Bytes r00 = sample_r00(), t02 = sample_t02();
    auto samples = [&](const std::string& dir) {
        put(dir, "sample.r00", r00);
        put(dir, "sample.t02", t02);
        put(dir, "o.dat", text("an earlier result\n"));
    };
    auto day1 = [&](const char* name, const char* list) {
        return [&, name, list](const std::string& dir) {
            put(dir, "day1.r00", r00);
            put(dir, "day1.dat", text("an earlier result\n"));
            if (name) put(dir, name, text(list));
        };
    };
    const char* const kUnable = "Unable to locate/open source R00/T00 file";
    const char* const kNotFound =
        "No such file or directory, nor with .r00, .R00, .t00, .T00, .t01, .T01, .t02 or .T02 added";
    const std::vector<Row> rows = {
        // ---- gavrel17: source lists, forced kinds, destinations, standard output
        // A list that cannot be used ends the run before anything is read,
        // naming the list or the names it gave; the name after it stays the
        // destination, and an earlier result of that name stays.
        {"gavrel17 a list file that is not there", G17, {"-dv", "@typo.lst", "day1"}, day1(nullptr, ""), 17,
         g17_line("typo.lst", kUnable, "No such file or directory", 17), {}},
        {"gavrel17 a list of names that are not there", G17, {"-dv", "@all.lst", "day1"},
         day1("all.lst", "missing1\nmissing2\n"), 17,
         g17_line("missing2", kUnable, std::string(kNotFound) + "; also left out: missing1", 17), {}},
        {"gavrel17 a list that is a folder", G17, {"-d", "@dir.lst", "day1"},
         [&](const std::string& dir) {
             day1(nullptr, "")(dir);
             folder("dir.lst")(dir);
         },
         17, g17_line("dir.lst", kUnable, "not a regular file", 17), {}},
        {"gavrel17 an empty list", G17, {"-d", "@e.lst", "day1"}, day1("e.lst", ""), 17,
         g17_line("e.lst", kUnable, "the list names no file", 17), {}},
        {"gavrel17 a list of empty lines", G17, {"-d", "@e.lst", "day1"}, day1("e.lst", "\n \n\r\n"), 17,
         g17_line("e.lst", kUnable, "the list names no file", 17), {}},
        {"gavrel17 @ without a name", G17, {"-d", "@", "day1"}, day1(nullptr, ""), 17,
         g17_line("", kUnable, "no list file named after @", 17), {}},
        {"gavrel17 a source named as a list", G17, {"-d", "@day1.r00", "day1"}, day1(nullptr, ""), 17,
         g17_line("day1.r00", kUnable, "not a list of file names (it holds a NUL byte)", 17), {}},
        // A list that keeps a name converts it, in whatever line it stands,
        // and ends with the failure of the name it left out.
        {"gavrel17 a list with one good name", G17, {"-d", "@one.lst", "day1"}, day1("one.lst", "day1\nmissing1\n"),
         17, g17_line("missing1", kUnable, kNotFound, 17), {"day1.dat"}},

        // A source forced by -t to a kind it is not: refused unread.
        {"gavrel17 an R00 file forced to T00", G17, {"-d", "-tt00", "sample.r00", "o"}, samples, 18,
         g17_line("sample.r00", kBadHeader, "not a T00 file", 18), {}},
        {"gavrel17 a T02 file forced to R00", G17, {"-d", "-tr00", "sample.t02", "o"}, samples, 18,
         g17_line("sample.t02", kBadHeader, "not an R00 file", 18), {}},
        {"gavrel17 a T02 file forced to R00, -f", G17, {"-df", "-tr00", "sample.t02", "o"}, samples, 18,
         g17_line("sample.t02", kBadHeader, "not an R00 file", 18), {}},
        {"gavrel17 a T00 file forced to T01", G17, {"-d", "-tt01", "a.t00", "o"}, with("a.t00", f.t00), 18,
         g17_line("a.t00", kBadHeader, "not a T01 file", 18), {}},
        // The T0x reader tells packets from records itself: a T02 file forced
        // to T01 is read as what it is.
        {"gavrel17 a T02 file forced to T01", G17, {"-d", "-tt01", "sample.t02", "o"}, samples, 0, kSampleLeftOut,
         {"o.dat"}},
        {"gavrel17 a T01 file forced to R00", G17, {"-d", "-tr00", "src.t01", "o"}, with("src.t01", f.t01), 18,
         g17_line("src.t01", kBadHeader, "not an R00 file", 18), {}},

        // An empty destination names no file: refused before anything is read.
        {"gavrel17 an empty destination", G17, {"-de", "sample.r00", ""}, samples, 34,
         g17_line("", kRefused, "the destination is empty", 34), {}},

        // -v lines that fill standard output's buffer in the middle of a run,
        // into a closed pipe: the reason is the failed write's own.
        {"gavrel17 -v2 of a long run into a closed pipe", G17, {"-dv2", "big.t02", "day1"},
         [&](const std::string& dir) {
             day1(nullptr, "")(dir);
             put(dir, "big.t02", f.big);
         },
         15, "gavrel17: standard output: Disk full: Broken pipe; no output written, earlier files kept (result 15)",
         {}, 0, {}, Limits{0, true}},


        // ---- gavrel17 on T02 sources: what record 17 holds, and the reports
        // Record 17 holds GPS satellites only: the others are counted by
        // system in one line, and -g keeps them (and says nothing).
        {"gavrel17 -d of the sample", G17, {"-d", "sample.t02", "sample"}, samples, 0, kSampleLeftOut, {"sample.dat"},
         0,
         [](const std::string& dir, const Outcome&) {
             int epochs = 0, satellites = 0;  // the GPS satellite of each epoch is kept
             for (const DatRecord& r : walk_dat(read_file(dir + "/sample.dat")).records) {
                 if (r.type != 17) continue;
                 ++epochs;
                 satellites += r.bytes[4 + 16];
             }
             EXPECT_EQ(epochs, 60);
             EXPECT_EQ(satellites, 60);
         }},
        {"gavrel17 -d -g of the sample", G17, {"-d", "-g", "sample.t02", "sample"}, samples, 0, "", {"sample.tgd"}},
        // The ION, MES and summary outputs of a T02 source come from its
        // records without -d too, with no DAT file left: the ION block is the
        // one -d -i writes, the reports are dated by the week the records
        // carry (-W only stands in for a week no record gives), and the MES
        // position comes from the records 29.
        {"gavrel17 -i of the sample", G17, {"-i", "sample.t02", "x"}, samples, 0, "", {"x.ion"}, 0,
         [](const std::string& dir, const Outcome&) {
             TempDir other;
             put(other.path, "sample.t02", read_file(dir + "/sample.t02"));
             const RunResult r = run_gavrel17({"-d", "-i", other.file("sample.t02"), other.file("y")});
             ASSERT_EQ(r.status, 0) << r.output;
             const Bytes ion = read_file(dir + "/x.ion");
             EXPECT_EQ(ion, read_file(other.file("y.ion")));
             EXPECT_EQ(ion.size(), 115u);
             EXPECT_NE(std::count(ion.begin(), ion.end(), 0), 115);
         }},
        {"gavrel17 -m -s of the sample", G17, {"-m", "-sx.txt", "sample.t02", "x"}, samples, 0, "", {"x.mes", "x.txt"},
         0,
         [](const std::string& dir, const Outcome&) {
             const std::string mes = text_in(dir + "/x.mes"), sum = text_in(dir + "/x.txt");
             EXPECT_NE(mes.find("Mar  7, 2022 02:00\n"), std::string::npos) << mes;
             EXPECT_NE(mes.find("3D Position      Best PDOP Position [ 1.5]     Mean Position [60]\n"),
                       std::string::npos) << mes;
             EXPECT_NE(sum.find("First meas      : 22.03.07  2:00:00   2200  93600\n"), std::string::npos) << sum;
             EXPECT_NE(sum.find("Last  meas      : 22.03.07  2:00:59   2200  93659\n"), std::string::npos) << sum;
             TempDir other;
             const RunResult w =
                 run_gavrel17({"-m", "-W2100", "-s" + other.file("x.txt"), dir + "/sample.t02", other.file("x")});
             ASSERT_EQ(w.status, 0) << w.output;
             EXPECT_EQ(text_in(other.file("x.mes")), mes);
             EXPECT_EQ(text_in(other.file("x.txt")), sum);
         }},
        {"gavrel17 -m of a stream of 3D and 2D fixes", G17, {"-m", "fix.t02", "x"}, with("fix.t02", fixes_stream()), 0,
         "", {"x.mes"}, 0,
         [](const std::string& dir, const Outcome&) {
             auto cols = [](std::initializer_list<std::pair<size_t, std::string>> parts) {
                 std::string line;
                 for (const auto& [col, text] : parts) line += std::string(col - line.size(), ' ') + text;
                 return line + "\n";
             };
             const std::string want =
                 "\n" + cols({{0, "3D Position "}, {17, "Best PDOP Position ["}, {37, " 1.0]"}, {47, "Mean Position [3]"}}) +
                 cols({{0, "Latitude:"}, {18, "45:30'00.00000\" N"}, {48, "45:45'00.00000\" N"}}) +
                 cols({{0, "Longitude:"}, {17, "  7:15'00.00000\" W"}, {47, "  7:30'00.00000\" W"}}) +
                 cols({{0, "Height [m]:"}, {17, "          120.5"}, {47, "          130.5"}}) + "\n" +
                 cols({{0, "2D Position "}, {17, "Best PDOP Position ["}, {37, " 3.0]"}, {47, "Mean Position [1]"}}) +
                 cols({{0, "Latitude:"}, {18, "10:15'00.00000\" N"}, {48, "10:15'00.00000\" N"}}) +
                 cols({{0, "Longitude:"}, {17, " 20:30'00.00000\" E"}, {47, " 20:30'00.00000\" E"}});
             const std::string mes = text_in(dir + "/x.mes");
             EXPECT_NE(mes.find(want), std::string::npos) << mes;
             EXPECT_NE(mes.find("Mar  7, 2022 02:00\n"), std::string::npos) << mes;
         }},

        // ---- t0xconvert: RINEX versions, navigation files and headers

        // RINEX 2.12 writes Galileo E5a under C5 and E5b under C7, as 2.11
        // does: convbin reads the same E5a and E5b values from both files.
        {"t0xconvert: Galileo E5a and E5b under RINEX 2.12", T0X,
         {"-t", "2", "-r", "212", "-T", "1330560100", "sample.t02", "o212.obs"}, with("sample.t02", shipped_sample()),
         0, "", {"o212.obs"}, 0,
         [](const std::string& dir, const Outcome&) {
             TempDir other;
             const RunResult r = run_program(T0XCONVERT_EXE, {"-t", "2", "-r", "211", "-T", "1330560100",
                                                              dir + "/sample.t02", other.file("o211.obs")});
             ASSERT_EQ(r.status, 0) << r.output;
             const auto v212 = galileo_e5_by_convbin(dir + "/o212.obs"), v211 = galileo_e5_by_convbin(other.file("o211.obs"));
             EXPECT_EQ(v212, v211);
             std::set<std::string> codes;
             for (const auto& [key, value] : v212) codes.insert(key.substr(key.rfind(' ') + 1));
             EXPECT_EQ(codes, (std::set<std::string>{"C5X", "C7X", "L5X", "L7X"}));
             // The first epoch of E19: E5a's values under C5 and L5, E5b's under C7 and L7.
             std::map<std::string, double> e19;
             for (const auto& [key, value] : v212)
                 if (key.find(" E19 ") != std::string::npos && !e19.count(key.substr(key.rfind(' ') + 1)))
                     e19[key.substr(key.rfind(' ') + 1)] = value;
             EXPECT_EQ(e19, (std::map<std::string, double>{
                                {"C5X", 22796665.301}, {"L5X", 89459015.314}, {"C7X", 22796675.719}, {"L7X", 91792800.610}}));
         }},

        // Navigation of all systems in one file, which RINEX 2 does not have
        // (nor QZSS navigation 2.11 and 3.00): refused before reading.
        {"t0xconvert: -t 20 under RINEX 2.11", T0X, {"-t", "20", "-r", "211", "sample.t02", "s.nav"},
         with("sample.t02", shipped_sample()), 1, "t0xconvert: -t 20: RINEX 2.11 has no mixed navigation file", {}},
        {"t0xconvert: -t 20 under RINEX 2.12", T0X, {"-r", "212", "-t", "20", "sample.t02", "old.out"},
         with("sample.t02", shipped_sample()), 1, "t0xconvert: -t 20: RINEX 2.12 has no mixed navigation file", {}},
        {"t0xconvert: -t 19 under RINEX 3.00", T0X, {"-t", "19", "-r", "300", "sample.t02", "s.nav"},
         with("sample.t02", shipped_sample()), 1, "t0xconvert: -t 19: RINEX 3.00 has no QZSS navigation file", {}},

        // Satellites and ephemerides a RINEX 2 file has no form for are left
        // out and counted in one line; the rest of the navigation goes to a
        // file (or entry) per system, each with its own header.
        {"t0xconvert: RINEX 2.11 navigation files leave out QZSS and BeiDou", T0X,
         {"-t", "21", "-r", "211", "-n", "nav", "sample.t02", "o.zip"}, with("sample.t02", shipped_sample()), 0,
         "sample.t02: left out: 120 QZSS and 60 BeiDou satellite-epochs of observations, 1 QZSS ephemeris, "
         "1 BeiDou ephemeris, which have no RINEX 2.11 form",
         {"o.zip", "nav.n", "nav.g", "nav.l"}, 0,
         [](const std::string& dir, const Outcome&) {
             const std::pair<const char*, const char*> files[] = {
                 {"nav.n", "     2.11           N: GPS NAV DATA"},
                 {"nav.g", "     2.11           G: GLONASS NAV DATA"},
                 {"nav.l", "     2.11           N: GNSS NAV DATA    E: GALILEO NAV DATA"}};
             for (const auto& [name, head] : files) EXPECT_EQ(text_in(dir + "/" + name).rfind(head, 0), 0u) << name;
         }},
        {"t0xconvert: RINEX 2.12 archive entries leave out BeiDou", T0X, {"-t", "22", "-r", "212", "sample.t02", "o.zip"},
         with("sample.t02", shipped_sample()), 0,
         "sample.t02: left out: 1 BeiDou ephemeris, which has no RINEX 2.12 form", {"o.zip"}, 0,
         [](const std::string& dir, const Outcome&) {
             TempDir into;
             const auto dates = zip_dates(dir + "/o.zip", into.path);
             std::vector<std::string> names;
             for (const auto& [name, date] : dates) names.push_back(name);
             EXPECT_EQ(names, (std::vector<std::string>{"nav.g", "nav.l", "nav.n", "nav.q", "obs.rnx"}));
             const std::pair<const char*, const char*> entries[] = {
                 {"nav.n", "     2.12           N: GPS NAV DATA"},
                 {"nav.g", "     2.12           G: GLONASS NAV DATA"},
                 {"nav.l", "     2.12           N: GNSS NAV DATA    E: GALILEO NAV DATA"},
                 {"nav.q", "     2.12           N: GNSS NAV DATA    J: QZSS NAV DATA"}};
             for (const auto& [name, head] : entries) {
                 const std::string t = text_in(into.file(name));
                 EXPECT_EQ(t.rfind(head, 0), 0u) << name;
                 EXPECT_EQ(t.find("END OF HEADER"), t.rfind("END OF HEADER")) << name;
             }
         }},

        // Satellites an observation file has no form for are counted once a
        // satellite and epoch, with -2 too (whose scan pass writes nothing);
        // those an epoch has no room or number for are data lost: exit 2.
        {"t0xconvert: RINEX 2.11 observations leave out QZSS and BeiDou", T0X,
         {"-t", "2", "-r", "211", "sample.t02", "o.obs"}, with("sample.t02", shipped_sample()), 0,
         "sample.t02: left out: 120 QZSS and 60 BeiDou satellite-epochs of observations, which have no RINEX 2.11 "
         "form",
         {"o.obs"}},
        {"t0xconvert: RINEX 3.00 observations in two passes leave out QZSS", T0X,
         {"-2", "-r", "300", "sample.t02", "o.obs"}, with("sample.t02", shipped_sample()), 0,
         "sample.t02: left out: 120 QZSS satellite-epochs of observations, which have no RINEX 3.00 form", {"o.obs"}},
        {"t0xconvert: satellites beyond an epoch's room and a number RINEX cannot write", T0X,
         {"crowd.t02", "o.obs"}, with("crowd.t02", crowded_stream()), 2,
         "crowd.t02: left out: 8 satellite-epochs of observations beyond the 88 satellites an epoch holds; "
         "2 satellite-epochs of observations with satellite numbers RINEX cannot write",
         {"o.obs"}, 0,
         [](const std::string& dir, const Outcome&) {
             RinexObsFile f;
             std::string error;
             ASSERT_TRUE(read_rinex_obs(text_in(dir + "/o.obs"), &f, &error)) << error;
             ASSERT_EQ(f.epochs.size(), 2u);
             for (const auto& [time, sats] : f.epochs) EXPECT_EQ(sats.size(), 88u) << time;
         }},

        // Every 8-bit week of a navigation header is the continuous week
        // nearest the data's (2200, leap seconds 2185), whatever -T says.
        // (A stream of its own: a record 15 whose validity count is 0, as
        // the shipped sample's is, gives the header no UTC terms.)
        {"t0xconvert: navigation header weeks, 3.02", T0X, {"-t", "20", "utc.t02", "s.nav"},
         with("utc.t02", utc_weeks_stream()), 0, "", {"s.nav"}, 0,
         [](const std::string& dir, const Outcome&) {
             EXPECT_EQ(header_weeks(text_in(dir + "/s.nav")),
                       (std::map<std::string, int>{{"GAUT", 2200}, {"GPUT", 2200}, {"LEAP", 2185}, {"QZUT", 2200}}));
         }},
        {"t0xconvert: navigation header weeks, 2.11", T0X, {"-t", "3", "-r", "211", "-T", "0", "utc.t02", "s.nav"},
         with("utc.t02", utc_weeks_stream()), 0, "", {"s.nav"}, 0,
         [](const std::string& dir, const Outcome&) {
             EXPECT_EQ(header_weeks(text_in(dir + "/s.nav")), (std::map<std::string, int>{{"DELTA-UTC", 2200}}));
         }},
        // A record 15 that holds no UTC parameters (the unfilled placeholder a
        // DAT file starts with, encoded back) is not taken for terms of 0:
        // the header has no ionosphere, UTC or leap-second line, and convbin
        // reads the file.
        {"t0xconvert: a placeholder record 15 gives the header no terms", T0X, {"-t", "20", "zero.t02", "s.nav"},
         with("zero.t02", t02_stream(5, {rec15(GpsIonValues{}, 0), rec21(sample_gps())}, 4)), 0, "", {"s.nav"}, 0,
         [](const std::string& dir, const Outcome&) {
             const std::string text = text_in(dir + "/s.nav");
             EXPECT_EQ(header_weeks(text), (std::map<std::string, int>{}));
             for (const char* line : {"IONOSPHERIC CORR", "TIME SYSTEM CORR", "LEAP SECONDS"})
                 EXPECT_EQ(text.find(line), std::string::npos) << text;
             EXPECT_NE(text.find("\nG05 "), std::string::npos) << text;
             TempDir back;
             const RunResult r = run_program("/usr/bin/convbin", {"-r", "rinex", "-v", "3.04", "-n", back.file("b.nav"),
                                                                  "-o", back.file("b.obs"), dir + "/s.nav"});
             EXPECT_EQ(r.status, 0) << r.output;
             EXPECT_NE(text_in(back.file("b.nav")).find("\nG05 "), std::string::npos);
         }},
        {"t0xconvert: navigation header weeks of every system, 3.02", T0X,
         {"-t", "20", "-T", "0", "utc.t02", "s.nav"}, with("utc.t02", utc_weeks_stream()), 0, "", {"s.nav"}, 0,
         [](const std::string& dir, const Outcome&) {
             EXPECT_EQ(header_weeks(text_in(dir + "/s.nav")),
                       (std::map<std::string, int>{{"GAUT", 2200}, {"GPUT", 2200}, {"LEAP", 2185}, {"QZUT", 2200}}));
         }},
        {"t0xconvert: navigation header weeks, 3.00", T0X, {"-t", "20", "-r", "300", "utc.t02", "s.nav"},
         with("utc.t02", utc_weeks_stream()), 0, "utc.t02: left out: 1 QZSS ephemeris, which has no RINEX 3.00 form",
         {"s.nav"}, 0,
         [](const std::string& dir, const Outcome&) {
             EXPECT_EQ(header_weeks(text_in(dir + "/s.nav")), (std::map<std::string, int>{{"GAUT", 2200}, {"GPUT", 2200}}));
         }},
        {"t0xconvert: navigation header weeks, 2.12", T0X, {"-t", "21", "-r", "212", "-n", "nav", "utc.t02", "o.zip"},
         with("utc.t02", utc_weeks_stream()), 0, "utc.t02: left out: 1 BeiDou ephemeris",
         {"o.zip", "nav.n", "nav.g", "nav.l", "nav.q"}, 0,
         [](const std::string& dir, const Outcome&) {
             EXPECT_EQ(header_weeks(text_in(dir + "/nav.n")), (std::map<std::string, int>{{"DELTA-UTC", 2200}}));
             EXPECT_EQ(header_weeks(text_in(dir + "/nav.l")), (std::map<std::string, int>{{"GAUT", 2200}}));
             EXPECT_EQ(header_weeks(text_in(dir + "/nav.q")), (std::map<std::string, int>{{"QZUT", 2200}}));
         }},

        // Headers and archive entries are dated by the run, or by -T.
        {"t0xconvert: headers and entries dated by the run", T0X, {"-t", "1", "sample.t02", "o.zip"},
         with("sample.t02", shipped_sample()), 0, "", {"o.zip"}, 0,
         [dayBefore = utc_date_now()](const std::string& dir, const Outcome&) {
             const std::string dayAfter = utc_date_now();
             TempDir into;
             const auto dates = zip_dates(dir + "/o.zip", into.path);
             EXPECT_EQ(dates.size(), 6u);  // obs.rnx and nav.n .g .q .l .c
             for (const auto& [name, date] : dates) {
                 SCOPED_TRACE(name);
                 EXPECT_TRUE(date == dayBefore || date == dayAfter) << date;
                 const std::string header = header_date(text_in(into.file(name)));
                 EXPECT_TRUE(header == dayBefore || header == dayAfter) << header;
             }
         }},
        {"t0xconvert: headers and entries dated by -T", T0X, {"-t", "5", "-T", "1330560100", "sample.t02", "o.zip"},
         with("sample.t02", shipped_sample()), 0, "", {"o.zip"}, 0,
         [](const std::string& dir, const Outcome&) {
             TempDir into;
             const auto dates = zip_dates(dir + "/o.zip", into.path);
             EXPECT_EQ(dates.size(), 6u);  // obs.rnx and nav.n .g .q .l .c
             for (const auto& [name, date] : dates) {
                 EXPECT_EQ(date, "2022-03-06") << name;
                 EXPECT_EQ(header_date(text_in(into.file(name))), "2022-03-06") << name;
             }
         }},

        // ---- datencode: values beyond what their T01 fields hold
        // The sample's round trip: gavrel17 -d converts its records 29 into
        // records 11, whose terms at offsets 52 and 60 (the velocity) lie
        // beyond what the T01 record 11 holds there, and its records 27 into
        // records 17, whose Doppler the T01 record 17 does not carry.
        {"datencode of the sample's DAT file", DAT, {"s.dat", "re.t02"},
         with("s.dat", run_to_dat({read_file(std::string(GAVREL17_SOURCE_DIR) + "/samples/sample.t02"), "sample.t02",
                                   {"-d"}})),
         2,
         "records 17: Doppler, which their T01 form does not carry\n"
         "s.dat: 60 records 11: fields at offset 52 and at offset 60 beyond what their T01 fields hold; written clamped",
         {"re.t02"}},
        // With its records 27 and 29 nothing is clamped; only a record 15
        // that holds no ION/UTC parameters would be left out.
        {"datencode of the sample's records 27 and 29", DAT, {"s.tgd", "re.t02"}, with("s.tgd", sampleTgd), 0,
         ion_placeholder(sampleTgd) ? "s.tgd: left out: 1 record 15 that holds no ION/UTC parameters (the unfilled "
                                      "placeholder)"
                                    : "",
         {"re.t02"}},
        {"datencode of a record 40 reading beyond its field", DAT, {"r.dat", "r.t02"},
         with("r.dat", {0x74, 20, 0, 40, 0x98, 0x08, 0, 0, 0, 0, 1, 7, 0, 0, 0, 0, 0, 0x17, 0xF1, 0x40}), 2,
         "r.dat: 1 record 40: field value beyond what its T01 field holds; written clamped", {"r.t02"}},
        {"datencode of a record 11 whose height its field cannot hold", DAT, {"r.dat", "r.t02"},
         with("r.dat", [] {
             Bytes r = {0x74, 82, 0, 11};
             r.resize(82);
             const uint8_t height[] = {0, 0, 0, 0, 0x80, 0x84, 0x2E, 0x41};  // 1,000 km
             std::copy(height, height + 8, r.begin() + 4 + 16);
             return r;
         }()),
         2,
         "r.dat: record 1 (DAT type 11, time of week 0.000 s) not encoded: a count or value beyond what its T01 record "
         "can hold, or a DAT record that does not read whole: field at offset 20 beyond what its T01 field holds",
         {"r.t02"}},
        // A record 30 whose first section holds three bytes after its known
        // fields comes back whole; one longer than its room is refused.
        {"datencode of a record 30 with bytes after its fields", DAT, {"r.dat", "r.t02"},
         with("r.dat", {0x74, 20, 1, 30, 2, 9, 0x49, 0x98, 0xff, 0x49, 0x0e, 0xe4, 0x05, 0xe1, 0x15, 4, 'a', 'b', 'c', 'd'}),
         0, "", {"r.t02"}, 0,
         [](const std::string& dir, const Outcome&) {
             const Bytes back = run_to_dat({read_file(dir + "/r.t02"), "r.t02", {"-d", "-g"}});
             std::vector<Bytes> got;
             for (const DatRecord& r : walk_dat(back).records)
                 if (r.type == 30) got.push_back(r.bytes);
             const Bytes want = {0x74, 20, 1, 30, 2, 9, 0x49, 0x98, 0xff, 0x49, 0x0e, 0xe4, 0x05, 0xe1, 0x15, 4, 'a', 'b',
                                 'c', 'd'};
             EXPECT_EQ(got, std::vector<Bytes>{want});
         }},
        {"datencode of a record 30 section longer than its room", DAT, {"r.dat", "r.t02"},
         with("r.dat", [] {
             Bytes r = {0x74, 4 + 23, 2, 30, 1, 21};
             r.resize(4 + 23, 7);
             return r;
         }()),
         2,
         "r.dat: record 1 (DAT type 30) not encoded: a count or value beyond what its T01 record can hold, or a DAT "
         "record that does not read whole",
         {"r.t02"}},

    };
    for (const Row& row : rows) run_row(row);
}

// Two runs into one OUT at once: each ends whole, and OUT is one of the two
// outputs entire.
TEST(ExamplePrograms, TwoRunsIntoOneOut)
{
    const Fixtures& f = fixtures();
    TempDir dir, io;
    common_files(dir.path);
    put(dir.path, "src.t01", f.t01);
    put(dir.path, "big.t02", f.big);
    const Child a = start(T0X, {"-t", "18", "big.t02", "one.out"}, dir.path, io, 1);
    const Child b = start(T0X, {"-t", "18", "src.t01", "one.out"}, dir.path, io, 2);
    const Outcome ra = finish(a, 30000), rb = finish(b, 30000);
    EXPECT_EQ(ra.status, 0) << ra.err;
    EXPECT_EQ(rb.status, 0) << rb.err;
    const Bytes both = read_file(dir.file("one.out"));
    const Child c = start(T0X, {"-t", "18", "big.t02", "a.out"}, dir.path, io, 3);
    const Child d = start(T0X, {"-t", "18", "src.t01", "b.out"}, dir.path, io, 4);
    ASSERT_EQ(finish(c, 30000).status, 0);
    ASSERT_EQ(finish(d, 30000).status, 0);
    EXPECT_TRUE(both == read_file(dir.file("a.out")) || both == read_file(dir.file("b.out")));
    EXPECT_EQ(snapshot(dir.path).size(), 10u);  // the common five, two sources, three outputs
}

}  // namespace
