// Preloaded into teskmgrc by the benchmark of its waits (LD_PRELOAD): notes the moment its
// sheet is first exposed, watches the window thread from then on with a precise 5 ms timer,
// asks the sheet to close at once (the sheet closes once its start has ended), presses the
// busy state's Cancel TESK_BENCH_CANCEL_MS after it shows, and answers any other dialog with
// its Cancel. When the sheet hides it writes "<seconds> <longest gap ms>\n" (monotonic clock)
// on the descriptor named by TESK_BENCH_REPORT_FD.
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "report.h"

namespace {

bool IsA(const QObject* object, const char* className) {
    return std::strcmp(object->metaObject()->className(), className) == 0;
}

class CSheetMapped : public QObject {
protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Expose:
            if (auto* window = qobject_cast<QWindow*>(object); window && window->isExposed())
                Exposed(window);
            break;
        case QEvent::Show:
            if (object->isWidgetType())
                Shown(static_cast<QWidget*>(object));
            break;
        case QEvent::Hide:
            if (object == m_sheet && m_sheet)
                Report();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void Exposed(QWindow* window) {
        if (m_sheet || m_reported)
            return;
        QWidget* w = bench_frame::WidgetOf(window);
        if (!w || !IsA(w, "CMainPropertySheet"))
            return;
        clock_gettime(CLOCK_MONOTONIC, &m_mappedAt);
        m_sheet = w;
        StartWatch();
        QTimer::singleShot(0, this, [this] {
            if (auto* sheet = qobject_cast<QDialog*>(m_sheet.data()))
                sheet->reject();
        });
    }

    void Shown(QWidget* widget) {
        if (!widget->isWindow() || IsA(widget, "CMainPropertySheet"))
            return;
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (!dialog)
            return;
        const char* cancel = std::getenv("TESK_BENCH_CANCEL_MS");
        const int after = IsA(dialog, "CServerWaitDialog") && cancel ? std::atoi(cancel) : 0;
        QTimer::singleShot(after, this, [target = QPointer<QDialog>(dialog)] {
            if (target && target->isVisible())
                target->reject();
        });
    }

    void StartWatch() {
        m_tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_tick, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_clock.start();
        m_last = 0;
        m_tick.start(5);
    }

    void Report() {
        if (m_reported)
            return;
        m_reported = true;
        m_longest = std::max(m_longest, m_clock.nsecsElapsed() - m_last);
        m_tick.stop();
        bench_frame::WriteReport(bench_frame::MonotonicText(m_mappedAt) + " " +
                                 std::to_string(static_cast<double>(m_longest) / 1e6) + "\n");
    }

    QPointer<QWidget> m_sheet;
    timespec m_mappedAt{};
    QTimer m_tick;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    bool m_reported = false;
};

void Install() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        qApp->installEventFilter(new CSheetMapped);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(Install)
