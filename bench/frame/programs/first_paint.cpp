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
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <unistd.h>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define TESK_FIRST_PAINT_DUMP() CALLGRIND_DUMP_STATS_AT("first paint")
#else
#define TESK_FIRST_PAINT_DUMP() ((void)0)
#endif

namespace {

std::string Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::to_string(now.tv_sec) + "." + std::to_string(1000000000L + now.tv_nsec).substr(1);
}

void Report(const QWidget* window, const std::string& painted) {
    const char* fd = std::getenv("TESK_BENCH_REPORT_FD");
    if (!fd)
        return;
    const std::string line = painted + " " + window->metaObject()->className() + " " + Now() + "\n";
    const ssize_t written = write(std::atoi(fd), line.data(), line.size());
    (void)written;
}

void Close(QWidget* window) {
    if (auto* dialog = qobject_cast<QDialog*>(window))
        dialog->reject();
    else
        window->close();
}

QWidget* WidgetOf(const QWindow* window) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowHandle() == window)
            return w;
    return nullptr;
}

class CFirstPaint : public QObject {
protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (m_delivering)
            return false;
        if (event->type() == QEvent::Expose && object->isWindowType() && m_painted.empty() &&
            static_cast<QWindow*>(object)->isExposed()) {
            QWidget* window = WidgetOf(static_cast<QWindow*>(object));
            if (!window)
                return false;
            // Delivered here, past the window's own filters, so that the mark falls right
            // behind the paint; then the window's filters get the exposure as well.
            m_delivering = true;
            static_cast<QObject*>(object)->event(event);
            m_painted = Now();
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
        if (m_seen.size() == 1 && m_painted.empty()) {
            // Painted without an exposure first: marked at the end of its pass.
            m_painted = "-";
        }
        const bool first = m_seen.size() == 1;
        QTimer::singleShot(0, this, [this, first, target = QPointer<QWidget>(window)] {
            if (!target)
                return;
            if (first) {
                if (m_painted == "-") {
                    m_painted = Now();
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
