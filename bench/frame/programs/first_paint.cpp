// Preloaded into a program by the start-up benchmark (LD_PRELOAD): when the first window
// has been painted, it reports the moment and the window's class on the descriptor named by
// TESK_BENCH_REPORT_FD ("<seconds> <class>\n", monotonic clock), marks the moment for
// callgrind (a dump of the instructions so far), and closes the window as its Cancel would,
// so that the program runs its end step and exits. Any later window is closed the same way.
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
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

void Report(const QWidget* window) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    TESK_FIRST_PAINT_DUMP();
    const char* fd = std::getenv("TESK_BENCH_REPORT_FD");
    if (!fd)
        return;
    const std::string line = std::to_string(now.tv_sec) + "." +
                             std::to_string(1000000000L + now.tv_nsec).substr(1) + " " +
                             window->metaObject()->className() + "\n";
    const ssize_t written = write(std::atoi(fd), line.data(), line.size());
    (void)written;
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
        if (event->type() != QEvent::Paint || !object->isWidgetType())
            return false;
        QWidget* window = static_cast<QWidget*>(object)->window();
        if (m_seen.contains(window))
            return false;
        m_seen.append(window);
        const bool first = m_seen.size() == 1;
        // After the paint that is under way (the window and its children) has been flushed.
        QTimer::singleShot(0, this, [first, target = QPointer<QWidget>(window)] {
            if (!target)
                return;
            if (first)
                Report(target);
            Close(target);
        });
        return false;
    }

private:
    QList<QPointer<QWidget>> m_seen;
};

void Install() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        qApp->installEventFilter(new CFirstPaint);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(Install)
