// teskstat: the scriptable status command over the client library. Its application object
// answers --version, then parses the command line and runs the subcommand; it holds the
// configuration record and the session of the run.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <ostream>

#include "tesk/frame/toolcore.h"
#include "tesk/stat/table.h"

namespace tesk::stat {

// Exit codes of the program (the table of stat/README.md).
enum ExitCode : int {
    kExitOk = 0,
    kExitRefused = 1, // the server refused a request (its status printed), a lease stayed, the
                      // user of `used` is unknown, or standard output could not be written
    kExitLibrary = 2, // no session, a library call failed or outlasted the time-out, or
                      // `serve` cannot listen, or the exporter program cannot be started
    kExitUsage = 64,  // bad command line, or an argument that names nothing on the server
};

// Longest --timeout, in seconds; the default is kSessionTimeoutSeconds, for `metrics` and
// `serve` kScrapeTimeoutSeconds.
inline constexpr int kMaxTimeout = 86400;
// The bound of one scrape when --timeout is not given: a scrape ends within the ten seconds
// a scraper waits by default.
inline constexpr int kScrapeTimeoutSeconds = 8;
// Where `serve` listens when --listen is not given.
inline constexpr char kDefaultListen[] = "127.0.0.1:9852";

// What the command line asks for. Paths, hosts, ports and the subcommand's arguments are
// the bytes the command line gave.
struct StatOptions {
    Format format = Format::kText;
    QByteArray configFile; // --config; empty: the suite's configuration is located
    QByteArray server;     // --server, as given (the escape form of names.h)
    bool haveServer = false;
    QByteArray port;                      // --port; empty: the configured port
    int timeout = kSessionTimeoutSeconds; // kScrapeTimeoutSeconds for metrics and serve
    QString listen = QString::fromLatin1(kDefaultListen); // --listen ADDR:PORT of serve
    bool help = false;                                    // --help, or the subcommand "help"
    QString command;          // the subcommand; empty with help: the program's help
    QByteArrayList arguments; // the subcommand's arguments
};

// Parses the arguments after the program name (with QCommandLineParser). Switches may stand
// before or after the subcommand ("--name value" or "--name=value"); "--" ends the switches.
// Returns true, or false with the message (in the language of the program's texts) in *error;
// *options then holds the output form (kText when none or more than one was asked for) and
// the subcommand as far as they were read, so that the error can be written in a JSON form.
bool ParseArguments(const QByteArrayList& arguments, StatOptions* options, QString* error);

class CStatApp : public CToolCore {
public:
    CStatApp();

    // The application object when it is teskstat's, else null.
    static CStatApp* Get();

    // The program: "--version" as first argument is answered by the frame before anything
    // else; every other command line goes to RunStat on the standard streams, with the
    // deadline of each exchange watched (a step that outlasts --timeout ends the program).
    int Run(int argc, char** argv);

    // One run: chooses the language, the output encoding (the locale's) and the server's
    // text encoding (TESK_SERVER_ENCODING, else the per-user setting ServerEncoding),
    // parses the arguments (the bytes after the program name), runs the subcommand, writes
    // its table to out and every message to err, and ends the session it opened. Returns
    // the exit code. Without the watch (EndOnDeadline) the library's time-outs alone apply.
    int RunStat(const QByteArrayList& arguments, std::ostream& out, std::ostream& err);

    // The arguments of the run under way (the bytes after the program name).
    const QByteArrayList& Arguments() const { return m_arguments; }

    // Whether RunStat watches every exchange and ends the process once one outlasts the
    // time-out (the program does; runs inside a test do not).
    void EndOnDeadline(bool on) { m_endOnDeadline = on; }

    // Chooses the language from TESKSTAT_LANGUAGE, VX_GLOBAL_LANGUAGE and the user's
    // default and selects the program's texts (RunStat does it first).
    using CToolCore::ChooseProgramLanguage;

private:
    bool m_endOnDeadline = false;
    QByteArrayList m_arguments;
};

} // namespace tesk::stat
