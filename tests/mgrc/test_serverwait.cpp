// The client manager while it waits for a slow or silent server: the sheet stands on the
// screen before the start's session is opened, Cancel ends a reload as its failure does and
// nothing more is sent, and the requests are those of a server that answers at once.
#include "mgrc_harness.h"

#include <QWindow>

#include "serverwait_test.h"

using namespace mgrc_test;
using tesk_test::client_config_file;
using tesk_test::sim_process;

namespace {

class ServerWaitTest : public Harness {
protected:
    QComboBox* Apps() const { return Find<QComboBox>("userListPage", "applicationsComboBox"); }
    QListWidget* Users() const { return Find<QListWidget>("userListPage", "usersListWidget"); }
};

TEST_F(ServerWaitTest, TheSheetStandsOnTheScreenWhileTheStartWaitsForASilentServer) {
    sim_process sim({"--silent"});
    client_config_file config(sim);
    bool sheetShown = false;
    QWidget* over = nullptr;
    QString named;
    CWhenBusy busy([&](CServerWaitDialog* dialog) {
        sheetShown = m_sheet && m_sheet->isVisible() && m_sheet->windowHandle()->isExposed();
        over = dialog->parentWidget();
        named = LabelText(dialog, "serverWaitLabel");
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    Start();
    ASSERT_GE(busy.shownAfterMs(), 0);
    EXPECT_TRUE(sheetShown);
    EXPECT_EQ(over, m_sheet.get());
    EXPECT_EQ(named,
              QStringLiteral("Waiting for the licence server 127.0.0.1:%1...").arg(sim.port()));
    // Given up as a failed start: no message, no session, the server page first.
    EXPECT_EQ(m_messages.count(), 0);
    EXPECT_EQ(m_app->session(), nullptr);
    EXPECT_EQ(m_sheet->GetActiveIndex(), kServerPage);
}

TEST_F(ServerWaitTest, CancelDuringAReloadEndsItAsItsFailureAndSendsNothingMore) {
    sim_process sim({"--slow", "1500", "--fault-on", "ENUMUSERS"}, FourApplications());
    client_config_file config(sim);
    CWhenBusy busy([](CServerWaitDialog* dialog) {
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    });
    Start();
    ASSERT_GE(busy.shownAfterMs(), 0);
    ASSERT_EQ(m_messages.count(), 1);
    EXPECT_EQ(m_messages.last().text, LoadText(107));
    EXPECT_EQ(m_messages.last().parent, m_sheet.get());
    EXPECT_EQ(Apps()->count(), 0); // emptied as after any failure
    EXPECT_EQ(Users()->count(), 0);
    EXPECT_EQ(m_app->session(), nullptr);

    // The late answer comes to the abandoned session, which ends without QUIT.
    const auto before = sim.requests();
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(before.back().lines.front(), "ENUMUSERS");
    QTest::qWait(1500);
    const auto after = sim.requests();
    EXPECT_EQ(after.size(), before.size());
    EXPECT_EQ(after.back().lines.front(), "ENUMUSERS");
    EXPECT_EQ(m_messages.count(), 1);
}

TEST_F(ServerWaitTest, ASlowServerGetsTheRequestsOfAFastOne) {
    struct Run {
        std::vector<std::string> commands;
        QStringList applications, users;
        qint64 busyAfterMs = -1;
    };
    auto reload = [this](const std::vector<std::string>& switches) {
        sim_process sim(switches, FourApplications());
        client_config_file config(sim);
        CWhenBusy busy([](CServerWaitDialog*) {});
        Start();
        Run run{Commands(sim.requests()), Texts(Apps()), Texts(Users()), busy.shownAfterMs()};
        Stop();
        return run;
    };
    const Run fast = reload({});
    const Run slow = reload({"--slow", "800", "--fault-on", "ENUMAPP"});
    EXPECT_LT(fast.busyAfterMs, 0);
    EXPECT_GE(slow.busyAfterMs, 0); // the busy state showed
    EXPECT_EQ(slow.commands, fast.commands);
    EXPECT_EQ(slow.applications, fast.applications);
    EXPECT_EQ(slow.users, fast.users);
    EXPECT_EQ(m_messages.count(), 0);
}

} // namespace
