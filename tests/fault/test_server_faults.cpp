// Sessions against servers that fail as processes do: killed, stopped, silent, and answers at
// the bound of the enciphered frame. Every case must end with a code, in bounded time, with
// nothing queued and nothing leaked.
#include "../../lib/src/net_testing.h"
#include "scripted_peer.h"
#include "sim_process.h"

#include "tesk/tesk.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

using tesk_test::sim_process;
using clock_type = std::chrono::steady_clock;

namespace {

// Length of the transport's wait rounds while a test waits for a time-out, in milliseconds.
constexpr int short_round_ms = 100;

tsc_session* open_on(const sim_process& sim, int rtimeout, int mode = TSC_OPEN_ENCIPHERED) {
    tsc_session* s = nullptr;
    EXPECT_EQ(tsc_open_host(sim.host().c_str(), sim.port_text().c_str(), rtimeout, 10, mode, &s),
              0);
    return s;
}

// Stops a process and waits (at most 2 s) until the system reports it stopped: the signal
// takes effect asynchronously, and a server thread could still answer in between.
bool stop_process(pid_t pid) {
    if (::kill(pid, SIGSTOP) != 0)
        return false;
    const auto until = clock_type::now() + std::chrono::seconds(2);
    while (clock_type::now() < until) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const auto close = text.rfind(')');
        if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'T')
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

double seconds_since(clock_type::time_point t) {
    return std::chrono::duration<double>(clock_type::now() - t).count();
}

} // namespace

// A server killed in the middle of a session: the next exchange and the keep-alive end with a
// connection code, nothing is queued, and opening again is refused while nobody listens.
TEST(ServerProcessFaults, KilledServerEndsTheSessionCleanly) {
    for (int mode : {TSC_OPEN_ENCIPHERED, TSC_OPEN_PLAIN}) {
        SCOPED_TRACE(mode);
        sim_process sim;
        tsc_session* s = open_on(sim, 10, mode);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(tsc_enumapp(s), 0);
        tscb_free(tsc_getresponse(s));

        ASSERT_EQ(::kill(sim.pid(), SIGKILL), 0);
        EXPECT_EQ(sim.stop(), 128 + SIGKILL);
        const int rc = tsc_enumapp(s);
        EXPECT_TRUE(rc == TSC_E_EOF || rc == TSC_E_SOCK_READ || rc == TSC_E_SOCK_WRITE) << rc;
        EXPECT_EQ(tsc_getresponse(s), nullptr);
        EXPECT_LT(tsc_keepalive(s), 0);
        EXPECT_EQ(tsc_getresponse(s), nullptr);
        EXPECT_EQ(tsc_abort(s), 0);

        tsc_session* again = nullptr;
        EXPECT_LT(tsc_open_host(sim.host().c_str(), sim.port_text().c_str(), 10, 10, mode, &again),
                  0);
        EXPECT_EQ(again, nullptr);
    }
}

// A server process that stops (SIGSTOP) while it owes an answer: the read gives up with the
// read time-out, rounded up to the transport's wait rounds (shortened here), and not later.
TEST(ServerProcessFaults, StoppedServerTimesOutWithinTheBound) {
    sim_process sim;
    tsc_session* s = open_on(sim, 1);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(stop_process(sim.pid()));
    net_short_wait_rounds short_rounds(short_round_ms);
    const auto start = clock_type::now();
    EXPECT_EQ(tsc_enumapp(s), TSC_E_READ_TIMEOUT);
    const double took = seconds_since(start);
    ::kill(sim.pid(), SIGCONT);
    EXPECT_GE(took, short_round_ms / 1000.0 - 0.005);
    EXPECT_LE(took, short_round_ms / 1000.0 + 1.0);
    EXPECT_EQ(tsc_getresponse(s), nullptr);
    EXPECT_EQ(tsc_abort(s), 0);
}

// A server that accepts and never speaks: opening fails with the read time-out in bounded time.
TEST(ServerProcessFaults, SilentServerGreetingTimesOut) {
    sim_process sim({"--silent"});
    net_short_wait_rounds short_rounds(short_round_ms);
    const auto start = clock_type::now();
    tsc_session* s = nullptr;
    EXPECT_EQ(
        tsc_open_host(sim.host().c_str(), sim.port_text().c_str(), 1, 1, TSC_OPEN_ENCIPHERED, &s),
        TSC_E_READ_TIMEOUT);
    EXPECT_EQ(s, nullptr);
    EXPECT_GE(seconds_since(start), short_round_ms / 1000.0 - 0.005);
    EXPECT_LE(seconds_since(start), short_round_ms / 1000.0 + 1.0);
}

// Frames at the body bound: the largest body is read whole and checked (wrong digest, or a
// right one), and one cut short is an end of connection; the buffers go in every case.
TEST(HugeFrames, LargestBodyReadCheckedOrCut) {
    const std::size_t max = TSC_FRAME_MAX_BODY;
    std::string header_max("\x01\0\0\0", 4);
    header_max +=
        std::string{static_cast<char>(max >> 24), static_cast<char>((max >> 16) & 0xff), 0, 0};
    header_max += std::string(16, '\x5a');
    // A valid answer filling the bound: status, one long body line, the end line.
    std::string text = "250-list\r\n";
    text += std::string(max - text.size() - 5, 'x') + "\r\n.\r\n";
    ASSERT_EQ(text.size(), max);

    struct Row {
        const char* name;
        std::function<std::string(peer::Conn&)> frame;
        int result;
    } rows[] = {
        {"largest body, wrong digest",
         [&](peer::Conn&) { return header_max + std::string(max, '\0'); }, TSC_E_DIGEST},
        {"largest body, cut after 1 MiB",
         [&](peer::Conn&) { return header_max + std::string(1 << 20, '\0'); }, TSC_E_EOF},
        {"largest body, whole and right", [&](peer::Conn& c) { return c.seal_response(text); }, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        peer::Peer p;
        p.serve([&r](peer::Conn& c) {
            c.handshake();
            c.read_frame();
            try {
                c.send_bytes(r.frame(c));
            } catch (const std::exception&) {
            }
            c.close_now();
        });
        tsc_session* s = nullptr;
        ASSERT_EQ(
            tsc_open_host("127.0.0.1", p.port_text().c_str(), 10, 10, TSC_OPEN_ENCIPHERED, &s), 0);
        EXPECT_EQ(tsc_enumapp(s), r.result);
        tsc_blob* answer = tsc_getresponse(s);
        if (r.result == 0) {
            ASSERT_NE(answer, nullptr);
            const auto* d = static_cast<const tsc_response_data*>(answer->data);
            ASSERT_EQ(text_lines_count(&d->body), 1u);
            EXPECT_EQ(text_lines_len(&d->body, 0), max - 15);
        } else {
            EXPECT_EQ(answer, nullptr);
        }
        tscb_free(answer);
        tsc_abort(s);
        p.join();
    }
}
