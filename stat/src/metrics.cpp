// The metrics scrape and the exporter of teskstat.
#include "tesk/stat/metrics.h"

#include <prometheus/collectable.h>
#include <prometheus/exposer.h>
#include <prometheus/text_serializer.h>
#include <pthread.h>
#include <signal.h>

#include <QDateTime>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <set>
#include <thread>

#include "queries.h"
#include "tesk/frame/encoding.h"
#include "tesk/frame/texts.h"
#include "tesk/stat/names.h"
#include "tesk/stat/texts.h"

namespace tesk::stat {

namespace {

std::atomic<int> g_running{0};

struct ScrapedApp {
    AppInfo info;
    tsc_optcnt seats{};
    std::vector<Option> options;
    std::vector<tsc_optcnt> counts; // one per option
    std::vector<User> users;
    std::vector<std::vector<tsc_usedopt>> leases; // one list per user
};

} // namespace

// One scrape's session, run on a thread of its own so that the scrape can end at its bound
// while the session goes on to its own time-outs.
struct SessionWork {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    QString failure; // empty: the listings were answered
    int slot = -1;   // the configured slot the session went to
    QByteArray host; // its host text
    std::vector<ScrapedApp> apps;
};

namespace {

void ListService(CServerQueries& q, std::vector<ScrapedApp>* apps) {
    for (std::uint32_t code : q.EnumApplications()) {
        ScrapedApp a;
        a.info = q.GetAppInfo(code);
        a.seats = q.EnumCounts(code, {0}).front();
        a.options = q.EnumOptions(code);
        std::vector<std::uint16_t> numbers;
        for (const Option& o : a.options)
            numbers.push_back(o.number);
        if (!numbers.empty())
            a.counts = q.EnumCounts(code, numbers);
        a.users = q.EnumUsers(code);
        for (const User& u : a.users)
            a.leases.push_back(q.EnumUsedOptions(code, u.name));
        apps->push_back(std::move(a));
    }
}

// The worker: opens the session (configured servers, or the one host), lists the service,
// hands the result over and then ends the session orderly.
void RunSession(std::shared_ptr<SessionWork> work, tsc_config config, ScrapeSettings settings) {
    const int t = settings.timeout;
    QString failure;
    int slot = -1;
    QByteArray host;
    std::vector<ScrapedApp> apps;
    tesk::session_ptr session;
    try {
        tsc_session* opened = nullptr;
        int rc = 0;
        if (settings.haveServer) {
            const QByteArray port =
                settings.port.isEmpty() ? QByteArray(config.port) : settings.port;
            rc = tsc_open_host(settings.server.constData(), port.constData(), t, t,
                               tsc_open_mode_of(config.port[0] ? &config : nullptr), &opened);
            slot = 0;
            host = settings.server;
        } else {
            rc = tsc_open(&config, t, t, tsc_open_mode_of(&config), &opened);
            slot = config.current_server;
            if (slot >= 0 && slot < TSC_CONFIG_MAX_SERVERS)
                host = QByteArray(config.servers[slot]);
        }
        if (rc < 0)
            throw Failure{
                Problem{QStringLiteral("no_session"),
                        LoadText(kTextErrorConnect)
                            .arg(QString::number(rc), QString::fromLatin1(tsc_strerror(rc))),
                        kExitLibrary, 0, rc}};
        session.reset(opened);
        CServerQueries queries(session.get());
        ListService(queries, &apps);
    } catch (const Failure& f) {
        failure = f.problem.message;
        if (f.problem.kind == QLatin1String("library"))
            tesk::abandon(session);
    }
    {
        std::lock_guard<std::mutex> lock(work->mutex);
        work->done = true;
        work->failure = failure;
        work->slot = failure.isEmpty() ? slot : -1;
        work->host = host;
        work->apps = std::move(apps);
    }
    work->changed.notify_all();
    session.reset(); // QUIT and drain, after the scrape has its answer
    --g_running;
}

// The metric families of one scrape, in the order they were first named; a sample whose
// labels repeat one of its family (names a hostile server repeats) is left out.
class Families {
public:
    void Add(const char* name, const char* help, prometheus::ClientMetric::Label* begin,
             std::size_t count, double value) {
        std::vector<prometheus::ClientMetric::Label> labels(begin, begin + count);
        auto it = m_index.find(name);
        if (it == m_index.end()) {
            it = m_index.emplace(name, m_families.size()).first;
            m_families.push_back(
                prometheus::MetricFamily{name, help, prometheus::MetricType::Gauge, {}});
        }
        std::string key = name;
        for (const auto& l : labels)
            key += '\0' + l.value;
        if (!m_seen.insert(key).second)
            return;
        prometheus::ClientMetric m;
        m.label = std::move(labels);
        m.gauge.value = value;
        m_families[it->second].metric.push_back(std::move(m));
    }
    template <std::size_t N>
    void Add(const char* name, const char* help, prometheus::ClientMetric::Label (&&labels)[N],
             double value) {
        Add(name, help, labels, N, value);
    }
    void Add(const char* name, const char* help, double value) {
        Add(name, help, nullptr, 0, value);
    }
    std::vector<prometheus::MetricFamily> Take() { return std::move(m_families); }

private:
    std::vector<prometheus::MetricFamily> m_families;
    std::map<std::string, std::size_t> m_index;
    std::set<std::string> m_seen;
};

std::string Utf8(const QString& text) {
    return text.toStdString();
}

// A label value of the server's bytes: their text in its text encoding.
std::string ServerLabel(const QByteArray& bytes) {
    return Utf8(ServerText(bytes));
}

const char* TypeWord(int type) {
    return type == TSC_TYPE_PERMANENT   ? "permanent"
           : type == TSC_TYPE_TEMPORARY ? "ephemeral"
                                        : "unknown";
}

const char* StateWord(int condition) {
    return condition == TSC_CONDITION_LOGIN    ? "logged_in"
           : condition == TSC_CONDITION_LOGOUT ? "logged_out"
                                               : "unknown";
}

void AddSeats(Families& f, const char* const names[4], const char* const helps[4],
              prometheus::ClientMetric::Label* labels, std::size_t count, const tsc_optcnt& c) {
    const double values[4] = {double(c.max_users), double(c.used_users), double(c.reserved_users),
                              double(c.available_users)};
    for (int i = 0; i < 4; ++i)
        f.Add(names[i], helps[i], labels, count, values[i]);
}

void AddService(Families& f, const std::vector<ScrapedApp>& apps) {
    static const char* const appSeats[4] = {
        "tesk_application_seats_max", "tesk_application_seats_used",
        "tesk_application_seats_reserved", "tesk_application_seats_available"};
    static const char* const appSeatsHelp[4] = {
        "Users' seats of the application: the maximum", "Users' seats of the application: in use",
        "Users' seats of the application: reserved", "Users' seats of the application: available"};
    static const char* const optionSeats[4] = {"tesk_option_seats_max", "tesk_option_seats_used",
                                               "tesk_option_seats_reserved",
                                               "tesk_option_seats_available"};
    static const char* const optionSeatsHelp[4] = {
        "Seats of the option: the maximum", "Seats of the option: in use",
        "Seats of the option: reserved", "Seats of the option: available"};
    for (const ScrapedApp& a : apps) {
        const std::string code = Utf8(CodeText(a.info.code));
        const std::string name = ServerLabel(a.info.name);
        f.Add("tesk_application_info", "The applications installed on the server (value 1)",
              {{"application", code},
               {"application_name", name},
               {"version", std::to_string(a.info.version)},
               {"serial", Utf8(QStringLiteral("%1").arg(a.info.serial, 5, 10, QLatin1Char('0')))}},
              1);
        prometheus::ClientMetric::Label app[] = {{"application", code}, {"application_name", name}};
        AddSeats(f, appSeats, appSeatsHelp, app, 2, a.seats);
        for (std::size_t i = 0; i < a.options.size() && i < a.counts.size(); ++i) {
            prometheus::ClientMetric::Label option[] = {
                {"application", code},
                {"application_name", name},
                {"option", std::to_string(a.options[i].number)},
                {"option_name", ServerLabel(a.options[i].name)}};
            AddSeats(f, optionSeats, optionSeatsHelp, option, 4, a.counts[i]);
        }

        // Users by type and state, every known pair also when none is there.
        std::map<std::pair<std::string, std::string>, int> users;
        for (const char* type : {"permanent", "ephemeral"})
            for (const char* state : {"logged_in", "logged_out"})
                users[{type, state}] = 0;
        for (const User& u : a.users)
            ++users[{TypeWord(u.type), StateWord(u.condition)}];
        for (const auto& [key, n] : users)
            f.Add("tesk_application_users", "Users of the application by type and state",
                  {{"application", code},
                   {"application_name", name},
                   {"type", key.first},
                   {"state", key.second}},
                  n);

        // Leases per user by type and use; a name listed twice counts once with both lists.
        std::vector<std::string> order;
        std::map<std::string, std::map<std::pair<std::string, std::string>, int>> leases;
        for (std::size_t i = 0; i < a.users.size() && i < a.leases.size(); ++i) {
            const std::string user = ServerLabel(a.users[i].name);
            auto [it, added] = leases.try_emplace(user);
            if (added) {
                order.push_back(user);
                for (const char* type : {"permanent", "ephemeral"})
                    for (const char* use : {"true", "false"})
                        it->second[{type, use}] = 0;
            }
            for (const tsc_usedopt& u : a.leases[i])
                ++it->second[{TypeWord(u.option_type), u.remaining >= 0 ? "true" : "false"}];
        }
        for (const std::string& user : order)
            for (const auto& [key, n] : leases[user])
                f.Add("tesk_user_leases", "Option leases a user holds, by type and whether in use",
                      {{"application", code},
                       {"application_name", name},
                       {"user", user},
                       {"type", key.first},
                       {"in_use", key.second}},
                      n);
    }
}

} // namespace

int ScrapesStillRunning() {
    return g_running.load();
}

CMetricsScraper::CMetricsScraper(ScrapeSettings settings, Log log)
    : m_settings(std::move(settings)), m_log(std::move(log)) {}

CMetricsScraper::~CMetricsScraper() = default;

std::vector<prometheus::MetricFamily> CMetricsScraper::Collect() {
    std::lock_guard<std::mutex> scrapeLock(m_mutex);
    const qint64 startMs = QDateTime::currentMSecsSinceEpoch();
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::seconds(m_settings.timeout);
    QString failure;

    // The configuration, read anew for every scrape: the master is tried first each time.
    tsc_config config{};
    const QByteArray path =
        m_settings.configFile.isEmpty() ? QByteArray(tsc_config_locate()) : m_settings.configFile;
    const int read = tsc_config_read(path.constData(), &config);
    if (read < 0 && (!m_settings.haveServer || !m_settings.configFile.isEmpty()))
        failure = LoadText(kTextErrorConfig)
                      .arg(ArgumentText(path), QString::number(read),
                           QString::fromLatin1(tsc_strerror(read)));
    if (read < 0)
        config = tsc_config{};
    if (!m_settings.port.isEmpty()) {
        const QByteArray port = m_settings.port.left(TSC_CONFIG_PORT_SIZE - 1);
        std::memset(config.port, 0, sizeof config.port);
        std::memcpy(config.port, port.constData(), static_cast<std::size_t>(port.size()));
    }
    std::vector<QByteArray> hosts;
    if (m_settings.haveServer)
        hosts.push_back(m_settings.server);
    else
        for (int i = 0; i < config.server_count && i < TSC_CONFIG_MAX_SERVERS; ++i)
            hosts.emplace_back(config.servers[i]);
    if (failure.isEmpty() && !config.port[0])
        failure = LoadText(kTextErrorUsage).arg(LoadText(kTextUsageNoPort));
    if (failure.isEmpty() && hosts.empty())
        failure = LoadText(kTextErrorConnect)
                      .arg(QString::number(TSC_E_UNKNOWN), LoadText(kTextErrorNoServer));

    std::shared_ptr<SessionWork> work;
    std::unique_ptr<CRoleQueries> roles;
    if (failure.isEmpty()) {
        roles = std::make_unique<CRoleQueries>(hosts, QByteArray(config.port),
                                               std::clamp(m_settings.timeout, 1, kTypeQueryWaits));
        if (m_work && !m_work->done) {
            // At most one session at a time: the last one has not ended yet.
            failure = LoadText(kTextErrorScrapeBusy);
        } else {
            work = std::make_shared<SessionWork>();
            m_work = work;
            ++g_running;
            std::thread(RunSession, work, config, m_settings).detach();
        }
    }
    std::vector<ScrapedApp> apps;
    int slot = -1;
    QByteArray sessionHost;
    if (work) {
        std::unique_lock<std::mutex> lock(work->mutex);
        if (!work->changed.wait_until(lock, deadline, [&] { return work->done; })) {
            failure =
                LoadText(kTextErrorTimeout).arg(LoadText(kTextScrapeStep)).arg(m_settings.timeout);
        } else {
            failure = work->failure;
            slot = work->slot;
            sessionHost = work->host;
            apps = work->apps;
        }
    }
    const std::vector<ServerTypeAnswer> answers =
        roles ? roles->Answers() : std::vector<ServerTypeAnswer>{};

    if (!failure.isEmpty() && failure != m_lastFailure && m_log)
        m_log(failure);
    m_lastFailure = failure;

    Families f;
    f.Add("tesk_up", "1 when a session was opened and every listing of the scrape was answered",
          failure.isEmpty() ? 1 : 0);
    for (std::size_t i = 0; i < answers.size(); ++i) {
        const std::string s = std::to_string(i);
        const std::string h = Utf8(LocalText(hosts[i]));
        const int role = answers[i].result;
        f.Add("tesk_server_up", "1 when the configured server answered the role query",
              {{"slot", s}, {"host", h}}, RoleWord(role) ? 1 : 0);
        for (int r = kRoleMaster; r <= kRoleLocal; ++r)
            f.Add("tesk_server_role",
                  "1 for the role the server reported (master, waiting_slave, slave, local)",
                  {{"slot", s}, {"host", h}, {"role", RoleWord(r)}}, role == r ? 1 : 0);
    }
    if (slot >= 0)
        f.Add("tesk_session_server_info", "The server whose session answered the scrape (value 1)",
              {{"slot", std::to_string(slot)}, {"host", Utf8(LocalText(sessionHost))}}, 1);
    AddService(f, apps);
    f.Add("tesk_scrape_timestamp_seconds", "Start of the scrape, in seconds since the epoch",
          double(startMs) / 1000.0);
    f.Add("tesk_scrape_duration_seconds", "Duration of the scrape",
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return f.Take();
}

std::string CMetricsScraper::Render() {
    return prometheus::TextSerializer().Serialize(Collect());
}

namespace {

// The collectable the exposer asks on every GET of /metrics.
class CScrapeCollectable : public prometheus::Collectable {
public:
    CScrapeCollectable(const ScrapeSettings& settings, const CMetricsScraper::Log& log)
        : m_scraper(settings, log) {}
    std::vector<prometheus::MetricFamily> Collect() const override { return m_scraper.Collect(); }

private:
    mutable CMetricsScraper m_scraper;
};

} // namespace

int RunExporter(const ScrapeSettings& settings, const QString& listen,
                const CMetricsScraper::Log& log) {
    // The stop signals are taken by sigwait below; every thread started from here on
    // inherits the blocked mask, so none of them is interrupted by them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &stop, &previous);

    auto collectable = std::make_shared<CScrapeCollectable>(settings, log);
    std::unique_ptr<prometheus::Exposer> exposer;
    try {
        // Connections that send no request are dropped after the scrape bound and a margin;
        // one scrape runs at a time, the other threads wait for it.
        exposer = std::make_unique<prometheus::Exposer>(std::vector<std::string>{
            "listening_ports", listen.toStdString(), "num_threads", "4", "request_timeout_ms",
            std::to_string((settings.timeout + 5) * 1000)});
    } catch (const std::exception& e) {
        log(LoadText(kTextErrorListen).arg(listen, QString::fromStdString(e.what())));
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return kExitLibrary;
    }
    exposer->RegisterCollectable(collectable);
    const std::vector<int> ports = exposer->GetListeningPorts();
    const QString address = listen.left(listen.lastIndexOf(QLatin1Char(':')));
    log(LoadText(kTextServing)
            .arg(address + QLatin1Char(':') + QString::number(ports.empty() ? 0 : ports.front())));

    int signal = 0;
    sigwait(&stop, &signal);
    exposer.reset();
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return kExitOk;
}

void UseExporterInProcess() {
    static const ExporterCommands commands{
        [](const ScrapeSettings& settings, const ExporterLog& log) {
            return CMetricsScraper(settings, log).Render();
        },
        RunExporter, ScrapesStillRunning};
    SetInProcessExporter(&commands);
}

} // namespace tesk::stat
