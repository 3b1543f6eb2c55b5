// The main property sheet against the simulator: pages, keep-alive timer 100, and the
// two reporters' messages, clearing and session handling.
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>

#include "frame_test.h"
#include "sim_process.h"
#include "tesk/frame/messages.h"
#include "tesk/frame/propsheet.h"
#include "tesk/frame/siblings.h"
#include "tesk/frame/texts.h"
#include "tesk/frame/toolapp.h"
#include "tesk/tesk.h"

namespace {

// Drives the main property sheet through its public calls and judges it by three records: the
// counters in the pages, the messages caught in place of boxes, and the simulator's log of
// requests. The Sheet fixture builds things in a fixed order: simulator, configuration file
// written from it, application and sheet, then the session. Most checks call OnKeepAliveTick
// directly so that no time is spent waiting; the few that depend on the real timer run the event
// loop for a bounded time. The two table tests at the start need neither window nor server.
TEST(ReportTables, MessageChosenByCodeAndStatus) {
    const struct {
        int code;
        unsigned mgrc, mgru;
    } errors[] = {
        {TSC_E_REFUSED, 107, 107},       {TSC_E_READ_TIMEOUT, 107, 107},
        {TSC_E_WRITE_TIMEOUT, 107, 107}, {TSC_E_SOCK_READ, 106, 106},
        {TSC_E_SOCK_WRITE, 106, 106},    {TSC_E_CONFIG_OPEN, 105, 109},
        {TSC_E_CONFIG_READ, 105, 109},   {TSC_E_CONFIG_WRITE, 105, 109},
        {TSC_E_BAD_SESSION, 105, 105},   {11, 105, 105},
        {TSC_E_DIGEST, 105, 105},
    };
    // The two programs differ only in the configuration errors: TSC_E_CONFIG_OPEN gives 105 in the
    // client manager and 109 in the user manager. Codes without a message of their own, such as
    // 11, fall back to 105 in both tables.
    for (const auto& e : errors) {
        SCOPED_TRACE(e.code);
        EXPECT_EQ(ErrorMessageId(ReportTable::kClientManager, e.code), e.mgrc);
        EXPECT_EQ(ErrorMessageId(ReportTable::kUserManager, e.code), e.mgru);
    }
    const struct {
        int status;
        unsigned mgrc, mgru;
    } statuses[] = {
        {406, 105, 114}, {410, 105, 110}, {411, 105, 111}, {412, 105, 112}, {413, 105, 115},
        {501, 108, 108}, {503, 108, 108}, {405, 105, 105}, {500, 105, 105}, {0, 105, 105},
    };
    // Statuses 406 and 410 to 413 have their own message only in the user manager: 412 gives 112
    // there and the general 105 in the client manager. 501 and 503 give 108 in both, and an
    // unlisted status, 0 included, gives 105.
    for (const auto& s : statuses) {
        SCOPED_TRACE(s.status);
        EXPECT_EQ(StatusMessageId(ReportTable::kClientManager, s.status), s.mgrc);
        EXPECT_EQ(StatusMessageId(ReportTable::kUserManager, s.status), s.mgru);
    }
}

// Counts the sheet's calls instead of acting on them. A test can so tell which page was activated
// or cleared, and also that it happened once and not twice.
class CCountingPage : public CPropertyPage {
public:
    int activated = 0;
    int cleared = 0;
    void OnSetActive() override { ++activated; }
    void OnClear() override { ++cleared; }
};

// The null in the fourth place means no instance guard, so copies of the test program can run side
// by side. Only the report table varies between tests.
class CSheetApp : public CToolApp {
public:
    explicit CSheetApp(ReportTable table)
        : CToolApp({"FRAMETEST", "fixture", "FRAMETEST_LANGUAGE", nullptr, table}) {}
};

// Counts the requests whose first line is exactly the word; lines after the first are not looked
// at. The log is fetched anew on each call, so the function can be polled in a loop.
int CountRequests(const tesk_test::sim_process& sim, const std::string& word) {
    int n = 0;
    for (const auto& r : sim.requests())
        if (!r.lines.empty() && r.lines[0] == word)
            ++n;
    return n;
}

class Sheet : public ::testing::Test {
protected:
    void SetUp() override { FrameTestApp(); }

    // A sheet with three pages registered as the main window, as the client manager has.
    void MakeSheet(CToolApp& app, int firstPage = 0) {
        // ASSERT_ macros return from the function they stand in, which is why this helper and
        // Connect must return void.
        ASSERT_TRUE(app.InitInstance({}));
        m_sheet = std::make_unique<CMainPropertySheet>(QStringLiteral("Sheet"));
        for (int i = 0; i < 3; ++i) {
            m_pages[i] = new CCountingPage;
            m_pages[i]->setObjectName(QStringLiteral("page%1").arg(i));
            // AddPage answers with the zero-based index of the new page, and the later calls that
            // activate or clear a page use the same numbering.
            EXPECT_EQ(m_sheet->AddPage(m_pages[i], QStringLiteral("Page %1").arg(i)), i);
        }
        // The first page is chosen before InitSheet, so that a start on page 2 activates page 2
        // once and page 0 not at all.
        m_sheet->SetActivePage(firstPage);
        m_sheet->InitSheet();
    }
    // The simulator, a configuration naming it, the sheet, and a session on it.
    void Connect(CToolApp& app, int firstPage = 0,
                 const std::vector<std::string>& extraConfig = {}) {
        m_sim = std::make_unique<tesk_test::sim_process>();
        m_config = std::make_unique<tesk_test::client_config_file>(*m_sim, extraConfig);
        MakeSheet(app, firstPage);
        ASSERT_EQ(app.connect_server(), 0);
        ASSERT_NE(app.session(), nullptr);
    }
    // Clear counts in page order: {0, 1, 0} means that page 1 alone was cleared, once. MakeSheet
    // must have run, since the three page pointers are null until then.
    std::vector<int> Cleared() const {
        return {m_pages[0]->cleared, m_pages[1]->cleared, m_pages[2]->cleared};
    }

    // Members are destroyed from the last to the first: the sheet goes before the configuration
    // file, and that before the simulator. The application is a local of the test body and is gone
    // before any of them.
    std::unique_ptr<tesk_test::sim_process> m_sim;
    std::unique_ptr<tesk_test::client_config_file> m_config;
    std::unique_ptr<CMainPropertySheet> m_sheet;
    // Borrowed pointers: the fixture never deletes the pages, so they must not be used once the
    // sheet is gone.
    CCountingPage* m_pages[3] = {};
};

TEST_F(Sheet, InitialisationPagesAndClosingButton) {
    CSheetApp app(ReportTable::kClientManager);
    MakeSheet(app, 2);
    EXPECT_EQ(app.mainWindow(), m_sheet.get());
    EXPECT_EQ(app.mainSheet(), m_sheet.get());
    EXPECT_EQ(m_sheet->GetActiveIndex(), 2);
    EXPECT_EQ(m_pages[2]->activated, 1);
    EXPECT_EQ(m_pages[0]->activated, 0);
    m_sheet->SetActivePage(0);
    EXPECT_EQ(m_pages[0]->activated, 1);
    // One closing button: "OK" until the program renames it.
    EXPECT_EQ(m_sheet->closeButton()->text(), QStringLiteral("OK"));
    m_sheet->SetCloseButtonText(LoadText(kTextClose));
    EXPECT_EQ(m_sheet->closeButton()->text(), QStringLiteral("Close"));
    // Beside it only the "&About..." button; no Cancel, no Apply.
    QStringList buttons;
    // findChildren searches the whole tree below the sheet, so a button added anywhere in it makes
    // this comparison fail. The names are sorted because creation order is of no interest here.
    for (QPushButton* b : m_sheet->findChildren<QPushButton*>())
        buttons << b->objectName();
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("aboutButton"), QStringLiteral("closeButton")}));
    EXPECT_TRUE(m_sheet->findChild<QAction*>(QStringLiteral("aboutAction")));
    // No configuration loaded: the keep-alive still runs, every 20 s.
    EXPECT_TRUE(m_sheet->IsKeepAliveActive());
    EXPECT_EQ(m_sheet->KeepAlivePeriodMs(), 20000);
    // The setting is in seconds and is read again at each call: 7 gives 7000 ms without a restart
    // of the timer.
    app.config()->keepalive = 7;
    EXPECT_EQ(m_sheet->KeepAlivePeriodMs(), 7000);
    // A value whose milliseconds do not fit a timer still gives a running timer.
    app.config()->keepalive = 3000000;
    // 3000000 s are 3000000000 ms, more than the 2147483647 an int holds, so the period stops at
    // the largest int instead of wrapping to a negative number.
    EXPECT_EQ(m_sheet->KeepAlivePeriodMs(), std::numeric_limits<int>::max());
    m_sheet->StartKeepAlive();
    EXPECT_TRUE(m_sheet->IsKeepAliveActive());

    m_sheet->show();
    // The closing button ends the dialog as accepted and stops the keep-alive with it, so no tick
    // follows a closed sheet.
    m_sheet->closeButton()->click();
    EXPECT_EQ(m_sheet->result(), QDialog::Accepted);
    EXPECT_FALSE(m_sheet->IsKeepAliveActive());
}

TEST_F(Sheet, ReportErrorDropsTheSessionWithoutQuit) {
    CRecordedMessages messages;
    CSheetApp app(ReportTable::kClientManager);
    Connect(app);
    tesk_test::sim_process& sim = *m_sim;
    EXPECT_EQ(app.configFile().toStdString(), m_config->path());
    EXPECT_EQ(app.config()->rtimeout, 60);
    EXPECT_EQ(app.config()->stimeout, 60);

    // Starts as true, so the later check passes only if the hook really ran and found the timer
    // stopped.
    bool timerDuringBox = true;
    // The hook runs at the moment the message is shown. A modal box runs an event loop of its own,
    // so a timer left running could tick on the broken session while the user is still reading.
    messages.onShow = [&](const MessageRequest&) { timerDuringBox = m_sheet->IsKeepAliveActive(); };
    // The second argument picks the page to clear: 1 clears page 1 alone, -1 clears them all.
    CMainPropertySheet::ReportError(TSC_E_SOCK_READ, 1,
                                    "tsc_enumapp() failed on [UpdateApplications].");
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.last().text, LoadText(106));
    EXPECT_EQ(messages.last().title, QStringLiteral("Frame Test Utility"));
    EXPECT_EQ(messages.last().icon, QMessageBox::Warning);
    EXPECT_EQ(messages.last().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_FALSE(timerDuringBox);
    EXPECT_TRUE(m_sheet->IsKeepAliveActive());
    EXPECT_EQ(Cleared(), (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(app.session(), nullptr);

    // The next connection is a new session; the dropped one never said QUIT.
    ASSERT_EQ(app.connect_server(), 0);
    m_sheet->OnKeepAliveTick();
    // The simulator is a separate process, so its log must be waited for before it is read.
    ASSERT_TRUE(sim.wait_for_requests(1));
    EXPECT_EQ(CountRequests(sim, "//QUIT"), 0);
    const auto requests = sim.requests();
    ASSERT_FALSE(requests.empty());
    // The simulator numbers sessions from 1 in the order they are opened; 2 proves that the tick
    // used the new connection.
    EXPECT_EQ(requests.back().session, 2);
    EXPECT_EQ(requests.back().lines, std::vector<std::string>{"//NOP"});

    CMainPropertySheet::ReportError(TSC_E_CONFIG_OPEN, -1, "trace");
    EXPECT_EQ(messages.last().text, LoadText(105));
    // The -1 adds one to each page on top of the earlier {0, 1, 0}, which makes {1, 2, 1}.
    EXPECT_EQ(Cleared(), (std::vector<int>{1, 2, 1}));
}

TEST_F(Sheet, ReportStatusKeepsTheSession) {
    CRecordedMessages messages;
    CSheetApp app(ReportTable::kUserManager);
    Connect(app);
    tesk_test::sim_process& sim = *m_sim;
    // Kept only to be compared later: the same pointer afterwards means the session was neither
    // dropped nor replaced.
    tsc_session* session = app.session();

    tsc_response_summary summary{};
    // Only the status is filled in; the rest of the summary stays zero. A status is an answer the
    // server did give, so unlike a socket error it leaves the connection usable.
    summary.status = 412;
    CMainPropertySheet::ReportStatus(&summary, -1, "by UpdateUsers(ENUMUSERS:00001A2B).");
    EXPECT_EQ(messages.last().text, LoadText(kTextManagerExists));
    summary.status = 503;
    CMainPropertySheet::ReportStatus(&summary, 0, "trace");
    EXPECT_EQ(messages.last().text, LoadText(kTextErrorServer));
    // The first report, with -1, gives {1, 1, 1}; the second, with page 0, makes it {2, 1, 1}.
    EXPECT_EQ(Cleared(), (std::vector<int>{2, 1, 1}));
    EXPECT_EQ(app.session(), session);
    EXPECT_TRUE(m_sheet->IsKeepAliveActive());

    // Still the same session on the wire.
    m_sheet->OnKeepAliveTick();
    ASSERT_TRUE(sim.wait_for_requests(1));
    EXPECT_EQ(sim.requests().back().session, 1);
    // Still the two messages of the reports: a tick that succeeds shows nothing.
    EXPECT_EQ(messages.count(), 2);
}

TEST_F(Sheet, ReportersWithoutSheetOnlyShowTheMessage) {
    CRecordedMessages messages;
    CSheetApp app(ReportTable::kUserManager);
    // The application is started without MakeSheet, so there is no main sheet. The reporters are
    // static and have to manage without pages to clear or a timer to pause.
    ASSERT_TRUE(app.InitInstance({}));
    CMainPropertySheet::ReportStatusCode(411, -1, "by Login.");
    EXPECT_EQ(messages.last().text, QStringLiteral("Invalid password."));
    CMainPropertySheet::ReportError(TSC_E_CONFIG_READ, -1, "trace");
    EXPECT_EQ(messages.last().text, LoadText(kTextErrorConfigInvalid));
}

TEST_F(Sheet, TicksWithoutSessionSendNothing) {
    CRecordedMessages messages;
    CSheetApp app(ReportTable::kClientManager);
    Connect(app, 0, {"keepalive: 1"});
    tesk_test::sim_process& sim = *m_sim;
    app.CloseSession(); // QUIT, the one request of the session
    // The QUIT must have arrived before the count is taken, or it would turn up later and look
    // like a request sent by a tick.
    ASSERT_TRUE(sim.wait_for_requests(1));
    const std::size_t before = sim.requests().size();
    for (int i = 0; i < 3; ++i)
        m_sheet->OnKeepAliveTick();
    // The real timer too: a 1 s period, watched for 1.5 s.
    m_sheet->StartKeepAlive();
    EXPECT_EQ(m_sheet->KeepAlivePeriodMs(), 1000);
    QElapsedTimer clock;
    clock.start();
    // The timer fires only while events are processed. Each pass handles them for at most 50 ms,
    // so the loop ends close to its limit, which leaves room for one firing of the 1 s timer.
    while (clock.elapsed() < 1500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(sim.requests().size(), before);
    EXPECT_EQ(messages.count(), 0);
}

TEST_F(Sheet, TimerSendsNopOnTheSession) {
    CRecordedMessages messages;
    CSheetApp app(ReportTable::kClientManager);
    Connect(app, 0, {"keepalive: 1"});
    tesk_test::sim_process& sim = *m_sim;
    // InitSheet started the timer before connect_server was called; starting it again makes it
    // take the configured period of 1 s.
    m_sheet->StartKeepAlive();
    QElapsedTimer clock;
    clock.start();
    // Two firings are due after about two seconds; the limit of four leaves slack for a loaded
    // machine. The loop stops at the second NOP, hence the exact 2 below.
    while (CountRequests(sim, "//NOP") < 2 && clock.elapsed() < 4000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(CountRequests(sim, "//NOP"), 2);
    EXPECT_EQ(messages.count(), 0);
}

TEST_F(Sheet, FailedKeepAliveOnTheServerPageDropsTheSession) {
    CRecordedMessages messages;
    CSheetApp app(ReportTable::kClientManager);
    Connect(app, 2);
    // The server goes away while the client still holds its session, so the next exchange is the
    // one that finds out.
    m_sim->stop();
    m_sheet->OnKeepAliveTick();
    ASSERT_EQ(messages.count(), 1);
    // A closed peer reads as end of data or a socket error, depending on timing.
    const QStringList expected{LoadText(105), LoadText(106), LoadText(107)};
    EXPECT_TRUE(expected.contains(messages.last().text)) << messages.last().text.toStdString();
    EXPECT_EQ(app.session(), nullptr);
    EXPECT_EQ(Cleared(), (std::vector<int>{0, 0, 1})); // only the active page was asked
    // The timer goes on without a session; its ticks then send nothing until a new connection is
    // made.
    EXPECT_TRUE(m_sheet->IsKeepAliveActive());
}

TEST_F(Sheet, SiblingRunPausesTheKeepAlive) {
    CSheetApp app(ReportTable::kClientManager);
    MakeSheet(app);
    SetSiblingDirectory(QStringLiteral(FRAME_SIBLING_DIR));
    bool activeMeanwhile = false, disabledMeanwhile = false;
    QTimer probe;
    // Sampled every 10 ms while RunSibling waits. Both flags stay set once set, so a single sample
    // is enough to show a running timer or a disabled window.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        activeMeanwhile = activeMeanwhile || m_sheet->IsKeepAliveActive();
        disabledMeanwhile = disabledMeanwhile || !m_sheet->isEnabled();
    });
    probe.start(10);
    EXPECT_EQ(RunSibling(m_sheet.get(), QString::fromLatin1(kDiagToolProgram), {"sleep:200"}), 0);
    SetSiblingDirectory(QString());
    EXPECT_FALSE(activeMeanwhile);
    // This also proves that the probe fired at all; without it the check above would pass on no
    // samples.
    EXPECT_TRUE(disabledMeanwhile);
    EXPECT_TRUE(m_sheet->IsKeepAliveActive());
    EXPECT_TRUE(m_sheet->isEnabled());
}

// A page added to be built when needed: made on its first activation (or when asked for),
// never by the clear command or the closing; its controls then take their place in the tab
// order and the focus that was on the page left goes to its first control.
TEST_F(Sheet, PageBuiltWhenFirstShown) {
    CSheetApp app(ReportTable::kClientManager);
    ASSERT_TRUE(app.InitInstance({}));
    CMainPropertySheet sheet(QStringLiteral("Sheet"));
    auto* first = new CCountingPage;
    auto* firstField = new QLineEdit(first);
    firstField->setObjectName(QStringLiteral("firstField"));
    (new QVBoxLayout(first))->addWidget(firstField);
    sheet.AddPage(first, QStringLiteral("First"));
    int builds[2] = {};
    CCountingPage* later[2] = {};
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(sheet.AddPage(
                      [&, i] {
                          // The index is captured by value because the factory runs after the loop
                          // has ended. The counter tells a second build from the reuse of the
                          // first page.
                          ++builds[i];
                          later[i] = new CCountingPage;
                          auto* layout = new QVBoxLayout(later[i]);
                          for (const char* name : {"a", "b"}) {
                              auto* field = new QLineEdit(later[i]);
                              field->setObjectName(
                                  QStringLiteral("later%1%2").arg(i).arg(QLatin1String(name)));
                              layout->addWidget(field);
                          }
                          return later[i];
                      },
                      QStringLiteral("Later %1").arg(i)),
                  i + 1);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    EXPECT_EQ(first->activated, 1);
    // BuiltPage only looks and gives null for a page not made yet, while GetPage makes it.
    EXPECT_EQ(sheet.BuiltPage(1), nullptr);
    sheet.ClearPages(-1);
    EXPECT_EQ(first->cleared, 1);
    EXPECT_EQ(builds[0] + builds[1], 0);

    firstField->setFocus();
    sheet.SetActivePage(1);
    ASSERT_EQ(builds[0], 1);
    EXPECT_EQ(sheet.BuiltPage(1), later[0]);
    EXPECT_EQ(sheet.GetPage(1), later[0]);
    EXPECT_EQ(later[0]->activated, 1);
    EXPECT_TRUE(later[0]->isVisible());
    EXPECT_EQ(sheet.focusWidget()->objectName(), QStringLiteral("later0a"));
    // The focus chain from the tab bar up to the closing button.
    QStringList order;
    // The focus chain is a ring, and Qt puts a new widget at its end. Without reordering, the
    // fields of the late page would come after the closing button and be missing from this walk.
    // Unnamed helpers and widgets the Tab key skips are left out.
    for (QWidget* w = sheet.tabWidget()->tabBar()->nextInFocusChain(); w != sheet.closeButton();
         w = w->nextInFocusChain())
        if (!w->objectName().isEmpty() && (w->focusPolicy() & Qt::TabFocus))
            order << w->objectName();
    EXPECT_EQ(order, (QStringList{"firstField", "later0a", "later0b", "aboutButton"}));

    // Asked for, the last page is built without being shown; closing builds nothing more.
    EXPECT_EQ(sheet.GetPage(2), later[1]);
    EXPECT_EQ(later[1]->activated, 0);
    sheet.accept();
    EXPECT_EQ(builds[0], 1);
    EXPECT_EQ(builds[1], 1);
}

} // namespace
