// The simulator's faults on demand, each seen from the client's side of the wire.
#include "raw_client.h"
#include "sim_process.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using tesk_test::sim_process;

int count_lines(const std::string& s) {
    int n = 0;
    for (std::size_t p = s.find("\r\n"); p != std::string::npos; p = s.find("\r\n", p + 2))
        ++n;
    return n;
}

TEST(SimFaults, GreetingFaults) {
    {
        sim_process sim({"--greeting-200"});
        raw::client c(sim.host(), sim.port());
        EXPECT_EQ(c.read_reply().substr(0, 4), "200-");
    }
    {
        sim_process sim({"--greeting-short"});
        raw::client c(sim.host(), sim.port());
        const std::string g = c.read_reply();
        EXPECT_EQ(count_lines(g), 5) << g; // status, three body lines, end line
        EXPECT_EQ(g.find("server-version"), std::string::npos);
    }
    {
        sim_process sim({"--silent"});
        raw::client c(sim.host(), sim.port());
        c.send("//NOP\r\n");
        EXPECT_EQ(c.read_reply(300), "");
        EXPECT_FALSE(c.closed_within(100));
    }
}

TEST(SimFaults, KeyExchangeRefusedAndQuitDropped) {
    sim_process sim({"--refuse-key", "--drop-on-quit"});
    raw::client c(sim.host(), sim.port());
    const raw::keys k = raw::make_keys(c.read_reply());
    c.send("//CHGES " + k.key_text + "\r\n");
    EXPECT_EQ(c.read_reply().substr(0, 4), "500 ");
    c.send("//NOP\r\n");
    EXPECT_EQ(c.read_reply(), "200 OK\r\n") << "the session stays plain";
    c.send("//QUIT\r\n");
    const std::string rest = c.read_reply(2000);
    EXPECT_EQ(rest, "");
    EXPECT_TRUE(c.closed_within(100));
}

TEST(SimFaults, AnswerFrameFaultsLimitedToOneCommand) {
    struct row {
        const char* fault;
        const char* expected; // what the client reads for ENUMAPP
    };
    const row rows[] = {{"--bad-digest", "!digest"}, {"--bad-length", "!length 108"}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.fault);
        sim_process sim({r.fault, "--fault-on", "ENUMAPP"}, raw::commands_data);
        raw::client c(sim.host(), sim.port());
        const raw::keys k = raw::make_keys(c.read_reply());
        c.send("//CHGES " + k.key_text + "\r\n");
        ASSERT_EQ(c.read_reply().substr(0, 4), "200 ");
        c.send(raw::request_frame(k, "//NOP\r\n"));
        EXPECT_EQ(raw::read_response_frame(c, k), "200 OK\r\n");
        c.send(raw::request_frame(k, "ENUMAPP\r\n.\r\n"));
        EXPECT_EQ(raw::read_response_frame(c, k), r.expected);
    }
}

TEST(SimFaults, CloseInTheMiddleOfABody) {
    sim_process sim({"--close-mid-body"}, raw::commands_data);
    raw::client c(sim.host(), sim.port());
    c.read_reply();
    c.send("//NOP\r\n");
    EXPECT_EQ(c.read_reply(), "200 OK\r\n") << "answers without a body are whole";
    c.send("ENUMAPP\r\n.\r\n");
    const std::string part = c.read_until([](const std::string&) { return false; }, 2000);
    EXPECT_EQ(part, "211-application list\r\nlines: 3\r\napl-code: 0x00001A2B\r\n");
    EXPECT_TRUE(c.closed_within(100));
}

TEST(SimFaults, SlowAnswers) {
    sim_process sim({"--slow", "400"});
    raw::client c(sim.host(), sim.port());
    c.read_reply();
    const auto start = std::chrono::steady_clock::now();
    c.send("//NOP\r\n");
    EXPECT_EQ(c.read_reply(150), "");
    EXPECT_EQ(c.read_reply(3000), "200 OK\r\n");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(350));
}

TEST(SimProcess, StopsCleanlyOnSigtermWhileSessionsWait) {
    sim_process sim({"--slow", "60000"});
    raw::client c(sim.host(), sim.port());
    c.read_reply();
    c.send("//NOP\r\n");
    ASSERT_TRUE(sim.wait_for_requests(1));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(sim.stop(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

} // namespace
