// Output files of a download. Each output is created fresh under a temporary
// name beside the name asked for (exclusive create: an existing file or link
// of that name is never opened or written through) and is renamed into place
// only when it is finished with something in it. A file that is one of the
// run's sources is never replaced or deleted.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// Gives `file` a stdio buffer of STDIO_BUFFER_BYTES held in `buffer`, which
// must outlive the file (glibc ignores the size of a buffer it allocates
// itself, so it is given one): large reads and writes, few system calls. Call
// before the first read or write; without memory the file keeps its own.
enum { STDIO_BUFFER_BYTES = 256 * 1024 };
void give_stdio_buffer(FILE* file, std::unique_ptr<char[]>& buffer);

struct OutputFile {
    FILE* file = nullptr;            // open while the output is written
    std::unique_ptr<char[]> buffer;  // the file's stdio buffer, freed once it is closed
    std::string name;                // the name asked for (the DAT placeholder name included)
    std::string temp;                // the file written; empty once placed, removed or abandoned
};

// A file no output may take the name of: a source of the run.
struct KeptFile {
    dev_t dev;
    ino_t ino;
    std::string path;  // folder resolved, last component as given
};

// Creates the output's temporary file beside `name`, open for writing (and
// reading back when `read_back`). False when it cannot be created.
bool output_create(OutputFile& out, const std::string& name, bool read_back);
// Closes the file; false when a write or the close failed.
bool output_close(OutputFile& out);
// Removes the temporary file (closing it first): the output is dropped and
// any older file of its name stays as it was.
void output_abandon(OutputFile& out);

enum output_placing { OUTPUT_PLACED, OUTPUT_EMPTY, OUTPUT_KEPT };
// After output_close: an empty file is removed (OUTPUT_EMPTY); otherwise the
// file is renamed to `target`, replacing what has that name (OUTPUT_PLACED),
// unless `refused` is set or the rename fails: it then keeps its temporary
// name (OUTPUT_KEPT). `name` then holds the file's name.
output_placing output_place(OutputFile& out, const std::string& target, bool refused);

// The name with its folder resolved (the last component as given), for
// comparing names that may be spelled differently.
std::string resolved_path(const std::string& name);
// Records the identity of an existing file; false when it cannot be read.
bool keep_file(std::vector<KeptFile>& kept, const std::string& name);
// True when `name` names a kept file: the same resolved name, or a directory
// entry of the same device and inode.
bool is_kept_file(const std::vector<KeptFile>& kept, const std::string& name);
