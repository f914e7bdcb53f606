// The output layer on its own: which names take an output and how, what a
// failure says, and the temporaries the signal cleanup removes.
#include "download/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "common/test_util.h"

namespace {

using namespace g17test;

// Counts hidden names too, since directory_iterator skips only the dot and dot-dot entries; a
// leftover temporary of any name shows up.
size_t entries(const std::string& dir)
{
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
    return n;
}

TEST(OutputFile, NamesThatTakeNoOutputAreRefusedWithTheirReason)
{
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0644), 0);
    // Makes a node for the Linux null device (major 1, minor 3). Creating device nodes needs
    // privileges, as root has; without them the test stops here.
    ASSERT_EQ(mknod(dir.file("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sock_name = dir.file("sock");
    // snprintf would cut a longer path, and the socket would then be bound under another name than
    // the one tested.
    ASSERT_LT(sock_name.size(), sizeof addr.sun_path);
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock_name.c_str());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    // Each expected message is the name as given, a colon and the reason, so the empty name yields
    // a message that starts with the colon. The 256-letter name is one over the Linux limit of 255
    // for a single name.
    const struct {
        std::string name;
        bool read_back;
        std::string error;
    } refused[] = {
        {dir.file("fifo"), false, dir.file("fifo") + ": a FIFO that nothing reads takes no output"},
        {sock_name, false, sock_name + ": a socket takes no output"},
        {dir.file("null"), true, dir.file("null") + ": this output is read back and cannot go to a device"},
        {dir.file(std::string(256, 'n')), false, dir.file(std::string(256, 'n')) + ": File name too long"},
        {dir.file("none/x"), false, dir.file("none/x") + ": No such file or directory"},
        {"", false, ": No such file or directory"},
    };
    for (const auto& r : refused) {
        // Clears the failure of the row before, so its message cannot pass for this one's.
        output_clear_failure();
        OutputFile out;
        EXPECT_FALSE(output_create(out, r.name, r.read_back)) << r.name;
        EXPECT_EQ(out.file, nullptr);
        EXPECT_EQ(std::string(output_last_error()), r.error);
    }
    close(sock);
    EXPECT_EQ(entries(dir.path), 3u);  // nothing was created beside them
}

TEST(OutputFile, TemporariesFitWheneverTheNameFits)
{
    TempDir dir;
    // The name already has the full 255 characters, so a temporary made by adding to it could not
    // be created.
    const std::string name = dir.file(std::string(255, 'n'));
    OutputFile out;
    ASSERT_TRUE(output_create(out, name, true)) << output_last_error();
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix:
    // a short name of its own in the target's directory.
    EXPECT_EQ(out.temp.rfind(dir.path + "/g17-", 0), 0u) << out.temp;
    // glibc returns 1 here; the C standard promises only a non-negative value.
    ASSERT_EQ(std::fputs("data", out.file), 1);
    ASSERT_TRUE(output_close(out));
    EXPECT_EQ(output_place(out, name, false), OUTPUT_PLACED);
    EXPECT_EQ(read_file(name), (Bytes{'d', 'a', 't', 'a'}));
}

TEST(OutputFile, ADeviceIsWrittenIntoAndAFailedOutputIsDropped)
{
    TempDir dir;
    ASSERT_EQ(mknod(dir.file("null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    OutputFile dev;
    ASSERT_TRUE(output_create(dev, dir.file("null"), false));
    EXPECT_TRUE(dev.device);
    EXPECT_TRUE(dev.temp.empty());
    std::fputs("gone", dev.file);
    ASSERT_TRUE(output_close(dev));
    EXPECT_EQ(output_place(dev, dir.file("null"), false), OUTPUT_PLACED);
    struct stat st;
    // Placing the output must not have put a regular file where the device node was.
    ASSERT_EQ(lstat(dir.file("null").c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    // A FIFO that something reads (a pipe behind /dev/stdout) is written
    // straight into and stays a FIFO; an output read back never goes there.
    ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0644), 0);
    // O_NONBLOCK lets the open return while no writer exists; a plain open would wait forever, as
    // the writer comes later in this same thread.
    const int reader = open(dir.file("pipe").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    OutputFile pipe_out;
    EXPECT_FALSE(output_create(pipe_out, dir.file("pipe"), true));
    // The same object is used again after the refusal, so a failed create must leave it fit for
    // another try.
    ASSERT_TRUE(output_create(pipe_out, dir.file("pipe"), false)) << output_last_error();
    EXPECT_TRUE(pipe_out.device);
    std::fputs("piped", pipe_out.file);
    ASSERT_TRUE(output_close(pipe_out));
    EXPECT_EQ(output_place(pipe_out, dir.file("pipe"), false), OUTPUT_PLACED);
    char got[16] = {};
    // The five bytes are still in the pipe after the writer has closed, because the reading end
    // stayed open.
    EXPECT_EQ(read(reader, got, sizeof got), 5);
    EXPECT_STREQ(got, "piped");
    close(reader);
    ASSERT_EQ(lstat(dir.file("pipe").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // /dev/full fails every write: the error reaches output_close with its
    // errno, and nothing is left of a failed output.
    OutputFile full;
    ASSERT_TRUE(output_create(full, "/dev/full", false));
    // The text only reaches the stdio buffer here; the device refuses it when the close flushes.
    std::fputs("lost", full.file);
    EXPECT_FALSE(output_close(full));
    EXPECT_EQ(output_last_failure().os_error, ENOSPC);
    EXPECT_EQ(std::string(output_last_error()), "/dev/full: No space left on device");

    // A temporary that could not be written whole (a file-size limit, as a
    // full disk) is removed, and the earlier file of the name stays.
    ASSERT_TRUE(write_file(dir.file("out"), Bytes{1}));
    OutputFile out;
    ASSERT_TRUE(output_create(out, dir.file("out"), false));
    rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // Lowers only the soft limit and keeps the hard one, so the old value can be set again.
    const rlimit small{16, old_limit.rlim_max};
    // By default SIGXFSZ ends the process; while it is ignored, the write past the limit fails
    // with EFBIG instead.
    const sighandler_t old_handler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // 23 bytes against a limit of 16.
    std::fputs("more than sixteen bytes", out.file);
    const bool closed = output_close(out);
    // Limit and handler hold for the whole process, so they are restored before any check can
    // leave the test.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(closed);
    EXPECT_EQ(output_last_failure().os_error, EFBIG);
    // Placing after a failed close must report failure and leave the old content alone.
    EXPECT_EQ(output_place(out, dir.file("out"), false), OUTPUT_FAILED);
    EXPECT_EQ(read_file(dir.file("out")), Bytes{1});
    EXPECT_EQ(entries(dir.path), 3u);  // the device, the FIFO and the earlier file
}

TEST(OutputFile, ASignalRemovesTheTemporariesAndEndsTheProcess)
{
    TempDir dir;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        // The child reports through this pipe once its handler is installed and both temporaries
        // exist; a signal sent earlier could end it before there is anything to clean up.
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            output_install_signal_cleanup();
            OutputFile a, b;
            const bool made = output_create(a, dir.file("a"), false) && output_create(b, dir.file("b"), true);
            (void)!write(ready[1], made ? "y" : "n", 1);
            // The child waits here for the signal. Should pause return, _exit keeps it from
            // running on into the parent's tests and destructors, and the parent sees a normal
            // exit and fails the check.
            pause();
            _exit(0);
        }
        // With the parent's write end closed, the read below returns 0 if the child dies early,
        // instead of blocking.
        close(ready[1]);
        char made = 0;
        ASSERT_EQ(read(ready[0], &made, 1), 1);
        close(ready[0]);
        EXPECT_EQ(made, 'y');
        EXPECT_EQ(entries(dir.path), 2u);
        kill(pid, sig);
        int st = 0;
        waitpid(pid, &st, 0);
        // The child must die of the signal itself; a handler that merely called _exit would not
        // satisfy WIFSIGNALED.
        EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == sig) << sig;
        EXPECT_EQ(entries(dir.path), 0u) << sig;
    }
}

}  // namespace
