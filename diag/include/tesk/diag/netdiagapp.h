// The application object of the server diagnostic utility: its command line, the
// diagnosis window, and the window-less report mode for scripts and monitoring.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <QtGlobal>

#include "tesk/diag/diagnosis.h"
#include "tesk/frame/toolapp.h"

namespace tesk::diag {

// Exit codes of the report mode: the states of a monitoring plugin. The classic form (the
// report alone) uses kReportExitPassed, kReportExitFailed and kReportExitUsage.
inline constexpr int kReportExitPassed = 0;  // OK: the result block was written
inline constexpr int kReportExitWarning = 1; // WARNING: a slave serves, or an inspection was
                                             // slow; also: standard output could not be written
inline constexpr int kReportExitFailed = 2;  // CRITICAL: an inspection failed, or was too slow
inline constexpr int kReportExitUsage = 3;   // UNKNOWN: bad arguments, or no result in time
inline constexpr int kReportExitWriteFailed = 1;

// The service port the report mode diagnoses when no PORT is given.
inline constexpr char kReportDefaultPort[] = "12250";
// The whole-run time-out of the plugin form when -t is not given, in seconds: below the 60
// seconds after which monitoring engines commonly end a check themselves.
inline constexpr double kReportDefaultTimeout = 50;

// A parsed command line of the report mode.
struct ReportCommand {
    bool help = false;
    bool classic = false; // --classic: the report alone, as before, exit 0, 2 or 3
    DiagOptions options;
    QByteArray host; // as the command line gave its bytes (blanks around it left out)
    QString port = QString::fromLatin1(kReportDefaultPort);
    double warning = -1;  // -w: seconds an inspection may take before WARNING; < 0: none
    double critical = -1; // -c: the same for CRITICAL
    double timeout = -1;  // -t: seconds for the whole run; < 0: the form's default
};

// Parses the arguments after the program name (QCommandLineParser): "-h" or "--help"
// anywhere, or "--report" first, then -H HOST, -p PORT, -w, -c, -t SECONDS, --no-type,
// --no-connect, --no-license, --classic (anywhere; "--" ends them), and HOST and PORT also
// as the positional HOST [PORT]. The arguments are the command line's bytes; the host keeps
// them, messages show an argument as LocalText does. Returns true and *command, or false with
// the message to show in *error (newline-terminated).
bool ParseReportCommand(const QByteArrayList& arguments, ReportCommand* command, QString* error);

// The report mode: parses arguments, runs the diagnosis and writes to out, as a monitoring
// plugin, the status line "TESK OK|WARNING|CRITICAL|UNKNOWN - text | perfdata" and then the
// report (completed with a final line break); with --classic the report alone as it comes.
// Messages go to err. A run that outlasts its time-out ends the process with UNKNOWN and what
// was reported so far. Returns an exit code above.
int RunReportCommand(const QByteArrayList& arguments, const CDiagnosis::Sink& out,
                     const CDiagnosis::Sink& err);

class CNetDiagApp : public CToolApp {
public:
    CNetDiagApp();
    ~CNetDiagApp() override;

    // The application object when it is the diagnostic utility's, else null.
    static CNetDiagApp* Get();

    // The program: a first argument that begins with "-" selects the window-less command
    // line (no display needed: the report mode and its help; --version as every program
    // answers it);
    // anything else opens the diagnosis window (CToolApp::Run). Returns the exit code.
    int Run(int argc, char** argv);

    // The command line of the window: the caller's window handle first (0 when absent
    // or unreadable), then the argument list as its bytes: port text, server hosts.
    quintptr callerWindow() const { return m_caller; }
    const QByteArrayList& arguments() const { return m_arguments; }

protected:
    bool PrepareInstance(const QStringList& arguments) override;
    int RunMainWindow() override;
    int OnExit(int mainWindowResult) override;

private:
    quintptr m_caller = 0;
    QByteArrayList m_arguments;
};

} // namespace tesk::diag
