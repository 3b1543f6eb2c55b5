// One start of a real program for the frame's benchmarks: a helper library preloaded into it
// (LD_PRELOAD) writes one line on descriptor kReportFd (TESK_BENCH_REPORT_FD); standard output
// goes to /dev/null, standard error to a file kept for a failure. The line and the exit are
// both waited for until a deadline; past it the program is killed.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace bench_frame {

constexpr int kReportFd = 9;

// Seconds of the monotonic clock (the helpers report on the same clock).
inline double Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct PreloadedRun {
    bool ended = false; // the program ended by itself before the deadline
    std::string error;  // why it could not be started, or did not end
    std::string report; // the helper's line, empty when none came
    double start = 0;   // Now() at the start
    double exited = 0;  // Now() when it was seen to end
    int status = 0;     // its wait status
    rusage usage{};
};

// Starts argv[0] (searched on PATH) with argv, helper preloaded and extraEnv added to our
// environment, and waits for its report and its end until start + limitMs.
inline PreloadedRun RunPreloaded(std::vector<std::string> argv, const std::string& helper,
                                 const std::vector<std::string>& extraEnv,
                                 const std::string& errFile, int limitMs) {
    PreloadedRun r;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "LD_PRELOAD=", 11) != 0 &&
            std::strncmp(*e, "TESK_BENCH_REPORT_FD=", 21) != 0)
            env.emplace_back(*e);
    env.push_back("LD_PRELOAD=" + helper);
    env.push_back("TESK_BENCH_REPORT_FD=" + std::to_string(kReportFd));
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    auto pointers = [](std::vector<std::string>& strings) {
        std::vector<char*> out;
        for (std::string& s : strings)
            out.push_back(s.data());
        out.push_back(nullptr);
        return out;
    };
    std::vector<char*> argvp = pointers(argv), envp = pointers(env);

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        r.error = "pipe failed";
        return r;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], kReportFd);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    r.start = Now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argvp[0], &actions, nullptr, argvp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        r.error = "cannot start " + argv[0];
        return r;
    }
    const double deadline = r.start + limitMs / 1000.0;
    while (r.report.find('\n') == std::string::npos) {
        const int left = static_cast<int>((deadline - Now()) * 1000);
        pollfd p{pipeFds[0], POLLIN, 0};
        if (left <= 0 || poll(&p, 1, left) <= 0)
            break;
        char buf[256];
        const ssize_t n = read(pipeFds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        r.report.append(buf, static_cast<std::size_t>(n));
    }
    close(pipeFds[0]);
    for (;;) {
        const pid_t w = wait4(pid, &r.status, WNOHANG, &r.usage);
        if (w == pid)
            break;
        if (w < 0 || Now() > deadline) {
            kill(pid, SIGKILL);
            wait4(pid, &r.status, 0, &r.usage);
            r.error = argv[0] + " did not end in time";
            return r;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    r.exited = Now();
    r.ended = true;
    return r;
}

} // namespace bench_frame
