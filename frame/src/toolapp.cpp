// The start sequence and end step every program runs through.
#include "tesk/frame/toolapp.h"

#include <QApplication>
#include <QIcon>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "tesk/frame/commandline.h"
#include "tesk/frame/encoding.h"
#include "tesk/frame/imagelist.h"
#include "tesk/frame/infooptions.h"
#include "tesk/frame/messages.h"
#include "tesk/frame/serverwait.h"
#include "tesk/frame/settings.h"
#include "tesk/frame/texts.h"

namespace {

// The line a failed platform start ends the program with, and Qt's handler of every other
// message while the application object is built.
QByteArray g_noDisplayLine;
QtMessageHandler g_qtMessageHandler = nullptr;

// How the window programs wait for the licence server.
CBusyWaitPresenter g_busyWait;

void WriteError(const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
    std::fflush(stderr);
}

// Qt ends the process with abort() after a fatal message, the one a platform that cannot
// start sends: the program ends with its own line and exit code instead. Qt's warnings before
// it (which display, which plugin) are kept.
void EndWithoutDisplay(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        g_qtMessageHandler(type, context, text);
        return;
    }
    WriteError(g_noDisplayLine);
    std::_Exit(kExitNoDisplay);
}

// Where the platform was to open its windows, for the line of a failed start.
QString DisplayNamed() {
    for (const char* name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"}) {
        const QByteArray value = qgetenv(name);
        if (!value.isEmpty())
            return QStringLiteral("%1=%2").arg(QLatin1String(name), QString::fromLocal8Bit(value));
    }
    return QString();
}

} // namespace

bool DisplayExpected() {
    if (!qgetenv("DISPLAY").isEmpty() || !qgetenv("WAYLAND_DISPLAY").isEmpty())
        return true;
    // "name:option=value;other": a platform name ends at its first ':'.
    for (const QByteArray& choice : qgetenv("QT_QPA_PLATFORM").split(';')) {
        const qsizetype colon = choice.indexOf(':');
        const QByteArray name = (colon < 0 ? choice : choice.left(colon)).trimmed();
        if (!name.isEmpty() && name != "xcb" && !name.startsWith("wayland"))
            return true;
    }
    return false;
}

CToolApp::CToolApp(const ToolProgram& program) : CToolCore(program) {
    SetServerWaitPresenter(&g_busyWait);
}

CToolApp::~CToolApp() {
    if (!m_exited)
        m_guard.Release();
    // The session still open is closed on the calling thread by CToolCore.
    if (ServerWaitPresenter() == &g_busyWait)
        SetServerWaitPresenter(nullptr);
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
    const char* fileName = program().textSet ? program().textSet : program().profileName;
    // Declared first: it must outlive the application object built from it.
    CQtArguments qtArguments(argc > 0 ? argv[0] : nullptr, fileName);
    std::unique_ptr<QApplication> qapp;
    if (!QApplication::instance()) {
        SelectStartTexts(program());
        const QString name = QString::fromLatin1(fileName);
        if (!DisplayExpected()) {
            WriteError(ToLocal8(LoadText(kTextNoDisplay).arg(name)));
            return kExitNoDisplay;
        }
        g_noDisplayLine = ToLocal8(LoadText(kTextDisplayFailed).arg(name, DisplayNamed()));
        g_qtMessageHandler = qInstallMessageHandler(EndWithoutDisplay);
        qapp = std::make_unique<QApplication>(qtArguments.argc(), qtArguments.argv());
        qInstallMessageHandler(g_qtMessageHandler);
    }
    QByteArrayList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QByteArray(argv[i]);
    if (InitInstanceBytes(arguments))
        m_mainResult = RunMainWindow();
    return ExitInstance();
}

bool CToolApp::InitInstance(const QStringList& arguments) {
    QByteArrayList bytes;
    for (const QString& argument : arguments)
        bytes << LocalBytes(argument);
    return InitInstanceBytes(bytes);
}

bool CToolApp::InitInstanceBytes(const QByteArrayList& arguments) {
    m_commandLine = arguments;
    m_exited = false;
    m_started = false;
    // Writes to a closed connection must come back as errors, not end the program.
    std::signal(SIGPIPE, SIG_IGN);

    ChooseProgramLanguage();
    // A window-less run (QCoreApplication only, e.g. a report on the command line) has no icon.
    // Read in the format its name gives: a QIcon given the file asks every image plugin
    // whether it knows the contents, and loads them all.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
        QGuiApplication::windowIcon().isNull())
        QGuiApplication::setWindowIcon(QIcon(ReadImageFile(QString::fromLatin1(kProgramIcon))));
    // The same for the images the style reads by name (the group boxes' frame).
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        PreloadStyleImages();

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
    // No application display name: Qt would append it to the title of every window, and each
    // window's title is its own.
    ReadLogonName();
    ReadServerEncoding();
    m_started = true;
    // The socket layer needs no start-up here.
    QStringList texts;
    for (const QByteArray& argument : arguments)
        texts << LocalText(argument);
    return PrepareInstance(texts);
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
