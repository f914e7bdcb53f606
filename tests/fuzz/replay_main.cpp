// Replays a fuzz target's corpus without libFuzzer: every regular file of the
// given folders (or the files named), in name order, is read into a buffer of
// its exact size and handed to LLVMFuzzerTestOneInput once, so that the
// sanitizers see any read past the input. With --max=N at most N files of
// each folder named after it are replayed, taken evenly over the sorted
// names.
//   fuzz_xxx [--max=N] corpus-folder-or-file...
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool is_dir(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> files_of(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.push_back(dir + "/" + e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Every n/max-th file, so that a capped replay still spans the corpus.
std::vector<std::string> spread(const std::vector<std::string>& files, size_t max)
{
    if (max == 0 || files.size() <= max) return files;
    std::vector<std::string> picked;
    for (size_t i = 0; i < max; ++i) picked.push_back(files[i * files.size() / max]);
    return picked;
}

bool replay(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::vector<uint8_t> content;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) content.insert(content.end(), chunk, chunk + n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    if (!ok) return false;
    // A buffer of exactly the input's size: one byte beyond it is out of bounds.
    std::unique_ptr<uint8_t[]> input(new uint8_t[content.size() ? content.size() : 1]);
    if (!content.empty()) std::memcpy(input.get(), content.data(), content.size());
    LLVMFuzzerTestOneInput(input.get(), content.size());
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    size_t max = 0;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--max=", 6) == 0) {
            max = std::strtoul(argv[i] + 6, nullptr, 10);
        } else if (is_dir(argv[i])) {
            for (const std::string& f : spread(files_of(argv[i]), max)) files.push_back(f);
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "%s: no input to replay\n", argv[0]);
        return 1;
    }
    for (const std::string& f : files) {
        if (!replay(f)) {
            std::fprintf(stderr, "%s: cannot read %s\n", argv[0], f.c_str());
            return 1;
        }
    }
    std::printf("%s: replayed %zu inputs\n", argv[0], files.size());
    return 0;
}
