// Output files of every program. Each output is created fresh under a
// temporary name in the folder of the name asked for (exclusive create: an
// existing file or link of that name is never opened or written through) and
// is renamed into place only when it is finished, with something in it, and
// every write to it succeeded. A character device or a FIFO that something
// reads at the name asked for (/dev/null, /dev/stdout on a terminal or a
// pipe) is written straight into; a FIFO that nothing reads, a socket or a
// block device there is refused. Nothing that is not a regular file
// or a link is ever unlinked or renamed over, and a file that is one of the
// run's sources is never replaced or deleted.
//
// The temporaries of the run are registered while they exist: with
// output_install_signal_cleanup, SIGINT, SIGTERM and SIGHUP remove them before
// the process dies of the signal, and earlier files of the output names stay;
// SIGPIPE and SIGXFSZ are ignored, so that such a write fails like any other.
//
// Every failing call records the failure (the file and the OS reason); a
// program reads it with output_last_failure or output_last_error to say in one
// line which file failed and why.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// Gives `file` a stdio buffer of `bytes` (STDIO_BUFFER_BYTES unless told)
// held in `buffer`, which must outlive the file (glibc ignores the size of a
// buffer it allocates itself, so it is given one): large reads and writes, few
// system calls. Call before the first read or write; without memory the file
// keeps its own.
enum { STDIO_BUFFER_BYTES = 256 * 1024, GATHERED_BUFFER_BYTES = 4096 };
void give_stdio_buffer(FILE* file, std::unique_ptr<char[]>& buffer, size_t bytes = STDIO_BUFFER_BYTES);

// The descriptor behind an output's FILE and the first error a write, seek or
// the close of it met (errno value, 0 while none).
struct OutputSink {
    int fd = -1;
    int error = 0;
};

struct OutputFile {
    FILE* file = nullptr;               // open while the output is written
    std::unique_ptr<char[]> buffer;     // the file's stdio buffer, freed once it is closed
    std::unique_ptr<OutputSink> sink;   // the descriptor `file` writes through
    std::string name;                   // the name asked for (the DAT placeholder name included)
    std::string temp;                   // the file written; empty once placed, removed or abandoned
    bool device = false;                // written straight into a device or FIFO: no temporary
    bool failed = false;                // a write or the close failed: the output is never placed
};

// A file no output may take the name of: a source of the run.
struct KeptFile {
    dev_t dev;
    ino_t ino;
    std::string path;  // folder resolved, last component as given
};

// Creates the output for `name`, open for writing (and reading back when
// `read_back`): a registered temporary in the folder of `name`, or the
// character device or read FIFO of that name when there is one and
// `read_back` is not asked. False when it cannot be created: a name whose
// last component is longer than NAME_MAX, a FIFO that nothing reads, a
// socket or block device at the name, a device or FIFO for an output read
// back, or a failing system call. A `gathered` output is handed its bytes in
// large blocks (the DAT writer gathers its records), so its stdio buffer is
// small (GATHERED_BUFFER_BYTES, for its few small writes and reads): the
// blocks go to the file past it, without a further copy.
bool output_create(OutputFile& out, const std::string& name, bool read_back, bool gathered = false);
// Closes the file; false when a write or the close failed (the output is then
// marked failed).
bool output_close(OutputFile& out);
// Removes the temporary file (closing it first): the output is dropped and
// any older file of its name stays as it was.
void output_abandon(OutputFile& out);

enum output_placing { OUTPUT_PLACED, OUTPUT_EMPTY, OUTPUT_KEPT, OUTPUT_FAILED };
// After output_close. A device output is left as written (OUTPUT_PLACED). An
// output whose writing failed is removed and what has the name `target` stays
// (OUTPUT_FAILED); an empty file is removed (OUTPUT_EMPTY); otherwise the file
// is renamed to `target`, replacing the regular file or link of that name
// (OUTPUT_PLACED), unless `refused` is set, `target` is anything else (a
// folder, device, FIFO or socket) or the rename fails: it then keeps its
// temporary name (OUTPUT_KEPT). `name` then holds the file's name.
output_placing output_place(OutputFile& out, const std::string& target, bool refused);

// Installs the handler of SIGINT, SIGTERM and SIGHUP (those not ignored when
// the program started) that removes every registered temporary and then lets
// the signal end the process with its usual status (128 + signal number), and
// ignores SIGPIPE and SIGXFSZ: a write to a closed pipe or beyond the
// file-size limit fails with EPIPE or EFBIG instead.
void output_install_signal_cleanup(void);

// The last failure of the layer, or one a program noted itself.
struct OutputFailure {
    std::string file;  // the name the failure concerns; empty while there was none
    int os_error = 0;  // errno of the failing call, 0 when the failure is a refusal
    std::string why;   // the refusal in words when os_error is 0, else what became of the file (or empty)
};
const OutputFailure& output_last_failure(void);
// "<file>: <reason in words>" of the last failure: the OS reason of a failed
// system call followed by "; <why>" when there is a why, or the refusal; ""
// when there was none. Valid until the next call of the layer.
const char* output_last_error(void);
// The reason alone, the part of output_last_error after "<file>: ".
const char* output_last_reason(void);
// Records a failure concerning `file`: an OS error (with what became of the
// file, or null), or a refusal `why`.
void output_note_failure(const std::string& file, int os_error, const char* why);
void output_clear_failure(void);

// The name with its folder resolved (the last component as given), for
// comparing names that may be spelled differently.
std::string resolved_path(const std::string& name);
// Records the identity of an existing file; false when it cannot be read.
bool keep_file(std::vector<KeptFile>& kept, const std::string& name);
// True when `name` names a kept file: the same resolved name, or a directory
// entry of the same device and inode.
bool is_kept_file(const std::vector<KeptFile>& kept, const std::string& name);
