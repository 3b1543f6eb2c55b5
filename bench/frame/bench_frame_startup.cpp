// Start-up cost: a minimal Qt dialog versus a program on the frame, each started as a
// process to its first shown window and out (offscreen). Time is wall clock per run,
// memory the child's peak resident set.
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

extern char** environ;

namespace {

struct RunResult {
    double ms = 0;
    double rssMb = 0;
    bool ok = false;
};

RunResult RunOnce(const std::string& path) {
    RunResult r;
    timespec t0{}, t1{};
    clock_gettime(CLOCK_MONOTONIC, &t0);
    pid_t pid = 0;
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0)
        return r;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return r;
    clock_gettime(CLOCK_MONOTONIC, &t1);
    r.ms = (t1.tv_sec - t0.tv_sec) * 1e3 + (t1.tv_nsec - t0.tv_nsec) / 1e6;
    r.rssMb = usage.ru_maxrss / 1024.0;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

const std::string kDialog = TESK_BINARY_DIR "/bench/frame/frame_bench_minimal_dialog";
const std::string kFrame = TESK_BINARY_DIR "/bench/frame/frame_bench_program";

void Prepare() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("TESK_LOCK_DIR", "/tmp", 0);
}

void Measure(benchmark::State& state, const std::string& path) {
    Prepare();
    double ms = 0, rss = 0;
    for (auto _ : state) {
        const RunResult r = RunOnce(path);
        if (!r.ok) {
            state.SkipWithError(("run failed: " + path).c_str());
            return;
        }
        ms += r.ms;
        rss = std::max(rss, r.rssMb);
    }
    state.counters["ms"] = ms / static_cast<double>(state.iterations());
    state.counters["rss_MB"] = rss;
}

void BM_MinimalDialog(benchmark::State& state) {
    Measure(state, kDialog);
}
void BM_FrameProgram(benchmark::State& state) {
    Measure(state, kFrame);
}

// Both programs alternately in one run, so that the ratios see the same machine state.
void BM_FrameOverMinimal(benchmark::State& state) {
    Prepare();
    double dms = 0, fms = 0, drss = 0, frss = 0;
    for (auto _ : state) {
        const RunResult d = RunOnce(kDialog);
        const RunResult f = RunOnce(kFrame);
        if (!d.ok || !f.ok) {
            state.SkipWithError("run failed");
            return;
        }
        dms += d.ms;
        fms += f.ms;
        drss = std::max(drss, d.rssMb);
        frss = std::max(frss, f.rssMb);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["dialog_ms"] = dms / n;
    state.counters["frame_ms"] = fms / n;
    state.counters["time_ratio"] = fms / dms;
    state.counters["dialog_MB"] = drss;
    state.counters["frame_MB"] = frss;
    state.counters["mem_ratio"] = frss / drss;
}

} // namespace

BENCHMARK(BM_MinimalDialog)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_FrameProgram)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_FrameOverMinimal)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_MAIN();
