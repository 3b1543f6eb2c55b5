// Transport over real loopback sockets: port texts, connecting, line and exact reads across
// segment boundaries, writes to a closed peer, the drain with its limits and the orderly close.
#include "scripted_peer.h"

#include "tesk/net.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netdb.h>

using namespace std::chrono_literals;

namespace {

// Owns one connected transport and one line buffer for a test. Each test declares its Client after
// its Peer, so the destructor frees the transport before the Peer goes away. The checks in the
// constructor are EXPECT because a fatal ASSERT returns from the function, which a constructor
// cannot use.
struct Client {
    explicit Client(const peer::Peer& p, int rtimeout = 10, int stimeout = 10) {
        int fd = peer::connect_to(p);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(net_open(fd, rtimeout, stimeout, &t), 0);
    }
    ~Client() {
        net_free(t);
        text_buf_clear(&line);
    }
    // Both initialisers run before the constructor body, so net_open gets the address of a null
    // pointer and the destructor finds a valid buffer even if connecting failed.
    net_transport* t = nullptr;
    text_buf line = TEXT_BUF_INIT;
};

} // namespace

// The text may be decimal, hexadecimal or octal: 0x1465 is 4096 + 1024 + 96 + 5 = 5221, and the
// leading zero makes 012 equal 10. 70757 exceeds 65535 and keeps 70757 - 65536 = 5221. A text that
// is neither a whole number nor a known service gives 0, as does a negative one.
TEST(NetPort, NumbersAndServiceNames) {
    struct Row {
        const char* text;
        unsigned expected;
    } rows[] = {
        {"5221", 5221},   {"0x1465", 5221},
        {"0X1465", 5221}, {"012", 10},
        {"70757", 5221}, // low 16 bits
        {"", 0},          {"no-such-service-here", 0},
        {"52 21", 0},     {"-5221", 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        // net_port returns network byte order, hence ntohs here. Zero reads the same in both
        // orders, so the null case below compares directly.
        EXPECT_EQ(ntohs(net_port(r.text)), r.expected);
    }
    EXPECT_EQ(net_port(nullptr), 0);
    // Checked only where the system's service database knows ssh; s_port is already in network
    // byte order and needs no conversion.
    if (servent* ssh = getservbyname("ssh", "tcp")) {
        EXPECT_EQ(net_port("ssh"), static_cast<uint16_t>(ssh->s_port));
    }
}

TEST(NetConnect, RefusesWhatCannotBeReached) {
    peer::Peer p;
    EXPECT_LT(net_connect("", p.port_text().c_str(), 10), 0);
    EXPECT_LT(net_connect("127.0.0.1", "", 10), 0);
    // The limited broadcast address can have no TCP peer, so the connection attempt itself fails.
    EXPECT_LT(net_connect("255.255.255.255", p.port_text().c_str(), 10), 0);
    // The top-level domain .invalid is reserved and never resolves, so this is the failing name
    // lookup.
    EXPECT_LT(net_connect("no-such-host.invalid", p.port_text().c_str(), 10), 0);
    EXPECT_LT(net_connect("127.0.0.1", "no-such-service-here", 10), 0);
    EXPECT_LT(net_connect("127.0.0.1", peer::closed_port().c_str(), 10), 0);
    // errno still has to describe the failed attempt when net_connect returns, whatever it cleans
    // up on the way out. No other library call may come between the two checks.
    EXPECT_EQ(errno, ECONNREFUSED); // the reason the connection inspection reports
    // None of these reached the listening peer.
    EXPECT_FALSE(p.has_waiting_connection());

    // Nothing serves this peer: the kernel completes the connection in the listener's queue, so
    // connecting succeeds without an accept.
    int fd = net_connect("127.0.0.1", p.port_text().c_str(), 10);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(p.has_waiting_connection());
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0); // the waits of the transport expect blocking
    close(fd);
    // A name and a hexadecimal port text reach the same peer.
    char hex_port[16];
    std::snprintf(hex_port, sizeof hex_port, "0x%x", p.port());
    fd = net_connect("localhost", hex_port, 10);
    EXPECT_GE(fd, 0);
    if (fd >= 0)
        close(fd);
}

TEST(NetOpen, FillsAddressesAndRefusesAnUnconnectedSocket) {
    peer::Peer p;
    p.serve([](peer::Conn& c) { c.sees_close(); });
    Client c(p);
    // Fatal on failure, because the lines below dereference the transport.
    ASSERT_TRUE(net_check(c.t));
    EXPECT_STREQ(c.t->peer.text, "127.0.0.1");
    EXPECT_STREQ(c.t->peer.name, "127.0.0.1");
    EXPECT_EQ(c.t->peer.port, p.port());
    EXPECT_STREQ(c.t->local.text, "127.0.0.1");
    EXPECT_GT(c.t->rsize, 0u);
    EXPECT_GT(c.t->ssize, 0u);

    int lone = socket(AF_INET, SOCK_STREAM, 0);
    // A non-null start value shows that a failing net_open itself sets the result to null. The
    // socket was never connected and so has no peer address to fill in.
    net_transport* t = reinterpret_cast<net_transport*>(1);
    EXPECT_EQ(net_open(lone, 10, 10, &t), NET_ESETUP);
    EXPECT_EQ(t, nullptr);
    close(lone);
    EXPECT_FALSE(net_check(nullptr));
}

TEST(NetReadLine, LineEndSplitAcrossSegmentsAndTwoLinesInOne) {
    peer::Peer p;
    p.serve([](peer::Conn& c) {
        // The pause after this send lets the CR arrive alone, so the line end has to be recognised
        // across two receives. The next send completes that line and brings two whole lines with
        // it.
        c.send_bytes("200 OK\r");
        std::this_thread::sleep_for(100ms);
        c.send_bytes("\nfirst\r\nsecond\r\n");
        c.stays_silent(3000ms);
    });
    Client c(p);
    ASSERT_EQ(net_read_line(c.t, &c.line), 8);
    EXPECT_EQ(tesk::view(&c.line), "200 OK\r\n");

    // net_read_line appends, so the buffer is emptied before each further line.
    text_buf_truncate(&c.line, 0);
    ASSERT_EQ(net_read_line(c.t, &c.line), 7);
    EXPECT_EQ(tesk::view(&c.line), "first\r\n");
    // The second line is already here: no wait (a wait would last ten seconds).
    auto start = std::chrono::steady_clock::now();
    text_buf_truncate(&c.line, 0);
    ASSERT_EQ(net_read_line(c.t, &c.line), 8);
    EXPECT_EQ(tesk::view(&c.line), "second\r\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST(NetReadLine, AppendsAndReportsEndOfConnection) {
    peer::Peer p;
    p.serve([](peer::Conn& c) { c.send_bytes("a lone CR\r in a line\r\npartial"); });
    Client c(p);
    text_buf_set(&c.line, ">");
    // The result is the length of the whole buffer, not of the bytes added: 1 for the ">" already
    // there plus 22 for the line. The CR in the middle does not end the line.
    ASSERT_EQ(net_read_line(c.t, &c.line), 23);
    EXPECT_EQ(tesk::view(&c.line), ">a lone CR\r in a line\r\n");
    text_buf_truncate(&c.line, 0);
    // The end of the connection is reported, yet the bytes received before it stay in the buffer.
    EXPECT_EQ(net_read_line(c.t, &c.line), NET_EOF);
    EXPECT_EQ(tesk::view(&c.line), "partial");
}

TEST(NetReadExact, CloseAfterTenOfTwentyFourBytesGivesEnd) {
    peer::Peer p;
    p.serve([](peer::Conn& c) {
        c.send_bytes("status\r\n0123456789");
        c.close_now(); // ten of the twenty-four bytes, then close
    });
    Client c(p);
    ASSERT_EQ(net_read_line(c.t, &c.line), 8);
    unsigned char buf[24];
    EXPECT_EQ(net_read_exact(c.t, buf, 24), NET_EOF);
}

TEST(NetReadExact, StopsAfterNAndLeavesTheRest) {
    peer::Peer p;
    p.serve([](peer::Conn& c) {
        c.send_bytes("ABCDEFGH");
        std::this_thread::sleep_for(50ms);
        c.send_bytes("IJKL\r\n");
        c.stays_silent(2000ms);
    });
    Client c(p);
    char buf[10];
    // Takes all eight bytes of the first send and two of the second. The line read that follows
    // must start with the four bytes left over, so both kinds of read share one receive buffer.
    ASSERT_EQ(net_read_exact(c.t, buf, 10), 10);
    EXPECT_EQ(std::string(buf, 10), "ABCDEFGHIJ");
    ASSERT_EQ(net_read_line(c.t, &c.line), 4);
    EXPECT_EQ(tesk::view(&c.line), "KL\r\n");
}

// Right behind an answer, the socket is looked into only when the receive that completed the
// answer filled the buffer; a receive that emptied the queue says there was nothing behind it.
// Bytes that come later are found before the next request.
TEST(NetUnread, BehindAnAnswerLooksIntoTheSocketOnlyAfterAFullReceive) {
    std::atomic<bool> next{false};
    peer::Peer p;
    p.serve([&](peer::Conn& c) {
        c.send_bytes("ABCD");
        peer::idle_until(next, 2s);
        c.send_bytes("EF");
        c.stays_silent(2000ms);
    });
    Client c(p);
    char buf[4];
    ASSERT_EQ(net_read_exact(c.t, buf, 4), 4);
    EXPECT_EQ(net_unread_behind(c.t), 0);
    // The peer holds "EF" back until this flag is set, so the check above cannot meet bytes that
    // arrived early.
    next = true;
    // Polls for at most 200 x 10 ms = 2 s. net_unread looks without moving bytes into the buffer,
    // which is why net_unread_behind still gives 0 afterwards.
    for (int i = 0; i < 200 && !net_unread(c.t); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(net_unread(c.t), 1);
    EXPECT_EQ(net_unread_behind(c.t), 0); // the snapshot of the last receive
    ASSERT_EQ(net_read_exact(c.t, buf, 1), 1);
    EXPECT_EQ(net_unread_behind(c.t), 1); // "F" waits in the buffer
}

TEST(NetUnread, BehindAFullReceiveTheSocketIsLookedInto) {
    peer::Peer p;
    p.serve([](peer::Conn& c) {
        c.send_bytes("ABCDEF");
        c.stays_silent(2000ms);
    });
    Client c(p);
    for (int i = 0; i < 200 && !net_unread(c.t); ++i)
        std::this_thread::sleep_for(10ms);
    // Must be lowered before the first receive, and only once bytes are queued.
    c.t->rsize = 4; // a buffer that the first four of the six queued bytes fill
    char buf[4];
    ASSERT_EQ(net_read_exact(c.t, buf, 4), 4);
    // The buffer is empty, so the 1 below can only come from "EF" still queued in the socket.
    EXPECT_EQ(c.t->rcount, 0u);
    EXPECT_EQ(net_unread_behind(c.t), 1);
}

TEST(NetWrite, NothingLeavesBeforeFlushAndThenAllInOneSegment) {
    peer::Peer p;
    std::string got_before, got_after;
    p.serve([&](peer::Conn& c) {
        got_before = c.read_n(1, 300ms);
        got_after = c.read_n(12, 2000ms);
    });
    Client c(p);
    ASSERT_EQ(net_write(c.t, "ENUMAPP\r\n", 9), 0);
    ASSERT_EQ(net_write(c.t, ".\r\n", 3), 0);
    // Longer than the peer's 300 ms attempt to read one byte, so that attempt ends before the
    // flush and would have caught anything sent early.
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(net_flush(c.t), 0);
    // The peer's thread writes both strings; they may be read only after the join.
    p.join();
    EXPECT_EQ(got_before, "");
    EXPECT_EQ(got_after, "ENUMAPP\r\n.\r\n");
    EXPECT_EQ(c.t->total_sent, 12u);
    EXPECT_EQ(net_write(nullptr, "x", 1), NET_UNUSABLE);
}

TEST(NetWrite, LargerThanTheBufferIsFlushedAsItFills) {
    peer::Peer p;
    std::size_t received = 0;
    std::string data;
    p.serve([&](peer::Conn& c) { data = c.read_n(3 * 65536 + 5, 5000ms); });
    Client c(p);
    std::string big(3 * 65536 + 5, 'x');
    // The pattern repeats every 26 bytes and 65536 leaves a remainder of 16, so a lost or doubled
    // block of that size would shift the letters and show in the comparison.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>('a' + i % 26);
    ASSERT_EQ(net_write(c.t, big.data(), big.size()), 0);
    ASSERT_EQ(net_flush(c.t), 0);
    p.join();
    received = data.size();
    EXPECT_EQ(received, big.size());
    EXPECT_EQ(data, big);
}

TEST(NetWrite, PeerClosedGivesAnErrorAndNoSignal) {
    // The default action of SIGPIPE would end this test program.
    ASSERT_EQ(std::signal(SIGPIPE, SIG_DFL), SIG_DFL);
    peer::Peer p;
    p.serve([](peer::Conn& c) { c.close_now(); });
    Client c(p);
    p.join();
    std::this_thread::sleep_for(50ms);
    int r = 0;
    // The first send after the peer's close can still succeed, because the kernel learns of the
    // closed end only from the reset that answers it. Hence several tries, each with a flush,
    // since net_write alone may only fill the buffer.
    for (int i = 0; i < 20 && r == 0; ++i) {
        r = net_write(c.t, "//NOP\r\n", 7);
        if (r == 0)
            r = net_flush(c.t);
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(r, NET_ERROR);
}

TEST(NetDrainClose, DiscardsWhatThePeerStillSendsUntilItCloses) {
    peer::Peer p;
    bool saw_shutdown = false;
    p.serve([&](peer::Conn& c) {
        saw_shutdown = c.sees_close(2000ms); // the client shut its sending side
        // Still sending after the client's shutdown; then close.
        ::send(c.fd(), "221 bye\r\n", 9, MSG_NOSIGNAL);
        c.close_now();
    });
    Client c(p);
    auto start = std::chrono::steady_clock::now();
    net_drain_close(c.t->sock);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    p.join();
    EXPECT_TRUE(saw_shutdown);
}

// The drain's three ends (the peer closes, the byte limit, the time limit) and its errors.
TEST(NetDrain, StopsAtThePeersCloseTheByteLimitOrTheTimeLimit) {
    const std::string thousand(1000, 'a');
    const std::string six_thousand(6000, 'b');
    struct Row {
        const char* name;
        std::function<void(peer::Conn&)> script;
        // 0 sets no byte limit: the first row drains all 1000 bytes with it.
        std::size_t max_bytes;
        int max_ms;
        long result;
        std::size_t left_readable; // bytes still readable after the drain
    } rows[] = {
        {"peer sends and closes",
         [&](peer::Conn& c) {
             c.send_bytes(thousand);
             c.close_now();
         },
         0, 2000, 1000, 0},
        {"byte limit reached first, the rest stays",
         [&](peer::Conn& c) {
             // The drain stops at exactly 5120 bytes and leaves 6000 - 5120 = 880 for the loop
             // below to read.
             c.send_bytes(six_thousand);
             c.stays_silent(3000ms);
         },
         5120, 2000, 5120, 880},
        {"peer falls silent: the time limit",
         [&](peer::Conn& c) {
             // These 15 bytes are discarded, but the result is the time-out code and not their
             // count.
             c.send_bytes("100 bytes or so");
             c.stays_silent(3000ms);
         },
         0, 200, NET_TIMEOUT, 0},
        {"peer resets the connection",
         [&](peer::Conn& c) {
             linger hard{1, 0};
             ::setsockopt(c.fd(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
             // With lingering on and a linger time of zero, closing sends a reset instead of an
             // orderly end, so the drain reports an error rather than 0 bytes.
             c.close_now();
         },
         0, 2000, NET_ERROR, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        peer::Peer p;
        p.serve(r.script);
        int fd = peer::connect_to(p);
        ASSERT_GE(fd, 0);
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(net_drain(fd, r.max_bytes, r.max_ms), r.result);
        auto took = std::chrono::steady_clock::now() - start;
        if (r.result == NET_TIMEOUT) {
            EXPECT_GE(took, std::chrono::milliseconds(r.max_ms) - 10ms);
        }
        // Below the 2000 ms limit of the other rows and the peer's 3000 ms of silence, so a drain
        // that merely ran out its time would fail here.
        EXPECT_LT(took, 1500ms);
        std::size_t rest = 0;
        char buf[1024];
        pollfd pf{fd, POLLIN, 0};
        // The rest may come in several pieces; a second without data ends the loop, and the count
        // then falls short.
        while (rest<r.left_readable&& ::poll(&pf, 1, 1000)> 0) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            rest += static_cast<std::size_t>(n);
        }
        EXPECT_EQ(rest, r.left_readable);
        ::close(fd);
        p.join();
    }
    EXPECT_EQ(net_drain(-1, 0, 100), NET_ERROR);
}
