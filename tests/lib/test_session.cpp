// Sessions against a scripted peer: server order and current_server, greeting checks, key
// exchange, keep-alive, close and abandonment.
#include "../../lib/src/net_testing.h"
#include "scripted_peer.h"

#include "tesk/config.h"
#include "tesk/crypto.h"
#include "tesk/errors.h"
#include "tesk/framing.h"
#include "tesk/records.h"
#include "tesk/session.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace std::chrono_literals;

namespace {

tsc_config config_of(std::initializer_list<std::string> servers, const std::string& port,
                     int current = -1) {
    tsc_config c{};
    for (const std::string& s : servers)
        std::snprintf(c.servers[c.server_count++], TSC_CONFIG_SERVER_SIZE, "%s", s.c_str());
    std::snprintf(c.port, sizeof c.port, "%s", port.c_str());
    c.current_server = current;
    return c;
}

// A greeting with the given status line and body lines (each without its line end).
std::string greeting(const char* status, std::initializer_list<const char*> body) {
    std::string g = std::string(status) + "\r\n";
    for (const char* line : body)
        g += std::string(line) + "\r\n";
    return g + ".\r\n";
}

int open_plain(const peer::Peer& p, tsc_session** s) {
    return tsc_open_host("127.0.0.1", p.port_text().c_str(), 10, 10, TSC_OPEN_PLAIN, s);
}

} // namespace

TEST(SessionOpen, ServerOrderAndCurrentServer) {
    // Three servers on one port number: two loopback addresses where nothing listens, then a peer.
    peer::Peer live("127.0.0.3");
    tsc_config cfg = config_of({"127.0.0.1", "127.0.0.2", "127.0.0.3"}, live.port_text());
    live.serve([](peer::Conn& c) { c.greet(), c.read_line(); }, 2);

    tsc_session* s = nullptr;
    ASSERT_EQ(tsc_open(&cfg, 10, 10, TSC_OPEN_PLAIN, &s), 0);
    EXPECT_EQ(cfg.current_server, 2);
    tsc_session_info info{};
    ASSERT_EQ(tsc_session_get_info(s, &info), 0);
    EXPECT_STREQ(info.peer_address, "127.0.0.3");
    EXPECT_EQ(tsc_close(s), 0);

    // The next open tries the third first: the first server, listening by now, is not touched.
    peer::Peer first("127.0.0.1", live.port());
    ASSERT_EQ(tsc_open(&cfg, 10, 10, TSC_OPEN_PLAIN, &s), 0);
    EXPECT_EQ(cfg.current_server, 2);
    EXPECT_FALSE(first.has_waiting_connection());
    EXPECT_EQ(tsc_close(s), 0);
    live.join();
    EXPECT_EQ(live.accepted(), 2);
}

TEST(SessionOpen, CurrentServerThatStoppedFallsBackToFileOrder) {
    // current_server names the second slot, where nothing listens: the first slot is tried next.
    peer::Peer a("127.0.0.1");
    tsc_config cfg = config_of({"127.0.0.1", "127.0.0.4"}, a.port_text(), 1);
    a.serve([](peer::Conn& c) { c.greet(), c.read_line(); });
    tsc_session* s = nullptr;
    ASSERT_EQ(tsc_open(&cfg, 10, 10, TSC_OPEN_PLAIN, &s), 0);
    EXPECT_EQ(cfg.current_server, 0);
    tsc_abort(s);

    // A stopped current server that is back by the time the file order reaches it again.
    peer::Peer b("127.0.0.5");
    tsc_config one = config_of({"127.0.0.5"}, b.port_text(), 0);
    b.serve([](peer::Conn& c) { c.greet(), c.read_line(); });
    ASSERT_EQ(tsc_open(&one, 10, 10, TSC_OPEN_PLAIN, &s), 0);
    EXPECT_EQ(one.current_server, 0);
    tsc_abort(s);
}

TEST(SessionOpen, ModeFollowsTheConfiguration) {
    tsc_config cfg{};
    EXPECT_EQ(tsc_open_mode_of(&cfg), TSC_OPEN_ENCIPHERED);
    cfg.mode_5221 = TSC_MODE_PLAIN;
    EXPECT_EQ(tsc_open_mode_of(&cfg), TSC_OPEN_PLAIN);
    cfg.mode_5221 = 5240;
    EXPECT_EQ(tsc_open_mode_of(&cfg), TSC_OPEN_ENCIPHERED);
}

TEST(SessionOpen, NothingReachableOrNothingGiven) {
    std::string port = peer::closed_port();
    tsc_config cfg = config_of({"127.0.0.1", "127.0.0.2"}, port, 1);
    tsc_session* s = reinterpret_cast<tsc_session*>(1);
    EXPECT_EQ(tsc_open(&cfg, 10, 10, TSC_OPEN_ENCIPHERED, &s), TSC_E_REFUSED);
    EXPECT_EQ(cfg.current_server, -1);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(tsc_open_host("127.0.0.1", port.c_str(), 10, 10, TSC_OPEN_ENCIPHERED, &s),
              TSC_E_REFUSED);

    tsc_config empty_slot = config_of({""}, port);
    EXPECT_EQ(tsc_open(&empty_slot, 10, 10, TSC_OPEN_PLAIN, &s), TSC_E_UNKNOWN);
    tsc_config empty_port = config_of({"127.0.0.1"}, "");
    EXPECT_EQ(tsc_open(&empty_port, 10, 10, TSC_OPEN_PLAIN, &s), TSC_E_UNKNOWN);
    EXPECT_EQ(tsc_open_host("", port.c_str(), 10, 10, TSC_OPEN_PLAIN, &s), TSC_E_UNKNOWN);
    EXPECT_EQ(tsc_open_host("127.0.0.1", "", 10, 10, TSC_OPEN_PLAIN, &s), TSC_E_UNKNOWN);
    EXPECT_EQ(tsc_open_host("127.0.0.1", port.c_str(), 10, 10, 7, &s), TSC_E_UNKNOWN);
}

// A server slot or a port that fills its whole field without the NUL is never read beyond its
// field: such a slot is not tried (the next one is), such a port refuses the open.
TEST(SessionOpen, SlotOrPortWithoutItsEndIsNotRead) {
    peer::Peer p;
    p.serve([](peer::Conn& c) { c.greet(), c.read_line(); });
    tsc_config cfg = config_of({"", "127.0.0.1"}, p.port_text(), 0);
    std::memset(cfg.servers[0], '1', sizeof cfg.servers[0]);
    tsc_session* s = nullptr;
    ASSERT_EQ(tsc_open(&cfg, 10, 10, TSC_OPEN_PLAIN, &s), 0);
    EXPECT_EQ(cfg.current_server, 1);
    tsc_abort(s);
    p.join();
    EXPECT_EQ(p.accepted(), 1);

    tsc_config no_end = config_of({"127.0.0.1"}, "");
    std::memset(no_end.port, '0', sizeof no_end.port);
    std::memcpy(no_end.port + sizeof no_end.port - p.port_text().size(), p.port_text().data(),
                p.port_text().size());
    EXPECT_EQ(tsc_open(&no_end, 10, 10, TSC_OPEN_PLAIN, &s), TSC_E_UNKNOWN);
    EXPECT_EQ(s, nullptr);
    EXPECT_FALSE(p.has_waiting_connection());
}

// A server that sends more right behind its greeting is out of step before the first request:
// the open fails and leaves nothing behind.
TEST(SessionGreeting, MoreBehindTheGreetingIsOutOfStep) {
    for (int mode : {TSC_OPEN_ENCIPHERED, TSC_OPEN_PLAIN}) {
        SCOPED_TRACE(mode);
        peer::Peer p;
        p.serve([](peer::Conn& c) {
            c.send_bytes(
                greeting("201-ready", {"server: test", "realm: cmVhbG0=", "protocol-version: 1.2",
                                       "server-version: 5.2.21"}) +
                "200 OK\r\n");
            c.sees_close();
        });
        tsc_session* s = nullptr;
        EXPECT_EQ(tsc_open_host("127.0.0.1", p.port_text().c_str(), 10, 10, mode, &s),
                  TSC_E_BAD_DATA);
        EXPECT_EQ(s, nullptr);
    }
}

TEST(SessionGreeting, ChecksAndTheirCodes) {
    const char* realm = "realm: cmVhbG0tb2YtdGVzdHMhIQ==";
    const char* proto = "protocol-version: 1.2";
    const char* server = "server-version: 5.2.21";
    struct Row {
        const char* name;
        std::string bytes;
        int result;
    } rows[] = {
        {"status 200 instead of 201", greeting("200-ready", {"x", realm, proto, server}),
         TSC_E_SERVER},
        {"three body lines", greeting("201-ready", {"x", realm, proto}), TSC_E_GREETING},
        {"realm outside the alphabet", greeting("201-ready", {"x", "realm: ab*cd", proto, server}),
         TSC_E_GREETING},
        {"empty realm line", greeting("201-ready", {"x", "", proto, server}), TSC_E_GREETING},
        {"protocol version of one number",
         greeting("201-ready", {"x", realm, "protocol-version: 12", server}), TSC_E_GREETING},
        {"server version of two numbers",
         greeting("201-ready", {"x", realm, proto, "server-version: 5.2"}), TSC_E_GREETING},
        {"single-line status", "201 ready\r\n", TSC_E_GREETING},
        {"bad status line", "20x?ready\r\n", TSC_E_STATUS_SEP},
        {"closed inside the greeting", "201-ready\r\nx\r\n", TSC_E_EOF},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        peer::Peer p;
        bool closed_after = false;
        p.serve([&](peer::Conn& c) {
            c.send_bytes(r.bytes);
            if (r.result == TSC_E_EOF)
                c.close_now();
            else
                closed_after = c.sees_close();
        });
        tsc_session* s = nullptr;
        EXPECT_EQ(
            tsc_open_host("127.0.0.1", p.port_text().c_str(), 10, 10, TSC_OPEN_ENCIPHERED, &s),
            r.result);
        EXPECT_EQ(s, nullptr);
        p.join();
        if (r.result != TSC_E_EOF) {
            EXPECT_TRUE(closed_after); // the socket was closed and nothing was sent
        }
    }
}

TEST(SessionGreeting, KeepsRealmVersionsAndCutsTheRealmText) {
    peer::Peer p;
    p.serve([](peer::Conn& c) {
        c.send_bytes(
            greeting("201-ready", {"anything", "realm:cmVhbG0tb2YtdGVzdHMhIQ==QUJDREVG",
                                   "protocol-version:  10.20", "server-version: 1.22.333"}));
        c.read_line();
    });
    tsc_session* s = nullptr;
    ASSERT_EQ(open_plain(p, &s), 0);
    tsc_session_info info{};
    ASSERT_EQ(tsc_session_get_info(s, &info), 0);
    EXPECT_STREQ(info.realm_text, "cmVhbG0tb2YtdGVzdHMhIQ==QU"); // 26 characters
    EXPECT_STREQ(info.protocol_version, "10.20");
    EXPECT_STREQ(info.server_version, "1.22.333");
    EXPECT_EQ(info.enciphered, 0);
    tsc_abort(s);
}

TEST(SessionKeyExchange, EnciphersFromTheNextRequestOn) {
    peer::Peer p;
    std::string key_text, nop;
    p.serve([&](peer::Conn& c) {
        c.greet();
        key_text = c.read_key_exchange();
        c.send_bytes("200 OK\r\n");
        nop = c.read_frame(); // the first "//NOP" travels as a frame
        c.send_frame("200 NOP\r\n");
        c.read_frame();
        c.send_frame("200 bye\r\n");
    });
    tsc_session* s = nullptr;
    ASSERT_EQ(tsc_open_host("127.0.0.1", p.port_text().c_str(), 10, 10, TSC_OPEN_ENCIPHERED, &s),
              0);
    tsc_session_info info{};
    ASSERT_EQ(tsc_session_get_info(s, &info), 0);
    EXPECT_EQ(info.enciphered, 1);
    ASSERT_EQ(tsc_keepalive(s), 0);
    tsc_blob* r = tsc_getresponse(s);
    ASSERT_NE(r, nullptr);
    const auto* d = static_cast<const tsc_response_data*>(r->data);
    EXPECT_EQ(tesk::view(&d->command), "//NOP");
    EXPECT_EQ(d->status, 200);
    tscb_free(r);
    EXPECT_EQ(tsc_close(s), 0);
    p.join();
    EXPECT_EQ(nop, std::string("//NOP\r\n\0", 8));
    // The key text is the base64 form of 16 bytes.
    ASSERT_EQ(key_text.size(), 24u);
    EXPECT_EQ(key_text.substr(22), "==");
}

TEST(SessionKeyExchange, SessionKeysDifferBetweenSessions) {
    peer::Peer p;
    std::vector<std::string> keys;
    p.serve(
        [&](peer::Conn& c) {
            c.greet(), keys.push_back(c.read_key_exchange()), c.send_bytes("200 OK\r\n");
        },
        2);
    for (int i = 0; i < 2; ++i) {
        tsc_session* s = nullptr;
        ASSERT_EQ(
            tsc_open_host("127.0.0.1", p.port_text().c_str(), 10, 10, TSC_OPEN_ENCIPHERED, &s), 0);
        tsc_abort(s);
    }
    p.join();
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_NE(keys[0], keys[1]);
}

TEST(SessionKeyExchange, RefusalClosesWithoutQuit) {
    for (const char* answer : {"500 no\r\n", "201-odd\r\n.\r\n", "250 odd\r\n"}) {
        SCOPED_TRACE(answer);
        peer::Peer p;
        bool closed_silently = false;
        p.serve([&](peer::Conn& c) {
            c.greet();
            c.read_key_exchange();
            c.send_bytes(answer);
            closed_silently = c.sees_close();
        });
        tsc_session* s = nullptr;
        EXPECT_EQ(
            tsc_open_host("127.0.0.1", p.port_text().c_str(), 10, 10, TSC_OPEN_ENCIPHERED, &s),
            TSC_E_GREETING);
        EXPECT_EQ(s, nullptr);
        p.join();
        EXPECT_TRUE(closed_silently);
    }
}

TEST(SessionPlain, NeverExchangesKeysAndSendsPlainLines) {
    peer::Peer p;
    std::string first, second;
    p.serve([&](peer::Conn& c) {
        c.greet();
        first = c.read_line();
        c.send_bytes("200 OK\r\n");
        second = c.read_line();
        c.send_bytes("221 bye\r\n");
    });
    tsc_session* s = nullptr;
    ASSERT_EQ(open_plain(p, &s), 0);
    ASSERT_EQ(tsc_keepalive(s), 0);
    tscb_free(tsc_getresponse(s));
    EXPECT_EQ(tsc_close(s), 0);
    p.join();
    EXPECT_EQ(first, "//NOP\r\n");
    EXPECT_EQ(second, "//QUIT\r\n");
}

TEST(SessionClose, ServerDroppingOnQuitIsSuccess) {
    peer::Peer p;
    std::string quit;
    p.serve([&](peer::Conn& c) {
        c.handshake();
        quit = c.read_frame();
        c.close_now();
    });
    tsc_session* s = nullptr;
    ASSERT_EQ(tsc_open_host("127.0.0.1", p.port_text().c_str(), 10, 10, TSC_OPEN_ENCIPHERED, &s),
              0);
    EXPECT_EQ(tsc_close(s), 0);
    p.join();
    EXPECT_EQ(quit, std::string("//QUIT\r\n", 8));
}

TEST(SessionClose, ServerGoneBeforeQuitGivesTheSendOrReadCode) {
    peer::Peer p;
    p.serve([](peer::Conn& c) {
        c.greet();
        c.close_now();
    });
    tsc_session* s = nullptr;
    ASSERT_EQ(open_plain(p, &s), 0);
    p.join();
    std::this_thread::sleep_for(50ms);
    // The first write may still be taken by the system; the read then meets the end.
    int rc = tsc_close(s);
    EXPECT_TRUE(rc == 0 || rc == TSC_E_SOCK_WRITE || rc == TSC_E_SOCK_READ) << rc;
}

TEST(SessionAbort, ClosesWithoutAWordAndFreesQueuedRecords) {
    peer::Peer p;
    bool silent_close = false;
    p.serve([&](peer::Conn& c) {
        c.greet();
        c.read_line();
        c.send_bytes("200 OK\r\n");
        silent_close = c.sees_close();
    });
    tsc_session* s = nullptr;
    ASSERT_EQ(open_plain(p, &s), 0);
    ASSERT_EQ(tsc_keepalive(s), 0); // its record stays queued and goes with the handle
    EXPECT_EQ(tsc_abort(s), 0);
    p.join();
    EXPECT_TRUE(silent_close);
}

TEST(SessionHandle, InvalidHandlesAreRefusedAndLeftAlone) {
    unsigned char junk[512] = {};
    std::memcpy(junk, "TESKLIB5221SE_", 14);
    auto* fake = reinterpret_cast<tsc_session*>(junk);
    for (tsc_session* s : {static_cast<tsc_session*>(nullptr), fake}) {
        EXPECT_EQ(tsc_keepalive(s), TSC_E_BAD_SESSION);
        EXPECT_EQ(tsc_close(s), TSC_E_BAD_SESSION);
        EXPECT_EQ(tsc_abort(s), TSC_E_BAD_SESSION);
        EXPECT_EQ(tsc_session_valid(s), 0);
        tsc_session_info info{};
        EXPECT_EQ(tsc_session_get_info(s, &info), TSC_E_BAD_SESSION);
    }
    EXPECT_EQ(std::memcmp(junk, "TESKLIB5221SE_", 14), 0);
}

// The greeting is read with the read time-out, rounded up to whole wait rounds (here shortened
// to 100 ms each): 25 gives three.
TEST(SessionGreeting, SilentServerTimesOutInWholeRounds) {
    net_short_wait_rounds short_rounds(100);
    peer::Peer p;
    p.serve([](peer::Conn& c) { c.stays_silent(5000ms); });
    tsc_session* s = nullptr;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(tsc_open_host("127.0.0.1", p.port_text().c_str(), 25, 10, TSC_OPEN_ENCIPHERED, &s),
              TSC_E_READ_TIMEOUT);
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 295ms);
    EXPECT_LT(waited, 450ms);
    EXPECT_EQ(s, nullptr);
}
