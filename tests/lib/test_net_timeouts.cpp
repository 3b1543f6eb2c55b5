// Idle time-outs of the transport in short wait rounds: the rounding of a time-out up to whole
// rounds, the restart of the count by every arriving byte, waits without a limit, and the write
// direction's own time-out. test_net_timeouts_realtime.cpp holds one case per rule with the
// real ten-second rounds.
#include "../../lib/src/net_testing.h"
#include "scripted_peer.h"

#include "tesk/net.h"

#include <gtest/gtest.h>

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
