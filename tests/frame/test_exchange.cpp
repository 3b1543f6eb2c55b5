// Judging one exchange (CExchange) and filling the trace texts of a page operation: every
// step an answer can end at, against a scripted server on 127.0.0.1.
#include "scripted_peer.h"

#include "tesk/frame/exchange.h"
#include "tesk/frame/operation.h"
#include "tesk/tesk.h"

#include <gtest/gtest.h>

namespace {

// One plain session whose server answers ENUMAPP with the given text, then stays quiet.
struct OneAnswer {
    explicit OneAnswer(std::string answer) {
        peer.serve([answer](peer::Conn& c) {
            c.greet();
            if (!c.read_request(false).empty())
                c.respond(false, answer);
            c.sees_close();
        });
        EXPECT_EQ(
            tsc_open_host("127.0.0.1", peer.port_text().c_str(), 5, 5, TSC_OPEN_PLAIN, &opened), 0);
        session.reset(opened);
    }
    ~OneAnswer() {
        tesk::abandon(session);
        peer.join();
    }
    peer::Peer peer;
    tsc_session* opened = nullptr;
    tesk::session_ptr session;
};

TEST(Exchange, EveryStepAnAnswerCanEndAt) {
    const std::string list = "201-applications\r\nlines: 1\r\napl-code: 0x00001A2B\r\n.\r\n";
    const std::string broken = "201-applications\r\nlines: x\r\n.\r\n";
    const struct {
        const char* name;
        std::string answer;
        ExchangeReading reading;
        ExchangeStep step;
        int code;
        int status;
        bool record;
    } rows[] = {
        {"list", list, ExchangeReading::kDispatched, ExchangeStep::kAnswered, 0, 201, true},
        {"done without a body", "200 OK\r\n", ExchangeReading::kDispatched, ExchangeStep::kAnswered,
         0, 200, false},
        {"refused", "503 keypod error\r\n", ExchangeReading::kDispatched, ExchangeStep::kRefused, 0,
         503, false},
        {"body that is no list", broken, ExchangeReading::kDispatched, ExchangeStep::kNoDispatch,
         TSC_E_BAD_DATA, 0, false},
        // Reading the status alone takes the same answer as a done request.
        {"body that is no list, status only", broken, ExchangeReading::kStatusOnly,
         ExchangeStep::kAnswered, 0, 201, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        OneAnswer server(row.answer);
        ASSERT_TRUE(server.session);
        CExchange answer;
        EXPECT_EQ(answer.Take(server.session.get(), tsc_enumapp(server.session.get()), row.reading),
                  row.step);
        EXPECT_EQ(answer.code(), row.code);
        EXPECT_EQ(answer.status(), row.status);
        EXPECT_EQ(answer.record() != nullptr, row.record);
        // Nothing is left on the queue: the answer belongs to the exchange.
        EXPECT_EQ(tsc_getresponse(server.session.get()), nullptr);
    }
}

TEST(Exchange, AFailedCallOrAnEmptyQueueTakesNothing) {
    OneAnswer server("200 OK\r\n");
    CExchange answer;
    EXPECT_EQ(answer.Take(server.session.get(), TSC_E_READ_TIMEOUT), ExchangeStep::kCallFailed);
    EXPECT_EQ(answer.code(), TSC_E_READ_TIMEOUT);
    EXPECT_EQ(answer.Take(server.session.get(), 0), ExchangeStep::kNoResponse);
    EXPECT_EQ(answer.code(), CExchange::kNoAnswerCode);
    EXPECT_EQ(answer.Take(nullptr, 0), ExchangeStep::kNoResponse);
}

TEST(OperationTraces, PlaceholdersAreFilled) {
    EXPECT_EQ(FormatTrace("tsc_reloptlease({code}:{version}:{user}:{option}) failed.",
                          {0x1A2B, 10001, "alice", 5}),
              "tsc_reloptlease(00001A2B:5:alice:10001) failed.");
    EXPECT_EQ(FormatTrace("by UpdateUsers(ENUMUSERS:{code}).", {0xC0FFEE}),
              "by UpdateUsers(ENUMUSERS:00C0FFEE).");
    EXPECT_EQ(FormatTrace("{unknown} {code", {}), "{unknown} {code");
    EXPECT_EQ(FormatTrace(nullptr), "");
}

} // namespace
