// Small helpers shared by the tests: temporary directories, file I/O, running
// the gavrel17 executable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace g17test {

using Bytes = std::vector<uint8_t>;

// A fresh directory removed (with its contents) when the object ends.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

bool write_file(const std::string& path, const Bytes& data);
// 64-bit FNV-1a hash of a byte string (pins of whole output files).
uint64_t fnv1a64(const Bytes& data);
Bytes read_file(const std::string& path);
bool file_exists(const std::string& path);

struct RunResult {
    int status = -1;     // exit status, or -1 when the program did not exit normally
    std::string output;  // standard output and error
};
// Runs the built gavrel17 with the given arguments in `cwd` (empty: current).
// With a time limit, a run that outlives it is killed and gives status 124.
RunResult run_gavrel17(const std::vector<std::string>& args, const std::string& cwd = "", int time_limit_s = 0);
// Runs any built program the same way.
RunResult run_program(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd = "",
                      int time_limit_s = 0);

// Runs gavrel17 on `source` (written as `name` in a fresh directory) with
// `options`, and describes what the run left: the exit status, then for each
// output file, in name order, its extension, size and FNV-1a hash
// ("29 .dat 1234 0123456789abcdef ..."). Pins whole outputs in one string.
std::string outputs_fingerprint(const Bytes& source, const std::string& name, const std::vector<std::string>& options);

// One pinned run: what it is, its source and options, the fingerprint it gives.
struct PinnedRun {
    const char* what;
    Bytes source;
    std::vector<std::string> options;
    const char* want;
};
// Expects every run's fingerprint, its source written as `name`.
void expect_pinned(const std::vector<PinnedRun>& runs, const std::string& name);

}  // namespace g17test
