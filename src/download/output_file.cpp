// Output files of every program: temporary creation and registration,
// placing and dropping, device outputs, the signal cleanup, the last failure,
// and the identities of the files no output may replace.
#include "download/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "download/unpk.h"

namespace {

// The temporaries that exist now, for the signal handler: a slot is read by
// the handler only while its flag is set, and its name is complete before.
enum { MAX_TEMPS = 64 };
char TempNames[MAX_TEMPS][PATH_MAX];
volatile sig_atomic_t TempUsed[MAX_TEMPS];

constexpr int CleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Fixed start of a temporary's last component; mkostemp fills in the six X.
constexpr char TempPattern[] = "g17-XXXXXX";

OutputFailure LastFailure;
std::string LastErrorText;

// Signals of the cleanup blocked while a temporary is created and registered,
// so that none exists unregistered.
struct BlockCleanupSignals {
    sigset_t old;
    BlockCleanupSignals()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int s : CleanupSignals) sigaddset(&set, s);
        sigprocmask(SIG_BLOCK, &set, &old);
    }
    ~BlockCleanupSignals() { sigprocmask(SIG_SETMASK, &old, nullptr); }
};

extern "C" void remove_temporaries(int sig)
{
    for (int i = 0; i < MAX_TEMPS; ++i)
        if (TempUsed[i]) unlink(TempNames[i]);
    // The action is back to default (SA_RESETHAND): the signal, pending until
    // the handler returns, then ends the process with its usual status.
    raise(sig);
}

void unregister_temp(const std::string& temp)
{
    for (int i = 0; i < MAX_TEMPS; ++i)
        if (TempUsed[i] && temp == TempNames[i]) {
            TempUsed[i] = 0;
            return;
        }
}

bool fail(const std::string& file, int os_error, const char* why = nullptr)
{
    output_note_failure(file, os_error, why);
    return false;
}

// The stdio functions of an output: every write goes to the descriptor, and
// the first error is kept with its errno.
ssize_t sink_read(void* cookie, char* buf, size_t size)
{
    auto* s = static_cast<OutputSink*>(cookie);
    ssize_t n;
    while ((n = read(s->fd, buf, size)) < 0 && errno == EINTR) {
    }
    return n;
}

ssize_t sink_write(void* cookie, const char* buf, size_t size)
{
    auto* s = static_cast<OutputSink*>(cookie);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(s->fd, buf + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (!s->error) s->error = n < 0 ? errno : ENOSPC;
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

int sink_seek(void* cookie, off64_t* pos, int whence)
{
    auto* s = static_cast<OutputSink*>(cookie);
    const off_t at = lseek(s->fd, static_cast<off_t>(*pos), whence);
    if (at < 0) return -1;
    *pos = at;
    return 0;
}

int sink_close(void* cookie)
{
    auto* s = static_cast<OutputSink*>(cookie);
    const int rc = close(s->fd);
    if (rc != 0 && !s->error) s->error = errno;
    s->fd = -1;
    return rc;
}

constexpr cookie_io_functions_t SinkFunctions = {sink_read, sink_write, sink_seek, sink_close};

// Wraps the open descriptor `fd` in the output's FILE; closes it on failure.
bool open_stream(OutputFile& out, int fd, bool read_back, bool gathered)
{
    out.sink.reset(new (std::nothrow) OutputSink{fd, 0});
    FILE* f = out.sink ? fopencookie(out.sink.get(), read_back ? "w+" : "w", SinkFunctions) : nullptr;
    if (!f) {
        close(fd);
        out.sink.reset();
        return false;
    }
    give_stdio_buffer(f, out.buffer, gathered ? GATHERED_BUFFER_BYTES : STDIO_BUFFER_BYTES);
    out.file = f;
    return true;
}

// Opens the character device or the FIFO `name` for writing; -1 when it is
// neither any more, or when nothing reads the FIFO (ENXIO).
int open_device(const std::string& name)
{
    // Non-blocking for the open, so that a FIFO that nothing reads fails at
    // once instead of holding the run; never created, never truncated.
    const int fd = open(name.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) || fcntl(fd, F_SETFL, 0) != 0) {
        close(fd);
        errno = 0;
        return -1;
    }
    return fd;
}

// Why a name that exists and is neither a regular file nor a folder takes no
// output, or null when it may.
const char* refusal(const struct stat& st, bool read_back)
{
    if (S_ISSOCK(st.st_mode)) return "a socket takes no output";
    if (S_ISBLK(st.st_mode)) return "a block device takes no output";
    if (S_ISFIFO(st.st_mode) && read_back) return "this output is read back and cannot go to a FIFO";
    if (S_ISCHR(st.st_mode) && read_back) return "this output is read back and cannot go to a device";
    return nullptr;
}

}  // namespace

void give_stdio_buffer(FILE* file, std::unique_ptr<char[]>& buffer, size_t bytes)
{
    buffer.reset(new (std::nothrow) char[bytes]);
    if (buffer && std::setvbuf(file, buffer.get(), _IOFBF, bytes) != 0) buffer.reset();
}

bool output_create(OutputFile& out, const std::string& name, bool read_back, bool gathered)
{
    output_abandon(out);
    out.failed = out.device = false;
    if (name.empty()) return fail(name, ENOENT);
    const size_t cut = name.find_last_of('/');
    const std::string dir = cut == std::string::npos ? std::string() : name.substr(0, cut + 1);
    if (name.size() - dir.size() > NAME_MAX || dir.size() + sizeof TempPattern > PATH_MAX ||
        name.size() >= PATH_MAX)
        return fail(name, ENAMETOOLONG);

    struct stat st;
    if (stat(name.c_str(), &st) == 0) {
        if (const char* why = refusal(st, read_back)) return fail(name, 0, why);
        if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {  // written straight into
            const int fd = open_device(name);
            if (fd < 0 && errno == ENXIO) return fail(name, 0, "a FIFO that nothing reads takes no output");
            if (fd < 0) return fail(name, errno, errno ? nullptr : "no longer a device or FIFO");
            if (!open_stream(out, fd, false, gathered)) return fail(name, ENOMEM);
            out.name = name;
            out.device = true;
            return true;
        }
    }

    int slot = 0;
    while (slot < MAX_TEMPS && TempUsed[slot]) ++slot;
    if (slot == MAX_TEMPS) return fail(name, 0, "too many outputs open at once");
    int fd;
    {
        BlockCleanupSignals block;
        char* temp = TempNames[slot];
        std::memcpy(temp, dir.data(), dir.size());
        std::memcpy(temp + dir.size(), TempPattern, sizeof TempPattern);
        // Exclusive create: a file or link already there is never used.
        fd = mkostemp(temp, O_CLOEXEC);
        if (fd < 0) return fail(name, errno);
        TempUsed[slot] = 1;
    }
    out.temp = TempNames[slot];
    out.name = name;
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);  // the permissions any new file of the user gets
    if (!open_stream(out, fd, read_back, gathered)) {
        output_abandon(out);
        return fail(name, ENOMEM);
    }
    return true;
}

bool output_close(OutputFile& out)
{
    if (!out.file) return !out.failed;
    unpk_flush();
    bool ok = std::ferror(out.file) == 0;
    if (std::fclose(out.file) != 0) ok = false;
    out.file = nullptr;
    out.buffer.reset();
    const int error = out.sink ? out.sink->error : 0;
    out.sink.reset();
    if (!ok) {
        out.failed = true;
        fail(out.name, error ? error : EIO);
    }
    return ok;
}

void output_abandon(OutputFile& out)
{
    if (out.file) {
        unpk_forget(out.file);
        std::fclose(out.file);
        out.file = nullptr;
    }
    out.buffer.reset();
    out.sink.reset();
    if (!out.temp.empty()) {
        BlockCleanupSignals block;  // the name leaves the table and the folder together
        unlink(out.temp.c_str());
        unregister_temp(out.temp);
    }
    out.temp.clear();
    out.name.clear();
    out.device = false;
}

output_placing output_place(OutputFile& out, const std::string& target, bool refused)
{
    if (out.device) {  // written as far as it went; output_close told of a failure
        out.device = false;
        return OUTPUT_PLACED;
    }
    if (out.temp.empty()) return OUTPUT_EMPTY;
    if (out.failed) {
        output_abandon(out);
        return OUTPUT_FAILED;
    }
    struct stat st;
    if (lstat(out.temp.c_str(), &st) == 0 && st.st_size == 0) {
        output_abandon(out);
        return OUTPUT_EMPTY;
    }
    bool placed = false;
    if (!refused) {
        // rename replaces the directory entry: a link of the target's name is
        // replaced, never followed. Anything else there stays.
        if (lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
            fail(target, S_ISDIR(st.st_mode) ? EISDIR : 0, S_ISDIR(st.st_mode) ? nullptr : "not a regular file");
        else if (std::rename(out.temp.c_str(), target.c_str()) == 0)
            placed = true;
        else
            fail(target, errno);
    }
    // A temporary kept under its own name is the user's from now on.
    unregister_temp(out.temp);
    out.name = placed ? target : out.temp;
    out.temp.clear();
    return placed ? OUTPUT_PLACED : OUTPUT_KEPT;
}

void output_install_signal_cleanup(void)
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = remove_temporaries;
    sa.sa_flags = SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    for (int s : CleanupSignals) sigaddset(&sa.sa_mask, s);
    for (int s : CleanupSignals) {
        struct sigaction old;
        if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(s, &sa, nullptr);
    }
    // A write into a pipe nothing reads any more, or beyond the file-size
    // limit, then fails (EPIPE, EFBIG) and ends the run as on a full disk,
    // instead of killing the process with its temporaries in place.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

const OutputFailure& output_last_failure(void) { return LastFailure; }

const char* output_last_reason(void)
{
    LastErrorText.clear();
    if (LastFailure.os_error) {
        LastErrorText = std::strerror(LastFailure.os_error);
        if (!LastFailure.why.empty()) LastErrorText += "; ";
    }
    LastErrorText += LastFailure.why;
    return LastErrorText.c_str();
}

const char* output_last_error(void)
{
    if (LastFailure.file.empty() && !LastFailure.os_error && LastFailure.why.empty()) return "";
    const std::string reason = output_last_reason();
    LastErrorText = LastFailure.file + ": " + reason;
    return LastErrorText.c_str();
}

void output_note_failure(const std::string& file, int os_error, const char* why)
{
    LastFailure.file = file;
    LastFailure.os_error = os_error;
    LastFailure.why = why ? why : "";
}

void output_clear_failure(void) { LastFailure = OutputFailure{}; }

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
