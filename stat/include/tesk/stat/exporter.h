// Where `metrics` and `serve` run. The exporter (metrics.h, on prometheus-cpp and its HTTP
// server) is linked into a program of its own, teskstat-exporter, so that teskstat's other
// subcommands load nothing of it. teskstat hands such a command line to that program
// unchanged, in the same process (exec); the exporter program and the tests run it in
// process.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <functional>
#include <string>

#include "tesk/stat/statapp.h"

namespace tesk::stat {

// Paths, hosts and ports as the command line gave their bytes.
struct ScrapeSettings {
    QByteArray configFile; // empty: the configuration the suite locates
    QByteArray server;     // with haveServer: this one server instead of the configured ones
    bool haveServer = false;
    QByteArray port;                     // empty: the configured port
    int timeout = kScrapeTimeoutSeconds; // bound of the whole scrape, in seconds
};

ScrapeSettings ScrapeSettingsOf(const StatOptions& options);

// Receives each failure of a scrape once, and serve's address.
using ExporterLog = std::function<void(const QString& message)>;

// The exporter's commands in this process.
struct ExporterCommands {
    // `metrics`: one scrape in the text exposition format.
    std::string (*render)(const ScrapeSettings& settings, const ExporterLog& log);
    // `serve`: until SIGTERM or SIGINT; the exit code.
    int (*serve)(const ScrapeSettings& settings, const QString& listen, const ExporterLog& log);
    // How many session workers of earlier scrapes still run.
    int (*stillRunning)();
};

// Makes the exporter run in this process (defined with the exporter, metrics.cpp).
void UseExporterInProcess();
// The commands set by UseExporterInProcess; null in teskstat itself.
const ExporterCommands* InProcessExporter();
void SetInProcessExporter(const ExporterCommands* commands);

// The exporter program: teskstat-exporter in libexec/tesk/ beside the folder this program
// lies in (as the system names it, not as it was started: neither the working folder nor
// the environment chooses it); empty when that folder cannot be read.
QByteArray ExporterProgramPath();
// Replaces this process with the exporter program, given arguments (the bytes after the
// program name). Returns only when that fails, with errno set.
void HandOnToExporter(const QByteArrayList& arguments);

} // namespace tesk::stat
