// The report engine of the diagnosis: the three inspections in their fixed order and
// the report they write, with its error blocks and advice. It writes through a sink,
// so the dialog and the command-line report produce the very same text.
#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>

#include "tesk/diag/serverquery.h"

namespace tesk::diag {

// Results of the connection inspection besides 0.
enum ConnectionResult : int {
    kConnectNoSocket = 2,
    kConnectNoHost = 3,
    kConnectNoPort = 4,
    kConnectFailed = 5,
};

// Results of the licence inspection besides 0.
enum LicenseResult : int {
    kLicenseFailed = -1, // session, command or answer failed
    kLicenseBroken = 1,  // the server cannot read its licence information (501 or 503)
};

// Which inspections a run makes.
struct DiagOptions {
    bool type = true;
    bool connect = true;
    bool license = true;
    bool Any() const { return type || connect || license; }
};

class CDiagnosis {
public:
    // Receives every piece of the report in order; a "\n" ends a line, text after the
    // last "\n" is continued by the next piece.
    using Sink = std::function<void(const QString&)>;

    enum class Outcome {
        kNoHost, // empty host text: nothing was written
        kFailed, // an inspection failed; its error block ends the report
        kPassed, // the result block was written
    };

    // replyWaitMs: the length of each of the type inspection's waits for a reply.
    explicit CDiagnosis(Sink sink, int replyWaitMs = kReplyWaitMs);

    // Ends a run in progress on another thread as soon as it can, safe from any thread:
    // nothing more is written, no further inspection begins, the type inspection stops after
    // its current wait and the connection inspection's socket is shut down at once (a session
    // of the licence inspection ends with the library's own time-outs).
    void Abort();
    bool aborted() const { return m_aborted.load(); }

    // A whole run: text 400, then the inspections that options switch on, in the order
    // type, connection, licence (the last two are skipped for a waiting slave), and the
    // result block. The first failure ends the run. host is the server's name or address
    // as its bytes: those go to every look-up and connection, the report shows them as
    // LocalText does.
    Outcome Run(const QByteArray& host, const QString& port, const DiagOptions& options);

    // The type inspection: progress line 301, the query, "OK\n" or "Error\n" with an
    // error block (advice 502 when the server did not answer). Returns the role number
    // 0 to 3 or a negative TypeQueryResult.
    int CheckServerType(const QByteArray& host, const QString& port);
    // The connection inspection: progress line 300, a TCP connection to host and port,
    // shut down and drained (at most kDrainLimitBytes, at most kDrainLimitMs). Returns 0
    // or a ConnectionResult.
    int CheckConnection(const QByteArray& host, const QString& port);
    // The licence inspection: progress line 302, a session with 10-second time-outs to
    // exactly host and port, ENUMAPP and its status. Returns 0 or a LicenseResult.
    int CheckLicense(const QByteArray& host, const QString& port);
    // The result block 401 with the role text of role.
    void PrintResult(const QByteArray& host, const QString& port, int role);

    // The error block for an error number of the socket layer: "error=%1: %2\n" with the
    // number and the system's text, then the advice chosen by the number's meaning.
    static QString FormatSocketError(const SocketError& error);

    static constexpr int kLicenseTimeoutSeconds = 10;
    static constexpr std::size_t kDrainLimitBytes = 5120;
    static constexpr int kDrainLimitMs = 10000;

private:
    void Write(const QString& text) const;
    void WriteLibraryError(unsigned format, int code) const;

    // The connection inspection's socket while it is open (-1: none), for Abort.
    void SetOpenSocket(int sock);

    Sink m_sink;
    int m_replyWaitMs;
    std::atomic<bool> m_aborted{false};
    std::mutex m_socketMutex;
    int m_openSocket = -1;
};

} // namespace tesk::diag
