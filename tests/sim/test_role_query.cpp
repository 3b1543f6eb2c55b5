// The role query datagram on the simulator's port: which role answers which query, unicast
// and by loopback broadcast.
#include "sim_process.h"

#include <gtest/gtest.h>

#include <set>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using tesk_test::sim_process;

// Sends one datagram and returns the first reply within timeout_ms ("" for none) and its source.
std::string query(const std::string& to, int port, const std::string& request, int timeout_ms = 300,
                  std::string* source = nullptr) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, to.c_str(), &a.sin_addr);
    sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    std::string reply;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) == 1) {
        char buf[64];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n =
            recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n > 0)
            reply.assign(buf, static_cast<std::size_t>(n));
        char text[INET_ADDRSTRLEN];
        if (source)
            *source = inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    }
    close(fd);
    return reply;
}

TEST(SimRoleQuery, EachRoleAnswersAnyQueryOnlyTheMasterTheMasterQuery) {
    struct row {
        const char* role;
        const char* any_reply;
        const char* master_reply;
    };
    const row rows[] = {{"M", "MA", "MM"}, {"S", "SA", ""}, {"P", "PA", ""}, {"L", "LA", ""}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.role);
        sim_process sim({"--role", r.role});
        EXPECT_EQ(query(sim.host(), sim.port(), "DA"), r.any_reply);
        EXPECT_EQ(query(sim.host(), sim.port(), "DM"), r.master_reply);
    }
}

TEST(SimRoleQuery, OtherDatagramsAreIgnored) {
    sim_process sim;
    for (const char* q : {"D", "DAX", "XA", "DZ"}) {
        SCOPED_TRACE(q);
        EXPECT_EQ(query(sim.host(), sim.port(), q, 200), "");
    }
    EXPECT_EQ(query(sim.host(), sim.port(), "DA"), "MA") << "still answering";
}

TEST(SimRoleQuery, ReplyOverrideAndSilence) {
    sim_process three({"--udp-reply", "MXY"});
    EXPECT_EQ(query(three.host(), three.port(), "DA"), "MXY");
    sim_process mute({"--udp-silent"});
    EXPECT_EQ(query(mute.host(), mute.port(), "DA", 200), "");
}

TEST(SimRoleQuery, LoopbackBroadcastIsAnsweredFromTheServerAddress) {
    sim_process sim({"--role", "P"});
    std::string source;
    EXPECT_EQ(query("127.255.255.255", sim.port(), "DA", 1000, &source), "PA");
    EXPECT_EQ(source, "127.0.0.1");
}

TEST(SimRoleQuery, SimulatorsOnSeveralLoopbackAddressesShareOnePort) {
    sim_process master;
    sim_process slave({"--bind", "127.0.0.2", "--port", master.port_text(), "--role", "S"});
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(master.port()));
    inet_pton(AF_INET, "127.255.255.255", &a.sin_addr);
    ASSERT_EQ(sendto(fd, "DA", 2, 0, reinterpret_cast<sockaddr*>(&a), sizeof a), 2);
    std::set<std::string> replies;
    pollfd p{fd, POLLIN, 0};
    for (int i = 0; i < 10 && replies.size() < 2 && poll(&p, 1, 1000) == 1; ++i) {
        char buf[16];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n =
            recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        char text[INET_ADDRSTRLEN];
        if (n > 0)
            replies.insert(std::string(buf, static_cast<std::size_t>(n)) + "@" +
                           inet_ntop(AF_INET, &from.sin_addr, text, sizeof text));
    }
    close(fd);
    EXPECT_EQ(replies, (std::set<std::string>{"MA@127.0.0.1", "SA@127.0.0.2"}));
}

} // namespace
