// The client manager's options page choosing an option with many holders, against the
// simulator: the exchange, the holders put in order, the users list filled, laid out and
// drawn. The range is the holder count, so that the times show whether the cost per holder
// grows with the list. BM_HoldersExchange makes the same request through the library alone
// (session opened once, the answer parsed): the floor under the page's figure.
#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QPixmap>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "sim_process.h"
#include "tesk/frame/imagelistbox.h"
#include "tesk/frame/messages.h"
#include "tesk/frame/propsheet.h"
#include "tesk/frame/siblings.h"
#include "tesk/mgrc/clientmanagerapp.h"
#include "tesk/tesk.h"

namespace {

constexpr std::uint32_t kCode = 0x00000031;
constexpr int kOption = 10001;

// Holder names in a scrambled order (a prime stride through 0..n-1), so that the order of
// the answer is not the order shown: lower, capitalised and upper case, every tenth name
// Japanese, and every hundredth a second holder whose name differs from another's only in
// case.
std::string HolderName(int k) {
    static const char* const kPrefixes[] = {"user", "User", "USER", "\xE5\x88\xA9\xE7\x94\xA8"};
    char digits[16];
    std::snprintf(digits, sizeof digits, "%06d", k % 100 == 1 ? k - 1 : k);
    return std::string(kPrefixes[k % 10 == 9 ? 3 : k % 3]) + digits;
}

// One application whose option 10001 every one of n users holds (permanent and ephemeral
// alternately); a second option nobody holds.
std::string DataText(int n) {
    std::string text = "{\"manager\": {\"name\": \"manager\", \"password\": \"pw\"},\n"
                       " \"applications\": [{\"code\": \"0x00000031\", \"name\": \"Mapper\", "
                       "\"version\": 3, \"max_users\": 9, \"serial\": \"00031\",\n"
                       "  \"options\": [{\"number\": 10001, \"code\": 1, \"name\": \"Tiles\", "
                       "\"max_users\": 5},\n"
                       "              {\"number\": 10002, \"code\": 2, \"name\": \"Routes\", "
                       "\"max_users\": 5}],\n"
                       "  \"users\": [\n";
    for (int i = 0; i < n; ++i) {
        const int k = static_cast<int>((static_cast<long long>(i) * 7919) % n);
        text += std::string(i ? ",\n" : "") + "   {\"name\": \"" + HolderName(k) +
                "\", \"options\": [{\"number\": 10001, \"type\": \"" +
                (k % 2 ? "temporary" : "permanent") + "\", \"remaining\": -1}]}";
    }
    text += "]}]}\n";
    return text;
}

// The simulator serving n holders, and a client configuration naming it (the configuration
// the programs find names the newest one, so only one lives at a time).
struct Peer {
    explicit Peer(int n)
        : sim({}, tesk_test::write_file(dir.path(), "holders.json", DataText(n))), config(sim) {}
    tesk_test::temp_dir dir{"optbench"};
    tesk_test::sim_process sim;
    tesk_test::client_config_file config;
};

Peer& PeerFor(int n) {
    static int count = -1;
    static std::unique_ptr<Peer> peer;
    if (!peer || count != n) {
        peer.reset();
        peer = std::make_unique<Peer>(n);
        count = n;
    }
    return *peer;
}

// teskmgrc's application object and sheet, opened on the options page with settings, lock
// files and messages of their own.
class Manager {
public:
    Manager() {
        qputenv("TESK_LOCK_DIR", m_dir.filePath(QStringLiteral("lock")).toLocal8Bit());
        QDir().mkpath(m_dir.filePath(QStringLiteral("lock")));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           m_dir.filePath(QStringLiteral("settings")));
        QSettings(QSettings::IniFormat, QSettings::UserScope, "Brumel", "TESKMGRC")
            .setValue("Settings/ActivePage", 1);
        SetAdministratorCheck([] { return 1; });
        m_app = std::make_unique<tesk::mgrc::CClientManagerApp>();
        if (!m_app->InitInstance({}))
            return;
        m_sheet = m_app->CreateMainSheet();
        m_sheet->show();
        QCoreApplication::processEvents();
        QWidget* page = m_sheet->findChild<QWidget*>(QStringLiteral("optionListPage"));
        if (page) {
            m_options = page->findChild<QListWidget*>(QStringLiteral("optionsListWidget"));
            m_users = page->findChild<CImageListBox*>(QStringLiteral("usersListBox"));
        }
    }
    ~Manager() {
        if (m_sheet) {
            m_sheet->accept();
            m_app->SheetClosed(*m_sheet);
            m_sheet.reset();
        }
        if (m_app)
            m_app->ExitInstance();
        SetAdministratorCheck({});
    }
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    bool ready() const { return m_options && m_users && m_options->count() == 2; }
    CImageListBox* users() const { return m_users; }

    // The operator chooses option 10001 (the first row) anew: its holders are fetched and
    // shown. Not inlined, so that an instruction count can be taken of it alone
    // (valgrind --tool=callgrind --toggle-collect='*ChooseHolders*').
    [[gnu::noinline]] void ChooseHolders() {
        m_options->clearSelection(); // no option chosen: the page fetches nothing
        m_options->item(0)->setSelected(true);
        benchmark::DoNotOptimize(m_users->visualItemRect(m_users->item(m_users->count() - 1)));
        const QPixmap drawn = m_users->viewport()->grab();
        benchmark::DoNotOptimize(drawn.cacheKey());
        QCoreApplication::processEvents();
    }

private:
    QTemporaryDir m_dir;
    CRecordedMessages m_messages;
    std::unique_ptr<tesk::mgrc::CClientManagerApp> m_app;
    std::unique_ptr<CMainPropertySheet> m_sheet;
    QListWidget* m_options = nullptr;
    CImageListBox* m_users = nullptr;
};

void BM_ChooseOption(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Peer& peer = PeerFor(n);
    benchmark::DoNotOptimize(&peer);
    Manager manager;
    if (!manager.ready()) {
        state.SkipWithError("the options page did not list the options");
        return;
    }
    for (auto _ : state) {
        manager.ChooseHolders();
        if (manager.users()->GetCount() != n) {
            state.SkipWithError("the users list does not hold every holder");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_HoldersExchange(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Peer& peer = PeerFor(n);
    tsc_session* s = nullptr;
    if (tsc_open_host(peer.sim.host().c_str(), peer.sim.port_text().c_str(), 10, 10,
                      TSC_OPEN_ENCIPHERED, &s) != 0) {
        state.SkipWithError("session did not open");
        return;
    }
    std::vector<tsc_user> users;
    for (auto _ : state) {
        tsc_blob* r = nullptr;
        tsc_response_summary sum{};
        if (tsc_enumoptusers(s, kCode, kOption) != 0 || !(r = tsc_getresponse(s)) ||
            tscp_response(r, &sum) != 0) {
            state.SkipWithError("exchange failed");
            tscb_free(r);
            break;
        }
        users.resize(static_cast<std::size_t>(n));
        const int got = tscp_enumusers(sum.record, users.data(), n);
        tscb_free(r);
        if (got != n) {
            state.SkipWithError("answer not parsed");
            break;
        }
    }
    tsc_close(s);
    state.SetItemsProcessed(state.iterations() * n);
}

// On a loaded machine the fastest of the repetitions is the figure to compare
// (--benchmark_repetitions=N adds it to the mean, median and deviation).
double Fastest(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

void Counts(benchmark::internal::Benchmark* b) {
    b->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
    b->ComputeStatistics("min", Fastest);
}

} // namespace

BENCHMARK(BM_ChooseOption)->Apply(Counts);
BENCHMARK(BM_HoldersExchange)->Apply(Counts);

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("TESKMGRC_LANGUAGE", "english", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
