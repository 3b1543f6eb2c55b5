// The start sequence and end step every program runs through.
#include "tesk/frame/toolapp.h"

#include <QApplication>
#include <QIcon>
#include <csignal>
#include <cstring>
#include <pwd.h>
#include <unistd.h>

#include "tesk/frame/encoding.h"
#include "tesk/frame/infooptions.h"
#include "tesk/frame/messages.h"
#include "tesk/frame/settings.h"
#include "tesk/frame/texts.h"
#include "tesk/tesk.h"

namespace {

CToolApp* g_app = nullptr;
constexpr int kLogonNameMax = 257;
constexpr int kSessionTimeoutSeconds = 60;

} // namespace

QString LogonUserName() {
    errno = 0;
    const passwd* pw = ::getpwuid(::geteuid());
    if (!pw || !pw->pw_name)
        return QString();
    return FromLocal8(pw->pw_name).left(kLogonNameMax);
}

CToolApp::CToolApp(const ToolProgram& program)
    : m_program(program), m_config(std::make_unique<tsc_config>()) {
    std::memset(m_config.get(), 0, sizeof(tsc_config));
    m_config->current_server = -1;
    g_app = this;
}

CToolApp::~CToolApp() {
    if (!m_exited) {
        if (m_session)
            CloseSession();
        m_guard.Release();
    }
    if (g_app == this)
        g_app = nullptr;
}

CToolApp* CToolApp::Instance() {
    return g_app;
}

CMainPropertySheet* CToolApp::mainSheet() const {
    return qobject_cast<CMainPropertySheet*>(m_mainWindow.data());
}

int CToolApp::Run(int argc, char** argv) {
    // --version and --help need neither a display nor the start sequence.
    if (const int info = RunInfoOptions(m_program, argc, argv); info >= 0)
        return info;
    std::unique_ptr<QApplication> qapp;
    if (!QApplication::instance())
        qapp = std::make_unique<QApplication>(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    if (!arguments.isEmpty())
        arguments.removeFirst();
    if (InitInstance(arguments))
        m_mainResult = RunMainWindow();
    return ExitInstance();
}

bool CToolApp::InitInstance(const QStringList& arguments) {
    m_exited = false;
    m_started = false;
    // Writes to a closed connection must come back as errors, not end the program.
    std::signal(SIGPIPE, SIG_IGN);

    m_language = ChooseLanguage(m_program.languageVariable, UserDefaultLanguageId());
    SetProgramTextSet(QString::fromLatin1(m_program.textSet ? m_program.textSet : ""));
    ApplyLanguage(m_language);
    m_title = LoadText(kTextTitle);
    if (m_title.isEmpty())
        m_title = QString::fromLatin1(m_program.profileName);
    // A window-less run (QCoreApplication only, e.g. a report on the command line) has no icon.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
        QGuiApplication::windowIcon().isNull())
        QGuiApplication::setWindowIcon(QIcon(QString::fromLatin1(kProgramIcon)));

    if (m_program.mutexName) {
        switch (m_guard.Acquire(QString::fromLatin1(m_program.mutexName))) {
        case CInstanceGuard::kAcquired:
            break;
        case CInstanceGuard::kHeldElsewhere:
            return false; // another copy runs: end without a word
        case CInstanceGuard::kFailed:
            ShowMessage(nullptr, QMessageBox::Critical,
                        LoadText(kTextMutexError).arg(m_guard.Error()));
            return false;
        }
    }

    SetProfileName(QString::fromLatin1(m_program.profileName));
    QCoreApplication::setOrganizationName(QString::fromLatin1(kRegistryKey));
    QCoreApplication::setApplicationName(QString::fromLatin1(m_program.profileName));
    QGuiApplication::setApplicationDisplayName(m_title);
    m_logonName = LogonUserName();
    m_started = true;
    // The socket layer needs no start-up here.
    return PrepareInstance(arguments);
}

int CToolApp::ExitInstance() {
    const int code = OnExit(m_mainResult);
    m_guard.Release();
    m_exited = true;
    return code;
}

bool CToolApp::PrepareInstance(const QStringList&) {
    return true;
}

int CToolApp::RunMainWindow() {
    return 0;
}

int CToolApp::OnExit(int) {
    if (m_session)
        CloseSession();
    return 0;
}

void CToolApp::CloseSession() {
    tsc_session* s = m_session;
    m_session = nullptr;
    if (s)
        tsc_close(s);
}

void CToolApp::AbortSession() {
    tsc_session* s = m_session;
    m_session = nullptr;
    if (s)
        tsc_abort(s);
}

int CToolApp::connect_server() {
    if (m_session)
        CloseSession();
    const char* located = tsc_config_locate();
    m_configPath = FromLocal8(located);
    if (m_configPath.isEmpty())
        return TSC_E_UNKNOWN;
    const int rc = tsc_config_read(located, m_config.get());
    if (rc != 0)
        return rc;
    m_config->rtimeout = kSessionTimeoutSeconds;
    m_config->stimeout = kSessionTimeoutSeconds;
    const int mode = m_config->mode_5221 == TSC_MODE_PLAIN ? TSC_OPEN_PLAIN : TSC_OPEN_ENCIPHERED;
    tsc_session* session = nullptr;
    const int open =
        tsc_open(m_config.get(), m_config->rtimeout, m_config->stimeout, mode, &session);
    if (open != 0)
        return open;
    m_session = session;
    return 0;
}
