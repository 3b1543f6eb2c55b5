// teskstat: the scriptable status command over the client library. The command line,
// the subcommands and the whole run; main() only hands its arguments to RunStat.
#pragma once

#include <QString>
#include <QStringList>
#include <ostream>

#include "tesk/stat/table.h"

namespace teskstat {

// Exit codes of the program.
enum ExitCode : int {
    kExitOk = 0,
    kExitRefused = 1, // the server refused a request (its status printed), or a lease stayed
    kExitLibrary = 2, // no session, or a library call failed
    kExitUsage = 64,  // bad command line, or an argument that names nothing on the server
};

// Time-out of every network exchange unless --timeout says otherwise, in seconds.
inline constexpr int kDefaultTimeout = 60;
inline constexpr int kMaxTimeout = 86400;

// Environment variable of the language choice (then VX_GLOBAL_LANGUAGE).
inline constexpr char kLanguageVariable[] = "TESKSTAT_LANGUAGE";

// What the command line asks for.
struct StatOptions {
    Format format = Format::kText;
    QString configPath; // --config; empty: the suite's configuration is located
    QString server;     // --server
    bool haveServer = false;
    QString port; // --port; empty: the configured port
    int timeout = kDefaultTimeout;
    bool help = false;     // --help, or the subcommand "help"
    QString command;       // the subcommand; empty with help: the program's help
    QStringList arguments; // the subcommand's arguments
};

// Parses the arguments after the program name. Switches may stand before or after the
// subcommand ("--name value" or "--name=value"); "--" ends the switches. Returns true,
// or false with the message (already in the chosen language) in *error.
bool ParseArguments(const QStringList& arguments, StatOptions* options, QString* error);

// The whole run: chooses the language, parses the arguments, runs the subcommand and
// writes its table to out and every message to err. Returns the exit code.
int RunStat(const QStringList& arguments, std::ostream& out, std::ostream& err);

// Chooses the language from TESKSTAT_LANGUAGE / VX_GLOBAL_LANGUAGE and the user's
// default, and selects the program's texts.
void ChooseStatLanguage();

} // namespace teskstat
