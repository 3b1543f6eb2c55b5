// The simulator's session seen as bytes: greeting, plain requests, the key exchange with
// hand-built frames, frames it must refuse, and the request log.
#include "raw_client.h"
#include "sim_process.h"

#include <gtest/gtest.h>

#include "tesk/text.h"

namespace {

using tesk_test::sim_process;

// True when the whole line matches the delimited pattern.
bool whole_line(const std::string& line, const char* pattern) {
    return pattern_match_text(line.c_str(), pattern, nullptr) > 0;
}

std::vector<std::string> split_lines(const std::string& reply) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < reply.size()) {
        const std::size_t e = reply.find("\r\n", pos);
        if (e == std::string::npos)
            break;
        out.push_back(reply.substr(pos, e - pos));
        pos = e + 2;
    }
    return out;
}

TEST(SimGreeting, StatusAndFourBodyLinesWithFreshRealm) {
    sim_process sim;
    raw::client a(sim.host(), sim.port()), b(sim.host(), sim.port());
    ASSERT_TRUE(a.connected() && b.connected());
    const auto la = split_lines(a.read_reply());
    const auto lb = split_lines(b.read_reply());
    ASSERT_EQ(la.size(), 6u);
    EXPECT_EQ(la[0].substr(0, 4), "201-");
    EXPECT_TRUE(whole_line(la[2], "/^realm: [A-Za-z0-9+\\/]{22}==$/"));
    EXPECT_TRUE(whole_line(la[3], "/^protocol-version: \\d+\\.\\d+$/"));
    EXPECT_TRUE(whole_line(la[4], "/^server-version: \\d+\\.\\d+\\.\\d+$/"));
    EXPECT_EQ(la[5], ".");
    ASSERT_EQ(lb.size(), 6u);
    EXPECT_NE(la[2], lb[2]) << "every session gets its own realm";
}

TEST(SimPlain, ControlAndManagementRequestsAreAnsweredAndLogged) {
    sim_process sim({}, raw::commands_data);
    raw::client c(sim.host(), sim.port());
    c.read_reply();
    c.send("//NOP\r\n");
    EXPECT_EQ(c.read_reply(), "200 OK\r\n");
    c.send("ENUMAPP\r\n.\r\n");
    EXPECT_EQ(c.read_reply(),
              "211-application list\r\nlines: 3\r\napl-code: 0x00001A2B\r\napl-code: 0x00C0FFEE\r\n"
              "apl-code: 0x20000004\r\n.\r\n");
    // A client that ends lines with LF alone is told so instead of being understood.
    c.send("ENUMAPP\n.\n");
    EXPECT_EQ(c.read_reply().substr(0, 4), "400 ");
    c.send("GETAPPINFO\r\napl-code: 0x00C0FFEE\r\n.\r\n");
    EXPECT_EQ(c.read_reply(),
              "211-application information\r\nobjects: 1\r\napl-name: Circuit Analyser\r\n"
              "apl-version: 12\r\nmax-users: 25\r\nserial-no: 20488\r\nnum-options: 40\r\n.\r\n");
    c.send("//QUIT\r\n");
    EXPECT_EQ(c.read_reply().substr(0, 4), "200 ");
    EXPECT_TRUE(c.closed_within(2000));

    ASSERT_TRUE(sim.wait_for_requests(5));
    EXPECT_EQ(sim.log_lines(), (std::vector<std::string>{
                                   "1 plain //NOP", "1 plain ENUMAPP", "1 plain ENUMAPP",
                                   "1 plain GETAPPINFO\tapl-code: 0x00C0FFEE", "1 plain //QUIT"}));
}

// Opens a session and exchanges keys; the greeting and the "//CHGES" answer travel plain.
struct enciphered_session {
    explicit enciphered_session(const sim_process& sim) : c(sim.host(), sim.port()) {
        k = raw::make_keys(c.read_reply());
        c.send("//CHGES " + k.key_text + "\r\n");
        chges_reply = c.read_reply();
    }
    raw::client c;
    raw::keys k;
    std::string chges_reply;
};

TEST(SimEnciphered, FramesBothWaysAfterKeyExchange) {
    sim_process sim({}, raw::commands_data);
    enciphered_session s(sim);
    ASSERT_EQ(s.chges_reply.substr(0, 4), "200 ");
    s.c.send(raw::request_frame(s.k, "//NOP\r\n"));
    EXPECT_EQ(raw::read_response_frame(s.c, s.k), "200 OK\r\n");
    s.c.send(raw::request_frame(s.k, "ENUMAPP\r\n.\r\n"));
    EXPECT_EQ(raw::read_response_frame(s.c, s.k).substr(0, 21), "211-application list\r");
    s.c.send(raw::request_frame(
        s.k, "ENUMUSEDOPTS\r\napl-code: 0x00001A2B\r\nuser-name: carol\r\n.\r\n"));
    EXPECT_EQ(raw::read_response_frame(s.c, s.k),
              "405-user holds no options\r\nuser-name: carol\r\n.\r\n");
    // "//QUIT" and its line end fill exactly one block: a frame without padding.
    s.c.send(raw::request_frame(s.k, "//QUIT\r\n"));
    EXPECT_EQ(raw::read_response_frame(s.c, s.k), "200 bye\r\n");
    EXPECT_TRUE(s.c.closed_within(2000));

    ASSERT_TRUE(sim.wait_for_requests(5));
    const auto reqs = sim.requests();
    EXPECT_FALSE(reqs[0].enciphered);
    EXPECT_EQ(reqs[0].lines, std::vector<std::string>{"//CHGES"})
        << "the session key is not logged";
    EXPECT_TRUE(reqs[1].enciphered);
    EXPECT_EQ(reqs[1].lines, std::vector<std::string>{"//NOP"});
    EXPECT_EQ(reqs[2].lines, std::vector<std::string>{"ENUMAPP"});
}

TEST(SimEnciphered, BadKeyTextKeepsTheSessionPlain) {
    sim_process sim;
    raw::client c(sim.host(), sim.port());
    c.read_reply();
    c.send("//CHGES notbase64\r\n");
    EXPECT_EQ(c.read_reply().substr(0, 4), "400 ");
    c.send("//NOP\r\n");
    EXPECT_EQ(c.read_reply(), "200 OK\r\n");
}

TEST(SimEnciphered, FaultyRequestFramesCloseTheConnection) {
    struct row {
        const char* name;
        std::string (*frame)(const raw::keys&);
    };
    const row rows[] = {
        {"wrong digest",
         [](const raw::keys& k) { return raw::request_frame(k, "//NOP\r\n", true); }},
        {"length not a multiple of 8",
         [](const raw::keys& k) {
             std::string f = raw::request_frame(k, "//NOP\r\n");
             f[7] = 12;
             return f + std::string(4, '\0');
         }},
        {"header not 1 0 0 0",
         [](const raw::keys& k) {
             std::string f = raw::request_frame(k, "//NOP\r\n");
             f[0] = 2;
             return f;
         }},
        {"a whole block of padding",
         [](const raw::keys& k) {
             return raw::request_frame(k, "//NOP\r\n" + std::string(8, '\0'));
         }},
        {"request without end line",
         [](const raw::keys& k) { return raw::request_frame(k, "ENUMAPP\r\n"); }},
        {"plain request after the exchange",
         [](const raw::keys&) {
             return std::string("GETAPPINFO\r\napl-code: 0x00C0FFEE\r\n.\r\n");
         }},
    };
    sim_process sim;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        enciphered_session s(sim);
        ASSERT_EQ(s.chges_reply.substr(0, 4), "200 ");
        s.c.send(r.frame(s.k));
        EXPECT_TRUE(s.c.closed_within(2000));
    }
    // Only the key exchanges reached the log.
    for (const auto& req : sim.requests())
        EXPECT_EQ(req.lines, std::vector<std::string>{"//CHGES"});
}

} // namespace
