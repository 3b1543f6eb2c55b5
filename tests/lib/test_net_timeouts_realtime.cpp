// The transport's time-out rules with the real waits, one case per rule: the read idle
// time-out, the write idle time-out, each one round of ten seconds, the connect time-out's
// default of ten seconds, and the orderly close's limit on waiting for the peer. Labelled
// "slow"; test_net_timeouts.cpp covers the rules in detail with short rounds. Each case is its
// own CTest entry, so a parallel run waits for them side by side.
#include "scripted_peer.h"

#include "tesk/errors.h"
#include "tesk/net.h"
#include "tesk/session.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

namespace {

double seconds_since(clock_type::time_point start) {
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

} // namespace

// A read time-out of 10 is one round: a silent server fails the read after ten seconds.
TEST(NetTimeoutRealTime, ReadGivesUpAfterOneRoundOfTenSeconds) {
    peer::Peer p;
    p.serve([](peer::Conn& c) { c.stays_silent(15000ms); });
    net_transport* t = peer::open_transport(p, 10, 10);
    text_buf line = TEXT_BUF_INIT;
    auto start = clock_type::now();
    EXPECT_EQ(net_read_line(t, &line), NET_TIMEOUT);
    double waited = seconds_since(start);
    EXPECT_GE(waited, 9.5);
    EXPECT_LT(waited, 13.0);
    net_free(t);
    text_buf_clear(&line);
}

// A peer that never reads: once the socket buffers are full the flush waits one round and fails.
TEST(NetTimeoutRealTime, FlushGivesUpWhenThePeerStopsReading) {
    peer::Peer p;
    std::atomic<bool> done{false};
    p.serve([&](peer::Conn&) { peer::idle_until(done, 30s); });
    net_transport* t = peer::open_transport(p, 10, 10);
    ASSERT_NE(t, nullptr);
    auto start = clock_type::now();
    EXPECT_EQ(peer::write_until_stuck(t), NET_TIMEOUT);
    double waited = seconds_since(start);
    EXPECT_GE(waited, 9.5);
    EXPECT_LT(waited, 14.0);
    done = true;
    net_free(t);
}

// A server host that answers no connection attempt: opening a session gives up after the
// default connect time-out of ten seconds, not after the system's two minutes and more.
TEST(ConnectTimeoutRealTime, UnansweredConnectGivesUpAfterTenSeconds) {
    peer::FullListener dead;
    ASSERT_TRUE(dead.full());
    tsc_session* s = nullptr;
    auto start = clock_type::now();
    EXPECT_EQ(tsc_open_host("127.0.0.1", dead.port_text().c_str(), 60, 60, TSC_OPEN_PLAIN, &s),
              TSC_E_REFUSED);
    double waited = seconds_since(start);
    EXPECT_GE(waited, TSC_CONNECT_TIMEOUT_DEFAULT - 0.05);
    EXPECT_LT(waited, TSC_CONNECT_TIMEOUT_DEFAULT + 1.5);
}

// A peer that neither sends nor closes: the orderly close gives up waiting after its limit.
TEST(NetDrainCloseRealTime, SilentPeerIsGivenUpOnAfterTheLimit) {
    peer::Peer p;
    bool saw_shutdown = false;
    std::atomic<bool> done{false};
    p.serve([&](peer::Conn& c) {
        saw_shutdown = c.sees_close(2000ms); // the client shut its sending side
        // The connection stays open, without a byte, until the client has given up.
        peer::idle_until(done, 10s);
    });
    int fd = peer::connect_to(p);
    ASSERT_GE(fd, 0);
    auto start = clock_type::now();
    net_drain_close(fd);
    double waited = seconds_since(start);
    done = true;
    EXPECT_GE(waited, static_cast<double>(NET_DRAIN_LIMIT_MS) / 1000.0 - 0.05);
    EXPECT_LT(waited, static_cast<double>(NET_DRAIN_LIMIT_MS) / 1000.0 + 1.5);
    ::close(fd);
    p.join();
    EXPECT_TRUE(saw_shutdown);
}
