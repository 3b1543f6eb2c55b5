// The window-free part of the application object: language, configuration, session.
#include "tesk/frame/toolcore.h"

#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <pwd.h>
#include <unistd.h>
#include <utility>

#include "tesk/frame/encoding.h"
#include "tesk/frame/offthread.h"
#include "tesk/frame/settings.h"
#include "tesk/frame/texts.h"

namespace {

// Borrowed pointer to the core constructed last. Nothing is owned through it, and it is null
// before the first construction.
CToolCore* g_core = nullptr;
constexpr int kLogonNameMax = 257;

// "address:port" of a session's server (empty for null).
QString PeerName(tsc_session* session) {
    tsc_session_info info{};
    if (!session || tsc_session_get_info(session, &info) != 0 || !info.peer_address)
        return QString();
    return QStringLiteral("%1:%2").arg(QLatin1String(info.peer_address)).arg(info.peer_port);
}

} // namespace

QByteArray LogonUserBytes() {
    errno = 0;
    const passwd* pw = ::getpwuid(::geteuid());
    if (!pw || !pw->pw_name)
        return QByteArray();
    // The limit counts bytes, not characters: a name of 300 bytes keeps its first 257.
    return QByteArray(pw->pw_name).left(kLogonNameMax);
}

QString LogonUserName() {
    const QByteArray name = LogonUserBytes();
    return FromLocal8(name.constData(), static_cast<std::size_t>(name.size()));
}

CToolCore::CToolCore(const ToolProgram& program)
    : m_program(program), m_config(std::make_unique<tsc_config>()) {
    std::memset(m_config.get(), 0, sizeof(tsc_config));
    // Must follow the zeroing, which would otherwise leave 0, a valid index into the servers
    // array, instead of -1.
    m_config->current_server = -1;
    g_core = this;
}

CToolCore::~CToolCore() {
    // Must come before the worker is destroyed, because closing may post the session's last call
    // to that worker.
    CloseSession();
    // Runs what was posted (an abandonment) and joins the thread.
    m_worker.reset();
    // A core that has been superseded by a later one leaves the later one registered.
    if (g_core == this)
        g_core = nullptr;
}

CToolCore* CToolCore::Instance() {
    return g_core;
}

// The text set and the language are put in place before the title is loaded, since the title is
// itself one of the program's texts. An empty title falls back to the profile name.
void CToolCore::ChooseProgramLanguage() {
    SetProgramTextSet(QString::fromLatin1(m_program.textSet ? m_program.textSet : ""));
    m_language = ChooseLanguage(m_program.languageVariable, UserDefaultLanguageId(),
                                UserDefaultLocaleName());
    ApplyLanguage(m_language);
    m_title = LoadText(kTextTitle);
    if (m_title.isEmpty())
        m_title = QString::fromLatin1(m_program.profileName);
}

void CToolCore::ReadLogonName() {
    m_logonName = LogonUserBytes();
}

void CToolCore::ReadServerEncoding() {
    SetServerEncoding(ChooseServerEncoding(
        GetProfileString(QStringLiteral("Settings"), QLatin1String(kServerEncodingSetting))));
}

QString CToolCore::configPath() const {
    return LocalText(m_configFile);
}

void CToolCore::SetConfigPath(const QString& path) {
    m_configFile = LocalBytes(path);
}

// The old session is closed before the new one is taken over. A null session therefore just closes
// the current one and leaves the server name empty.
void CToolCore::SetSession(tesk::session_ptr session) {
    CloseSession();
    m_session = std::move(session);
    m_serverName = PeerName(m_session.get());
}

// Creates the worker on first use. CloseSession and AbortSession test m_worker themselves instead,
// so that ending a session never starts a thread.
CCallWorker& CToolCore::Worker() {
    if (!m_worker)
        m_worker = std::make_unique<CCallWorker>();
    return *m_worker;
}

void CToolCore::DropAfterCancel() {
    // The cancelled call may still be using the handle on the worker, so the abort is queued
    // behind it rather than run here. Ownership leaves m_session first, so nothing else here can
    // end the handle again.
    if (tsc_session* s = m_session.release())
        Worker().Post([s] { tsc_abort(s); });
    m_serverName.clear();
    CCallWorker::Release(std::move(m_worker));
}

void CToolCore::CloseSession() {
    tsc_session* s = m_session.release();
    // Session and name are both taken out before any wait, so this object already counts as having
    // no session while the close runs. The local copy still names the server for the wait.
    const QString server = std::exchange(m_serverName, QString());
    if (!s)
        return;
    if (!m_worker) {
        tsc_close(s);
        return;
    }
    if (!ServerWaitsOffThread()) {
        // On the session's own thread all the same, waited for as a plain call.
        m_worker->Post([s] { tsc_close(s); });
        m_worker.reset();
        return;
    }
    // A cancelled close goes on to its end on the worker, which owns the handle now.
    const auto closed = RunOffThread<int>(*m_worker, server, [s] { return tsc_close(s); });
    // Only whether the wait finished matters here; the code tsc_close returned is not looked at.
    if (!closed)
        CCallWorker::Release(std::move(m_worker));
}

void CToolCore::AbortSession() {
    tsc_session* s = m_session.release();
    m_serverName.clear();
    if (!s)
        return;
    // Behind whatever the worker still runs on it; the abandonment does not wait.
    if (m_worker)
        m_worker->Post([s] { tsc_abort(s); });
    else
        tsc_abort(s);
}

ServerAnswer CToolCore::CallServer(const ServerRequest& request) {
    tsc_session* s = m_session.get();
    // Without a session the call fails its handle check at once.
    if (!s || !ServerWaitsOffThread())
        return RunServerRequest(s, request);
    // The request is captured by value because a cancelled call can outlive the caller's object.
    // After a cancel the session is gone too, so the next call runs with a null handle until a
    // session is opened or set.
    auto answer = RunOffThread<ServerAnswer>(Worker(), m_serverName,
                                             [s, request] { return RunServerRequest(s, request); });
    if (answer)
        return std::move(*answer);
    DropAfterCancel();
    ServerAnswer cancelled;
    cancelled.rc = kCancelledCode;
    return cancelled;
}

int CToolCore::connect_server(ServerChoice choice) {
    // The previous session has already ended when this fails, so an error leaves the core without
    // one.
    if (const int rc = ReadConfiguration(choice); rc != 0)
        return rc;
    return OpenSession(choice);
}

int CToolCore::ReadConfiguration(ServerChoice choice) {
    if (choice == ServerChoice::kConfigured) {
        CloseSession();
        m_configFile = QByteArray(tsc_config_locate());
    } else {
        // This choice keeps the path already in m_configFile; only kConfigured locates the file
        // anew.
        AbortSession();
    }
    if (m_configFile.isEmpty())
        return TSC_E_UNKNOWN;
    tsc_config* cfg = m_config.get();
    const int rc = tsc_config_read(m_configFile.constData(), cfg);
    if (rc != 0)
        return rc;
    // Set after the read, so these values win over any timeouts the file supplied.
    cfg->rtimeout = kSessionTimeoutSeconds;
    cfg->stimeout = kSessionTimeoutSeconds;
    return 0;
}

namespace {

// What an open on the worker hands back.
struct Opened {
    int rc = 0;
    tsc_session* session = nullptr;
    int currentServer = -1;
    QString server;
};

// The servers an open may try, for display while it waits.
QString OpeningServers(const tsc_config& cfg, ServerChoice choice) {
    const QString port = LocalText(QByteArray(cfg.port));
    QStringList servers;
    // A server_count of 0 still examines slot 0, and a count above the array size is cut to it.
    // Empty slots add nothing to the text.
    const int count =
        choice == ServerChoice::kMasterOnly
            ? 1
            : std::min(std::max(cfg.server_count, 1), static_cast<int>(TSC_CONFIG_MAX_SERVERS));
    for (int i = 0; i < count; ++i) {
        // The bounded length keeps the read inside the slot even when a name fills it without a
        // terminator.
        const QByteArray host(cfg.servers[i], qstrnlen(cfg.servers[i], TSC_CONFIG_SERVER_SIZE));
        if (!host.isEmpty())
            servers << LocalText(host) + QLatin1Char(':') + port;
    }
    return servers.join(QStringLiteral(", "));
}

} // namespace

int CToolCore::OpenSession(ServerChoice choice) {
    if (choice == ServerChoice::kConfigured)
        CloseSession();
    else
        AbortSession();
    tsc_config* cfg = m_config.get();
    const int mode = tsc_open_mode_of(cfg);
    // The worker opens with a copy of the record; the server that answered is written back
    // here.
    std::function<Opened()> open = [settings = *cfg, choice, mode]() mutable {
        Opened o;
        o.rc = choice == ServerChoice::kConfigured
                   ? tsc_open(&settings, settings.rtimeout, settings.stimeout, mode, &o.session)
                   : tsc_open_host(settings.servers[TSC_CONFIG_MASTER_SLOT], settings.port,
                                   settings.rtimeout, settings.stimeout, mode, &o.session);
        o.currentServer = settings.current_server;
        o.server = PeerName(o.session);
        return o;
    };
    // The last callable aborts the session of a result, since after a cancel nobody here takes
    // ownership of it.
    const auto opened = RunOffThread<Opened>(Worker(), OpeningServers(*cfg, choice), open,
                                             [](Opened& o) { tsc_abort(o.session); });
    if (!opened) {
        DropAfterCancel();
        return kCancelledCode;
    }
    // Written back before the result code is checked, so a failed open updates it as well. Other
    // choices leave the recorded server alone.
    if (choice == ServerChoice::kConfigured)
        cfg->current_server = opened->currentServer;
    if (opened->rc != 0)
        return opened->rc;
    m_session.reset(opened->session);
    m_serverName = opened->server;
    return 0;
}
