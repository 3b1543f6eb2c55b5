// What the helpers preloaded by the frame benchmarks share: the monotonic clock as the
// benchmark reads it, the report line on TESK_BENCH_REPORT_FD, and the widget of a window.
#pragma once

#include <QApplication>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <unistd.h>

namespace bench_frame {

// "<seconds>.<nanoseconds>" of a reading of the monotonic clock.
inline std::string MonotonicText(const timespec& t) {
    char text[48];
    std::snprintf(text, sizeof text, "%lld.%09ld", static_cast<long long>(t.tv_sec), t.tv_nsec);
    return text;
}

inline std::string MonotonicNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return MonotonicText(now);
}

// Writes line on the descriptor named by TESK_BENCH_REPORT_FD; nothing without one.
inline void WriteReport(const std::string& line) {
    const char* fd = std::getenv("TESK_BENCH_REPORT_FD");
    if (!fd)
        return;
    const ssize_t written = write(std::atoi(fd), line.data(), line.size());
    (void)written;
}

// The top-level widget whose window this is; null for none.
inline QWidget* WidgetOf(const QWindow* window) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowHandle() == window)
            return w;
    return nullptr;
}

} // namespace bench_frame
