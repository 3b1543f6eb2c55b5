// `teskstat serve` as a real process: GET /metrics answers a scrape of the simulator, a dead
// or silent server gives tesk_up 0 within the scrape bound and the exporter keeps serving,
// an address in use is refused, and SIGTERM ends it with 0.
#include <chrono>
#include <gtest/gtest.h>

#include "metrics_test.h"
#include "sim_process.h"
#include "stat_test.h"
#include "temp_dir.h"

namespace {

using metrics_test::HttpGet;
using metrics_test::Parse;
using metrics_test::ServeProcess;
using metrics_test::Value;
using tesk_test::client_config_file;
using tesk_test::sim_process;

TEST(Serve, ScrapesOverHttpAndStopsOnSigterm) {
    sim_process sim({}, stat_test::ApplicationsData());
    client_config_file config(sim);
    ServeProcess serve({QStringLiteral("--timeout"), QStringLiteral("3")});
    ASSERT_NE(serve.port(), 0) << serve.err().toStdString();

    const metrics_test::HttpAnswer a = HttpGet(serve.port(), "/metrics");
    ASSERT_EQ(a.status, 200) << serve.err().toStdString();
    const auto samples = Parse(a.body);
    EXPECT_EQ(Value(samples, "tesk_up"), 1);
    EXPECT_EQ(Value(samples, "tesk_option_seats_used",
                    {{"application", "0x00001A2B"}, {"option", "10002"}}),
              1);
    // One session for each scrape.
    const auto opened = [&] {
        int n = 0;
        for (const auto& r : sim.requests())
            n += !r.lines.empty() && r.lines[0] == "ENUMAPP";
        return n;
    };
    EXPECT_EQ(opened(), 1);
    EXPECT_EQ(HttpGet(serve.port(), "/metrics").status, 200);
    EXPECT_EQ(opened(), 2);
    EXPECT_EQ(HttpGet(serve.port(), "/other").status, 404);

    EXPECT_EQ(serve.Stop(), 0) << serve.err().toStdString();
}

TEST(Serve, DeadAndSilentServersGiveZeroWithinTheBound) {
    sim_process silent({"--silent", "--udp-silent"}, stat_test::ApplicationsData());
    client_config_file config(silent);
    ServeProcess serve({QStringLiteral("--timeout"), QStringLiteral("2")});
    ASSERT_NE(serve.port(), 0) << serve.err().toStdString();
    // The first scrape leaves its session waiting for the greeting; the second finds it
    // still running and does not open another. Both end within the bound.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const auto start = std::chrono::steady_clock::now();
        const metrics_test::HttpAnswer a = HttpGet(serve.port(), "/metrics");
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_EQ(a.status, 200);
        EXPECT_LT(seconds, 5.0);
        const auto samples = Parse(a.body);
        EXPECT_EQ(Value(samples, "tesk_up"), 0);
        EXPECT_EQ(Value(samples, "tesk_server_up", {{"slot", "0"}}), 0);
    }
    EXPECT_TRUE(serve.err().contains(QStringLiteral("did not finish within 2 s")))
        << serve.err().toStdString();

    // The server gone altogether: refused at once.
    silent.stop();
    const metrics_test::HttpAnswer gone = HttpGet(serve.port(), "/metrics");
    ASSERT_EQ(gone.status, 200);
    EXPECT_EQ(Value(Parse(gone.body), "tesk_up"), 0);
    EXPECT_EQ(serve.Stop(), 0);
}

TEST(Serve, AnAddressInUseIsRefused) {
    sim_process sim({}, stat_test::ApplicationsData());
    client_config_file config(sim);
    ServeProcess first({});
    ASSERT_NE(first.port(), 0);
    tesk_test::temp_dir dir;
    const stat_test::Outcome second = stat_test::RunProgram(
        dir.path(), {"serve", "--listen", "127.0.0.1:" + std::to_string(first.port())});
    EXPECT_EQ(second.code, 2);
    EXPECT_NE(second.err.find("cannot listen on 127.0.0.1:" + std::to_string(first.port())),
              std::string::npos)
        << second.err;
}

} // namespace
