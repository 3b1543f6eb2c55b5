// Sessions and commands against the simulator as a real server process.
#include "sim_process.h"

#include "tesk/commands.h"
#include "tesk/config.h"
#include "tesk/errors.h"
#include "tesk/parsers.h"
#include "tesk/records.h"
#include "tesk/session.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace {

// The applications and options the tests below name: two applications, so that the sample data
// can change for the demonstration without touching them.
const std::string sessions_data = TESK_SOURCE_DIR "/tests/lib/data/sessions.json";

int open_sim(const tesk_test::sim_process& sim, int mode, tsc_session** s) {
    return tsc_open_host(sim.host().c_str(), sim.port_text().c_str(), 10, 10, mode, s);
}

// Takes the next answer off the queue and dispatches it; returns its status, or the dispatch
// code when that fails. `use` sees the summary before the answer is released.
int take(tsc_session* s, const std::function<void(const tsc_response_summary&)>& use = {}) {
    tsc_blob* r = tsc_getresponse(s);
    if (!r)
        return -1000;
    tsc_response_summary sum{};
    int rc = tscp_response(r, &sum);
    if (rc == 0 && use)
        use(sum);
    tscb_free(r);
    return rc == 0 ? sum.status : rc;
}

} // namespace

TEST(SimSession, ConfiguredOpenEnciphersEveryRequest) {
    tesk_test::sim_process sim({}, sessions_data);
    tsc_config cfg{};
    std::snprintf(cfg.servers[0], sizeof cfg.servers[0], "%s",
                  "127.0.0.9"); // nothing listens there
    std::snprintf(cfg.servers[1], sizeof cfg.servers[1], "%s", sim.host().c_str());
    cfg.server_count = 2;
    cfg.current_server = -1;
    std::snprintf(cfg.port, sizeof cfg.port, "%s", sim.port_text().c_str());

    tsc_session* s = nullptr;
    ASSERT_EQ(tsc_open(&cfg, 10, 10, TSC_OPEN_ENCIPHERED, &s), 0);
    EXPECT_EQ(cfg.current_server, 1);

    ASSERT_EQ(tsc_enumapp(s), 0);
    uint32_t codes[TSCB_ULONGS_MAX] = {};
    int n = -1;
    EXPECT_LT(
        take(s, [&](const tsc_response_summary& sum) { n = tscb_parse_ulongs(sum.record, codes); }),
        300);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(codes[0], 0x00001A2Bu);
    EXPECT_EQ(codes[1], 0x10000003u);

    ASSERT_EQ(tsc_getappinfo(s, codes[0]), 0);
    tsc_appinfo info{};
    EXPECT_LT(take(s,
                   [&](const tsc_response_summary& sum) {
                       EXPECT_EQ(tscp_getappinfo(sum.record, &info), 0);
                   }),
              300);
    const uint16_t numbers[] = {0, 10001};
    ASSERT_EQ(tsc_enumoptcnts2(s, codes[0], numbers, 2), 0);
    EXPECT_LT(take(s,
                   [](const tsc_response_summary& sum) {
                       EXPECT_EQ(tscp_enumoptcnts(sum.record, nullptr, 0), 2);
                   }),
              300);
    ASSERT_EQ(tsc_keepalive(s), 0);
    EXPECT_EQ(take(s), 200);
    EXPECT_EQ(tsc_close(s), 0);

    ASSERT_TRUE(sim.wait_for_requests(6));
    std::vector<tesk_test::sim_request> log = sim.requests();
    ASSERT_GE(log.size(), 6u);
    EXPECT_EQ(log[0].lines.at(0), "//CHGES");
    EXPECT_FALSE(log[0].enciphered);
    for (std::size_t i = 1; i < log.size(); ++i) {
        SCOPED_TRACE(log[i].lines.at(0));
        EXPECT_TRUE(log[i].enciphered);
    }
    EXPECT_EQ(log[3].lines,
              (std::vector<std::string>{"ENUMOPTCNTS", "apl-code: 0x00001A2B",
                                        "option-number: 0x0000", "option-number: 10001"}));
    EXPECT_EQ(log.back().lines.at(0), "//QUIT");
}

TEST(SimSession, PlainSessionNeverExchangesKeys) {
    tesk_test::sim_process sim;
    tsc_session* s = nullptr;
    ASSERT_EQ(open_sim(sim, TSC_OPEN_PLAIN, &s), 0);
    ASSERT_EQ(tsc_enumapp(s), 0);
    EXPECT_LT(take(s), 300);
    EXPECT_EQ(tsc_close(s), 0);
    ASSERT_TRUE(sim.wait_for_requests(2));
    for (const tesk_test::sim_request& r : sim.requests()) {
        SCOPED_TRACE(r.lines.at(0));
        EXPECT_FALSE(r.enciphered);
        EXPECT_NE(r.lines.at(0), "//CHGES");
    }
}

TEST(SimSession, ManagerLoginAndUserChange) {
    tesk_test::sim_process sim({}, sessions_data);
    tsc_session* s = nullptr;
    ASSERT_EQ(open_sim(sim, TSC_OPEN_ENCIPHERED, &s), 0);
    ASSERT_EQ(tsc_mlogin(s, "manager", "wrong"), 0);
    EXPECT_NE(take(s), 200);
    char password[] = "lm-secret";
    ASSERT_EQ(tsc_mlogin(s, "manager", password), 0);
    tsc_wipe_text(password);
    EXPECT_EQ(take(s), 200);

    ASSERT_EQ(tsc_adduser(s, 0x00001A2B, "newcomer"), 0);
    EXPECT_EQ(take(s), 200);
    tsc_optchange change[] = {{TSC_ACTION_ADD, 10003}};
    tsc_blob* changes = nullptr;
    ASSERT_EQ(tscb_new_optchanges(change, 1, &changes), 0);
    ASSERT_EQ(tsc_updateuseropts(s, 0x00001A2B, "newcomer", changes), 0);
    EXPECT_EQ(take(s), 200);
    tscb_free(changes);
    ASSERT_EQ(tsc_enumusedopts(s, 0x00001A2B, "newcomer"), 0);
    EXPECT_LT(take(s,
                   [](const tsc_response_summary& sum) {
                       tsc_usedopt used[4];
                       ASSERT_EQ(tscp_enumusedopts(sum.record, used, 4), 1);
                       EXPECT_EQ(used[0].option_number, 10003);
                   }),
              300);
    EXPECT_EQ(tsc_close(s), 0);
}

TEST(SimSession, ServerFaultsGiveTheirCodes) {
    struct Row {
        const char* name;
        std::vector<std::string> switches;
        int open_result;
        int enumapp_result;
    } rows[] = {
        {"greeting 200", {"--greeting-200"}, TSC_E_SERVER, 0},
        {"short greeting", {"--greeting-short"}, TSC_E_GREETING, 0},
        {"key refused", {"--refuse-key"}, TSC_E_GREETING, 0},
        {"bad digest", {"--bad-digest", "--fault-on", "ENUMAPP"}, 0, TSC_E_DIGEST},
        {"bad length", {"--bad-length", "--fault-on", "ENUMAPP"}, 0, TSC_E_BAD_DATA},
        {"closed mid-body", {"--close-mid-body", "--fault-on", "ENUMAPP"}, 0, TSC_E_EOF},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        tesk_test::sim_process sim(r.switches);
        tsc_session* s = nullptr;
        ASSERT_EQ(open_sim(sim, TSC_OPEN_ENCIPHERED, &s), r.open_result);
        if (!s)
            continue;
        EXPECT_EQ(tsc_enumapp(s), r.enumapp_result);
        EXPECT_EQ(tsc_getresponse(s), nullptr);
        tsc_abort(s);
    }
}

TEST(SimSession, DropOnQuitClosesCleanly) {
    tesk_test::sim_process sim({"--drop-on-quit"});
    tsc_session* s = nullptr;
    ASSERT_EQ(open_sim(sim, TSC_OPEN_ENCIPHERED, &s), 0);
    EXPECT_EQ(tsc_close(s), 0);
}
