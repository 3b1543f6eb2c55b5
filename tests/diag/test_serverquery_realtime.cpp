// The type inspection against a server whose only reply it rejects, with the real
// one-second waits: about ten seconds before it reports that the server did not answer.
#include "tesk/diag/serverquery.h"

#include <gtest/gtest.h>

#include <chrono>

#include "udp_responder.h"

namespace {

using namespace diag_test;

TEST(ServerQueryRealTime, ThreeByteReplyThenTenOneSecondWaits) {
    UdpResponder server({{false, "MAB"}});
    ASSERT_TRUE(server.Ready());
    auto start = std::chrono::steady_clock::now();
    ServerTypeAnswer answer = QueryServerType("127.0.0.1", server.Port().c_str());
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(answer.result, kTypeNoSocket);
    EXPECT_TRUE(answer.NoReply());
    EXPECT_EQ(server.Request(), "DA");
    EXPECT_GE(seconds, 8.5);  // the nine waits after the rejected reply
    EXPECT_LT(seconds, 12.0); // and no more than the ten
}

} // namespace
