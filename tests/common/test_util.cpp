/*
 * Gives the tests temporary directories, file access and program runs, and reduces a run of
 * gavrel17 to one string that can be compared. expect_pinned asks outputs_fingerprint for that
 * string; it writes the source into a new TempDir, runs the executable through the shell and
 * hashes the files found beside the source. The directory goes when the fingerprint is done, so
 * outputs do not carry over between runs.
 */
#include "common/test_util.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace g17test {

TempDir::TempDir()
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "g17test.XXXXXX").string();
    // mkdtemp fills in the X characters in place, so it needs a writable buffer with its own
    // terminator. If it fails, `path` stays empty.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data())) path = buf.data();
}

TempDir::~TempDir()
{
    std::error_code ec;
    // An empty path means no directory was made. The error_code form keeps a failed removal from
    // throwing out of the destructor.
    if (!path.empty()) std::filesystem::remove_all(path, ec);
}

bool write_file(const std::string& path, const Bytes& data)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(f);
}

Bytes read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    // A file that cannot be opened gives an empty result, just like an empty file.
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

uint64_t fnv1a64(const Bytes& data)
{
    uint64_t h = 0xcbf29ce484222325u;
    for (uint8_t b : data) h = (h ^ b) * 0x100000001b3u;
    return h;
}

bool file_exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

static std::string quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s) {
        // A single quote cannot be escaped inside single quotes, so the string is closed, an
        // escaped quote added and the string reopened: it's becomes 'it'\''s'.
        if (c == '\'') q += "'\\''"; else q += c;
    }
    return q + "'";
}

RunResult run_gavrel17(const std::vector<std::string>& args, const std::string& cwd, int time_limit_s)
{
    return run_program(GAVREL17_EXE, args, cwd, time_limit_s);
}

RunResult run_program(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd,
                      int time_limit_s)
{
    std::string cmd;
    if (!cwd.empty()) cmd = "cd " + quote(cwd) + " && ";
    // `-k 5` sends KILL if the program is still running five seconds after the first signal.
    if (time_limit_s > 0) cmd += "timeout -k 5 " + std::to_string(time_limit_s) + " ";
    cmd += quote(exe);
    for (const auto& a : args) cmd += " " + quote(a);
    cmd += " 2>&1";
    RunResult r;
    FILE* p = popen(cmd.c_str(), "r");
    // Returns the defaults, status -1 and no output, when the shell could not be started.
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    int st = pclose(p);
    if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
    return r;
}

std::string outputs_fingerprint(const Bytes& source, const std::string& name, const std::vector<std::string>& options)
{
    TempDir dir;
    if (!write_file(dir.file(name), source)) return "source not written";
    std::vector<std::string> args = options;
    args.push_back(dir.file(name));
    const RunResult r = run_gavrel17(args);
    std::vector<std::filesystem::path> outputs;
    for (const auto& e : std::filesystem::directory_iterator(dir.path))
        if (e.path().filename() != name) outputs.push_back(e.path());
    // Directory iteration has no defined order, so the fingerprint would vary without the sort.
    std::sort(outputs.begin(), outputs.end());
    std::string s = std::to_string(r.status);
    for (const auto& p : outputs) {
        const Bytes b = read_file(p.string());
        // Sixteen hex digits and the terminator.
        char hash[17];
        std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(fnv1a64(b)));
        s += " " + p.extension().string() + " " + std::to_string(b.size()) + " " + hash;
    }
    return s;
}

void expect_pinned(const std::vector<PinnedRun>& runs, const std::string& name)
{
    for (const PinnedRun& run : runs) EXPECT_EQ(outputs_fingerprint(run.source, name, run.options), run.want) << run.what;
}

}  // namespace g17test
