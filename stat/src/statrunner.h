// One run of a teskstat subcommand: the session (opened as the client manager opens it,
// held by the application object), the exchanges with the server, the tables and the
// messages.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include "deadline.h"
#include "queries.h"
#include "tesk/stat/exporter.h"
#include "tesk/stat/statapp.h"
#include "tesk/stat/table.h"

namespace tesk::stat {

class StatRunner {
public:
    // app holds the configuration record and the session; it outlives the runner. With
    // endOnDeadline every network step is watched and one that outlasts the time-out ends
    // the process with its message.
    StatRunner(CStatApp& app, const StatOptions& options, std::ostream& out, std::ostream& err,
               bool endOnDeadline = false);
    StatRunner(const StatRunner&) = delete;
    StatRunner& operator=(const StatRunner&) = delete;

    // Runs the subcommand of the options; returns the exit code. The session stays with
    // the application object (abandoned after a failed library call).
    int Run();

private:
    void Apps();
    void Options();
    void Users();
    void Holders();
    void Used();
    void Servers();
    int Release();
    int Metrics();
    int Serve();
    // Hands metrics or serve to the exporter program; returns only with its failure.
    int HandOn();
    // The settings of the scrapes of metrics and serve.
    ScrapeSettings Scrapes() const;

    // Opens the session; every failure is thrown as Failure.
    void Connect();
    // Runs one network step, under the deadline watch when there is one.
    int Step(const char* call, int seconds, const std::function<int()>& send);
    CServerQueries& Queries();

    // Arguments that name something on the server.
    std::uint32_t ResolveApplication(const QByteArray& text);
    std::uint16_t ResolveOption(const QByteArray& text, const std::vector<Option>& options);
    // The host of --server as bytes (its escape form read back); bad usage when it cannot be.
    QByteArray HostBytes() const;

    // Reads the configuration into the application object's record: the file of --config,
    // else the one the suite locates. A file that cannot be read is reported, except a
    // located one with --server. Returns true when a configuration was read.
    bool ReadConfiguration();
    // The service port: --port, else the configuration's. None is reported as bad usage.
    QByteArray ServicePort(bool haveConfig);

    // Writes the table in the chosen form; a failed write is thrown as Failure.
    void Print(const Table& table);
    // Writes the problem's message, and in a JSON form its document unless printed already.
    int Report(const Problem& problem);
    void Message(const QString& text);
    Column Col(const char* key, unsigned heading, bool right = false) const;
    // What the watch does when a step outlasts its limit: the message, the JSON document,
    // then the end of the process.
    [[noreturn]] void Expire(const char* step, int seconds);

    CStatApp& m_app;
    StatOptions m_options;
    std::ostream& m_out;
    std::ostream& m_err;
    std::unique_ptr<CDeadlineWatch> m_watch;
    std::optional<CServerQueries> m_queries;
    bool m_printed = false; // a table went to standard output
};

// Writes the text to the stream in the output encoding and flushes it.
void WriteText(std::ostream& stream, const QString& text);
// Writes bytes to out and flushes; a failure is reported on err. Returns false then.
bool WriteOutput(std::ostream& out, std::ostream& err, const QByteArray& bytes);

} // namespace tesk::stat
