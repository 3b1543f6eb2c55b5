// The application object of the server diagnostic utility: its command line, the
// diagnosis window, and the window-less report mode for scripts and monitoring.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "tesk/diag/diagnosis.h"
#include "tesk/frame/toolapp.h"

namespace tesk::diag {

// Exit codes of the report mode, as monitoring plugins use them.
inline constexpr int kReportExitPassed = 0; // the result block was written
inline constexpr int kReportExitFailed = 2; // an inspection failed
inline constexpr int kReportExitUsage = 3;  // bad arguments or an unusable command line

// The service port the report mode diagnoses when no PORT is given.
inline constexpr char kReportDefaultPort[] = "12250";

// A parsed command line of the report mode.
struct ReportCommand {
    bool help = false;
    DiagOptions options;
    QString host;
    QString port = QString::fromLatin1(kReportDefaultPort);
};

// Parses the arguments after the program name when the first begins with "--":
// "--help" anywhere, or "--report" first, then the switches --no-type, --no-connect,
// --no-license (anywhere; "--" ends them), HOST and an optional PORT. Returns true
// and *command, or false with the message to show in *error (newline-terminated).
bool ParseReportCommand(const QStringList& arguments, ReportCommand* command, QString* error);

// The report mode: parses arguments, runs the diagnosis and writes the report to out
// (completed with a final line break) and messages to err. Returns an exit code above.
int RunReportCommand(const QStringList& arguments, const CDiagnosis::Sink& out,
                     const CDiagnosis::Sink& err);

class CNetDiagApp : public CToolApp {
public:
    CNetDiagApp();
    ~CNetDiagApp() override;

    // The application object when it is the diagnostic utility's, else null.
    static CNetDiagApp* Get();

    // The program: a first argument that begins with "--" selects the window-less
    // command line (no display needed; --version as every program answers it);
    // anything else opens the diagnosis window (CToolApp::Run). Returns the exit code.
    int Run(int argc, char** argv);

    // The command line of the window: the caller's window handle first (0 when absent
    // or unreadable), then the argument list: port text, server hosts.
    quintptr callerWindow() const { return m_caller; }
    const QStringList& arguments() const { return m_arguments; }

protected:
    bool PrepareInstance(const QStringList& arguments) override;
    int RunMainWindow() override;
    int OnExit(int mainWindowResult) override;

private:
    quintptr m_caller = 0;
    QStringList m_arguments;
};

} // namespace tesk::diag
