// The application object and the command line of the server diagnostic utility.
#include "tesk/diag/netdiagapp.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "tesk/diag/diagdialog.h"
#include "tesk/diag/texts.h"
#include "tesk/frame/commandline.h"
#include "tesk/frame/encoding.h"
#include "tesk/frame/infooptions.h"
#include "tesk/frame/siblings.h"
#include "tesk/frame/texts.h"

namespace tesk::diag {

namespace {

const ToolProgram kDiagProgram = {
    "TESKDIAG",
    "teskdiag",
    "TESKDIAG_LANGUAGE",
    nullptr,                     // any number of copies may run
    ReportTable::kClientManager, // unused: no property sheet
};

// Set once a write to standard output failed; the report mode then ends with
// kReportExitWriteFailed.
std::atomic<int> g_stdoutError{0};

void WriteTo(std::FILE* stream, const QString& text) {
    const QByteArray bytes = ToLocal8(text);
    errno = 0;
    const std::size_t n =
        std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    if ((std::fflush(stream) != 0 || n != static_cast<std::size_t>(bytes.size())) &&
        stream == stdout && g_stdoutError == 0)
        g_stdoutError = errno ? errno : EIO;
}

} // namespace

namespace {

// The arguments travel through QCommandLineParser as Latin-1 texts, one character for each
// byte, so that every value comes back as the bytes the command line gave.
QByteArray Bytes(const QString& carried) {
    return carried.toLatin1();
}

// An argument as a message shows it.
QString Shown(const QString& carried) {
    return LocalText(Bytes(carried));
}

// Names the option QCommandLineParser stopped at, in the program's own words.
QString ParserError(const QCommandLineParser& parser, const QStringList& arguments,
                    const QStringList& valued) {
    if (!parser.unknownOptionNames().isEmpty()) {
        const QString name = parser.unknownOptionNames().first();
        return LoadText(kTextUnknownOption)
            .arg((name.size() == 1 ? QLatin1String("-") : QLatin1String("--")) + Shown(name));
    }
    const qsizetype end = arguments.indexOf(QStringLiteral("--"));
    const QStringList options = end < 0 ? arguments : arguments.mid(0, end);
    if (!options.isEmpty()) {
        const QString last = options.last();
        const QString name = last.mid(last.startsWith(QLatin1String("--")) ? 2 : 1);
        if (last.startsWith(QLatin1Char('-')) && valued.contains(name))
            return LoadText(kTextOptionNeedsValue).arg(Shown(last));
    }
    for (const QString& a : options)
        if (a.startsWith(QLatin1String("--")) && a.contains(QLatin1Char('=')))
            return LoadText(kTextUnknownOption).arg(Shown(a));
    return parser.errorText() + QLatin1Char('\n');
}

// Seconds above 0 (at most a day), or false.
bool ReadSeconds(const QString& text, double* seconds) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !(value > 0) || value > 86400)
        return false;
    *seconds = value;
    return true;
}

} // namespace

bool ParseReportCommand(const QByteArrayList& given, ReportCommand* command, QString* error) {
    *command = ReportCommand();
    QStringList arguments;
    for (const QByteArray& a : given)
        arguments << QString::fromLatin1(a);
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        command->help = true;
        return true;
    }
    auto usage = [error](const QString& message) {
        *error = message + LoadText(kTextTryHelp);
        return false;
    };
    if (arguments.isEmpty() || arguments.first() != QStringLiteral("--report"))
        return usage(LoadText(kTextUnknownOption)
                         .arg(arguments.isEmpty() ? QString() : Shown(arguments.first())));

    const QCommandLineOption report(QStringLiteral("report"));
    const QCommandLineOption host(QStringList{QStringLiteral("H"), QStringLiteral("hostname")},
                                  QString(), QStringLiteral("HOST"));
    const QCommandLineOption port(QStringList{QStringLiteral("p"), QStringLiteral("port")},
                                  QString(), QStringLiteral("PORT"));
    const QCommandLineOption warning(QStringList{QStringLiteral("w"), QStringLiteral("warning")},
                                     QString(), QStringLiteral("SECONDS"));
    const QCommandLineOption critical(QStringList{QStringLiteral("c"), QStringLiteral("critical")},
                                      QString(), QStringLiteral("SECONDS"));
    const QCommandLineOption timeout(QStringList{QStringLiteral("t"), QStringLiteral("timeout")},
                                     QString(), QStringLiteral("SECONDS"));
    const QCommandLineOption noType(QStringLiteral("no-type"));
    const QCommandLineOption noConnect(QStringLiteral("no-connect"));
    const QCommandLineOption noLicense(QStringLiteral("no-license"));
    const QCommandLineOption classic(QStringLiteral("classic"));
    QCommandLineParser parser;
    parser.addOptions(
        {report, host, port, warning, critical, timeout, noType, noConnect, noLicense, classic});
    if (!parser.parse(QStringList{QStringLiteral("teskdiag")} + arguments))
        return usage(
            ParserError(parser, arguments,
                        {QStringLiteral("H"), QStringLiteral("hostname"), QStringLiteral("p"),
                         QStringLiteral("port"), QStringLiteral("w"), QStringLiteral("warning"),
                         QStringLiteral("c"), QStringLiteral("critical"), QStringLiteral("t"),
                         QStringLiteral("timeout")}));
    command->options.type = !parser.isSet(noType);
    command->options.connect = !parser.isSet(noConnect);
    command->options.license = !parser.isSet(noLicense);
    command->classic = parser.isSet(classic);
    const struct {
        const QCommandLineOption& option;
        double* value;
    } numbers[] = {
        {warning, &command->warning}, {critical, &command->critical}, {timeout, &command->timeout}};
    for (const auto& n : numbers)
        if (parser.isSet(n.option) && !ReadSeconds(parser.value(n.option), n.value))
            return usage(LoadText(kTextBadSeconds)
                             .arg(QLatin1Char('-') + n.option.names().first(),
                                  Shown(parser.value(n.option))));

    QStringList positional = parser.positionalArguments();
    if (parser.isSet(host)) {
        if (!positional.isEmpty())
            return usage(LoadText(kTextTooManyArguments));
        positional.append(parser.value(host));
    }
    if (parser.isSet(port)) {
        if (positional.size() > 1)
            return usage(LoadText(kTextTooManyArguments));
        if (positional.isEmpty())
            positional.append(QString());
        positional.append(parser.value(port));
    }
    // The host's bytes lose only the ASCII blanks around them: a byte such as 0xA0 may be
    // part of a character of the host's encoding.
    if (positional.isEmpty() || Bytes(positional.first()).trimmed().isEmpty())
        return usage(LoadText(kTextHostMissing));
    if (positional.size() > 2)
        return usage(LoadText(kTextTooManyArguments));
    if (!command->options.Any())
        return usage(LoadText(kTextNoInspection));
    command->host = Bytes(positional.at(0)).trimmed();
    if (positional.size() == 2)
        command->port = Shown(positional.at(1)).trimmed();
    return true;
}

namespace {

// The inspections as the report shows them: their progress text, their name in the status
// line and their performance label.
struct Inspection {
    unsigned progress;
    unsigned name;
    const char* label;
};
constexpr Inspection kInspections[] = {
    {kTextDetecting, kTextTypeInspection, "type"},
    {kTextConnecting, kTextConnectInspection, "connect"},
    {kTextConfirming, kTextLicenseInspection, "license"},
};

// What a run reported, read from the pieces of the report as they are written: when each
// inspection began and ended, which one failed, the role of the result block.
class CRunRecord {
public:
    CRunRecord(const QString& host, const QString& port) {
        for (int r = kRoleMaster; r <= kRoleLocal; ++r)
            m_results[r] = LoadText(kTextResult).arg(host, port, LoadText(kTextRoleFirst + r));
    }

    void Piece(const QString& text) {
        const auto now = std::chrono::steady_clock::now();
        for (int i = 0; i < 3; ++i)
            if (text == LoadText(kInspections[i].progress)) {
                m_current = i;
                m_start[i] = now;
                return;
            }
        if (m_current >= 0 &&
            (text == LoadText(kTextStatusOk) || text == LoadText(kTextStatusError))) {
            m_seconds[m_current] = std::chrono::duration<double>(now - m_start[m_current]).count();
            if (text == LoadText(kTextStatusError))
                m_failed = m_current;
            m_current = -1;
            return;
        }
        if (m_failed >= 0)
            m_errorText += text;
        for (int r = kRoleMaster; r <= kRoleLocal; ++r)
            if (text == m_results[r])
                m_role = r;
    }

    // The inspection running now (its time so far counted), or -1.
    int running() const { return m_current; }
    int failed() const { return m_failed; }
    int role() const { return m_role; }
    double Seconds(int i) const {
        if (i == m_current)
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start[i])
                .count();
        return m_seconds[i];
    }
    // The first line of the failed inspection's error text.
    QString ErrorLine() const {
        for (const QString& line : m_errorText.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            if (!line.trimmed().isEmpty())
                return line.trimmed();
        return QString();
    }

private:
    QString m_results[4];
    std::chrono::steady_clock::time_point m_start[3];
    double m_seconds[3] = {-1, -1, -1};
    int m_current = -1;
    int m_failed = -1;
    int m_role = -1;
    QString m_errorText;
};

QString Seconds(double s) {
    return QString::number(s, 'f', 6);
}

// "label=VALUEs;warn;crit;0" for each inspection that ran, then the role when known.
QString PerfData(const CRunRecord& record, const ReportCommand& command) {
    QStringList parts;
    auto threshold = [](double t) { return t > 0 ? Seconds(t) : QString(); };
    for (int i = 0; i < 3; ++i) {
        const double s = record.Seconds(i);
        if (s >= 0)
            parts << QStringLiteral("%1=%2s;%3;%4;0")
                         .arg(QLatin1String(kInspections[i].label), Seconds(s),
                              threshold(command.warning), threshold(command.critical));
    }
    if (record.role() >= 0)
        parts << QStringLiteral("role=%1;;;0;3").arg(record.role());
    return parts.join(QLatin1Char(' '));
}

QString StatusLine(const char* state, const QString& text, const QString& perf) {
    QString line = QStringLiteral("TESK ") + QLatin1String(state) + QStringLiteral(" - ") + text;
    line.replace(QLatin1Char('|'), QLatin1Char('/')); // the text may hold no separator
    if (!perf.isEmpty())
        line += QStringLiteral(" | ") + perf;
    return line + QLatin1Char('\n');
}

// The state and text of a finished run.
int Judge(const CRunRecord& record, const ReportCommand& command, CDiagnosis::Outcome outcome,
          QString* text) {
    const QString where = LoadText(kTextPluginWhere).arg(LocalText(command.host), command.port);
    if (outcome != CDiagnosis::Outcome::kPassed) {
        const int i = record.failed();
        *text = where +
                LoadText(kTextPluginFailed)
                    .arg(i >= 0 ? LoadText(kInspections[i].name) : QString(), record.ErrorLine());
        return kReportExitFailed;
    }
    // The slowest inspection against the thresholds.
    int slowest = -1;
    for (int i = 0; i < 3; ++i)
        if (record.Seconds(i) >= 0 && (slowest < 0 || record.Seconds(i) > record.Seconds(slowest)))
            slowest = i;
    const QString roleText =
        record.role() >= 0 ? LoadText(kTextRoleFirst + record.role()) : QString();
    if (slowest >= 0 && command.critical > 0 && record.Seconds(slowest) > command.critical) {
        *text = where + LoadText(kTextPluginSlowCritical)
                            .arg(LoadText(kInspections[slowest].name),
                                 QString::number(record.Seconds(slowest), 'f', 3),
                                 QString::number(command.critical));
        return kReportExitFailed;
    }
    if (record.role() == kRoleSlave) {
        *text = where + roleText + LoadText(kTextPluginSlaveServes);
        return kReportExitWarning;
    }
    if (slowest >= 0 && command.warning > 0 && record.Seconds(slowest) > command.warning) {
        *text = where + LoadText(kTextPluginSlowWarning)
                            .arg(LoadText(kInspections[slowest].name),
                                 QString::number(record.Seconds(slowest), 'f', 3),
                                 QString::number(command.warning));
        return kReportExitWarning;
    }
    *text = where + roleText;
    return kReportExitPassed;
}

const char* StateWord(int code) {
    static const char* const words[] = {"OK", "WARNING", "CRITICAL", "UNKNOWN"};
    return words[code >= 0 && code <= 3 ? code : 3];
}

// Ends the process when the run outlasts its time: the caller's function writes what is due
// and gives the exit code.
class CRunTimeout {
public:
    CRunTimeout(double seconds, std::mutex& output, std::function<int()> expire)
        : m_output(output), m_expire(std::move(expire)) {
        if (seconds > 0)
            m_thread = std::thread([this, seconds] {
                std::unique_lock<std::mutex> lock(m_mutex);
                if (m_changed.wait_for(lock, std::chrono::duration<double>(seconds),
                                       [this] { return m_done; }))
                    return;
                std::lock_guard<std::mutex> out(m_output); // no other write slips in after
                std::_Exit(m_expire());
            });
    }
    ~CRunTimeout() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::mutex& m_output;
    std::function<int()> m_expire;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_done = false;
    std::thread m_thread;
};

} // namespace

int RunReportCommand(const QByteArrayList& arguments, const CDiagnosis::Sink& out,
                     const CDiagnosis::Sink& err) {
    ReportCommand command;
    QString error;
    const bool classicAsked = arguments.contains(QByteArrayLiteral("--classic"));
    const bool reportAsked =
        !arguments.isEmpty() && arguments.first() == QByteArrayLiteral("--report");
    // A failed write to standard output is said once, on standard error, and ends with 1.
    auto written = [&err](int code) {
        if (!g_stdoutError)
            return code;
        err(LoadText(kTextWriteFailed).arg(FromLocal8(std::strerror(g_stdoutError))));
        return kReportExitWriteFailed;
    };
    if (!ParseReportCommand(arguments, &command, &error)) {
        err(error);
        // A monitoring engine shows standard output: the plugin form says why it could not run.
        if (reportAsked && !classicAsked)
            out(StatusLine("UNKNOWN", error.section(QLatin1Char('\n'), 0, 0), QString()));
        return written(kReportExitUsage);
    }
    if (command.help) {
        out(LoadText(kTextUsage));
        return written(kReportExitPassed);
    }

    std::mutex output;
    QString report; // the plugin form writes the report after its status line
    const QString host = LocalText(command.host); // the host as the report shows it
    CRunRecord record(host, command.port);
    QChar last = QLatin1Char('\n');
    auto finishReport = [&] {
        // The report may end inside a line (an advice without a final line break).
        return last != QLatin1Char('\n') ? QStringLiteral("\n") : QString();
    };
    const double seconds = command.timeout > 0 ? command.timeout
                           : command.classic   ? -1
                                               : kReportDefaultTimeout;
    CRunTimeout watch(seconds, output, [&] {
        const QString text =
            LoadText(kTextPluginTimeout)
                .arg(QString::number(seconds), record.running() >= 0
                                                   ? LoadText(kInspections[record.running()].name)
                                                   : QString());
        if (command.classic) {
            out(finishReport());
            err(QStringLiteral("teskdiag: ") + text + QLatin1Char('\n'));
        } else {
            out(StatusLine("UNKNOWN", LoadText(kTextPluginWhere).arg(host, command.port) + text,
                           PerfData(record, command)) +
                report + finishReport());
        }
        return written(kReportExitUsage);
    });
    CDiagnosis engine([&](const QString& text) {
        std::lock_guard<std::mutex> lock(output);
        record.Piece(text);
        if (!text.isEmpty())
            last = text.back();
        if (command.classic)
            out(text);
        else
            report += text;
    });
    const CDiagnosis::Outcome outcome = engine.Run(command.host, command.port, command.options);
    std::lock_guard<std::mutex> lock(output);
    int code = outcome == CDiagnosis::Outcome::kPassed ? kReportExitPassed : kReportExitFailed;
    if (command.classic) {
        out(finishReport());
    } else {
        QString text;
        code = Judge(record, command, outcome, &text);
        out(StatusLine(StateWord(code), text, PerfData(record, command)) + report + finishReport());
    }
    return written(code);
}

CNetDiagApp::CNetDiagApp() : CToolApp(kDiagProgram) {}

CNetDiagApp::~CNetDiagApp() = default;

CNetDiagApp* CNetDiagApp::Get() {
    return dynamic_cast<CNetDiagApp*>(CToolApp::Instance());
}

int CNetDiagApp::Run(int argc, char** argv) {
    // --version as every program answers it; --help stays with the report mode below.
    if (const int info = RunInfoOptions(program(), argc, argv); info >= 0)
        return info;
    if (argc > 1 && argv[1][0] == '-') {
        // Qt is given the program name alone; the report mode reads its own arguments.
        CQtArguments qtArguments(argv[0], program().textSet);
        QCoreApplication core(qtArguments.argc(), qtArguments.argv());
        int code = kReportExitUsage;
        // The arguments as their bytes: a host goes to the resolver as it came.
        QByteArrayList arguments;
        for (int i = 1; i < argc; ++i)
            arguments << QByteArray(argv[i]);
        if (InitInstance(QStringList()))
            code = RunReportCommand(
                arguments, [](const QString& text) { WriteTo(stdout, text); },
                [](const QString& text) { WriteTo(stderr, text); });
        ExitInstance();
        return code;
    }
    return CToolApp::Run(argc, argv);
}

bool CNetDiagApp::PrepareInstance(const QStringList&) {
    m_caller = 0;
    m_arguments.clear();
    // The port and the hosts as the command line gave their bytes.
    const QByteArrayList& arguments = commandLine();
    if (arguments.isEmpty())
        return true;
    // A handle that cannot be read leaves the window without a caller to centre over.
    m_caller = ParseWindowHandle(LocalText(arguments.first()));
    m_arguments = arguments.mid(1);
    return true;
}

int CNetDiagApp::RunMainWindow() {
    CDiagServerDialog dialog(m_arguments, m_caller);
    SetMainWindow(&dialog);
    const int result = dialog.exec();
    SetMainWindow(nullptr);
    return result;
}

int CNetDiagApp::OnExit(int) {
    m_arguments.clear();
    return 0;
}

} // namespace tesk::diag
