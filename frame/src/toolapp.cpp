// The start sequence and end step every program runs through.
#include "tesk/frame/toolapp.h"

#include <QApplication>
#include <QIcon>
#include <csignal>
#include <memory>

#include "tesk/frame/infooptions.h"
#include "tesk/frame/messages.h"
#include "tesk/frame/settings.h"
#include "tesk/frame/texts.h"

CToolApp::CToolApp(const ToolProgram& program) : CToolCore(program) {}

CToolApp::~CToolApp() {
    if (!m_exited)
        m_guard.Release();
}

CToolApp* CToolApp::Instance() {
    return dynamic_cast<CToolApp*>(CToolCore::Instance());
}

CMainPropertySheet* CToolApp::mainSheet() const {
    return qobject_cast<CMainPropertySheet*>(m_mainWindow.data());
}

int CToolApp::Run(int argc, char** argv) {
    // --version and --help need neither a display nor the start sequence.
    if (const int info = RunInfoOptions(program(), argc, argv); info >= 0)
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

    ChooseProgramLanguage();
    // A window-less run (QCoreApplication only, e.g. a report on the command line) has no icon.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
        QGuiApplication::windowIcon().isNull())
        QGuiApplication::setWindowIcon(QIcon(QString::fromLatin1(kProgramIcon)));

    if (program().mutexName) {
        switch (m_guard.Acquire(QString::fromLatin1(program().mutexName))) {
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

    SetProfileName(QString::fromLatin1(program().profileName));
    QCoreApplication::setOrganizationName(QString::fromLatin1(kRegistryKey));
    QCoreApplication::setApplicationName(QString::fromLatin1(program().profileName));
    QGuiApplication::setApplicationDisplayName(title());
    ReadLogonName();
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
    CloseSession();
    return 0;
}
