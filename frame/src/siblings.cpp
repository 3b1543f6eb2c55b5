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
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <memory>
#include <pwd.h>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

#include "tesk/frame/encoding.h"
#include "tesk/frame/imagelist.h"
#include "tesk/frame/messages.h"
#include "tesk/frame/propsheet.h"
#include "tesk/frame/texts.h"

namespace {

// Decides whether the user counts as an administrator, runs sibling programs, and passes window
// handles between them as hex text. StartConfigTool makes the check and then calls RunSibling,
// which blocks its caller in an event loop until the child ends. WindowHandleText writes the
// handle that goes first in the argument lists, and ParseWindowHandle reads such text back for use
// by CenterOnCaller and RaiseCaller. The two globals here, when set, replace the real check and
// the program's own folder.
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

QIcon AdministratorMark() {
    // Read in the format their names give (a file given to the icon is shown to every image
    // plugin first).
    QIcon mark;
    mark.addPixmap(ReadImageFile(QStringLiteral(":/tesk/images/shield-16.png")));
    mark.addPixmap(ReadImageFile(QStringLiteral(":/tesk/images/shield-32.png")));
    return mark;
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

// The X connection of the xcb platform; null on any other (offscreen, Wayland).
xcb_connection_t* X11Connection() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// Where another program's top-level window is, read from the X server (Qt knows nothing
// of it): its area in root coordinates and the decorations the window manager put around
// it (_NET_FRAME_EXTENTS; none without a window manager). False when there is no such window.
struct ForeignGeometry {
    QRect area;
    QMargins frame;
    QRect Frame() const { return area.marginsAdded(frame); }
};

bool QueryForeign(xcb_connection_t* connection, xcb_window_t window, ForeignGeometry* out) {
    const xcb_get_geometry_cookie_t geometryCookie = xcb_get_geometry(connection, window);
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(connection, geometryCookie, nullptr), &std::free);
    if (!geometry)
        return false;
    const xcb_translate_coordinates_cookie_t placeCookie =
        xcb_translate_coordinates(connection, window, geometry->root, 0, 0);
    std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> place(
        xcb_translate_coordinates_reply(connection, placeCookie, nullptr), &std::free);
    if (!place)
        return false;
    out->area = QRect(place->dst_x, place->dst_y, geometry->width, geometry->height);
    out->frame = QMargins();
    if (const xcb_atom_t extents = Atom(connection, "_NET_FRAME_EXTENTS")) {
        const xcb_get_property_cookie_t cookie =
            xcb_get_property(connection, 0, window, extents, XCB_ATOM_CARDINAL, 0, 4);
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(connection, cookie, nullptr), &std::free);
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply.get()) == 16) {
            const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
            // left, right, top, bottom
            out->frame = QMargins(static_cast<int>(v[0]), static_cast<int>(v[2]),
                                  static_cast<int>(v[1]), static_cast<int>(v[3]));
        }
    }
    return true;
}

// The window handle when it names a window of another program on the X server; 0 else.
xcb_window_t ForeignWindow(xcb_connection_t* connection, quintptr handle) {
    if (!connection || handle == 0 || handle > 0xFFFFFFFFu)
        return 0;
    return static_cast<xcb_window_t>(handle);
}

} // namespace

bool CenterOnCaller(QWidget* dialog, quintptr handle) {
    xcb_connection_t* connection = X11Connection();
    const xcb_window_t caller = ForeignWindow(connection, handle);
    ForeignGeometry geometry;
    if (!dialog || !caller || !QueryForeign(connection, caller, &geometry))
        return false;
    // The X server counts device pixels; widgets logical ones.
    const qreal ratio = dialog->devicePixelRatioF() > 0 ? dialog->devicePixelRatioF() : 1.0;
    const QRect callerFrame = geometry.Frame();
    const QPointF centre = QPointF(callerFrame.center()) / ratio;
    // The dialog is not decorated yet: it will get decorations like the caller's. Its own
    // area is placed (the window manager keeps that where it is put).
    const QMargins frame = geometry.frame / ratio;
    const QSize size = dialog->size().grownBy(frame);
    QPoint corner = (centre - QPointF(size.width(), size.height()) / 2).toPoint();
    // The whole dialog stays on the caller's screen.
    if (const QScreen* screen = QGuiApplication::screenAt(centre.toPoint())) {
        const QRect area = screen->availableGeometry();
        corner.setX(std::clamp(corner.x(), area.left(),
                               std::max(area.left(), area.right() + 1 - size.width())));
        corner.setY(std::clamp(corner.y(), area.top(),
                               std::max(area.top(), area.bottom() + 1 - size.height())));
    }
    dialog->setGeometry(QRect(corner + QPoint(frame.left(), frame.top()), dialog->size()));
    return true;
}

void RaiseCaller(quintptr handle) {
    xcb_connection_t* connection = X11Connection();
    const xcb_window_t caller = ForeignWindow(connection, handle);
    ForeignGeometry geometry;
    if (!caller || !QueryForeign(connection, caller, &geometry))
        return;
    // Ask the window manager to raise and activate it (as a pager would, so that focus
    // stealing prevention lets it through); without one, raise it ourselves.
    const xcb_atom_t active = Atom(connection, "_NET_ACTIVE_WINDOW");
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (active && screen) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = caller;
        event.type = active;
        event.data.data32[0] = 2; // source: a pager, acting for the user
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection, 0, screen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
    }
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(connection, caller, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_flush(connection);
}
