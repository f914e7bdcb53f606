// Files of the example programs: the source and the outputs of one run.
#include "program_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "driver/driver.h"

void say(const char* program, const std::string& file, const std::string& words, const char* reason)
{
    std::fprintf(stderr, "%s: %s: %s%s%s\n", program, file.c_str(), words.c_str(), reason ? ": " : "",
                 reason ? reason : "");
}

FILE* open_source(const char* program, const std::string& name, std::unique_ptr<char[]>& buffer,
                  std::vector<KeptFile>& kept, long long* size)
{
    // Cleared so that a refusal that sets no errno is reported as EIO, not with a stale reason.
    errno = 0;
    FILE* f = OpenSourceFile(name);  // never waits on a FIFO or device
    if (!f) {
        // Saved before the stat calls below can overwrite it.
        const int err = errno;
        struct stat st;
        if (stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            say(program, name, "is a folder, not a file");
        else if (stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            say(program, name, "is not a regular file (a FIFO, device or socket): not read");
        else
            say(program, name, "cannot open", std::strerror(err ? err : EIO));
        return nullptr;
    }
    struct stat st;
    *size = fstat(fileno(f), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
    kept.push_back(KeptFile{st.st_dev, st.st_ino, resolved_path(name)});
    give_stdio_buffer(f, buffer);
    return f;
}

namespace {

// True when `name` is a kept file by any of its names: itself, or the file a
// link of that name leads to.
bool names_kept(const std::vector<KeptFile>& kept, const std::string& name)
{
    if (is_kept_file(kept, name)) return true;
    char target[PATH_MAX];
    struct stat st;
    // A link that leads nowhere makes realpath fail, so its name counts as not kept.
    return lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && realpath(name.c_str(), target) &&
           is_kept_file(kept, target);
}

void say_layer_failure(const char* program)
{
    const char* error = output_last_error();
    std::fprintf(stderr, "%s: %s\n", program, *error ? error : "an output could not be written");
}

}  // namespace

bool outputs_create(ProgramOutputs& outs, const std::vector<std::string>& names)
{
    std::vector<KeptFile> earlier;  // the outputs named before this one
    for (const std::string& name : names) {
        struct stat st;
        if (names_kept(outs.sources, name)) {
            say(outs.program, name, "is the source: not written");
            return false;
        }
        if (names_kept(earlier, name)) {
            say(outs.program, name, "is named for two outputs of the run: not written");
            return false;
        }
        if (stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            say(outs.program, name, "is a folder: not written");
            return false;
        }
        // When keep_file returns false the name is still entered, by its resolved path alone, so
        // that later names can be compared with it.
        if (!keep_file(earlier, name)) earlier.push_back(KeptFile{0, 0, resolved_path(name)});
    }
    // All names have passed by now, so a refusal above leaves nothing to remove. files[i] belongs
    // to names[i], and callers index by that.
    outs.files.resize(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        if (!output_create(outs.files[i], names[i], false)) {
            say_layer_failure(outs.program);
            outputs_abandon(outs);
            return false;
        }
    }
    return true;
}

bool outputs_finish(ProgramOutputs& outs)
{
    bool ok = true;
    // output_close stands before ok in the condition so that every file is closed even after a
    // failure; only the first failure is said.
    for (OutputFile& f : outs.files)
        if (!output_close(f) && ok) {
            say_layer_failure(outs.program);
            ok = false;
        }
    if (!ok) {
        outputs_abandon(outs);
        return false;
    }
    for (OutputFile& f : outs.files) {
        const std::string target = f.name;
        // A failure does not stop the loop: if the second of three outputs fails, the first stays
        // placed, the third is still tried, and the result is false.
        const output_placing placed = output_place(f, target, false);
        if (placed == OUTPUT_KEPT) {  // not renamed: the temporary goes
            say(outs.program, target, "cannot be replaced", std::strerror(errno ? errno : EIO));
            std::remove(f.name.c_str());
            ok = false;
        } else if (placed == OUTPUT_FAILED && ok) {
            say_layer_failure(outs.program);
            ok = false;
        }
    }
    return ok;
}

void outputs_abandon(ProgramOutputs& outs)
{
    for (OutputFile& f : outs.files) output_abandon(f);
}
