// The hand-over of `metrics` and `serve` to the exporter program.
#include "tesk/stat/exporter.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace tesk::stat {

namespace {

std::atomic<const ExporterCommands*> g_inProcess{nullptr};

} // namespace

ScrapeSettings ScrapeSettingsOf(const StatOptions& options) {
    return ScrapeSettings{options.configFile, options.server, options.haveServer, options.port,
                          options.timeout};
}

const ExporterCommands* InProcessExporter() {
    return g_inProcess.load();
}

void SetInProcessExporter(const ExporterCommands* commands) {
    g_inProcess.store(commands);
}

QByteArray ExporterProgramPath() {
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return QByteArray();
    const QByteArray program(self, n);
    const qsizetype slash = program.lastIndexOf('/');
    if (slash < 0)
        return QByteArray();
    // The folder's parent written out, as a message shows the path.
    QByteArray folder = program.left(slash);
    QByteArray relative = TESK_EXPORTER_DIR;
    while (relative.startsWith("../") && folder.lastIndexOf('/') >= 0) {
        folder.truncate(folder.lastIndexOf('/'));
        relative.remove(0, 3);
    }
    return folder + '/' + relative + "/teskstat-exporter";
}

void HandOnToExporter(const QByteArrayList& arguments) {
    const QByteArray path = ExporterProgramPath();
    if (path.isEmpty()) {
        errno = ENOENT;
        return;
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.constData()));
    for (const QByteArray& a : arguments)
        argv.push_back(const_cast<char*>(a.constData()));
    argv.push_back(nullptr);
    std::fflush(nullptr);
    ::execv(path.constData(), argv.data());
}

} // namespace tesk::stat
