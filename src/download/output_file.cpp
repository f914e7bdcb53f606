// Output files of a download: temporary creation, placing and dropping, and
// the identities of the files no output may replace.
#include "download/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <new>

void give_stdio_buffer(FILE* file, std::unique_ptr<char[]>& buffer)
{
    buffer.reset(new (std::nothrow) char[STDIO_BUFFER_BYTES]);
    if (buffer && std::setvbuf(file, buffer.get(), _IOFBF, STDIO_BUFFER_BYTES) != 0) buffer.reset();
}

bool output_create(OutputFile& out, const std::string& name, bool read_back)
{
    output_abandon(out);
    std::string pattern = name + ".XXXXXX";
    // mkstemp creates with O_EXCL: a file or link already there is never used.
    const int fd = mkstemp(pattern.data());
    if (fd < 0) return false;
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);  // the permissions any new file of the user gets
    FILE* f = fdopen(fd, read_back ? "w+b" : "wb");
    if (!f) {
        close(fd);
        unlink(pattern.c_str());
        return false;
    }
    give_stdio_buffer(f, out.buffer);
    out.file = f;
    out.name = name;
    out.temp = pattern;
    return true;
}

bool output_close(OutputFile& out)
{
    if (!out.file) return true;
    bool ok = std::ferror(out.file) == 0;
    if (std::fclose(out.file) != 0) ok = false;
    out.file = nullptr;
    out.buffer.reset();
    return ok;
}

void output_abandon(OutputFile& out)
{
    output_close(out);
    if (!out.temp.empty()) unlink(out.temp.c_str());
    out.temp.clear();
    out.name.clear();
}

output_placing output_place(OutputFile& out, const std::string& target, bool refused)
{
    struct stat st;
    if (out.temp.empty()) return OUTPUT_EMPTY;
    if (lstat(out.temp.c_str(), &st) == 0 && st.st_size == 0) {
        output_abandon(out);
        return OUTPUT_EMPTY;
    }
    // rename replaces the directory entry: a link of the target's name is
    // replaced, never followed.
    const bool placed = !refused && std::rename(out.temp.c_str(), target.c_str()) == 0;
    out.name = placed ? target : out.temp;
    out.temp.clear();
    return placed ? OUTPUT_PLACED : OUTPUT_KEPT;
}

std::string resolved_path(const std::string& name)
{
    const size_t cut = name.find_last_of('/');
    const std::string dir = cut == std::string::npos ? "." : (cut == 0 ? "/" : name.substr(0, cut));
    const std::string base = cut == std::string::npos ? name : name.substr(cut + 1);
    char buf[PATH_MAX];
    if (!realpath(dir.c_str(), buf)) return name;
    std::string path = buf;
    if (path.back() != '/') path += '/';
    return path + base;
}

bool keep_file(std::vector<KeptFile>& kept, const std::string& name)
{
    struct stat st;
    if (stat(name.c_str(), &st) != 0) return false;
    kept.push_back(KeptFile{st.st_dev, st.st_ino, resolved_path(name)});
    return true;
}

bool is_kept_file(const std::vector<KeptFile>& kept, const std::string& name)
{
    struct stat st;
    const bool exists = lstat(name.c_str(), &st) == 0;
    const std::string path = resolved_path(name);
    for (const KeptFile& k : kept) {
        if (k.path == path) return true;
        if (exists && st.st_dev == k.dev && st.st_ino == k.ino) return true;
    }
    return false;
}
