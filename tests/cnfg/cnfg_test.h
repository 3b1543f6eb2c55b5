// Shared set-up of the configuration utility's tests: the application with the
// program's texts and settings profile, temporary configuration files, and a helper
// that acts on a modal dialog once it is open, with a time limit.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <string>

#include "frame_test.h"
#include "tesk/frame/settings.h"
#include "tesk/frame/texts.h"

namespace cnfg_test {

// The frame tests' application (isolated settings and lock folder), teskcnfg's texts
// in English, its settings profile, and the detection pointed at the loopback
// broadcast whatever the environment says.
inline QApplication* TestApp() {
    ::setenv("TESK_BROADCAST_ADDRESS", "127.255.255.255", 1);
    QApplication* app = FrameTestApp();
    SetProgramTextSet(QStringLiteral("teskcnfg"));
    SetTextLanguage(false);
    SetProfileName(QStringLiteral("TESKCNFG"));
    return app;
}

inline QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Whole content of a file; empty when it cannot be read.
inline std::string ReadAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll().toStdString();
}

inline void WriteAll(const QString& path, const std::string& content) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(content.data(), static_cast<qint64>(content.size()));
}

// Waits, while events run, for the active modal dialog with objectName (polling every
// 10 ms) and runs action on it once. After timeoutMs without it, or when another
// modal dialog stays open in its place, the test fails and every modal dialog is
// ended, so nothing ever blocks.
class OnModal {
public:
    using Action = std::function<void(QDialog*)>;
    using Ready = std::function<bool(QDialog*)>;
    // ready (may be empty) must also hold before action runs.
    OnModal(const QString& objectName, Action action, Ready ready = {}, int timeoutMs = 10000)
        : m_name(objectName), m_action(std::move(action)), m_ready(std::move(ready)),
          m_timeout(timeoutMs) {
        m_clock.start();
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start();
    }
    ~OnModal() { m_timer.stop(); }
    bool ran() const { return m_ran; }

private:
    void Poll() {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog && dialog->objectName() == m_name && !m_ran && (!m_ready || m_ready(dialog))) {
            m_ran = true;
            m_timer.stop();
            m_action(dialog);
            return;
        }
        if (m_clock.elapsed() > m_timeout) {
            m_timer.stop();
            ADD_FAILURE() << "no modal dialog " << m_name.toStdString() << " within " << m_timeout
                          << " ms";
            while (auto* open = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                open->done(QDialog::Rejected);
        }
    }

    QString m_name;
    Action m_action;
    Ready m_ready;
    int m_timeout;
    bool m_ran = false;
    QElapsedTimer m_clock;
    QTimer m_timer;
};

// Runs events until pred holds or timeoutMs passed; returns pred's last value.
inline bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!pred() && clock.elapsed() < timeoutMs)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    return pred();
}

} // namespace cnfg_test
