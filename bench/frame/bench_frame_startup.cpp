// Start-up cost of the four real window programs against a minimal Qt dialog, each started
// as a process on the offscreen platform up to its first painted window: teskmgrc against
// the simulator (its users page loaded), teskmgru up to its login dialog, teskdiag, and
// teskcnfg on a configuration file. A preloaded helper (first_paint.cpp) reports the moment
// the first window has been painted and closes it, so that the program ends through its end
// step. Each benchmark starts the dialog and one program alternately, so that both see the
// same machine; the figures are medians of the runs (time from the start to the first paint,
// to the end of the event loop pass that painted it, and to the exit) and the peak resident
// set. The pass goes on after the paint where a window does more right behind it: teskmgrc's
// sheet stands painted before it opens its session and loads its first page in that pass.
//
// With TESK_BENCH_CALLGRIND=1 each program (and the dialog) is instead started once under
// valgrind's callgrind, and the instructions up to the first paint are counted: the figure to
// use when the machine is too busy for times.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "preloaded_run.h"
#include "sim_process.h"

namespace {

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
    double paintMs = 0;  // start to the first painted window
    double settleMs = 0; // start to the end of the pass that painted it
    double exitMs = 0;   // start to the exit
    double rssMb = 0;    // peak resident set
};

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
    std::vector<std::string> argv = prefix;
    argv.push_back(program.path);
    argv.insert(argv.end(), program.arguments.begin(), program.arguments.end());
    // Qt's remarks on the offscreen platform would drown the table; kept for a failure.
    const std::string errFile = TheSetting().home() + "/" + program.name + ".err";
    const bench_frame::PreloadedRun run =
        bench_frame::RunPreloaded(argv, kHelper, {}, errFile, kRunLimitMs);
    if (!run.ended) {
        r.error = run.error;
        return r;
    }
    const std::string& report = run.report;
    const int status = run.status;
    const double start = run.start;
    r.exitMs = (run.exited - start) * 1e3;
    r.rssMb = static_cast<double>(run.usage.ru_maxrss) / 1024.0;

    std::istringstream fields(report);
    double paintedAt = 0, settledAt = 0;
    std::string windowClass;
    if (!(fields >> paintedAt >> windowClass >> settledAt)) {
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
    r.settleMs = (settledAt - start) * 1e3;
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
    std::vector<double> dialogPaint, dialogSettle, dialogExit, paint, settle, exit;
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
        dialogSettle.push_back(d.settleMs);
        dialogExit.push_back(d.exitMs);
        paint.push_back(p.paintMs);
        settle.push_back(p.settleMs);
        exit.push_back(p.exitMs);
        dialogRss = std::max(dialogRss, d.rssMb);
        rss = std::max(rss, p.rssMb);
        state.SetIterationTime(p.paintMs / 1e3);
    }
    state.counters["paint_ms"] = Median(paint);
    state.counters["dialog_paint_ms"] = Median(dialogPaint);
    state.counters["time_ratio"] = Median(paint) / Median(dialogPaint);
    state.counters["settle_ms"] = Median(settle);
    state.counters["settle_ratio"] = Median(settle) / Median(dialogSettle);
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
