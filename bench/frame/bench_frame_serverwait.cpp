// How long teskmgrc's window thread goes without answering while it waits for the licence
// server, and how soon its sheet stands on the screen when the server says nothing.
//
// BM_ReloadGap: the client manager's application object and sheet as teskmgrc builds them,
// against the simulator answering each request after a second (--slow 1000) or never
// (--silent). A precise 5 ms timer on the window thread stands in for the window manager's
// ping: the figure is the longest time between two of its firings, during the start's reload
// (from the sheet's show on, the window's own creation included) and during a reload by the
// Reload button (by the users page's tab when a cancelled start left the server page in front). A
// wait on the silent server is ended by the busy state's Cancel a few seconds after it shows, as a
// user would end it.
//
// The other windows that wait for the network, watched the same way: teskmgru from OK in its
// login dialog through its page's first reload (BM_LoginGap), teskdiag's diagnosis (the gap
// from Diagnose until the run ends, or until its Close, pressed after a few seconds, ends it;
// BM_DiagnosisGap), and teskcnfg's master detection against a server that never answers the
// query, ended by its Abort after a few seconds (BM_DetectionGap).
//
// BM_StartToMappedSheet: the real teskmgrc started as a process against the silent server,
// up to the exposure of its sheet; a preloaded helper (sheet_mapped.cpp) reports that moment
// and the longest gap of a 5 ms timer while the start's session waits, and ends the run.
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "preloaded_run.h"
#include "serverwait_test.h"
#include "sim_process.h"
#include "tesk/cnfg/searchdialog.h"
#include "tesk/cnfg/serverconfigdialog.h"
#include "tesk/diag/diagdialog.h"
#include "tesk/frame/messages.h"
#include "tesk/frame/propsheet.h"
#include "tesk/frame/serverwait.h"
#include "tesk/frame/settings.h"
#include "tesk/frame/siblings.h"
#include "tesk/frame/texts.h"
#include "tesk/frame/toolcore.h"
#include "tesk/mgrc/clientmanagerapp.h"
#include "tesk/mgru/userlistpage.h"
#include "tesk/mgru/usermanagerapp.h"

namespace {

// The wait on a silent server is cancelled this long after the busy state showed.
constexpr int kCancelAfterMs = 3000;
// The watch's period: the window manager's ping is answered within one of these when the
// thread runs its event loop.
constexpr int kTickMs = 5;
// Every wait ends within this time, or the run has failed.
constexpr int kRunLimitMs = 60000;

using bench_frame::Now;

// The settings, lock files and configuration files of every run, in a folder of their own.
const std::string& Home() {
    static const tesk_test::temp_dir home{"tesk-serverwait"};
    return home.path();
}

// Counts how often the busy state showed (found as the tests find it: the active modal
// widget), and against a silent server presses its Cancel kCancelAfterMs after it showed. A
// slow server is waited for: the busy state of a handler stays up across its requests, and a
// reload of several of them shows it for longer than kCancelAfterMs.
class CCancelWhenBusy {
public:
    explicit CCancelWhenBusy(bool cancel) : m_cancel(cancel) {
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            auto* busy = qobject_cast<CServerWaitDialog*>(QApplication::activeModalWidget());
            if (!busy || !busy->isVisible()) {
                m_seen = nullptr;
                return;
            }
            if (busy != m_seen) {
                m_seen = busy;
                ++m_shown;
                m_since.start();
            } else if (m_cancel && m_since.elapsed() >= kCancelAfterMs) {
                m_seen = nullptr;
                QTest::mouseClick(busy->cancelButton(), Qt::LeftButton);
            }
        });
        m_poll.start(10);
    }
    int shown() const { return m_shown; }

private:
    bool m_cancel;
    QTimer m_poll;
    QElapsedTimer m_since;
    CServerWaitDialog* m_seen = nullptr;
    int m_shown = 0;
};

// Qt's remarks on the offscreen platform would drown the table.
QtMessageHandler g_qtMessages = nullptr;
void QuietOffscreen(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtWarningMsg && text.contains(QLatin1String("propagateSizeHints")))
        return;
    g_qtMessages(type, context, text);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void BM_ReloadGap(benchmark::State& state, std::vector<std::string> switches) {
    std::vector<double> startGaps, reloadGaps, reloadSeconds;
    int busyShown = 0;
    for (auto _ : state) {
        tesk_test::sim_process sim(switches);
        tesk_test::client_config_file config(sim);
        CRecordedMessages messages; // every box answers at once with its default
        CCancelWhenBusy canceller(switches.front() == "--silent");
        CThreadWatch watch(kTickMs);
        tesk::mgrc::CClientManagerApp app;
        if (!app.InitInstance({})) {
            state.SkipWithError("teskmgrc's start failed");
            return;
        }
        std::unique_ptr<CMainPropertySheet> sheet = app.CreateMainSheet();
        // The start: the sheet is mapped, then its first page reloads.
        watch.Begin();
        sheet->show();
        QCoreApplication::processEvents();
        startGaps.push_back(watch.End());

        auto* reload = sheet->findChild<QPushButton*>(QStringLiteral("reloadButton"));
        if (!reload) {
            state.SkipWithError("no Reload button");
            return;
        }
        // The users page reloads: through its Reload button, or through its tab when a
        // cancelled start left the server page in front.
        QTabBar* tabs = sheet->tabWidget()->tabBar();
        const bool front = sheet->GetActiveIndex() == tesk::mgrc::kUsersPage;
        const double started = Now();
        watch.Begin();
        if (front)
            QTest::mouseClick(reload, Qt::LeftButton);
        else
            QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier,
                              tabs->tabRect(tesk::mgrc::kUsersPage).center());
        reloadGaps.push_back(watch.End());
        reloadSeconds.push_back(Now() - started);
        busyShown += canceller.shown();

        sheet->accept();
        app.SheetClosed(*sheet);
        sheet.reset();
        app.ExitInstance();
        state.SetIterationTime(reloadGaps.back() / 1e3);
    }
    state.counters["reload_gap_ms"] = *std::max_element(reloadGaps.begin(), reloadGaps.end());
    state.counters["reload_gap_median_ms"] = Median(reloadGaps);
    state.counters["start_gap_ms"] = *std::max_element(startGaps.begin(), startGaps.end());
    state.counters["reload_s"] = Median(reloadSeconds);
    state.counters["busy_shown"] = busyShown;
}

// Runs action on the active modal widget called name once it shows (looked for every 10 ms),
// after waiting afterMs more.
class CWhenModal {
public:
    CWhenModal(const char* name, int afterMs, std::function<void(QWidget*)> action)
        : m_name(QString::fromLatin1(name)), m_after(afterMs), m_action(std::move(action)) {
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w || !w->isVisible() || w->objectName() != m_name)
                return;
            if (!m_since.isValid())
                m_since.start();
            if (m_since.elapsed() < m_after)
                return;
            m_poll.stop();
            m_action(w);
        });
        m_poll.start(10);
    }

private:
    QString m_name;
    int m_after;
    std::function<void(QWidget*)> m_action;
    QTimer m_poll;
    QElapsedTimer m_since;
};

constexpr char kManagerPassword[] = "lm-secret";

// One application with two users, the manager being the user who runs the benchmark.
std::string ManagerData() {
    return tesk_test::write_file(Home(), "manager.json",
                                 R"({"manager": {"name": ")" + LogonUserBytes().toStdString() +
                                     R"(", "password": ")" + kManagerPassword + R"("},
 "applications": [
  {"code": "0x00001A2B", "name": "Drafting Studio", "version": 5, "max_users": 10, "serial": "10234",
   "options": [{"number": 10001, "code": "0x0101", "name": "Base Drafting", "max_users": 8}],
   "users": [
    {"name": "dora", "type": "permanent", "condition": "logout",
     "options": [{"number": 10001, "type": "permanent", "remaining": -1}]},
    {"name": "erin", "type": "temporary", "condition": "login", "options": []}]}]}
)");
}

// teskmgru: the login (OK pressed in its dialog, the connection and the login; a silent
// server's wait cancelled, its message closed) and, after a login, the page's first reload.
void BM_LoginGap(benchmark::State& state, std::vector<std::string> switches) {
    std::vector<double> gaps;
    for (auto _ : state) {
        tesk_test::sim_process sim(switches, ManagerData());
        tesk_test::client_config_file config(sim);
        CRecordedMessages messages;
        CCancelWhenBusy canceller(switches.front() == "--silent");
        std::unique_ptr<CThreadWatch> watch;
        CWhenModal login("loginDialog", 0, [&](QWidget* dialog) {
            watch = std::make_unique<CThreadWatch>(kTickMs);
            watch->Begin();
            dialog->findChild<QLineEdit*>(QStringLiteral("passwordEdit"))
                ->setText(QString::fromLatin1(kManagerPassword));
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("okButton")),
                              Qt::LeftButton);
        });
        CWhenModal refused("serverConfigDialog", 0, [](QWidget* dialog) {
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("closeButton")),
                              Qt::LeftButton);
        });
        tesk::mgru::CUserManagerApp app;
        const bool loggedIn = app.InitInstance({});
        int users = 0;
        if (loggedIn) {
            CMainPropertySheet sheet(QStringLiteral("User Management Utility"));
            auto* page = new tesk::mgru::CUserListPage;
            sheet.AddPage(page, QStringLiteral("User Manager"));
            sheet.show();
            QCoreApplication::processEvents();
            users = page->findChild<QListWidget*>(QStringLiteral("usersListWidget"))->count();
            sheet.accept();
        }
        gaps.push_back(watch ? watch->End() : 0);
        app.ExitInstance();
        const bool silent = switches.front() == "--silent";
        if (!watch || loggedIn == silent || (loggedIn && users != 2)) {
            state.SkipWithError(!watch ? "no login dialog" : "the login did not run as expected");
            return;
        }
        state.SetIterationTime(gaps.back() / 1e3);
    }
    state.counters["gap_ms"] = *std::max_element(gaps.begin(), gaps.end());
}

// teskdiag: a run of its diagnosis, ended by Close after kCancelAfterMs when still going.
void BM_DiagnosisGap(benchmark::State& state, std::vector<std::string> switches) {
    SetProgramTextSet(QStringLiteral("teskdiag"));
    SetTextLanguage(false);
    std::vector<double> gaps;
    for (auto _ : state) {
        tesk_test::sim_process sim(switches);
        tesk::diag::CDiagServerDialog dialog(
            {QByteArray::fromStdString(sim.port_text()), "127.0.0.1"});
        dialog.show();
        QCoreApplication::processEvents();
        auto* diagnose = dialog.findChild<QPushButton*>(QStringLiteral("diagnoseButton"));
        auto* close = dialog.findChild<QPushButton*>(QStringLiteral("closeButton"));
        QTimer closer;
        closer.setSingleShot(true);
        QObject::connect(&closer, &QTimer::timeout,
                         [close] { QTest::mouseClick(close, Qt::LeftButton); });
        closer.start(kCancelAfterMs);
        CThreadWatch watch(kTickMs);
        watch.Begin();
        QTest::mouseClick(diagnose, Qt::LeftButton); // returns once the run has ended
        gaps.push_back(watch.End());
        state.SetIterationTime(gaps.back() / 1e3);
    }
    state.counters["gap_ms"] = *std::max_element(gaps.begin(), gaps.end());
}

// teskcnfg: the master detection (the loopback broadcast) against a server that never answers
// the query, ended by Abort after kCancelAfterMs.
void BM_DetectionGap(benchmark::State& state) {
    setenv("TESK_BROADCAST_ADDRESS", "127.255.255.255", 1);
    SetProgramTextSet(QStringLiteral("teskcnfg"));
    SetTextLanguage(false);
    SetProfileName(QStringLiteral("TESKCNFG"));
    std::vector<double> gaps;
    for (auto _ : state) {
        tesk_test::sim_process sim({"--udp-silent"});
        tsc_config config{};
        CRecordedMessages messages;
        tesk::cnfg::CServerConfigDialog dialog(&config,
                                               QByteArrayLiteral("/nonexistent/quarvelc.conf"));
        dialog.findChild<QLineEdit*>(QStringLiteral("portEdit"))
            ->setText(QString::fromStdString(sim.port_text()));
        dialog.show();
        QCoreApplication::processEvents();
        CWhenModal abort("searchMasterDialog", kCancelAfterMs, [](QWidget* search) {
            QTest::mouseClick(search->findChild<QPushButton*>(QStringLiteral("abortButton")),
                              Qt::LeftButton);
        });
        CThreadWatch watch(kTickMs);
        watch.Begin();
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("detectMasterButton")),
                          Qt::LeftButton);
        gaps.push_back(watch.End());
        state.SetIterationTime(gaps.back() / 1e3);
    }
    state.counters["gap_ms"] = *std::max_element(gaps.begin(), gaps.end());
}

// --- The real program against the silent server.

const std::string kTeskmgrc = TESK_BINARY_DIR "/bin/teskmgrc";
const std::string kHelper = TESK_BINARY_DIR "/bench/frame/libframe_bench_sheet_mapped.so";

struct StartResult {
    bool ok = false;
    std::string error;
    double mappedMs = 0; // start to the sheet's exposure
    double gapMs = 0;    // the longest gap of the program's own 5 ms timer from then on
};

StartResult StartTeskmgrc() {
    StartResult r;
    const std::string errFile = Home() + "/teskmgrc.err";
    // The helper's one line, written when the sheet closes; then the end of the program.
    const bench_frame::PreloadedRun run = bench_frame::RunPreloaded(
        {kTeskmgrc}, kHelper, {"TESK_BENCH_CANCEL_MS=" + std::to_string(kCancelAfterMs)}, errFile,
        kRunLimitMs);
    if (!run.ended) {
        r.error = run.error;
        return r;
    }
    const std::string& report = run.report;
    const int status = run.status;
    const double start = run.start;
    std::istringstream fields(report);
    double mappedAt = 0;
    if (!(fields >> mappedAt >> r.gapMs)) {
        r.error = "teskmgrc's sheet was not mapped (see " + errFile + ")";
        return r;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        r.error = "teskmgrc ended with status " + std::to_string(status);
        return r;
    }
    r.mappedMs = (mappedAt - start) * 1e3;
    r.ok = true;
    return r;
}

void BM_StartToMappedSheet(benchmark::State& state) {
    tesk_test::sim_process sim({"--silent"});
    tesk_test::client_config_file config(sim);
    std::vector<double> mapped, gaps;
    for (auto _ : state) {
        const StartResult r = StartTeskmgrc();
        if (!r.ok) {
            state.SkipWithError(r.error.c_str());
            return;
        }
        mapped.push_back(r.mappedMs);
        gaps.push_back(r.gapMs);
        state.SetIterationTime(r.mappedMs / 1e3);
    }
    state.counters["mapped_ms"] = Median(mapped);
    state.counters["mapped_max_ms"] = *std::max_element(mapped.begin(), mapped.end());
    state.counters["wait_gap_ms"] = *std::max_element(gaps.begin(), gaps.end());
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("XDG_CONFIG_HOME", Home().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", Home().c_str(), 1);
    setenv("TESK_LOCK_DIR", Home().c_str(), 1);
    setenv("TESKMGRC_LANGUAGE", "english", 1);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(Home()));
    static int qtArgc = 1;
    static char name[] = "bench_frame_serverwait";
    static char* qtArgv[] = {name, nullptr};
    g_qtMessages = qInstallMessageHandler(QuietOffscreen);
    QApplication qapp(qtArgc, qtArgv);
    // The operator's rights the pages ask for, as the tests grant them.
    SetAdministratorCheck([] { return 1; });

    benchmark::RegisterBenchmark("BM_ReloadGap/slow1000", BM_ReloadGap,
                                 std::vector<std::string>{"--slow", "1000"})
        ->Iterations(3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ReloadGap/silent", BM_ReloadGap,
                                 std::vector<std::string>{"--silent"})
        ->Iterations(3)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    for (const char* which : {"slow1000", "silent"}) {
        const std::vector<std::string> switches = which[1] == 'l'
                                                      ? std::vector<std::string>{"--slow", "1000"}
                                                      : std::vector<std::string>{"--silent"};
        benchmark::RegisterBenchmark(("BM_LoginGap/" + std::string(which)).c_str(), BM_LoginGap,
                                     switches)
            ->Iterations(2)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_DiagnosisGap/" + std::string(which)).c_str(),
                                     BM_DiagnosisGap, switches)
            ->Iterations(2)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("BM_DetectionGap/udp-silent", BM_DetectionGap)
        ->Iterations(2)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_StartToMappedSheet/silent", BM_StartToMappedSheet)
        ->Iterations(5)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
