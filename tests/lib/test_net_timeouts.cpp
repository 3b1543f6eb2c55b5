// Time limits of the transport and the exchange in short wait rounds: the rounding of an idle
// time-out up to whole rounds, the restart of the count by every arriving byte, waits without a
// limit, the write direction's own time-out, signals that never extend a wait, the overall bound
// on an answer against a trickling server, and the connect time-out against a host that answers
// no connection attempt. test_net_timeouts_realtime.cpp holds the real-time cases.
#include "../../lib/src/net_testing.h"
#include "scripted_peer.h"

#include "tesk/config.h"
#include "tesk/errors.h"
#include "tesk/framing.h"
#include "tesk/net.h"
#include "tesk/session.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <mutex>
#include <pthread.h>

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

namespace {

// Long enough that a loaded machine's scheduling delay stays well below one round.
constexpr int round_ms = 200;
// How late a wait may end after its last round without counting as one round more.
constexpr auto late = 150ms;

std::chrono::milliseconds rounds(int n) {
    return std::chrono::milliseconds(n * round_ms);
}

// The real length of `seconds` of the protocol's time in short rounds.
std::chrono::milliseconds protocol_seconds(int seconds) {
    return std::chrono::milliseconds(seconds * round_ms / NET_WAIT_ROUND);
}

void ignore_signal(int) {}

// Interrupts one thread with SIGUSR1 every `every`, at most `count` times, for as long as it
// lives. The handler does nothing and is installed without SA_RESTART, so every blocking call of
// that thread returns early with EINTR.
class SignalRain {
public:
    SignalRain(pthread_t target, std::chrono::milliseconds every, int count) {
        struct sigaction action {};
        action.sa_handler = ignore_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(SIGUSR1, &action, &old_);
        thread_ = std::thread([this, target, every, count] {
            std::unique_lock<std::mutex> lock(m_);
            for (int i = 0; i < count; ++i) {
                if (cv_.wait_for(lock, every, [this] { return stop_; }))
                    return;
                pthread_kill(target, SIGUSR1);
                ++sent_;
            }
        });
    }
    ~SignalRain() {
        {
            std::lock_guard<std::mutex> lock(m_);
            stop_ = true;
        }
        cv_.notify_one();
        thread_.join();
        sigaction(SIGUSR1, &old_, nullptr);
    }
    int sent() {
        std::lock_guard<std::mutex> lock(m_);
        return sent_;
    }

private:
    struct sigaction old_ {};
    std::mutex m_;
    std::condition_variable cv_;
    bool stop_ = false;
    int sent_ = 0;
    std::thread thread_;
};

} // namespace

// A time-out is rounded up to whole rounds (1 and 10 give one, 15 two, 60 six) and the write
// time-out plays no part in a read.
TEST(NetTimeout, ReadGivesUpAfterTheTimeoutRoundedUpToWholeRounds) {
    net_short_wait_rounds short_rounds(round_ms);
    struct Row {
        int rtimeout;
        int rounds;
    } rows[] = {{1, 1}, {10, 1}, {15, 2}, {60, 6}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.rtimeout);
        peer::Peer p;
        p.serve([&](peer::Conn& c) { c.stays_silent(rounds(r.rounds) + 2s); });
        net_transport* t = peer::open_transport(p, r.rtimeout, 100);
        text_buf line = TEXT_BUF_INIT;
        auto start = clock_type::now();
        EXPECT_EQ(net_read_line(t, &line), NET_TIMEOUT);
        auto waited = clock_type::now() - start;
        EXPECT_GE(waited, rounds(r.rounds) - 5ms);
        EXPECT_LT(waited, rounds(r.rounds) + late);
        net_free(t);
        text_buf_clear(&line);
        p.join();
    }
}

// Bytes arriving after 0.6 and 1.2 rounds restart the count: with a time-out of one round the
// read fails one round after the last byte, not one round after it began.
TEST(NetTimeout, EveryArrivingByteRestartsTheCount) {
    net_short_wait_rounds short_rounds(round_ms);
    const auto step = rounds(6) / 10;
    peer::Peer p;
    p.serve([&](peer::Conn& c) {
        std::this_thread::sleep_for(step);
        c.send_bytes("2");
        std::this_thread::sleep_for(step);
        c.send_bytes("0");
        c.stays_silent(rounds(3));
    });
    net_transport* t = peer::open_transport(p, 10, 10);
    text_buf line = TEXT_BUF_INIT;
    auto start = clock_type::now();
    EXPECT_EQ(net_read_line(t, &line), NET_TIMEOUT);
    auto waited = clock_type::now() - start;
    EXPECT_GE(waited, 2 * step + rounds(1) - 5ms);
    EXPECT_LT(waited, 2 * step + rounds(1) + late);
    EXPECT_EQ(tesk::view(&line), "20");
    net_free(t);
    text_buf_clear(&line);
    p.join();
}

// A time-out of 0 or less waits through any number of silent rounds.
TEST(NetTimeout, NoLimitWaitsThroughSilentRounds) {
    net_short_wait_rounds short_rounds(20);
    for (int rtimeout : {0, -5}) {
        SCOPED_TRACE(rtimeout);
        peer::Peer p;
        p.serve([](peer::Conn& c) {
            std::this_thread::sleep_for(300ms); // 15 rounds
            c.send_bytes("200 OK\r\n");
            c.stays_silent(1s);
        });
        net_transport* t = peer::open_transport(p, rtimeout, rtimeout);
        text_buf line = TEXT_BUF_INIT;
        EXPECT_EQ(net_read_line(t, &line), 8);
        EXPECT_EQ(tesk::view(&line), "200 OK\r\n");
        net_free(t);
        text_buf_clear(&line);
        p.join();
    }
}

// A peer that never reads: once the socket buffers are full the flush waits for the write
// time-out (15: two rounds), not for the read time-out (60: six rounds).
TEST(NetTimeout, FlushGivesUpAfterTheWriteTimeout) {
    net_short_wait_rounds short_rounds(round_ms);
    peer::Peer p;
    std::atomic<bool> done{false};
    p.serve([&](peer::Conn&) { peer::idle_until(done, 5s); });
    net_transport* t = peer::open_transport(p, 60, 15);
    ASSERT_NE(t, nullptr);
    auto start = clock_type::now();
    EXPECT_EQ(peer::write_until_stuck(t), NET_TIMEOUT);
    auto waited = clock_type::now() - start;
    EXPECT_GE(waited, rounds(2) - 5ms);
    EXPECT_LT(waited, rounds(2) + 500ms); // filling the buffers comes on top
    done = true;
    net_free(t);
    p.join();
}

// A signal every 0.4 rounds (every four seconds of ten) never extends a wait: the read, the flush
// and the connect each give up at their limit. The signals stop after eight rounds, so a wait
// that restarted its round at every signal would end late instead of never.
TEST(NetTimeout, SignalsNeverExtendAWait) {
    net_short_wait_rounds short_rounds(round_ms);
    peer::FullListener dead;
    ASSERT_TRUE(dead.full());
    struct Row {
        const char* name;
        std::chrono::milliseconds limit;
        std::chrono::milliseconds slack;                // work besides the wait itself
        std::function<int(std::function<void()>)> wait; // calls its argument just before waiting
        int result;
    } rows[] = {
        {"read, time-out 10", rounds(1), late,
         [](const std::function<void()>& go) {
             peer::Peer p;
             p.serve([](peer::Conn& c) { c.stays_silent(rounds(10)); });
             net_transport* t = peer::open_transport(p, 10, 10);
             text_buf line = TEXT_BUF_INIT;
             go();
             int r = net_read_line(t, &line);
             net_free(t);
             text_buf_clear(&line);
             return r;
         },
         NET_TIMEOUT},
        {"read, time-out 15", rounds(2), late,
         [](const std::function<void()>& go) {
             peer::Peer p;
             p.serve([](peer::Conn& c) { c.stays_silent(rounds(10)); });
             net_transport* t = peer::open_transport(p, 15, 10);
             unsigned char header[TSC_FRAME_HEADER_SIZE];
             go();
             int r = net_read_exact(t, header, sizeof header);
             net_free(t);
             return r;
         },
         NET_TIMEOUT},
        {"flush, time-out 10", rounds(1), 500ms, // filling the buffers comes on top
         [](const std::function<void()>& go) {
             peer::Peer p;
             std::atomic<bool> done{false};
             p.serve([&](peer::Conn&) { peer::idle_until(done, 10s); });
             net_transport* t = peer::open_transport(p, 60, 10);
             go();
             int r = peer::write_until_stuck(t);
             done = true;
             net_free(t);
             return r;
         },
         NET_TIMEOUT},
        {"connect, time-out 10", protocol_seconds(10), late,
         [&dead](const std::function<void()>& go) {
             go();
             int fd = net_connect("127.0.0.1", dead.port_text().c_str(), 10);
             int err = errno;
             if (fd >= 0)
                 ::close(fd);
             return fd >= 0 ? 0 : err == ETIMEDOUT ? NET_TIMEOUT : NET_ERROR;
         },
         NET_TIMEOUT},
    };
    const pthread_t self = pthread_self();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::unique_ptr<SignalRain> rain;
        clock_type::time_point start;
        int result = r.wait([&] {
            rain = std::make_unique<SignalRain>(self, rounds(4) / 10, 20);
            start = clock_type::now();
        });
        auto waited = clock_type::now() - start;
        const int sent = rain->sent();
        rain.reset();
        EXPECT_EQ(result, r.result);
        EXPECT_GE(sent, 2);
        EXPECT_GE(waited, r.limit - 5ms);
        EXPECT_LT(waited, r.limit + r.slack);
    }
}

TEST(NetAnswerLimit, TwiceTheIdleLimitAndAtLeastSixtySeconds) {
    struct Row {
        int rtimeout;
        int limit;
    } rows[] = {{0, 0},   {-5, 0},   {1, 60},     {10, 60},          {30, 60},
                {31, 80}, {60, 120}, {600, 1200}, {INT_MAX, INT_MAX}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.rtimeout);
        EXPECT_EQ(net_answer_limit(r.rtimeout), r.limit);
    }
}

namespace {

// Length of the rounds while a server trickles, and the gap between its bytes: one byte every
// nine seconds of the protocol's time, well inside the idle time-outs of 20 and 60 seconds.
constexpr int trickle_round_ms = 150;
constexpr auto nine_seconds = std::chrono::milliseconds(9 * trickle_round_ms / NET_WAIT_ROUND);

} // namespace

// A server that sends one byte every nine seconds keeps every idle time-out from firing; the
// answer's overall bound (twice the idle limit, at least 60 seconds) ends the exchange instead,
// with the read time-out code, or, inside a frame body, as a body cut short.
TEST(AnswerBound, TricklingServerFailsAfterTheOverallBound) {
    net_short_wait_rounds short_rounds(trickle_round_ms);
    const std::string plain_answer = "250-list\r\nlines: 1\r\napl-code: 0x00000001\r\n.\r\n";
    struct Row {
        const char* name;
        int mode;
        int rtimeout;
        bool header_at_once; // the frame header in one piece, then the body byte by byte
        int bound_seconds;
        int result;
    } rows[] = {
        {"plain, read time-out 20", TSC_OPEN_PLAIN, 20, false, 60, TSC_E_READ_TIMEOUT},
        {"plain, read time-out 60", TSC_OPEN_PLAIN, 60, false, 120, TSC_E_READ_TIMEOUT},
        {"frame header", TSC_OPEN_ENCIPHERED, 20, false, 60, TSC_E_READ_TIMEOUT},
        {"frame body", TSC_OPEN_ENCIPHERED, 20, true, 60, TSC_E_EOF},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::atomic<bool> done{false};
        std::size_t sent = 0, total = 0;
        peer::Peer p;
        p.serve([&](peer::Conn& c) {
            const bool enciphered = r.mode == TSC_OPEN_ENCIPHERED;
            if (enciphered)
                c.handshake();
            else
                c.greet();
            c.read_request(enciphered);
            std::string answer = enciphered ? c.seal_response(plain_answer) : plain_answer;
            if (r.header_at_once) {
                c.send_bytes(answer.substr(0, TSC_FRAME_HEADER_SIZE));
                answer.erase(0, TSC_FRAME_HEADER_SIZE);
            }
            total = answer.size();
            sent = c.trickle(answer, nine_seconds, done);
        });
        tsc_session* s = nullptr;
        ASSERT_EQ(tsc_open_host("127.0.0.1", p.port_text().c_str(), r.rtimeout, 10, r.mode, &s), 0);
        text_list* lines = tsc_request_lines(s);
        tsc_request_begin_text(lines, "ENUMAPP");
        tsc_request_end(lines);
        ASSERT_EQ(tsc_send(s), 0);
        auto start = clock_type::now();
        EXPECT_EQ(tsc_receive(s), r.result);
        auto waited = clock_type::now() - start;
        done = true;
        tsc_abort(s);
        p.join();
        const auto bound = std::chrono::milliseconds(r.bound_seconds * trickle_round_ms / 10);
        EXPECT_GE(waited, bound - 5ms);
        EXPECT_LT(waited, bound + late);
        EXPECT_LT(sent, total); // the answer was still coming
    }
}

// A server host that answers no connection attempt: each server tried waits the connect
// time-out, the library's setting (10 seconds unless set), cut to the session's write time-out
// when that is shorter; then the open is refused.
TEST(ConnectTimeout, EveryServerTriedWaitsTheConnectTimeout) {
    net_short_wait_rounds short_rounds(round_ms);
    peer::FullListener dead;
    ASSERT_TRUE(dead.full());
    struct Row {
        int setting; // 0: the default
        int stimeout;
        int seconds;
    } rows[] = {{0, 60, 10}, {0, 5, 5}, {30, 60, 30}, {30, 20, 20}, {30, 0, 30}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.setting << " " << r.stimeout);
        EXPECT_EQ(tsc_set_connect_timeout(r.setting),
                  r.setting > 0 ? r.setting : TSC_CONNECT_TIMEOUT_DEFAULT);
        EXPECT_EQ(tsc_connect_timeout(r.stimeout), r.seconds);
        tsc_session* s = nullptr;
        auto start = clock_type::now();
        EXPECT_EQ(tsc_open_host("127.0.0.1", dead.port_text().c_str(), 60, r.stimeout,
                                TSC_OPEN_PLAIN, &s),
                  TSC_E_REFUSED);
        auto waited = clock_type::now() - start;
        EXPECT_GE(waited, protocol_seconds(r.seconds) - 5ms);
        EXPECT_LT(waited, protocol_seconds(r.seconds) + late);
    }
    tsc_set_connect_timeout(0);

    // Two configured servers, the first the current one: it is tried twice, each time as long.
    tsc_config cfg{};
    std::snprintf(cfg.servers[0], sizeof cfg.servers[0], "127.0.0.1");
    std::snprintf(cfg.servers[1], sizeof cfg.servers[1], "127.0.0.1");
    std::snprintf(cfg.port, sizeof cfg.port, "%s", dead.port_text().c_str());
    cfg.server_count = 2;
    cfg.current_server = 0;
    tsc_session* s = nullptr;
    auto start = clock_type::now();
    EXPECT_EQ(tsc_open(&cfg, 60, 60, TSC_OPEN_PLAIN, &s), TSC_E_REFUSED);
    auto waited = clock_type::now() - start;
    EXPECT_EQ(cfg.current_server, -1);
    EXPECT_GE(waited, 3 * protocol_seconds(10) - 5ms);
    EXPECT_LT(waited, 3 * protocol_seconds(10) + late);
}
