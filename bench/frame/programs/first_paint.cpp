// Preloaded into a program by the start-up benchmark (LD_PRELOAD): when the first window has
// been painted, it marks the moment for callgrind (a dump of the instructions so far); once
// the event loop pass that painted it is over, it reports both moments and the window's class
// on the descriptor named by TESK_BENCH_REPORT_FD ("<painted> <class> <settled>\n", seconds of
// the monotonic clock) and closes the window as its Cancel would, so that the program runs its
// end step and exits. Any later window is closed the same way.
//
// "Painted" is the end of the first exposure's delivery: the window and its children are
// painted and flushed then. A window may do more in the same pass after that (the client
// manager's sheet opens its session and loads its first page right behind its first paint);
// "settled" includes that work.
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <string>

#include "report.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define TESK_FIRST_PAINT_DUMP() CALLGRIND_DUMP_STATS_AT("first paint")
#else
#define TESK_FIRST_PAINT_DUMP() ((void)0)
#endif

namespace {

void Report(const QWidget* window, const std::string& painted) {
    std::string line = painted;
    line.append(" ").append(window->metaObject()->className()).append(" ");
    line.append(bench_frame::MonotonicNow()).append("\n");
    bench_frame::WriteReport(line);
}

void Close(QWidget* window) {
    if (auto* dialog = qobject_cast<QDialog*>(window))
        dialog->reject();
    else
        window->close();
}

class CFirstPaint : public QObject {
protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (m_delivering)
            return false;
        if (event->type() == QEvent::Expose && object->isWindowType() && m_seen.isEmpty() &&
            static_cast<QWindow*>(object)->isExposed()) {
            QWidget* window = bench_frame::WidgetOf(static_cast<QWindow*>(object));
            if (!window)
                return false;
            // Delivered here, past the window's own filters, so that the mark falls right
            // behind the paint; then the window's filters get the exposure as well.
            m_delivering = true;
            static_cast<QObject*>(object)->event(event);
            m_painted = bench_frame::MonotonicNow();
            TESK_FIRST_PAINT_DUMP();
            QCoreApplication::sendEvent(object, event);
            m_delivering = false;
            Seen(window);
            return true;
        }
        if (event->type() == QEvent::Paint && object->isWidgetType())
            Seen(static_cast<QWidget*>(object)->window());
        return false;
    }

private:
    void Seen(QWidget* window) {
        if (m_seen.contains(window))
            return;
        m_seen.append(window);
        const bool first = m_seen.size() == 1;
        QTimer::singleShot(0, this, [this, first, target = QPointer<QWidget>(window)] {
            if (!target)
                return;
            if (first) {
                // Painted without an exposure first: marked at the end of its pass.
                if (m_painted.empty()) {
                    m_painted = bench_frame::MonotonicNow();
                    TESK_FIRST_PAINT_DUMP();
                }
                Report(target, m_painted);
            }
            Close(target);
        });
    }

    QList<QPointer<QWidget>> m_seen;
    std::string m_painted;
    bool m_delivering = false;
};

void Install() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        qApp->installEventFilter(new CFirstPaint);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(Install)
