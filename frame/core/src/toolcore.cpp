// The window-free part of the application object: language, configuration, session.
#include "tesk/frame/toolcore.h"

#include <cerrno>
#include <cstring>
#include <pwd.h>
#include <unistd.h>

#include "tesk/frame/encoding.h"
#include "tesk/frame/settings.h"
#include "tesk/frame/texts.h"

namespace {

CToolCore* g_core = nullptr;
constexpr int kLogonNameMax = 257;

} // namespace

QByteArray LogonUserBytes() {
    errno = 0;
    const passwd* pw = ::getpwuid(::geteuid());
    if (!pw || !pw->pw_name)
        return QByteArray();
    return QByteArray(pw->pw_name).left(kLogonNameMax);
}

QString LogonUserName() {
    const QByteArray name = LogonUserBytes();
    return FromLocal8(name.constData(), static_cast<std::size_t>(name.size()));
}

CToolCore::CToolCore(const ToolProgram& program)
    : m_program(program), m_config(std::make_unique<tsc_config>()) {
    std::memset(m_config.get(), 0, sizeof(tsc_config));
    m_config->current_server = -1;
    g_core = this;
}

CToolCore::~CToolCore() {
    CloseSession();
    if (g_core == this)
        g_core = nullptr;
}

CToolCore* CToolCore::Instance() {
    return g_core;
}

void CToolCore::ChooseProgramLanguage() {
    m_language = ChooseLanguage(m_program.languageVariable, UserDefaultLanguageId());
    SetProgramTextSet(QString::fromLatin1(m_program.textSet ? m_program.textSet : ""));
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

void CToolCore::SetSession(tesk::session_ptr session) {
    m_session = std::move(session);
}

void CToolCore::CloseSession() {
    m_session.reset();
}

void CToolCore::AbortSession() {
    tesk::abandon(m_session);
}

int CToolCore::connect_server(ServerChoice choice) {
    if (choice == ServerChoice::kConfigured) {
        CloseSession();
        m_configFile = QByteArray(tsc_config_locate());
    } else {
        AbortSession();
    }
    if (m_configFile.isEmpty())
        return TSC_E_UNKNOWN;
    tsc_config* cfg = m_config.get();
    const int rc = tsc_config_read(m_configFile.constData(), cfg);
    if (rc != 0)
        return rc;
    cfg->rtimeout = kSessionTimeoutSeconds;
    cfg->stimeout = kSessionTimeoutSeconds;
    const int mode = tsc_open_mode_of(cfg);
    tsc_session* session = nullptr;
    const int open = choice == ServerChoice::kConfigured
                         ? tsc_open(cfg, cfg->rtimeout, cfg->stimeout, mode, &session)
                         : tsc_open_host(cfg->servers[TSC_CONFIG_MASTER_SLOT], cfg->port,
                                         cfg->rtimeout, cfg->stimeout, mode, &session);
    if (open != 0)
        return open;
    m_session.reset(session);
    return 0;
}
