// What the tests of the waits for the licence server share: a timer that watches the window
// thread, and an action run on the busy state once it shows.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <functional>

#include "tesk/frame/serverwait.h"

// A timer on the window thread: how often it fired and the longest gap between two firings,
// since it was made or within a span (Begin, End). The benchmarks of the waits use it too.
class CThreadWatch {
public:
    explicit CThreadWatch(int intervalMs) {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            if (m_measuring)
                m_longest = std::max(m_longest, now - m_last);
            m_last = now;
            ++m_ticks;
        });
        m_clock.start();
        m_timer.start(intervalMs);
    }
    int ticks() const { return m_ticks; }
    qint64 longestGapMs() const { return m_longest / 1000000; }

    // From now on: the longest gap counts again, the first from here.
    void Begin() {
        m_last = m_clock.nsecsElapsed();
        m_longest = 0;
        m_measuring = true;
    }
    // Lets the timer fire once more (for at most a second), so that the gap the span ends in
    // is counted, and returns the longest gap of the span in milliseconds.
    double End() {
        const int ticks = m_ticks;
        QElapsedTimer bound;
        bound.start();
        while (m_ticks == ticks && bound.elapsed() < 1000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        m_measuring = false;
        return static_cast<double>(m_longest) / 1e6;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0; // nanoseconds
    int m_ticks = 0;
    bool m_measuring = true;
};

// Runs action on the busy state once it shows (looked for every 10 ms, for at most 10 s), and
// notes when that was.
class CWhenBusy {
public:
    explicit CWhenBusy(std::function<void(CServerWaitDialog*)> action)
        : m_action(std::move(action)) {
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            auto* busy = qobject_cast<CServerWaitDialog*>(QApplication::activeModalWidget());
            if (busy && busy->isVisible()) {
                m_poll.stop();
                m_shownAfterMs = m_clock.elapsed();
                m_action(busy);
            } else if (m_clock.elapsed() > 10000) {
                m_poll.stop();
            }
        });
        m_clock.start();
        m_poll.start(10);
    }
    // When the busy state showed, counted from construction; -1 when it did not.
    qint64 shownAfterMs() const { return m_shownAfterMs; }

private:
    std::function<void(CServerWaitDialog*)> m_action;
    QTimer m_poll;
    QElapsedTimer m_clock;
    qint64 m_shownAfterMs = -1;
};

// The text of the label called name below w ("<none>" without one).
inline QString LabelText(const QWidget* w, const char* name) {
    const auto* label = w->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<none>");
}
