// Idle time-outs of the transport with the real ten-second rounds. Each case is its own CTest
// entry, so a parallel run waits for them side by side.
#include "scripted_peer.h"

#include "tesk/net.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

namespace {

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

net_transport* open_client(const peer::Peer& p, int rtimeout, int stimeout) {
    net_transport* t = nullptr;
    EXPECT_EQ(net_open(peer::connect_to(p), rtimeout, stimeout, &t), 0);
    return t;
}

} // namespace

// A time-out of 15 seconds is rounded up to two rounds: a silent server fails the read after 20.
TEST(NetTimeout, ReadGivesUpAfterTheTimeoutRoundedUpToWholeRounds) {
    peer::Peer p;
    p.serve([](peer::Conn& c) { c.stays_silent(25000ms); });
    net_transport* t = open_client(p, 15, 15);
    text_buf line = TEXT_BUF_INIT;
    auto start = clock_type::now();
    EXPECT_EQ(net_read_line(t, &line), NET_TIMEOUT);
    double waited = seconds_since(start);
    EXPECT_GE(waited, 19.5);
    EXPECT_LT(waited, 23.0);
    net_free(t);
    text_buf_clear(&line);
}

// Bytes arriving at 6 and 12 seconds restart the count: with a time-out of 10 the read fails
// ten seconds after the last byte, not ten seconds after it began.
TEST(NetTimeout, EveryArrivingByteRestartsTheCount) {
    peer::Peer p;
    p.serve([](peer::Conn& c) {
        std::this_thread::sleep_for(6s);
        c.send_bytes("2");
        std::this_thread::sleep_for(6s);
        c.send_bytes("0");
        c.stays_silent(15000ms);
    });
    net_transport* t = open_client(p, 10, 10);
    text_buf line = TEXT_BUF_INIT;
    auto start = clock_type::now();
    EXPECT_EQ(net_read_line(t, &line), NET_TIMEOUT);
    double waited = seconds_since(start);
    EXPECT_GE(waited, 21.5);
    EXPECT_LT(waited, 25.0);
    EXPECT_EQ(tesk::view(&line), "20");
    net_free(t);
    text_buf_clear(&line);
}

// A peer that never reads: once the socket buffers are full the flush waits one round and fails.
TEST(NetTimeout, FlushGivesUpWhenThePeerStopsReading) {
    peer::Peer p;
    std::atomic<bool> done{false};
    p.serve([&](peer::Conn&) {
        for (int i = 0; i < 300 && !done; ++i)
            std::this_thread::sleep_for(100ms);
    });
    net_transport* t = open_client(p, 10, 10);
    std::vector<char> chunk(1 << 20, 'x');
    auto start = clock_type::now();
    int r = 0;
    // Loopback socket buffers hold a few MiB at most; 256 MiB is far beyond them.
    for (int i = 0; i < 256 && r == 0; ++i)
        r = net_write(t, chunk.data(), chunk.size());
    if (r == 0)
        r = net_flush(t);
    EXPECT_EQ(r, NET_TIMEOUT);
    double waited = seconds_since(start);
    EXPECT_GE(waited, 9.5);
    EXPECT_LT(waited, 14.0);
    done = true;
    net_free(t);
}
