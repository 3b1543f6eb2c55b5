// A private X display with a real window manager for the tests that need one (where windows
// are placed, which one is active, what title the window manager shows): Xvfb on a display
// number it picks itself (-displayfd, so parallel tests never collide), openbox on it, and the
// test program's QApplication on the xcb platform there. Never the machine's own display.
// Tests skip with the reason when Xvfb or openbox is missing (tools/setup.sh installs both).
//
// Reading windows back goes through a connection of the test's own, as another program would:
//   XWindows x;  x.Geometry(window)  x.Title(window)  x.ActiveWindow()
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QScreen>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <initializer_list>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace xsession {

// The program named, searched on PATH; empty when it is not installed.
inline std::string FindProgram(const char* name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

// Starts argv[0] with argv; stdin from /dev/null, stdout and stderr kept (Xvfb and openbox
// are quiet unless something is wrong). keepFd stays open in the child. 0 on failure.
inline pid_t Spawn(const std::vector<std::string>& argv, int keepFd = -1) {
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid < 0 ? 0 : pid;
    // The display ends with the test program, also when it crashes or aborts: a child left
    // behind would hold the test's output open and the test runner would wait for it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
        ::_exit(127);
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0)
        ::dup2(null, 0);
    for (int fd = 3; fd < 1024; ++fd)
        if (fd != keepFd)
            ::close(fd);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
}

// Ends a child with SIGTERM, then SIGKILL after 3 s.
inline void Stop(pid_t pid) {
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 300; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        ::usleep(10000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// The X session of the test program: made by the environment below, before QApplication.
class XSession {
public:
    XSession() {
        const std::string xvfb = FindProgram("Xvfb");
        const std::string openbox = FindProgram("openbox");
        if (xvfb.empty() || openbox.empty()) {
            m_reason = "Xvfb and openbox are needed (tools/setup.sh installs xvfb and openbox)";
            return;
        }
        int fds[2];
        if (::pipe(fds) != 0) {
            m_reason = "no pipe";
            return;
        }
        m_xvfb = Spawn({xvfb, "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24",
                        "-nolisten", "tcp", "-noreset"},
                       fds[1]);
        ::close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 15000 && number.find('\n') == std::string::npos) {
            if (::poll(&p, 1, 100) > 0) {
                char buffer[32];
                const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
                if (n <= 0)
                    break;
                number.append(buffer, static_cast<std::size_t>(n));
            }
        }
        ::close(fds[0]);
        if (number.find('\n') == std::string::npos) {
            m_reason = "Xvfb did not start";
            return;
        }
        m_display = ":" + number.substr(0, number.find('\n'));
        ::setenv("DISPLAY", m_display.c_str(), 1);
        // openbox keeps its files in a folder of its own.
        ::setenv("XDG_CACHE_HOME", m_home.filePath("cache").toLocal8Bit().constData(), 1);
        m_openbox = Spawn({openbox, "--sm-disable"});
        if (!WaitForWindowManager()) {
            m_reason = "openbox did not start on " + m_display;
            return;
        }
        m_ok = true;
    }
    ~XSession() {
        Stop(m_openbox);
        Stop(m_xvfb);
    }
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    bool ok() const { return m_ok; }
    const std::string& reason() const { return m_reason; }
    const std::string& display() const { return m_display; }

private:
    // The window manager is there once the root window names its check window.
    bool WaitForWindowManager() {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 15000) {
            xcb_connection_t* c = xcb_connect(m_display.c_str(), nullptr);
            bool found = false;
            if (!xcb_connection_has_error(c)) {
                const char name[] = "_NET_SUPPORTING_WM_CHECK";
                std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
                    xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr),
                    &std::free);
                const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
                if (atom && atom->atom) {
                    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> prop(
                        xcb_get_property_reply(
                            c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1),
                            nullptr),
                        &std::free);
                    found = prop && xcb_get_property_value_length(prop.get()) == 4;
                }
            }
            if (found && Manages(c)) {
                xcb_disconnect(c);
                return true;
            }
            xcb_disconnect(c);
            ::usleep(50000);
        }
        return false;
    }

    // Whether the window manager already takes new windows: a probe window mapped now gets
    // its decorations within a second.
    static bool Manages(xcb_connection_t* c) {
        const char name[] = "_NET_FRAME_EXTENTS";
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr),
            &std::free);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_window_t w = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(c, w);
        xcb_flush(c);
        bool managed = false;
        for (int i = 0; i < 50 && !managed && atom; ++i) {
            std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> prop(
                xcb_get_property_reply(
                    c, xcb_get_property(c, 0, w, atom->atom, XCB_ATOM_CARDINAL, 0, 4), nullptr),
                &std::free);
            managed = prop && xcb_get_property_value_length(prop.get()) == 16;
            if (!managed)
                ::usleep(20000);
        }
        xcb_destroy_window(c, w);
        xcb_flush(c);
        return managed;
    }

    QTemporaryDir m_home;
    pid_t m_xvfb = 0;
    pid_t m_openbox = 0;
    std::string m_display;
    std::string m_reason;
    bool m_ok = false;
};

inline XSession*& Session() {
    static XSession* session = nullptr;
    return session;
}

// Test program environment: the X session, then the QApplication on it (xcb), isolated
// settings and lock folders; torn down after the last test.
class XEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ::setenv("TESK_LOCK_DIR", m_home.path().toLocal8Bit().constData(), 1);
        ::setenv("XDG_CONFIG_HOME", m_home.path().toLocal8Bit().constData(), 1);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_home.path());
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("DISPLAY", "", 1); // never the machine's own display
        m_session = std::make_unique<XSession>();
        Session() = m_session.get();
        if (m_session->ok()) {
            ::setenv("QT_QPA_PLATFORM", "xcb", 1);
            m_app = std::make_unique<QApplication>(m_argc, m_argv);
        }
    }
    void TearDown() override {
        m_app.reset();
        Session() = nullptr;
        m_session.reset();
    }

private:
    QTemporaryDir m_home;
    int m_argc = 1;
    char m_name[8] = "x_tests";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<XSession> m_session;
    std::unique_ptr<QApplication> m_app;
};

inline ::testing::Environment* const g_xEnvironment =
    ::testing::AddGlobalTestEnvironment(new XEnvironment);

// Skips the test when there is no X session.
#define TESK_REQUIRE_X_SESSION()                                                                   \
    do {                                                                                           \
        if (!::xsession::Session() || !::xsession::Session()->ok())                                \
            GTEST_SKIP() << (::xsession::Session() ? ::xsession::Session()->reason()               \
                                                   : std::string("no X session"));                 \
    } while (0)

// Runs events until pred holds or timeoutMs passed; returns pred's last value.
inline bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!pred() && clock.elapsed() < timeoutMs)
        QTest::qWait(20);
    return pred();
}

// The X server as another program sees it: a connection of its own.
class XWindows {
public:
    XWindows() : m_c(xcb_connect(Session() ? Session()->display().c_str() : "", nullptr)) {
        if (!xcb_connection_has_error(m_c))
            m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
    }
    ~XWindows() { xcb_disconnect(m_c); }
    XWindows(const XWindows&) = delete;
    XWindows& operator=(const XWindows&) = delete;

    xcb_connection_t* connection() const { return m_c; }

    xcb_atom_t Atom(const char* name) const {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
            xcb_intern_atom_reply(
                m_c, xcb_intern_atom(m_c, 0, static_cast<uint16_t>(std::strlen(name)), name),
                nullptr),
            &std::free);
        return atom ? atom->atom : 0;
    }

    // A property's bytes; empty when absent.
    std::string Property(xcb_window_t window, const char* name, xcb_atom_t type) const {
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> prop(
            xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, window, Atom(name), type, 0, 4096),
                                   nullptr),
            &std::free);
        if (!prop)
            return {};
        return std::string(static_cast<const char*>(xcb_get_property_value(prop.get())),
                           static_cast<std::size_t>(xcb_get_property_value_length(prop.get())));
    }

    // The title the window manager shows: _NET_WM_NAME (UTF-8), else WM_NAME.
    QString Title(xcb_window_t window) const {
        const std::string utf8 = Property(window, "_NET_WM_NAME", Atom("UTF8_STRING"));
        if (!utf8.empty())
            return QString::fromStdString(utf8);
        return QString::fromLatin1(Property(window, "WM_NAME", XCB_ATOM_STRING));
    }

    // The window's area in root coordinates.
    QRect Area(xcb_window_t window) const {
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> g(
            xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, window), nullptr), &std::free);
        if (!g)
            return {};
        std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> t(
            xcb_translate_coordinates_reply(
                m_c, xcb_translate_coordinates(m_c, window, m_root, 0, 0), nullptr),
            &std::free);
        return t ? QRect(t->dst_x, t->dst_y, g->width, g->height) : QRect();
    }

    // The window with its decorations (the window manager's _NET_FRAME_EXTENTS).
    QRect Frame(xcb_window_t window) const {
        const std::string extents = Property(window, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL);
        QRect area = Area(window);
        if (extents.size() == 16) {
            uint32_t v[4];
            std::memcpy(v, extents.data(), sizeof v);
            area.adjust(-static_cast<int>(v[0]), -static_cast<int>(v[2]), static_cast<int>(v[1]),
                        static_cast<int>(v[3]));
        }
        return area;
    }
    bool Decorated(xcb_window_t window) const {
        return Property(window, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL).size() == 16;
    }

    xcb_window_t ActiveWindow() const {
        const std::string v = Property(m_root, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
        uint32_t w = 0;
        if (v.size() == 4)
            std::memcpy(&w, v.data(), 4);
        return w;
    }

    // The top-level windows the window manager manages, bottom to top.
    std::vector<xcb_window_t> Stacking() const {
        const std::string v = Property(m_root, "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW);
        std::vector<xcb_window_t> out(v.size() / 4);
        if (!out.empty())
            std::memcpy(out.data(), v.data(), out.size() * 4);
        return out;
    }

    // The managed window whose title is title (0 when none).
    xcb_window_t FindByTitle(const QString& title) const {
        for (xcb_window_t w : Stacking())
            if (Title(w) == title)
                return w;
        return 0;
    }

    // Asks the window manager to close window, as its close button does.
    void Close(xcb_window_t window) const {
        AskWindowManager(window, "_NET_CLOSE_WINDOW", {XCB_CURRENT_TIME, 2});
    }
    // Asks the window manager to activate window (as a pager does).
    void Activate(xcb_window_t window) const {
        AskWindowManager(window, "_NET_ACTIVE_WINDOW", {2, XCB_CURRENT_TIME});
    }

    // A plain window of this connection, the test's stand-in for another program's window:
    // mapped at area (the window manager decorates it), titled.
    xcb_window_t CreateWindow(const QRect& area, const char* title) const {
        const xcb_window_t w = xcb_generate_id(m_c);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, w, m_root, static_cast<int16_t>(area.x()),
                          static_cast<int16_t>(area.y()), static_cast<uint16_t>(area.width()),
                          static_cast<uint16_t>(area.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, 0, nullptr);
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            static_cast<uint32_t>(std::strlen(title)), title);
        // The position is the user's: the window manager keeps it (WM_NORMAL_HINTS USPosition).
        uint32_t hints[18] = {1u | 4u, static_cast<uint32_t>(area.x()),
                              static_cast<uint32_t>(area.y()), static_cast<uint32_t>(area.width()),
                              static_cast<uint32_t>(area.height())};
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NORMAL_HINTS,
                            XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
        xcb_map_window(m_c, w);
        xcb_flush(m_c);
        return w;
    }
    void Destroy(xcb_window_t window) const {
        xcb_destroy_window(m_c, window);
        xcb_flush(m_c);
    }

private:
    // A client message about window to the window manager (EWMH).
    void AskWindowManager(xcb_window_t window, const char* type,
                          std::initializer_list<uint32_t> data) const {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = Atom(type);
        std::copy(data.begin(), data.end(), event.data.data32);
        xcb_send_event(m_c, 0, m_root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(m_c);
    }

    xcb_connection_t* m_c;
    xcb_window_t m_root = 0;
};

// For a person to look at: when TESK_SCREENSHOT_DIR names a folder, saves the picture of an
// area of the screen (SaveScreenArea) or of a window with the window manager's frame
// (SaveScreenshot) as <folder>/<name>.png. Returns the file written, empty when none.
inline QString SaveScreenArea(const QRect& frame, const QString& name) {
    const QString dir = qEnvironmentVariable("TESK_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return {};
    const QString path = QStringLiteral("%1/%2.png").arg(dir, name);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen ||
        !screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).save(path))
        return {};
    return path;
}

inline QString SaveScreenshot(QWidget* window, const QString& name) {
    const QString dir = qEnvironmentVariable("TESK_SCREENSHOT_DIR");
    if (dir.isEmpty() || !window)
        return {};
    window->show();
    window->raise();
    window->activateWindow();
    XWindows x;
    const auto id = static_cast<xcb_window_t>(window->winId());
    WaitFor([&] { return x.Decorated(id) && x.ActiveWindow() == id; }, 3000);
    QTest::qWait(300); // painted, fonts in place
    return SaveScreenArea(x.Frame(id), name);
}

// What a sibling program showed: the window that became active instead of the caller, its
// frame and title, and the caller's frame at that moment.
struct SiblingWindow {
    bool seen = false;
    QRect frame, callerFrame;
    QString title;
};

// Runs program with arguments (its environment: ours with env added), waits for its window
// to become active, records it and closes it as the window manager's close button does, and
// waits for the program to end (30 s at most; then it is killed). Returns its exit code, -1
// when it did not end by itself. With a screenshot name the window's picture is saved first
// (SaveScreenArea).
inline int RunAndCloseSibling(const XWindows& x, xcb_window_t caller, const QString& program,
                              const QStringList& arguments, const QProcessEnvironment& env,
                              SiblingWindow* shown, const QString& screenshot = {}) {
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const xcb_window_t w = x.ActiveWindow();
        if (shown->seen || w == 0 || w == caller || !x.Decorated(w))
            return;
        QTest::qWait(100); // settled where it was put
        shown->frame = x.Frame(w);
        shown->callerFrame = x.Frame(caller);
        shown->title = x.Title(w);
        shown->seen = true;
        if (!screenshot.isEmpty())
            SaveScreenArea(shown->frame, screenshot);
        x.Close(w);
    });
    watch.start(50);
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.setProcessEnvironment(env);
    child.start(program, arguments);
    if (!child.waitForStarted())
        return -1;
    const bool ended = WaitFor([&] { return child.state() == QProcess::NotRunning; }, 30000);
    watch.stop();
    if (!ended) {
        child.kill();
        child.waitForFinished();
        return -1;
    }
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
}

// The caller's window handle as a sibling reads it: sixteen hexadecimal digits.
inline QString HandleText(xcb_window_t window) {
    return QStringLiteral("%1").arg(window, 16, 16, QLatin1Char('0')).toUpper();
}

// Distance between the centres of two rectangles, in pixels (the larger of both axes).
inline int CentreDistance(const QRect& a, const QRect& b) {
    const QPoint d = a.center() - b.center();
    return std::max(std::abs(d.x()), std::abs(d.y()));
}

} // namespace xsession
