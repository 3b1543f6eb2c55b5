// Administrator check and starting the suite's sibling programs from our own folder.
#include "tesk/frame/siblings.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QWindow>
#include <cerrno>
#include <grp.h>
#include <memory>
#include <pwd.h>
#include <unistd.h>
#include <vector>

#include "tesk/frame/encoding.h"
#include "tesk/frame/messages.h"
#include "tesk/frame/propsheet.h"
#include "tesk/frame/texts.h"

namespace {

std::function<int()> g_adminCheck;
QString g_siblingDir;

int RealAdministratorCheck() {
    const uid_t uid = ::geteuid();
    if (uid == 0)
        return 1;
    errno = 0;
    const passwd* pw = ::getpwuid(uid);
    if (!pw)
        return errno ? errno : ENOENT;
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    if (::getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<size_t>(count));
        if (::getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &count) < 0)
            return EINVAL;
    }
    groups.resize(static_cast<size_t>(count));
    // The supplementary groups of the running process count too (a newgrp shell).
    const int n = ::getgroups(0, nullptr);
    if (n > 0) {
        std::vector<gid_t> own(static_cast<size_t>(n));
        if (::getgroups(n, own.data()) > 0)
            groups.insert(groups.end(), own.begin(), own.end());
    }
    for (const char* name : {"sudo", "wheel", "admin"}) {
        const group* g = ::getgrnam(name);
        if (!g)
            continue;
        for (gid_t gid : groups)
            if (gid == g->gr_gid)
                return 1;
    }
    return 0;
}

} // namespace

int IsAdministrator() {
    return g_adminCheck ? g_adminCheck() : RealAdministratorCheck();
}

void SetAdministratorCheck(std::function<int()> check) {
    g_adminCheck = std::move(check);
}

void SetSiblingDirectory(const QString& directory) {
    g_siblingDir = directory;
}

QString SiblingDirectory() {
    return g_siblingDir.isEmpty() ? QCoreApplication::applicationDirPath() : g_siblingDir;
}

int RunSibling(QWidget* window, const QString& child, const QByteArrayList& arguments) {
    CMainPropertySheet::KeepAlivePause pause;
    QPointer<QWidget> guarded(window);
    const bool wasEnabled = window && window->isEnabled();
    if (window)
        window->setEnabled(false);

    int result = kSiblingNotStarted;
    const QString path = QDir(SiblingDirectory()).filePath(child);
    const QFileInfo info(path);
    if (info.isFile() && info.isExecutable()) {
        // QProcess hands its arguments over as locale text, which cannot carry every byte:
        // the child starts the program itself with the arguments' own bytes. QProcess's
        // list only names them (and is what runs should that start fail).
        QByteArrayList argv{QFile::encodeName(path)};
        argv += arguments;
        std::vector<char*> pointers;
        for (QByteArray& argument : argv)
            pointers.push_back(argument.data());
        pointers.push_back(nullptr);
        QStringList shown;
        for (const QByteArray& argument : arguments)
            shown << LocalText(argument);
        QProcess process;
        process.setProgram(path);
        process.setArguments(shown);
        process.setChildProcessModifier([&pointers] { ::execv(pointers[0], pointers.data()); });
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.setWorkingDirectory(QDir::currentPath());
        QEventLoop loop;
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        QObject::connect(&process, &QProcess::errorOccurred, &loop,
                         [&loop](QProcess::ProcessError e) {
                             if (e == QProcess::FailedToStart)
                                 loop.quit();
                         });
        process.start();
        if (process.waitForStarted(10000)) {
            // The caller's window stays disabled but keeps painting while we wait; the
            // child may run for as long as the user keeps it open.
            if (process.state() != QProcess::NotRunning)
                loop.exec();
            if (process.state() != QProcess::NotRunning)
                process.waitForFinished(-1);
            result = process.exitStatus() == QProcess::NormalExit ? process.exitCode()
                                                                  : kSiblingWaitFailed;
        }
    }

    if (guarded && wasEnabled)
        guarded->setEnabled(true);
    if (guarded)
        guarded->activateWindow();
    return result;
}

int StartConfigTool(QWidget* window, const QByteArrayList& arguments) {
    if (IsAdministrator() != 1) {
        ShowMessage(window, QMessageBox::Warning, LoadText(kTextNotAdministrator));
        return kSiblingNotStarted;
    }
    return RunSibling(window, QString::fromLatin1(kConfigToolProgram), arguments);
}

QString WindowHandleText(const QWidget* window) {
    quintptr id = 0;
    if (window) {
        const QWidget* top = window->window();
        if (top->testAttribute(Qt::WA_WState_Created) || top->isVisible())
            id = static_cast<quintptr>(top->winId());
    }
    return QStringLiteral("%1")
        .arg(static_cast<qulonglong>(id), 16, 16, QLatin1Char('0'))
        .toUpper();
}

quintptr ParseWindowHandle(const QString& text, bool* ok) {
    QString t = text.trimmed();
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        t = t.mid(2);
    bool good = !t.isEmpty() && t.size() <= 16;
    qulonglong v = good ? t.toULongLong(&good, 16) : 0;
    if (ok)
        *ok = good;
    return good ? static_cast<quintptr>(v) : 0;
}

QByteArrayList ConfigToolArguments(const QWidget* window, const QByteArray& configPath) {
    return {WindowHandleText(window).toLatin1(), configPath};
}

QByteArrayList DiagToolArguments(const QWidget* window, const QByteArray& port,
                                 const QByteArrayList& hosts) {
    QByteArrayList args{WindowHandleText(window).toLatin1(), port};
    args += hosts;
    return args;
}

namespace {

// A foreign window only exists where the platform can reach other programs' windows.
QWindow* Foreign(quintptr handle) {
    if (!handle)
        return nullptr;
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("xcb"))
        return nullptr;
    return QWindow::fromWinId(static_cast<WId>(handle));
}

} // namespace

bool CenterOnCaller(QWidget* dialog, quintptr handle) {
    if (!dialog)
        return false;
    std::unique_ptr<QWindow> caller(Foreign(handle));
    if (!caller)
        return false;
    const QRect area = caller->geometry();
    if (!area.isValid() || area.isEmpty())
        return false;
    const QSize size = dialog->frameSize().isValid() ? dialog->frameSize() : dialog->sizeHint();
    dialog->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
    return true;
}

void RaiseCaller(quintptr handle) {
    std::unique_ptr<QWindow> caller(Foreign(handle));
    if (caller)
        caller->requestActivate();
}
