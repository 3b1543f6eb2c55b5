// Waiting for the licence server off the window thread, against the simulator made slow: the
// window thread goes on running its timers, the busy state shows after its delay and names the
// server, Cancel ends the wait as a failed exchange whose session is abandoned, and input to
// the program's windows meanwhile goes nowhere.
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

#include "frame_test.h"
#include "serverwait_test.h"
#include "sim_process.h"
#include "tesk/frame/serverwait.h"
#include "tesk/frame/toolapp.h"
#include "tesk/tesk.h"

namespace {

class CWaitApp : public CToolApp {
public:
    CWaitApp()
        : CToolApp({"FRAMETEST", "fixture", "FRAMETEST_LANGUAGE", nullptr,
                    ReportTable::kClientManager}) {}
};

ServerAnswer EnumApp(CToolApp& app) {
    return app.CallServer([](tsc_session* s) { return tsc_enumapp(s); });
}

class ServerWait : public ::testing::Test {
protected:
    void SetUp() override { FrameTestApp(); }

    // The simulator with switches, a configuration naming it and a session on it.
    void Connect(const std::vector<std::string>& switches) {
        m_sim = std::make_unique<tesk_test::sim_process>(switches);
        m_config = std::make_unique<tesk_test::client_config_file>(*m_sim);
        ASSERT_TRUE(m_app.InitInstance({}));
        ASSERT_EQ(m_app.connect_server(), 0);
        ASSERT_NE(m_app.session(), nullptr);
    }
    QString ServerName() const { return QStringLiteral("127.0.0.1:%1").arg(m_sim->port()); }

    std::unique_ptr<tesk_test::sim_process> m_sim;
    std::unique_ptr<tesk_test::client_config_file> m_config;
    CWaitApp m_app;
};

TEST_F(ServerWait, TheWindowThreadRunsItsTimersWhileAnAnswerIsLate) {
    Connect({"--slow", "1000", "--fault-on", "ENUMAPP"});
    CThreadWatch watch(10);
    CWhenBusy busy([this](CServerWaitDialog* dialog) {
        EXPECT_EQ(LabelText(dialog, "serverWaitLabel"),
                  QStringLiteral("Waiting for the licence server %1...").arg(ServerName()));
        EXPECT_EQ(LabelText(dialog, "serverWaitSecondsLabel"), QStringLiteral("0 s"));
        EXPECT_EQ(dialog->cancelButton()->text(), QStringLiteral("Cancel"));
    });
    QElapsedTimer clock;
    clock.start();
    ServerAnswer answer = EnumApp(m_app);
    const qint64 waited = clock.elapsed();

    EXPECT_EQ(answer.rc, 0);
    EXPECT_TRUE(answer.response);
    EXPECT_GE(waited, 900);
    // About a hundred firings in a second; a blocked thread would have given one.
    EXPECT_GT(watch.ticks(), 20);
    // The busy state came after its delay, and went with the answer.
    EXPECT_GE(busy.shownAfterMs(), CBusyWaitPresenter::kBusyDelayMs - 100);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    RecordProperty("longest_gap_ms", static_cast<int>(watch.longestGapMs()));
    RecordProperty("waited_ms", static_cast<int>(waited));
    // The same session goes on.
    EXPECT_EQ(EnumApp(m_app).rc, 0);
}

TEST_F(ServerWait, CancelEndsTheWaitAtOnceAndAbandonsTheSession) {
    Connect({"--slow", "1500", "--fault-on", "ENUMAPP"});
    QElapsedTimer clock;
    CWhenBusy busy([&clock](CServerWaitDialog* dialog) {
        clock.start();
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    });
    ServerAnswer answer = EnumApp(m_app);
    ASSERT_GE(busy.shownAfterMs(), 0);
    EXPECT_LT(clock.elapsed(), 500); // not the second the answer still needed
    EXPECT_EQ(answer.rc, CToolCore::kCancelledCode);
    EXPECT_FALSE(answer.response);
    EXPECT_EQ(m_app.session(), nullptr);

    // The late answer reaches the abandoned session on its own thread, which then ends it
    // without a word: no QUIT, nothing more, while a new session goes on.
    QTest::qWait(1500);
    ASSERT_EQ(m_app.connect_server(), 0);
    EXPECT_EQ(m_app.CallServer([](tsc_session* s) { return tsc_keepalive(s); }).rc, 0);
    std::vector<std::vector<std::string>> first, second;
    for (const auto& r : m_sim->requests())
        if (r.lines != std::vector<std::string>{"//CHGES"}) // the key exchanges
            (r.session == 1 ? first : second).push_back(r.lines);
    EXPECT_EQ(first, (std::vector<std::vector<std::string>>{{"ENUMAPP"}}));
    EXPECT_EQ(second, (std::vector<std::vector<std::string>>{{"//NOP"}}));
}

TEST_F(ServerWait, InputToTheProgramsWindowsDuringAWaitGoesNowhere) {
    QWidget window;
    auto* button = new QPushButton(QStringLiteral("Press"), &window);
    int pressed = 0;
    QObject::connect(button, &QPushButton::clicked, [&pressed] { ++pressed; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    Connect({"--slow", "700", "--fault-on", "ENUMAPP"});

    // A click and a key on the window while the answer is awaited act neither now nor later.
    QTimer::singleShot(100, button, [button] {
        QTest::mouseClick(button, Qt::LeftButton);
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Space);
    });
    EXPECT_EQ(EnumApp(m_app).rc, 0);
    EXPECT_EQ(pressed, 0);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(pressed, 1);

    // Keys reach the busy state: Escape there is Cancel.
    CWhenBusy busy([](CServerWaitDialog* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); });
    EXPECT_EQ(EnumApp(m_app).rc, CToolCore::kCancelledCode);
    EXPECT_EQ(pressed, 1);
}

} // namespace
