// The server query datagram against a tiny scripted UDP responder on loopback: the
// role letters, the replies the type inspection ignores, the port and host rules and
// the detection socket pointed at the loopback broadcast.
#include "tesk/diag/serverquery.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "udp_responder.h"

namespace {

using namespace diag_test;

TEST(ServerQuery, EachRoleLetterGivesItsRoleNumber) {
    const struct {
        char letter;
        int role;
    } rows[] = {{'M', kRoleMaster}, {'S', kRoleWaitingSlave}, {'P', kRoleSlave}, {'L', kRoleLocal}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.letter);
        UdpResponder server({{false, Two(row.letter)}});
        ASSERT_TRUE(server.Ready());
        ServerTypeAnswer answer = QueryServerType("127.0.0.1", server.Port().c_str());
        EXPECT_EQ(answer.result, row.role);
        EXPECT_FALSE(answer.error.IsSet());
        EXPECT_EQ(server.Request(), "DA");
    }
}

// Each rejected reply is followed by a valid one, so the test shows that the first
// was passed over without costing the whole inspection.
TEST(ServerQuery, RejectedRepliesArePassedOver) {
    const struct {
        const char* name;
        ScriptedReply rejected;
    } rows[] = {
        {"three bytes", {false, "MAB"}},
        {"one byte", {false, "M"}},
        {"unknown letter", {false, Two('X')}},
        {"from another address", {true, Two('M')}},
        {"longer than the receive buffer", {false, std::string(40, 'M')}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        UdpResponder server({row.rejected, {false, Two('P')}});
        ASSERT_TRUE(server.Ready());
        EXPECT_EQ(QueryServerType("127.0.0.1", server.Port().c_str()).result, kRoleSlave);
    }
}

// A server whose only reply is rejected is reported as silent after the ten waits. The
// waits are short here; test_serverquery_realtime.cpp makes one such run with the real
// one-second waits.
class SilentServer : public ::testing::TestWithParam<ScriptedReply> {};

TEST_P(SilentServer, NoValidReplyAfterTenWaits) {
    constexpr int kWaitMs = 100;
    UdpResponder server({GetParam()});
    ASSERT_TRUE(server.Ready());
    auto start = std::chrono::steady_clock::now();
    ServerTypeAnswer answer =
        QueryServerType("127.0.0.1", server.Port().c_str(), kTypeQueryWaits, kWaitMs);
    auto ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(answer.result, kTypeNoSocket);
    EXPECT_TRUE(answer.NoReply());
    EXPECT_GE(ms, 8.5 * kWaitMs);  // the nine waits after the rejected reply
    EXPECT_LT(ms, 12.0 * kWaitMs); // and no more than the ten
}

INSTANTIATE_TEST_SUITE_P(Rejected, SilentServer,
                         ::testing::Values(ScriptedReply{false, "MAB"},
                                           ScriptedReply{false, Two('X')},
                                           ScriptedReply{true, Two('M')}),
                         [](const ::testing::TestParamInfo<ScriptedReply>& row) {
                             return row.param.fromOtherAddress    ? std::string("OtherAddress")
                                    : row.param.bytes.size() == 3 ? std::string("ThreeBytes")
                                                                  : std::string("UnknownLetter");
                         });

TEST(ServerQuery, FailuresBeforeSendingGiveTheirResultAndAdvice) {
    const struct {
        const char* name;
        const char* host;
        const char* port;
        int result;
        unsigned advice;
    } rows[] = {
        {"reserved invalid name", "no-such-server.invalid", "12250", kTypeNoHost, kAdviceHostName},
        {"bare invalid domain, trailing dot", "INVALID.", "12250", kTypeNoHost, kAdviceHostName},
        {"limited broadcast", "255.255.255.255", "12250", kTypeNoHost, kAdviceHostName},
        {"empty host", "", "12250", kTypeNoHost, kAdviceHostName},
        {"port zero", "127.0.0.1", "0", kTypeNoPort, kAdviceRefused},
        {"unknown service", "127.0.0.1", "no-such-service", kTypeNoPort, kAdviceRefused},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto start = std::chrono::steady_clock::now();
        ServerTypeAnswer answer = QueryServerType(row.host, row.port);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        EXPECT_EQ(answer.result, row.result);
        ASSERT_TRUE(answer.error.IsSet());
        EXPECT_EQ(SocketErrorAdvice(answer.error), row.advice);
        EXPECT_FALSE(SocketErrorText(answer.error).empty());
    }
}

TEST(ServerQuery, PortTextRule) {
    const struct {
        const char* text;
        std::uint16_t port;
    } rows[] = {
        {"12250", 12250}, {"0x2FDA", 12250}, {"027732", 12250}, {"77786", 12250}, // low 16 bits
        {"ssh", 22},      {"0", 0},          {"", 0},           {"no-such-service", 0},
        {"12250x", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(ResolveServicePort(row.text), row.port);
    }
    EXPECT_EQ(ResolveServicePort(nullptr), 0);
}

TEST(ServerQuery, HostsResolveToOneUnicastAddress) {
    in_addr a{};
    ASSERT_TRUE(ResolveHostAddress("127.0.0.1", &a, nullptr));
    EXPECT_EQ(a.s_addr, htonl(INADDR_LOOPBACK));
    ASSERT_TRUE(ResolveHostAddress("localhost", &a, nullptr));
    EXPECT_EQ(a.s_addr, htonl(INADDR_LOOPBACK));
    // "invalid" only as the last label marks a reserved name.
    SocketError e;
    EXPECT_FALSE(ResolveHostAddress("a.b.INVALID", &a, &e));
    EXPECT_EQ(SocketErrorAdvice(e), kAdviceHostName);
}

TEST(ServerQuery, AdviceFollowsTheMeaningOfTheNumber) {
    const struct {
        SocketError error;
        unsigned advice;
    } rows[] = {
        {SocketError::System(ECONNREFUSED), kAdviceRefused},
        {SocketError::System(ETIMEDOUT), kAdviceGeneral},
        {SocketError::System(EHOSTUNREACH), kAdviceGeneral},
        {SocketError::Resolver(EAI_NONAME), kAdviceHostName},
        {SocketError::Resolver(EAI_NODATA), kAdviceHostName},
        {SocketError::Resolver(EAI_AGAIN), kAdviceGeneral},
        {SocketError::Resolver(EAI_SERVICE), kAdviceRefused},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.error.code);
        EXPECT_EQ(SocketErrorAdvice(row.error), row.advice);
    }
    EXPECT_EQ(SocketErrorText(SocketError::System(ECONNREFUSED)), std::strerror(ECONNREFUSED));
    EXPECT_EQ(SocketErrorText(SocketError::Resolver(EAI_NONAME)), gai_strerror(EAI_NONAME));
}

TEST(ServerQuery, DetectionRulesLookAtTheFirstByteOnly) {
    const struct {
        std::string bytes;
        bool master, slave;
    } rows[] = {
        {"M", true, false}, {Two('M'), true, false}, {"MAB", true, false}, {"S", false, true},
        {"P", false, true}, {"L", false, true},      {"X", false, true},   {"", false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.bytes);
        ServerReply reply;
        reply.length = row.bytes.size();
        std::copy(row.bytes.begin(), row.bytes.end(), reply.bytes);
        EXPECT_EQ(AcceptMasterReply(reply), row.master);
        EXPECT_EQ(AcceptSlaveReply(reply), row.slave);
    }
}

// Sets the broadcast variable for one test and restores it afterwards.
class BroadcastVariable {
public:
    explicit BroadcastVariable(const char* value) {
        const char* old = std::getenv(kBroadcastAddressVariable);
        m_had = old != nullptr;
        if (old)
            m_old = old;
        if (value)
            setenv(kBroadcastAddressVariable, value, 1);
        else
            unsetenv(kBroadcastAddressVariable);
    }
    ~BroadcastVariable() {
        if (m_had)
            setenv(kBroadcastAddressVariable, m_old.c_str(), 1);
        else
            unsetenv(kBroadcastAddressVariable);
        SetBroadcastAddress(nullptr);
    }

private:
    bool m_had = false;
    std::string m_old;
};

TEST(BroadcastSocket, AddressComesFromVariableThenSettingThenDefault) {
    BroadcastVariable unset(nullptr);
    EXPECT_EQ(BroadcastAddressText(), "255.255.255.255"); // only read, never sent to
    SetBroadcastAddress("127.255.255.255");
    EXPECT_EQ(BroadcastAddressText(), "127.255.255.255");
    setenv(kBroadcastAddressVariable, "127.0.0.1", 1);
    EXPECT_EQ(BroadcastAddressText(), "127.0.0.1");
    SetBroadcastAddress("");
    unsetenv(kBroadcastAddressVariable);
    EXPECT_EQ(BroadcastAddressText(), "255.255.255.255");
}

TEST(BroadcastSocket, RefusesBadPortsAndAddresses) {
    BroadcastVariable loopback("127.255.255.255");
    sockaddr_in dest{};
    for (const char* port : {"", "0", "no-such-service"}) {
        SCOPED_TRACE(port);
        EXPECT_LT(OpenBroadcastSocket(port, &dest), 0);
    }
    EXPECT_LT(OpenBroadcastSocket(nullptr, &dest), 0);
    setenv(kBroadcastAddressVariable, "everyone", 1);
    EXPECT_LT(OpenBroadcastSocket("12250", &dest), 0); // no fallback to another destination
}

TEST(BroadcastSocket, QueryReachesLoopbackListenerAndReplyIsNamed) {
    BroadcastVariable loopback("127.255.255.255");
    int listener = BoundSocket("127.255.255.255");
    int answerer = BoundSocket("127.0.0.1");
    ASSERT_GE(listener, 0);
    ASSERT_GE(answerer, 0);
    std::string port = std::to_string(PortOf(listener));

    sockaddr_in dest{};
    int sock = OpenBroadcastSocket(port.c_str(), &dest);
    ASSERT_GE(sock, 0);
    EXPECT_EQ(dest.sin_addr.s_addr, htonl(0x7FFFFFFFu));
    EXPECT_EQ(ntohs(dest.sin_port), PortOf(listener));

    std::string request;
    std::thread server([&] {
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 5000) != 1)
            return;
        char buf[16];
        sockaddr_in client{};
        socklen_t len = sizeof client;
        ssize_t n =
            ::recvfrom(listener, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&client), &len);
        if (n > 0)
            request.assign(buf, static_cast<std::size_t>(n));
        ::sendto(answerer, "S", 1, 0, reinterpret_cast<sockaddr*>(&client),
                 len); // ignored by the master rule
        ::sendto(answerer, "M", 1, 0, reinterpret_cast<sockaddr*>(&client), len);
    });

    char name[256] = "x";
    int waits = 0;
    QueryEnd end =
        RunServerQuery(sock, dest, kQueryMaster, kDetectionWaits, [&](const ServerReply* reply) {
            ++waits;
            if (!reply || !AcceptMasterReply(*reply))
                return QueryStep::kContinue;
            LookupReplyHost(reply->source, name, sizeof name);
            return QueryStep::kStop;
        });
    server.join();
    ::close(sock);
    ::close(listener);
    ::close(answerer);
    EXPECT_EQ(end, QueryEnd::kStopped);
    EXPECT_EQ(request, "DM");
    EXPECT_EQ(waits, 2);
    EXPECT_STREQ(name, "localhost");
}

TEST(BroadcastSocket, ReverseLookupCutsLongNames) {
    char name[5] = "zzzz";
    EXPECT_TRUE(LookupReplyHost(Loopback("127.0.0.1"), name, sizeof name));
    EXPECT_STREQ(name, "loca");
    EXPECT_FALSE(LookupReplyHost(Loopback("127.0.0.1"), name, 0));
}

} // namespace
