// teskstat: the scriptable status command over the client library. Its application object
// answers --version, then parses the command line and runs the subcommand; it holds the
// configuration record and the session of the run.
#pragma once

#include <QString>
#include <QStringList>
#include <ostream>

#include "tesk/frame/toolcore.h"
#include "tesk/stat/table.h"

namespace tesk::stat {

// Exit codes of the program.
enum ExitCode : int {
    kExitOk = 0,
    kExitRefused = 1, // the server refused a request (its status printed), or a lease stayed
    kExitLibrary = 2, // no session, or a library call failed
    kExitUsage = 64,  // bad command line, or an argument that names nothing on the server
};

// Longest --timeout, in seconds; the default is kSessionTimeoutSeconds.
inline constexpr int kMaxTimeout = 86400;

// What the command line asks for.
struct StatOptions {
    Format format = Format::kText;
    QString configPath; // --config; empty: the suite's configuration is located
    QString server;     // --server
    bool haveServer = false;
    QString port; // --port; empty: the configured port
    int timeout = kSessionTimeoutSeconds;
    bool help = false;     // --help, or the subcommand "help"
    QString command;       // the subcommand; empty with help: the program's help
    QStringList arguments; // the subcommand's arguments
};

// Parses the arguments after the program name. Switches may stand before or after the
// subcommand ("--name value" or "--name=value"); "--" ends the switches. Returns true,
// or false with the message (in the language of the program's texts) in *error.
bool ParseArguments(const QStringList& arguments, StatOptions* options, QString* error);

class CStatApp : public CToolCore {
public:
    CStatApp();

    // The application object when it is teskstat's, else null.
    static CStatApp* Get();

    // The program: "--version" as first argument is answered by the frame before anything
    // else; every other command line goes to RunStat on the standard streams.
    int Run(int argc, char** argv);

    // One run: chooses the language, parses the arguments, runs the subcommand, writes its
    // table to out and every message to err, and ends the session it opened. Returns the
    // exit code.
    int RunStat(const QStringList& arguments, std::ostream& out, std::ostream& err);

    // Chooses the language from TESKSTAT_LANGUAGE, VX_GLOBAL_LANGUAGE and the user's
    // default and selects the program's texts (RunStat does it first).
    using CToolCore::ChooseProgramLanguage;
};

} // namespace tesk::stat
