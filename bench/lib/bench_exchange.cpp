// One enciphered ENUMAPP exchange (32 applications in the answer) against a peer on 127.0.0.1,
// beside its floor measured in the same run: a bare TCP round trip of the same sizes and the
// bare cipher key schedule (an enciphered exchange runs two, one per direction).
// Also shows what a message written in two pieces costs without TCP_NODELAY.
#include "../../tests/lib/scripted_peer.h"

#include "tesk/commands.h"
#include "tesk/crypto.h"
#include "tesk/framing.h"
#include "tesk/parsers.h"
#include "tesk/records.h"
#include "tesk/session.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>

namespace {

constexpr int application_count = 32;

std::string enumapp_answer() {
    std::string text = "211-applications\r\nlines: 32\r\n";
    char line[64];
    for (int i = 0; i < application_count; ++i) {
        std::snprintf(line, sizeof line, "apl-code: 0x%08X\r\n",
                      0x00C0FF00u + static_cast<unsigned>(i));
        text += line;
    }
    return text + ".\r\n";
}

bool recv_exact(int fd, void* buf, std::size_t n) {
    auto* p = static_cast<char*>(buf);
    while (n > 0) {
        ssize_t r = ::recv(fd, p, n, 0);
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

bool send_all(int fd, const std::string& bytes, int flags = MSG_NOSIGNAL) {
    return ::send(fd, bytes.data(), bytes.size(), flags) == static_cast<ssize_t>(bytes.size());
}

// Sizes of the exchange on the wire, filled by the enciphered benchmark and used by the bare one.
std::size_t request_size = TSC_FRAME_HEADER_SIZE + 16; // "ENUMAPP\r\n.\r\n" padded to 16
std::size_t answer_size = 0;

// A peer that answers every request frame with one sealed ENUMAPP answer, prepared once after
// the key exchange (the peer's own cipher work is not what is measured). It reads what has
// arrived in one receive, as a server does, and answers each whole frame in it.
void serve_enumapp(peer::Conn& c) {
    c.handshake();
    const std::string answer = c.seal_response(enumapp_answer());
    answer_size = answer.size();
    std::vector<unsigned char> in;
    std::vector<unsigned char> chunk(65536);
    for (;;) {
        const ssize_t n = ::recv(c.fd(), chunk.data(), chunk.size(), 0);
        if (n <= 0)
            return;
        in.insert(in.end(), chunk.begin(), chunk.begin() + n);
        std::size_t used = 0;
        uint32_t length = 0;
        while (in.size() - used >= TSC_FRAME_HEADER_SIZE) {
            if (tsc_frame_length(in.data() + used, &length) != 0)
                return;
            if (in.size() - used < TSC_FRAME_HEADER_SIZE + length)
                break;
            used += TSC_FRAME_HEADER_SIZE + length;
            if (!send_all(c.fd(), answer))
                return;
        }
        in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(used));
    }
}

void BM_EncipheredEnumapp(benchmark::State& state) {
    const bool parse = state.range(0) != 0;
    peer::Peer p;
    p.serve(serve_enumapp);
    tsc_session* s = nullptr;
    if (tsc_open_host("127.0.0.1", p.port_text().c_str(), 10, 10, TSC_OPEN_ENCIPHERED, &s) != 0) {
        state.SkipWithError("session did not open");
        return;
    }
    uint32_t codes[TSCB_ULONGS_MAX];
    for (auto _ : state) {
        if (tsc_enumapp(s) != 0) {
            state.SkipWithError("exchange failed");
            break;
        }
        tsc_blob* r = tsc_getresponse(s);
        if (parse) {
            tsc_response_summary sum{};
            if (tscp_response(r, &sum) != 0 ||
                tscb_parse_ulongs(sum.record, codes) != application_count) {
                state.SkipWithError("answer not parsed");
                tscb_free(r);
                break;
            }
        }
        tscb_free(r);
    }
    tsc_abort(s);
    p.join();
    state.counters["answer_bytes"] = static_cast<double>(answer_size);
}
BENCHMARK(BM_EncipheredEnumapp)->Arg(0)->Arg(1)->ArgName("parsed")->UseRealTime();

// Client and server sockets of a bare connection, TCP_NODELAY on both sides unless told.
struct BarePair {
    explicit BarePair(bool nodelay) {
        p.serve([this](peer::Conn& c) {
            server = c.fd();
            ready = true;
            while (!done)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        client = peer::connect_to(p);
        int one = nodelay ? 1 : 0;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        while (!ready)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~BarePair() {
        ::close(client);
        done = true;
        p.join();
    }
    peer::Peer p;
    int client = -1;
    int server = -1;
    std::atomic<bool> ready{false}, done{false};
};

// The bare round trip: the request's bytes out in one write, the answer's bytes back in one.
void BM_BareTcpRoundTrip(benchmark::State& state) {
    if (answer_size == 0)
        answer_size = TSC_FRAME_HEADER_SIZE + tsc_frame_body_length(enumapp_answer().size());
    BarePair pair(true);
    const std::string request(request_size, 'q'), answer(answer_size, 'a');
    std::atomic<bool> stop{false};
    std::thread echo([&] {
        std::vector<char> buf(request_size);
        while (!stop && recv_exact(pair.server, buf.data(), buf.size()))
            send_all(pair.server, answer);
    });
    std::vector<char> in(answer_size);
    for (auto _ : state) {
        send_all(pair.client, request);
        recv_exact(pair.client, in.data(), in.size());
    }
    stop = true;
    ::shutdown(pair.client, SHUT_WR);
    echo.join();
    state.counters["request_bytes"] = static_cast<double>(request_size);
    state.counters["answer_bytes"] = static_cast<double>(answer_size);
}
BENCHMARK(BM_BareTcpRoundTrip)->UseRealTime();

// The cipher key schedule alone, with a 24-character key as the session key text.
void BM_KeySchedule(benchmark::State& state) {
    bf_context ctx;
    const char key[] = "cmVhbG0tb2YtdGVzdHMhIQ==";
    for (auto _ : state) {
        bf_set_key(&ctx, key, 24);
        benchmark::DoNotOptimize(ctx.p[0]);
    }
}
BENCHMARK(BM_KeySchedule);

// The pitfall the exchange avoids: a request written in two pieces without TCP_NODELAY waits
// for the peer's delayed acknowledgement before its second piece leaves.
void BM_TwoPieceRequestWithoutNoDelay(benchmark::State& state) {
    BarePair pair(false);
    const std::string head(TSC_FRAME_HEADER_SIZE, 'h'), body(16, 'b'),
        answer(answer_size ? answer_size : 400, 'a');
    std::atomic<bool> stop{false};
    std::thread echo([&] {
        std::vector<char> buf(head.size() + body.size());
        while (!stop && recv_exact(pair.server, buf.data(), buf.size()))
            send_all(pair.server, answer);
    });
    std::vector<char> in(answer.size());
    for (auto _ : state) {
        send_all(pair.client, head);
        send_all(pair.client, body);
        recv_exact(pair.client, in.data(), in.size());
    }
    stop = true;
    ::shutdown(pair.client, SHUT_WR);
    echo.join();
}
BENCHMARK(BM_TwoPieceRequestWithoutNoDelay)
    ->Iterations(20)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
