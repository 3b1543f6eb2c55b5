// Start-up cost of the four real window programs against a minimal Qt dialog, each started
// as a process on the offscreen platform up to its first painted window: teskmgrc against
// the simulator (its users page loaded), teskmgru up to its login dialog, teskdiag, and
// teskcnfg on a configuration file. A preloaded helper (first_paint.cpp) reports the moment
// the first window has been painted and closes it, so that the program ends through its end
// step. Each benchmark starts the dialog and one program alternately, so that both see the
// same machine; the figures are medians of the runs (time from the start to the first paint,
// and to the exit) and the peak resident set.
//
// With TESK_BENCH_CALLGRIND=1 each program (and the dialog) is instead started once under
// valgrind's callgrind, and the instructions up to the first paint are counted: the figure to
// use when the machine is too busy for times.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "sim_process.h"

extern char** environ;

namespace {

// The descriptor on which the preloaded helper reports, in the child.
constexpr int kReportFd = 9;
// Every start ends within this time, or it is killed and counted as failed.
constexpr int kRunLimitMs = 60000;

struct Program {
    const char* name;
    std::string path;
    std::vector<std::string> arguments;
    const char* windowClass; // the class of the window painted first
};

struct RunResult {
    bool ok = false;
    std::string error;
    double paintMs = 0; // start to the first painted window
    double exitMs = 0;  // start to the exit
    double rssMb = 0;   // peak resident set
};

double Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// What every program needs around it: the simulator, a configuration naming it (found
// through the machine-wide setting), and settings and lock files of their own.
class Setting {
public:
    Setting()
        : m_config(m_sim), m_teskcnfgFile(tesk_test::write_file(
                               m_home.path(), "quarvelc.conf",
                               "server: 127.0.0.1\nport: " + m_sim.port_text() + "\n")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("XDG_CONFIG_HOME", m_home.path().c_str(), 1);
        setenv("XDG_RUNTIME_DIR", m_home.path().c_str(), 1);
        setenv("TESK_LOCK_DIR", m_home.path().c_str(), 1);
        for (const char* language :
             {"TESKMGRC_LANGUAGE", "TESKMGRU_LANGUAGE", "TESKDIAG_LANGUAGE", "TESKCNFG_LANGUAGE"})
            setenv(language, "english", 1);
    }

    const std::string& teskcnfgFile() const { return m_teskcnfgFile; }
    const std::string& home() const { return m_home.path(); }

private:
    tesk_test::temp_dir m_home{"tesk-startup"};
    tesk_test::sim_process m_sim;
    tesk_test::client_config_file m_config;
    std::string m_teskcnfgFile;
};

Setting& TheSetting() {
    static Setting setting;
    return setting;
}

const std::string kBin = TESK_BINARY_DIR "/bin/";
const std::string kHelper = TESK_BINARY_DIR "/bench/frame/libframe_bench_first_paint.so";

std::vector<Program> Programs() {
    return {
        {"dialog", TESK_BINARY_DIR "/bench/frame/frame_bench_minimal_dialog", {}, "QDialog"},
        {"teskmgrc", kBin + "teskmgrc", {}, "CMainPropertySheet"},
        {"teskmgru", kBin + "teskmgru", {}, "tesk::mgru::CLoginDialog"},
        {"teskdiag", kBin + "teskdiag", {}, "tesk::diag::CDiagServerDialog"},
        {"teskcnfg",
         kBin + "teskcnfg",
         {TheSetting().teskcnfgFile()},
         "tesk::cnfg::CServerConfigDialog"},
    };
}

// The environment of a start: ours, with the helper preloaded and its descriptor named.
std::vector<std::string> ChildEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "LD_PRELOAD=", 11) != 0 &&
            std::strncmp(*e, "TESK_BENCH_REPORT_FD=", 21) != 0)
            env.emplace_back(*e);
    env.push_back("LD_PRELOAD=" + kHelper);
    env.push_back("TESK_BENCH_REPORT_FD=" + std::to_string(kReportFd));
    return env;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Reads the helper's line (at most until deadline); empty when none came.
std::string ReadReport(int fd, double deadline) {
    std::string line;
    while (line.find('\n') == std::string::npos) {
        const int left = static_cast<int>((deadline - Now()) * 1000);
        if (left <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, left) <= 0)
            break;
        char buf[256];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        line.append(buf, static_cast<std::size_t>(n));
    }
    return line;
}

// Starts command (the program, or valgrind with the program), waits for the first paint and
// the exit, both bounded.
RunResult RunOnce(const Program& program, const std::vector<std::string>& prefix = {});

// The same; a failure ends with the last lines the program wrote to its error output.
RunResult Run(const Program& program, const std::vector<std::string>& prefix = {}) {
    RunResult r = RunOnce(program, prefix);
    if (!r.ok) {
        std::ifstream in(TheSetting().home() + "/" + program.name + ".err");
        std::ostringstream err;
        err << in.rdbuf();
        const std::string text = err.str();
        constexpr std::size_t kTail = 600;
        r.error += "; its error output ends: " +
                   (text.size() > kTail ? text.substr(text.size() - kTail) : text);
    }
    return r;
}

RunResult RunOnce(const Program& program, const std::vector<std::string>& prefix) {
    RunResult r;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        r.error = "pipe failed";
        return r;
    }
    std::vector<std::string> argv = prefix;
    argv.push_back(program.path);
    argv.insert(argv.end(), program.arguments.begin(), program.arguments.end());
    std::vector<std::string> env = ChildEnvironment();
    std::vector<char*> argvp = Pointers(argv), envp = Pointers(env);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], kReportFd);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // Qt's remarks on the offscreen platform would drown the table; kept for a failure.
    const std::string errFile = TheSetting().home() + "/" + program.name + ".err";
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const double start = Now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argvp[0], &actions, nullptr, argvp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        r.error = "cannot start " + argv[0];
        return r;
    }
    const double deadline = start + kRunLimitMs / 1000.0;
    const std::string report = ReadReport(pipeFds[0], deadline);
    close(pipeFds[0]);

    int status = 0;
    rusage usage{};
    for (;;) {
        const pid_t w = wait4(pid, &status, WNOHANG, &usage);
        if (w == pid)
            break;
        if (w < 0 || Now() > deadline) {
            kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            r.error = std::string(program.name) + " did not end in time";
            return r;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    r.exitMs = (Now() - start) * 1e3;
    r.rssMb = static_cast<double>(usage.ru_maxrss) / 1024.0;

    std::istringstream fields(report);
    double paintedAt = 0;
    std::string windowClass;
    if (!(fields >> paintedAt >> windowClass)) {
        r.error = std::string(program.name) + " painted no window";
        return r;
    }
    if (windowClass != program.windowClass) {
        r.error = std::string(program.name) + " painted " + windowClass + " first, not " +
                  program.windowClass;
        return r;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        r.error = std::string(program.name) + " ended with status " + std::to_string(status);
        return r;
    }
    r.paintMs = (paintedAt - start) * 1e3;
    r.ok = true;
    return r;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The dialog and one program alternately; the benchmark's time is the program's time to its
// first painted window.
void BM_StartUp(benchmark::State& state, const Program& dialog, const Program& program) {
    std::vector<double> dialogPaint, dialogExit, paint, exit;
    double dialogRss = 0, rss = 0;
    for (auto _ : state) {
        const RunResult d = Run(dialog);
        const RunResult p = Run(program);
        for (const RunResult* r : {&d, &p})
            if (!r->ok) {
                state.SkipWithError(r->error.c_str());
                return;
            }
        dialogPaint.push_back(d.paintMs);
        dialogExit.push_back(d.exitMs);
        paint.push_back(p.paintMs);
        exit.push_back(p.exitMs);
        dialogRss = std::max(dialogRss, d.rssMb);
        rss = std::max(rss, p.rssMb);
        state.SetIterationTime(p.paintMs / 1e3);
    }
    state.counters["paint_ms"] = Median(paint);
    state.counters["dialog_paint_ms"] = Median(dialogPaint);
    state.counters["time_ratio"] = Median(paint) / Median(dialogPaint);
    state.counters["exit_ms"] = Median(exit);
    state.counters["dialog_exit_ms"] = Median(dialogExit);
    state.counters["rss_MB"] = rss;
    state.counters["dialog_rss_MB"] = dialogRss;
    state.counters["rss_ratio"] = rss / dialogRss;
}

// Instructions of one start under callgrind up to the first paint (the helper's dump).
double InstructionsToFirstPaint(const Program& program, std::string* error) {
    const std::string out = TheSetting().home() + "/callgrind." + program.name;
    const RunResult r =
        Run(program, {"valgrind", "--tool=callgrind", "--callgrind-out-file=" + out});
    if (!r.ok) {
        *error = r.error;
        return 0;
    }
    // The first dump (the helper's) is part 1 of the run.
    std::ifstream in(out + ".1");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("summary:", 0) == 0 || line.rfind("totals:", 0) == 0)
            return std::strtod(line.c_str() + line.find(':') + 1, nullptr);
    *error = "no callgrind dump " + out + ".1";
    return 0;
}

void BM_StartUpInstructions(benchmark::State& state, const Program& dialog,
                            const Program& program) {
    double dialogIr = 0, ir = 0;
    for (auto _ : state) {
        std::string error;
        dialogIr = InstructionsToFirstPaint(dialog, &error);
        if (error.empty())
            ir = InstructionsToFirstPaint(program, &error);
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    state.counters["Minstr"] = ir / 1e6;
    state.counters["dialog_Minstr"] = dialogIr / 1e6;
    state.counters["instr_ratio"] = ir / dialogIr;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Made before the first benchmark and kept to the end: the simulator and the files.
    TheSetting();
    static const std::vector<Program> programs = Programs();
    const Program& dialog = programs.front();
    const char* callgrind = std::getenv("TESK_BENCH_CALLGRIND");
    const bool instructions = callgrind && *callgrind && std::strcmp(callgrind, "0") != 0;
    for (std::size_t i = 1; i < programs.size(); ++i) {
        const Program& program = programs[i];
        if (instructions)
            benchmark::RegisterBenchmark(
                ("BM_StartUpInstructions/" + std::string(program.name)).c_str(),
                BM_StartUpInstructions, dialog, program)
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        else
            benchmark::RegisterBenchmark(("BM_StartUp/" + std::string(program.name)).c_str(),
                                         BM_StartUp, dialog, program)
                ->Iterations(15)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
