// teskstat's subcommands as the real program against a client of the library alone sending
// the same requests (programs/lib_client.cpp), both started as processes against the
// simulator on 127.0.0.1, alternately, so that both see the same machine. The figures are
// the medians of the runs' wall times and their ratio. The same client with Qt Core loaded
// as well (it does nothing with it) is the floor of a program on the library and Qt Core:
// qt_ratio is teskstat's figure against it.
//
// With TESK_BENCH_CALLGRIND=1 each program is instead run once under valgrind's callgrind
// and the instructions of the whole process are counted (the figure to use when the
// machine is too busy for times). TESK_BENCH_TESKSTAT names another teskstat program to
// measure in place of this build's (an older build, for before and after).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_stat.h"
#include "sim_process.h"

namespace {

const std::string kStat = [] {
    const char* other = std::getenv("TESK_BENCH_TESKSTAT");
    return std::string(other && *other ? other : TESK_BINARY_DIR "/bin/teskstat");
}();
const std::string kClient = TESK_BINARY_DIR "/bench/stat/stat_bench_lib_client";
const std::string kQtClient = TESK_BINARY_DIR "/bench/stat/stat_bench_lib_qt_client";

// One application with many users, beside the tests' small data.
constexpr int kManyUsers = 2000;

// The simulator and the configuration of every run, made once.
struct Setting {
    tesk_test::temp_dir dir{"statbench"};
    std::string bigData = MakeBigData(dir.path());
    tesk_test::sim_process small{{}, TESK_SOURCE_DIR "/tests/stat/data/applications.json"};
    tesk_test::sim_process big{{}, bigData};
    std::string smallConfig = Config(small, "small.conf");
    std::string bigConfig = Config(big, "big.conf");

    std::string Config(const tesk_test::sim_process& sim, const std::string& name) {
        return tesk_test::write_file(dir.path(), name,
                                     "server: 127.0.0.1\nport: " + sim.port_text() + "\n");
    }
    static std::string MakeBigData(const std::string& dir) {
        std::string users;
        for (int i = 0; i < kManyUsers; ++i)
            users += std::string(i ? "," : "") + "{\"name\": \"user" + std::to_string(i) +
                     "\", \"type\": \"" + (i % 2 ? "temporary" : "permanent") +
                     "\", \"condition\": \"" + (i % 3 ? "logout" : "login") +
                     "\", \"options\": []}";
        return tesk_test::write_file(
            dir, "big.json",
            "{\"manager\": {\"name\": \"m\", \"password\": \"p\"}, \"applications\": [{\"code\": "
            "\"0x00001A2B\", \"name\": \"Big\", \"version\": 1, \"max_users\": 5000, \"serial\": "
            "\"00001\", \"options\": [], \"users\": [" +
                users + "]}]}");
    }
};

Setting& TheSetting() {
    static Setting setting;
    return setting;
}

struct Case {
    const char* name;
    bool big;
    std::vector<std::string> arguments; // after --config PATH (none for --version)
};

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"version", false, {"--version"}},
        {"apps", false, {"apps"}},
        {"options", false, {"options", "0x00001A2B"}},
        {"users", false, {"users", "0x00001A2B"}},
        {"holders", false, {"holders", "0x00001A2B", "10002"}},
        {"used", false, {"used", "0x00001A2B", "alice"}},
        {"servers", false, {"servers"}},
        {"users_2000", true, {"users", "0x00001A2B"}},
    };
    return cases;
}

// The command line of one run; with prefix (valgrind ...) before the program.
std::vector<std::string> CommandLine(const std::string& program, const Case& c,
                                     const std::vector<std::string>& prefix = {}) {
    std::vector<std::string> line = prefix;
    line.push_back(program);
    if (c.arguments.front() != "--version") {
        line.push_back("--config");
        line.push_back(c.big ? TheSetting().bigConfig : TheSetting().smallConfig);
    }
    line.insert(line.end(), c.arguments.begin(), c.arguments.end());
    return line;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_Subcommand(benchmark::State& state, const Case& c) {
    std::vector<double> stat, client, qtClient;
    for (auto _ : state) {
        const double s = stat_bench::Run(CommandLine(kStat, c));
        const double l = stat_bench::Run(CommandLine(kClient, c));
        const double q = stat_bench::Run(CommandLine(kQtClient, c));
        if (s < 0 || l < 0 || q < 0) {
            state.SkipWithError(s < 0 ? "teskstat failed" : "a library client failed");
            return;
        }
        stat.push_back(s);
        client.push_back(l);
        qtClient.push_back(q);
        state.SetIterationTime(s / 1e3);
    }
    state.counters["stat_ms"] = Median(stat);
    state.counters["lib_ms"] = Median(client);
    state.counters["time_ratio"] = Median(stat) / Median(client);
    state.counters["qt_ratio"] = Median(stat) / Median(qtClient);
}

// Instructions of one run under callgrind (its total).
double Instructions(const std::string& program, const Case& c, const std::string& out) {
    if (stat_bench::Run(CommandLine(
            program, c, {"valgrind", "--tool=callgrind", "--callgrind-out-file=" + out})) < 0)
        return -1;
    return stat_bench::CallgrindTotal(out);
}

void BM_SubcommandInstructions(benchmark::State& state, const Case& c) {
    double stat = 0, client = 0, qtClient = 0;
    const std::string out = TheSetting().dir.file(std::string("callgrind.") + c.name);
    for (auto _ : state) {
        stat = Instructions(kStat, c, out + ".stat");
        client = Instructions(kClient, c, out + ".lib");
        qtClient = Instructions(kQtClient, c, out + ".qt");
        if (stat < 0 || client < 0 || qtClient < 0) {
            state.SkipWithError("a run under callgrind failed");
            return;
        }
    }
    state.counters["stat_Minstr"] = stat / 1e6;
    state.counters["lib_Minstr"] = client / 1e6;
    state.counters["instr_ratio"] = stat / client;
    state.counters["qt_Minstr"] = qtClient / 1e6;
    state.counters["qt_ratio"] = stat / qtClient;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    ::setenv("TESKSTAT_LANGUAGE", "english", 1);
    TheSetting();
    const char* callgrind = std::getenv("TESK_BENCH_CALLGRIND");
    const bool instructions = callgrind && *callgrind && std::strcmp(callgrind, "0") != 0;
    for (const Case& c : Cases()) {
        if (instructions)
            benchmark::RegisterBenchmark(
                (std::string("BM_SubcommandInstructions/") + c.name).c_str(),
                BM_SubcommandInstructions, c)
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        else
            benchmark::RegisterBenchmark((std::string("BM_Subcommand/") + c.name).c_str(),
                                         BM_Subcommand, c)
                ->Iterations(21)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
