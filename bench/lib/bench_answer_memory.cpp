// Peak memory of reading one answer of 16 MiB on the wire, plain and enciphered, made of short
// lines ("x") or of empty lines, against a peer on 127.0.0.1. Each case runs its client in a
// fresh process (this program started again with --client), so that the peak it reports
// belongs to that answer alone; the peer, with its copy of the answer, stays in this process.
// The counters: peak_MiB, the growth of the client's peak resident size across the exchange;
// held_MiB, the growth of its resident size with the answer still queued; wire_MiB; and
// per_wire_byte, the larger growth per byte on the wire.
#include "../../tests/lib/scripted_peer.h"
#include "run_self.h"

#include "tesk/commands.h"
#include "tesk/framing.h"
#include "tesk/session.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace std::chrono_literals;

namespace {

constexpr const char* client_flag = "--client";

// The size in KiB that the line "<key>: <n> kB" of a file of /proc/self gives; 0 without one.
long proc_kib(const char* file, const char* key) {
    std::FILE* f = std::fopen(file, "r");
    if (!f)
        return 0;
    const std::size_t key_length = std::strlen(key);
    char line[256];
    long kib = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, key, key_length) == 0 && line[key_length] == ':' &&
            std::sscanf(line + key_length + 1, "%ld kB", &kib) == 1)
            break;
    std::fclose(f);
    return kib;
}

// Peak resident size of this process's memory so far, in KiB: the high-water mark of its own
// address space. (Not getrusage's maximum, which a spawned process inherits from the program
// that started it: the benchmark's own peak would hide the client's.)
long peak_kib() {
    return proc_kib("/proc/self/status", "VmHWM");
}

// Resident size of this process now, in KiB, counted page by page by the system (exact, unlike
// the peak, which the system keeps in counters that may lag by a few MiB).
long resident_kib() {
    return proc_kib("/proc/self/smaps_rollup", "Rss");
}

// The largest answer of `line` lines that fits the 16 MiB bound, status and end line included.
std::string answer_of(const std::string& line) {
    const std::string head = "250-list\r\n";
    const std::string tail = ".\r\n";
    const std::size_t room = TSC_FRAME_MAX_BODY - head.size() - tail.size();
    std::string text = head;
    text.reserve(TSC_FRAME_MAX_BODY);
    for (std::size_t i = 0; i < room / line.size(); ++i)
        text += line;
    return text + tail;
}

// The client: opens a session, reads one ENUMAPP answer and keeps it queued, then writes
// "<peak growth> <resident growth> <body lines>" to stdout, sizes in KiB. Returns the process exit
// code.
int run_client(const char* port, int mode) {
    tsc_session* s = nullptr;
    if (tsc_open_host("127.0.0.1", port, 60, 60, mode, &s) != 0)
        return 2;
    const long peak_before = peak_kib();
    const long held_before = resident_kib();
    int rc = tsc_enumapp(s);
    tsc_blob* answer = tsc_getresponse(s);
    const long peak_after = peak_kib();
    const long held_after = resident_kib();
    std::size_t lines = 0;
    if (answer)
        lines = text_lines_count(&static_cast<const tsc_response_data*>(answer->data)->body);
    std::printf("%ld %ld %zu\n", peak_after - peak_before, held_after - held_before, lines);
    tscb_free(answer);
    tsc_abort(s);
    return rc == 0 && answer ? 0 : 3;
}

// Starts this program again as the client; returns its output, "" when it failed.
std::string spawn_client(const std::string& port, int mode) {
    return bench::run_self({client_flag, port, std::to_string(mode)});
}

void BM_AnswerMemory(benchmark::State& state) {
    const bool empty_lines = state.range(0) != 0;
    const int mode = static_cast<int>(state.range(1));
    const std::string text = answer_of(empty_lines ? "\r\n" : "x\r\n");
    long peak = 0;
    long held = 0;
    std::size_t lines = 0;
    std::size_t wire = 0;
    for (auto _ : state) {
        peer::Peer p;
        p.serve([&](peer::Conn& c) {
            const bool enciphered = mode == TSC_OPEN_ENCIPHERED;
            if (enciphered)
                c.handshake();
            else
                c.greet();
            c.read_request(enciphered);
            const std::string answer = enciphered ? c.seal_response(text) : text;
            wire = answer.size();
            c.send_bytes(answer);
            c.sees_close(30000ms);
        });
        const std::string out = spawn_client(p.port_text(), mode);
        p.join();
        if (out.empty() || std::sscanf(out.c_str(), "%ld %ld %zu", &peak, &held, &lines) != 3) {
            state.SkipWithError("the client failed");
            return;
        }
    }
    const double mib = 1024.0 * 1024.0;
    state.counters["peak_MiB"] = static_cast<double>(peak) / 1024.0;
    state.counters["held_MiB"] = static_cast<double>(held) / 1024.0;
    state.counters["wire_MiB"] = static_cast<double>(wire) / mib;
    // The larger of the two: the system's peak may lag behind what is resident at the end.
    state.counters["per_wire_byte"] =
        static_cast<double>(std::max(peak, held)) * 1024.0 / static_cast<double>(wire);
    state.counters["lines"] = static_cast<double>(lines);
    state.SetLabel(std::string(empty_lines ? "empty lines" : "short lines") +
                   (mode == TSC_OPEN_ENCIPHERED ? ", enciphered" : ", plain"));
}

} // namespace

BENCHMARK(BM_AnswerMemory)
    ->ArgsProduct({{0, 1}, {TSC_OPEN_PLAIN, TSC_OPEN_ENCIPHERED}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], client_flag) == 0)
        return run_client(argv[2], std::atoi(argv[3]));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
