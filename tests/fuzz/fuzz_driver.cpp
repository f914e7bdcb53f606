// The command-line driver on a whole input file: byte 0 picks run options
// (bit 0 -f, bit 1 -c, bit 2 -o, bit 3 -g, bit 4 -q, bit 5 -t with the kind
// in bits 6-7); the rest is written to a source file in a private folder and
// converted with DAT, EPH, ION, MES, APP and summary output requested at full
// verbosity. Kind detection picks R00, T00, T01 or T02 from the content.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/driver.h"

namespace {

void silent_log(int, const char*, void*) {}
void silent_progress(uint8_t*, int, long, void*) {}

void clear_dir(const std::string& dir)
{
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
    for (const std::string& n : names) unlink((dir + "/" + n).c_str());
}

void remove_work_dir();

// A private folder, removed with its files when the process exits.
const std::string& work_dir()
{
    static std::string dir = [] {
        char templ[] = "/tmp/g17fuzz-driver-XXXXXX";
        const char* made = mkdtemp(templ);
        if (!made) std::abort();
        return std::string(made);
    }();
    static const bool removed_at_exit = std::atexit(remove_work_dir) == 0;
    (void)removed_at_exit;
    return dir;
}

void remove_work_dir()
{
    const std::string& dir = work_dir();
    clear_dir(dir);
    rmdir(dir.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const uint8_t opts = data[0];
    const std::string& dir = work_dir();
    clear_dir(dir);
    // Not named .dat: the DAT output would collide with its own source.
    const std::string source = dir + "/fz00233a.raw";
    FILE* f = std::fopen(source.c_str(), "wb");
    if (!f) std::abort();
    if (size > 1 && std::fwrite(data + 1, 1, size - 1, f) != size - 1) std::abort();
    std::fclose(f);

    std::vector<std::string> args = {"gavrel17", "-deimav4", "-s" + dir + "/fz.sum"};
    if (opts & 1) args.push_back("-f");
    if (opts & 2) args.push_back("-c");
    if (opts & 4) args.push_back("-o");
    if (opts & 8) args.push_back("-g");
    if (opts & 16) args.push_back("-q");
    if (opts & 32) {
        static const char* const kinds[] = {"-tr00", "-tt00", "-tt01", "-tt02"};
        args.push_back(kinds[opts >> 6]);
    }
    args.push_back(source);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    ResetDriverSettings();
    LoggingFunc = silent_log;
    ProgressFunc = silent_progress;
    int16_t rc = ParseArgsFromCommandLine(static_cast<int>(args.size()), argv.data(), 1);
    if (rc == 0) rc = VerifyControls();
    if (rc == 0) DoGavrel17();
    return 0;
}
