// Parsing cost of large answer bodies (ENUMUSERS with 100,000 objects, ENUMAPPOPTS with 10,000)
// in body lines per second, against matching the same lines once each with JIT-compiled PCRE2;
// and the first parse in a process (its patterns are compiled on that first use), each in a
// process of its own: this program started again with --first-parse and a command name. Its
// instructions alone:
//   valgrind --tool=callgrind --toggle-collect='*first_parse*' bench_parsers --first-parse ENUMAPP
#define PCRE2_CODE_UNIT_WIDTH 8
#include "tesk/parsers.h"

#include "run_self.h"

#include <benchmark/benchmark.h>
#include <pcre2.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct body {
    text_lines lines = TEXT_LINES_INIT;
    std::vector<int> keys; // the key of each line, for the bare matching
    body() = default;
    body(const body&) = delete;
    ~body() { text_lines_clear(&lines); }
    void add(int key, const std::string& line) {
        text_lines_append_n(&lines, line.data(), line.size());
        keys.push_back(key);
    }
};

const body& users_body() {
    static body x;
    static const bool filled = [] {
        const int n = 100000;
        x.add(TSCP_KEY_OBJECTS, "objects: " + std::to_string(n));
        for (int i = 0; i < n; ++i) {
            x.add(TSCP_KEY_USER_NAME, "user-name: user" + std::to_string(i));
            x.add(TSCP_KEY_USER_TYPE, i % 3 ? "user-type: permanent" : "user-type: temporary");
            x.add(TSCP_KEY_USER_CONDITION,
                  i % 2 ? "user-condition: login" : "user-condition: logout");
        }
        return true;
    }();
    (void)filled;
    return x;
}

const body& options_body() {
    static body x;
    static const bool filled = [] {
        const int n = 10000;
        x.add(TSCP_KEY_OBJECTS, "objects: " + std::to_string(n));
        char line[64];
        for (int i = 0; i < n; ++i) {
            std::snprintf(line, sizeof line, "option-number: %05d", 10000 + i);
            x.add(TSCP_KEY_OPTION_NUMBER, line);
            std::snprintf(line, sizeof line, "option-code: 0x%04X", 1 + i);
            x.add(TSCP_KEY_OPTION_CODE, line);
            x.add(TSCP_KEY_MAX_USERS, "max-users: " + std::to_string(i % 500));
            x.add(TSCP_KEY_OPTION_NAME, "option-name: Option number " + std::to_string(i));
        }
        return true;
    }();
    (void)filled;
    return x;
}

void parse(benchmark::State& state, const char* command, const body& b) {
    tscp_body_parser parser = tscp_find_command(command)->parse;
    for (auto _ : state) {
        tsc_blob* out = nullptr;
        if (parser(&b.lines, &out) != 0) {
            state.SkipWithError("parse failed");
            break;
        }
        tscb_free(out);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(b.keys.size()));
}

// The expression of a delimited key pattern, compiled and JIT-compiled straight with PCRE2.
struct bare_patterns {
    pcre2_code* code[TSCP_KEY_COUNT];
    bare_patterns() {
        for (int k = 0; k < TSCP_KEY_COUNT; ++k) {
            std::string t = tscp_key_pattern_text(k);
            std::string expr = t.substr(1, t.rfind('/') - 1);
            int err;
            PCRE2_SIZE off;
            code[k] = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expr.c_str()), expr.size(),
                                    PCRE2_NEVER_UTF, &err, &off, nullptr);
            pcre2_jit_compile(code[k], PCRE2_JIT_COMPLETE);
        }
    }
};

void bare(benchmark::State& state, const body& b) {
    static bare_patterns p;
    pcre2_match_data* md = pcre2_match_data_create(20, nullptr);
    for (auto _ : state) {
        int matched = 0;
        // Each line read in place from the packed list, as the parsers read it.
        const text_lines& l = b.lines;
        for (std::size_t i = 0; i < b.keys.size(); ++i) {
            const std::size_t start = i == 0 ? 0 : std::size_t{l.ends[i - 1]} + 1;
            matched +=
                pcre2_jit_match(p.code[b.keys[i]], reinterpret_cast<PCRE2_SPTR>(l.bytes + start),
                                l.ends[i] - start, 0, 0, md, nullptr) > 0;
        }
        benchmark::DoNotOptimize(matched);
    }
    pcre2_match_data_free(md);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(b.keys.size()));
}

void BM_ParseEnumUsers(benchmark::State& state) {
    parse(state, "ENUMUSERS", users_body());
}
void BM_BareMatchEnumUsers(benchmark::State& state) {
    bare(state, users_body());
}
void BM_ParseEnumAppOpts(benchmark::State& state) {
    parse(state, "ENUMAPPOPTS", options_body());
}
void BM_BareMatchEnumAppOpts(benchmark::State& state) {
    bare(state, options_body());
}

constexpr const char* first_parse_flag = "--first-parse";

// The four-line answers of a first parse.
const std::vector<std::string>& small_answer(std::string_view command) {
    static const std::vector<std::string> enumapp{"lines: 3", "apl-code: 0x00C0FF01",
                                                  "apl-code: 0x00C0FF02", "apl-code: 0x00C0FF03"};
    static const std::vector<std::string> enumusers{
        "objects: 1", "user-name: someone", "user-type: permanent", "user-condition: login"};
    return command == "ENUMUSERS" ? enumusers : enumapp;
}

// Parses a small answer of `command`, the first parse of this process; returns its time in
// nanoseconds, or -1 when it failed.
[[gnu::noinline]] long long first_parse(const char* command) {
    body b;
    for (const std::string& line : small_answer(command))
        b.add(0, line);
    const tscp_command_row* row = tscp_find_command(command);
    if (!row)
        return -1;
    tsc_blob* out = nullptr;
    const auto start = std::chrono::steady_clock::now();
    const int rc = row->parse(&b.lines, &out);
    const auto end = std::chrono::steady_clock::now();
    tscb_free(out);
    return rc == 0 ? std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count() : -1;
}

// The first parse of a small answer, each in a fresh process; the time is the parse's alone.
void BM_FirstParse(benchmark::State& state, const char* command) {
    for (auto _ : state) {
        const std::string out = bench::run_self({first_parse_flag, command});
        long long ns = -1;
        if (out.empty() || std::sscanf(out.c_str(), "%lld", &ns) != 1 || ns < 0) {
            state.SkipWithError("the first parse failed");
            return;
        }
        state.SetIterationTime(static_cast<double>(ns) / 1e9);
    }
}

} // namespace

BENCHMARK_CAPTURE(BM_FirstParse, ENUMAPP, "ENUMAPP")
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FirstParse, ENUMUSERS, "ENUMUSERS")
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseEnumUsers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareMatchEnumUsers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseEnumAppOpts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareMatchEnumAppOpts)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], first_parse_flag) == 0) {
        const long long ns = first_parse(argv[2]);
        std::printf("%lld\n", ns);
        return ns < 0 ? 1 : 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
