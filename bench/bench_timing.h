// How the benchmarks time a run: in a child process, whose CPU time (user and
// system) and peak memory come from wait4, so that both are the run's own;
// runs that are compared are taken by turns, a few times each, and each keeps
// its least CPU time. A shared machine disturbs CPU time far less than
// wall-clock time, and a change in its load between turns reaches every run.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace bench {

struct Cost {
    double cpu = 0;     // user + system seconds
    double wall = 0;    // seconds
    long peak_kib = 0;  // peak resident memory
    int status = -1;    // exit status; -1 when the child did not exit
};

inline double monotonic_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// Runs `child()` in a forked child, its result the exit status. The parent
// should hold little memory when it forks: the child's peak starts from the
// parent's resident size.
template <class Child> Cost in_child(Child child)
{
    std::fflush(stdout);
    const double t0 = monotonic_seconds();
    const pid_t pid = fork();
    if (pid == 0) _exit(child());
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    Cost c;
    c.wall = monotonic_seconds() - t0;
    c.cpu = ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    c.peak_kib = ru.ru_maxrss;
    c.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return c;
}

// Runs a program (found on PATH) in `cwd` (empty: here), its standard output
// and error to /dev/null.
inline Cost run_program(const std::vector<std::string>& argv, const std::string& cwd = "")
{
    return in_child([&] {
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) return 127;
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        return 127;
    });
}

// Each run `reps` times, by turns; for each, the times of its least-CPU
// repetition, the least peak (a child's peak also holds what the parent had
// grown to when it forked) and the status of a failed repetition if one
// failed.
inline std::vector<Cost> by_turns(int reps, const std::vector<std::function<Cost()>>& runs)
{
    std::vector<Cost> best(runs.size());
    for (int i = 0; i < reps; ++i) {
        for (size_t k = 0; k < runs.size(); ++k) {
            const Cost c = runs[k]();
            Cost& b = best[k];
            if (i == 0) {
                b = c;
                continue;
            }
            if (c.cpu < b.cpu) b.cpu = c.cpu, b.wall = c.wall;
            b.peak_kib = std::min(b.peak_kib, c.peak_kib);
            if (b.status == 0) b.status = c.status;
        }
    }
    return best;
}

}  // namespace bench
