// The client manager when its server process dies: killed between two reloads, and killed
// before a keep-alive. The failure is reported once, the session dropped, and the next reload
// reaches the server restarted at the same address with a new session.
#include "mgrc_harness.h"

#include <cctype>
#include <csignal>

using namespace mgrc_test;
using tesk_test::client_config_file;
using tesk_test::sim_process;

namespace {

class ServerDeathTest : public Harness {
protected:
    QComboBox* apps() const { return Find<QComboBox>("userListPage", "applicationsComboBox"); }
    QPushButton* reload() const { return Find<QPushButton>("userListPage", "reloadButton"); }

    // Starts the program on a first server, kills that server and starts a second on its port.
    void StartAndReplaceServer() {
        m_first = std::make_unique<sim_process>(std::vector<std::string>{}, FourApplications());
        m_config = std::make_unique<client_config_file>(*m_first);
        Start();
        ASSERT_EQ(apps()->count(), 4);
        ASSERT_NE(m_app->session(), nullptr);
        ASSERT_EQ(::kill(m_first->pid(), SIGKILL), 0);
        ASSERT_EQ(m_first->stop(), 128 + SIGKILL);
        m_second = std::make_unique<sim_process>(
            std::vector<std::string>{"--port", m_first->port_text()}, FourApplications());
    }

    // The next reload opens a new session on the second server and shows its data.
    void ExpectReloadReconnects(int messagesBefore) {
        Click(reload());
        EXPECT_EQ(m_messages.count(), messagesBefore);
        EXPECT_EQ(apps()->count(), 4);
        ASSERT_NE(m_app->session(), nullptr);
        ASSERT_FALSE(m_second->requests().empty());
        EXPECT_EQ(m_second->requests().front().lines.front(), "//CHGES");
    }

    std::unique_ptr<sim_process> m_first, m_second;
    std::unique_ptr<client_config_file> m_config;
};

} // namespace

TEST_F(ServerDeathTest, KilledBetweenReloadsTheNextReloadReconnects) {
    StartAndReplaceServer();
    // The reload on the dead connection reports once, empties the page, drops the session.
    Click(reload());
    ASSERT_EQ(m_messages.count(), 1);
    EXPECT_EQ(m_messages.last().icon, QMessageBox::Warning);
    EXPECT_EQ(apps()->count(), 0);
    EXPECT_EQ(m_app->session(), nullptr);
    ExpectReloadReconnects(1);
}

TEST_F(ServerDeathTest, FailedKeepAliveDropsTheSessionAndTheNextReloadOpensANewOne) {
    StartAndReplaceServer();
    m_sheet->OnKeepAliveTick();
    ASSERT_EQ(m_messages.count(), 1);
    EXPECT_EQ(m_app->session(), nullptr);
    // The second server saw nothing of the old session's keep-alive.
    EXPECT_TRUE(m_second->requests().empty());
    ExpectReloadReconnects(1);
}

// Broken answers to the users page's enumeration of users: each is reported once, the page
// is emptied and the session dropped; the next reload opens a new session and meets the same
// fault again, still without hanging or crashing.
class BrokenAnswerTest : public ServerDeathTest,
                         public ::testing::WithParamInterface<const char*> {};

TEST_P(BrokenAnswerTest, ReportDropAndReconnect) {
    sim_process sim({GetParam(), "--fault-on", "ENUMUSERS"});
    m_config = std::make_unique<client_config_file>(sim);
    Start();
    ASSERT_EQ(m_messages.count(), 1);
    EXPECT_EQ(m_messages.last().icon, QMessageBox::Warning);
    EXPECT_EQ(apps()->count(), 0);
    EXPECT_EQ(m_app->session(), nullptr);
    Click(reload());
    EXPECT_EQ(m_messages.count(), 2);
    EXPECT_EQ(m_app->session(), nullptr);
    // Two sessions, each with its key exchange.
    int exchanges = 0;
    for (const auto& r : sim.requests())
        exchanges += r.lines.front() == "//CHGES";
    EXPECT_EQ(exchanges, 2);
}

INSTANTIATE_TEST_SUITE_P(Faults, BrokenAnswerTest,
                         ::testing::Values("--close-mid-body", "--bad-digest", "--bad-length"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                             std::string name;
                             for (const char* c = p.param; *c; ++c)
                                 if (std::isalpha(static_cast<unsigned char>(*c)))
                                     name += *c;
                             return name;
                         });
