// The command line of the diagnostic utility: the window's arguments, and the report
// mode with its exit codes, run as the real program without a display.
#include "tesk/diag/netdiagapp.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <gtest/gtest.h>

#include "diag_test.h"
#include "loopback_resolver.h"
#include "sim_process.h"
#include "tesk/diag/diagdialog.h"
#include "tesk/frame/encoding.h"

namespace {

using namespace tesk::diag;
using tesk_test::sim_process;

class CommandLine : public ::testing::Test {
protected:
    void SetUp() override { DiagTestApp(); }
};

TEST_F(CommandLine, WindowHandleThenPortThenHosts) {
    const struct {
        QStringList arguments;
        quintptr caller;
        QByteArrayList list;
    } rows[] = {
        {{}, 0, {}},
        {{QStringLiteral("00000000DEADBEEF")}, 0xDEADBEEF, {}},
        {{QStringLiteral("00000000DEADBEEF"), QStringLiteral("12250"), QStringLiteral("m"),
          QStringLiteral("s1")},
         0xDEADBEEF,
         {"12250", "m", "s1"}},
        {{QStringLiteral("not-a-handle"), QStringLiteral("12250")}, 0, {"12250"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.arguments.join(QLatin1Char(' ')).toStdString());
        CNetDiagApp app;
        EXPECT_EQ(CNetDiagApp::Get(), &app);
        ASSERT_TRUE(app.InitInstance(row.arguments));
        EXPECT_EQ(app.callerWindow(), row.caller);
        EXPECT_EQ(app.arguments(), row.list);
        EXPECT_EQ(app.ExitInstance(), 0);
    }
    // Only a window argument: the window opens with empty fields.
    CNetDiagApp app;
    ASSERT_TRUE(app.InitInstance({QStringLiteral("00000000DEADBEEF")}));
    CDiagServerDialog dialog(app.arguments(), app.callerWindow());
    EXPECT_TRUE(
        dialog.findChild<QComboBox*>(QStringLiteral("serverComboBox"))->currentText().isEmpty());
    app.ExitInstance();
}

// Qt's option names on the command line are the window's port and hosts, as any other text.
TEST_F(CommandLine, QtOptionNamesAreJustHosts) {
    CNetDiagApp app;
    QString port;
    QStringList hosts;
    QTimer::singleShot(0, [&] {
        QWidget* dialog = app.mainWindow();
        ASSERT_NE(dialog, nullptr);
        port = dialog->findChild<QLineEdit*>(QStringLiteral("portEdit"))->text();
        auto* servers = dialog->findChild<QComboBox*>(QStringLiteral("serverComboBox"));
        for (int i = 0; i < servers->count(); ++i)
            hosts << servers->itemText(i);
        dialog->close();
    });
    CTestArgv command{"teskdiag", "0000000000000000", "-platform", "nonexistent", "127.0.0.1"};
    EXPECT_EQ(app.Run(command.argc(), command.argv()), 0);
    EXPECT_EQ(port, QStringLiteral("-platform"));
    EXPECT_EQ(hosts, (QStringList{QStringLiteral("nonexistent"), QStringLiteral("127.0.0.1")}));
}

TEST_F(CommandLine, ReportArguments) {
    const struct {
        QByteArrayList arguments;
        bool ok;
        const char* host;
        const char* port;
        bool type, connect, license;
        const char* message; // part of the error when !ok
    } rows[] = {
        {{"--report", "srv"}, true, "srv", "12250", true, true, true, ""},
        {{"--report", "--no-type", "srv", "0x2FDA", "--no-license"},
         true,
         "srv",
         "0x2FDA",
         false,
         true,
         false,
         ""},
        {{"--report", "--no-connect", "--", "-odd-host"},
         true,
         "-odd-host",
         "12250",
         true,
         false,
         true,
         ""},
        {{"--report"}, false, "", "", true, true, true, "the server host is missing"},
        {{"--report", ""}, false, "", "", true, true, true, "the server host is missing"},
        {{"--report", "a", "1", "b"}, false, "", "", true, true, true, "too many arguments"},
        {{"--report", "--no-type", "--no-connect", "--no-license", "srv"},
         false,
         "",
         "",
         true,
         true,
         true,
         "every inspection is switched off"},
        {{"--report", "--verbose", "srv"},
         false,
         "",
         "",
         true,
         true,
         true,
         "unknown option \"--verbose\""},
        {{"--no-type", "srv"}, false, "", "", true, true, true, "unknown option \"--no-type\""},
        {{"--report", "-H", "srv", "-p", "0x2FDA", "--no-type"},
         true,
         "srv",
         "0x2FDA",
         false,
         true,
         true,
         ""},
        {{"--report", "--hostname=srv"}, true, "srv", "12250", true, true, true, ""},
        {{"--report", "-H", "srv", "other"}, false, "", "", true, true, true, "too many arguments"},
        {{"--report", "srv", "-t"}, false, "", "", true, true, true, "the option -t needs a value"},
        {{"--report", "srv", "-w", "soon"}, false, "", "", true, true, true, "-w needs a number"},
        // A host's bytes lose the ASCII blanks around them alone: 0x85 ends a CP932 character.
        {{"--report", " \x83\x85 ", "-p", "1"}, true, "\x83\x85", "1", true, true, true, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.arguments.join(' ').toStdString());
        ReportCommand command;
        QString error;
        ASSERT_EQ(ParseReportCommand(row.arguments, &command, &error), row.ok)
            << error.toStdString();
        if (row.ok) {
            EXPECT_EQ(command.host, QByteArray(row.host));
            EXPECT_EQ(command.port, QString::fromLatin1(row.port));
            EXPECT_EQ(command.options.type, row.type);
            EXPECT_EQ(command.options.connect, row.connect);
            EXPECT_EQ(command.options.license, row.license);
        } else {
            EXPECT_TRUE(error.contains(QString::fromLatin1(row.message))) << error.toStdString();
            EXPECT_TRUE(
                error.endsWith(QStringLiteral("Try \"teskdiag --help\" for more information.\n")));
        }
    }
}

struct Outcome {
    int exitCode = -1;
    QString out, err;
};

// Our environment without any display, as a monitoring system runs the program.
QProcessEnvironment NoDisplay() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

// Runs the program without any display, as a monitoring system would.
Outcome RunProgram(const QStringList& arguments) {
    QProcess program;
    program.setProcessEnvironment(NoDisplay());
    program.start(QStringLiteral(TESK_BINARY_DIR "/bin/teskdiag"), arguments);
    Outcome o;
    if (!program.waitForFinished(30000)) {
        program.kill();
        program.waitForFinished(5000);
        return o;
    }
    o.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    o.out = QString::fromUtf8(program.readAllStandardOutput());
    o.err = QString::fromUtf8(program.readAllStandardError());
    return o;
}

// The real program opens its window when a caller hands it Qt's option names as hosts: Qt does
// not read them (it would not find a platform "nonexistent" and abort at once).
TEST_F(CommandLine, RealProgramOpensWithQtOptionNamesAsHosts) {
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(TESK_BINARY_DIR "/bin/teskdiag"),
                  {QStringLiteral("0000000000000000"), QStringLiteral("-platform"),
                   QStringLiteral("nonexistent"), QStringLiteral("127.0.0.1")});
    ASSERT_TRUE(program.waitForStarted(10000));
    // The window waits for the user: the program is still there after a while.
    EXPECT_FALSE(program.waitForFinished(1500)) << "ended with " << program.exitCode() << ": "
                                                << program.readAllStandardError().toStdString();
    program.kill();
    program.waitForFinished(5000);
}

TEST_F(CommandLine, ReportModeExitCodes) {
    sim_process sim({"--role", "L"});
    const struct {
        QStringList arguments;
        int exitCode;
        const char* outEnd; // the end of standard output
    } rows[] = {
        {{"--report", "127.0.0.1", Q(sim.port_text())},
         kReportExitPassed,
         "  type: Running as the Local Server\n  status: The server is running normally.\n"},
        {{"--report", "--no-type", "127.0.0.1", Q(ClosedPort())},
         kReportExitFailed,
         "The number of the server might be different.\n"},
        {{"--report", "--no-connect", "--no-license", "gone.invalid"},
         kReportExitFailed,
         "3. Is the DNS or WINS server running normally?\n"},
        {{"--help"}, kReportExitPassed, "3 bad arguments.\n"},
        {{"-h"}, kReportExitPassed, "3 bad arguments.\n"},
        {{"--report"}, kReportExitUsage, "TESK UNKNOWN - teskdiag: the server host is missing\n"},
        {{"--report", "--classic"}, kReportExitUsage, ""},
        {{"--frobnicate"}, kReportExitUsage, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.arguments.join(QLatin1Char(' ')).toStdString());
        const Outcome o = RunProgram(row.arguments);
        EXPECT_EQ(o.exitCode, row.exitCode) << o.err.toStdString();
        if (row.exitCode == kReportExitUsage) {
            EXPECT_EQ(o.out, QString::fromLatin1(row.outEnd));
            EXPECT_FALSE(o.err.isEmpty());
        } else {
            EXPECT_TRUE(o.out.endsWith(QString::fromLatin1(row.outEnd))) << o.out.toStdString();
        }
    }
}

// Hosts of the command line as their bytes, in the window and in the report mode: the
// resolver is asked for exactly them, and the window and the report show them as the frame
// shows such bytes.
TEST_F(CommandLine, HostsReachTheResolverAsTheirBytes) {
    sim_process sim({"--role", "L"});
    const auto& hosts = EncodedHosts();
    LoopbackResolver resolver({hosts[0].bytes.toStdString(), hosts[1].bytes.toStdString()});
    const std::string port = sim.port_text();
    auto thrice = [](const QByteArray& bytes) {
        return std::vector<std::string>(3, bytes.toStdString());
    };

    // The window: both entries as the caller gave them; the second one diagnosed.
    CNetDiagApp app;
    QStringList shown;
    QByteArrayList kept;
    QString report;
    CDiagnosis::Outcome outcome = CDiagnosis::Outcome::kFailed;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<CDiagServerDialog*>(app.mainWindow());
        ASSERT_NE(dialog, nullptr);
        auto* servers = dialog->findChild<QComboBox*>(QStringLiteral("serverComboBox"));
        for (int i = 0; i < servers->count(); ++i) {
            shown << servers->itemText(i);
            kept << servers->itemData(i, kTextBytesRole).toByteArray();
        }
        servers->setCurrentIndex(1);
        outcome = dialog->Diagnose();
        report = dialog->ReportText();
        dialog->close();
    });
    CTestArgv command{"teskdiag", "0000000000000000", port.c_str(), hosts[0].bytes.constData(),
                      hosts[1].bytes.constData()};
    EXPECT_EQ(app.Run(command.argc(), command.argv()), 0);
    EXPECT_EQ(shown, (QStringList{hosts[0].shown, hosts[1].shown}));
    EXPECT_EQ(kept, (QByteArrayList{hosts[0].bytes, hosts[1].bytes}));
    EXPECT_EQ(outcome, CDiagnosis::Outcome::kPassed) << report.toStdString();
    EXPECT_EQ(resolver.Take(), thrice(hosts[1].bytes));
    EXPECT_TRUE(report.contains(QStringLiteral("address: ") + hosts[1].shown + QLatin1Char('\n')));

    // The report mode, with the host as a positional argument and after -H.
    for (const auto& host : hosts) {
        for (const QByteArrayList& arguments :
             {QByteArrayList{"--report", host.bytes, B(port)},
              QByteArrayList{"--report", "-H", host.bytes, "-p", B(port)}}) {
            SCOPED_TRACE(arguments.join(' ').toHex(' ').toStdString());
            QString out, err;
            EXPECT_EQ(RunReportCommand(
                          arguments, [&out](const QString& text) { out += text; },
                          [&err](const QString& text) { err += text; }),
                      kReportExitPassed)
                << out.toStdString() << err.toStdString();
            EXPECT_EQ(resolver.Take(), thrice(host.bytes));
            const QString line = out.section(QLatin1Char('\n'), 0, 0);
            EXPECT_TRUE(line.startsWith(QStringLiteral("TESK OK - ")) && line.contains(host.shown))
                << line.toStdString();
            EXPECT_TRUE(out.contains(QStringLiteral("Diagnosing the server:\n  address: ") +
                                     host.shown + QLatin1Char('\n')))
                << out.toStdString();
        }
    }
}

// The real program's report mode takes the host's bytes from its command line: a name under
// "invalid" that is refused without asking a name server, shown in the status line and the
// report as the frame shows its bytes.
TEST_F(CommandLine, RealProgramReportsTheHostOfItsCommandLine) {
    for (const auto& host : EncodedHosts()) {
        SCOPED_TRACE(host.label);
        const QByteArray name = host.bytes + ".invalid";
        // The bytes as printf's octal escapes: the shell hands them on unchanged.
        QString escaped;
        for (const char c : name)
            escaped +=
                QStringLiteral("\\%1").arg(static_cast<unsigned char>(c), 3, 8, QLatin1Char('0'));
        QProcess program;
        program.setProcessEnvironment(NoDisplay());
        program.start(QStringLiteral("/bin/sh"),
                      {QStringLiteral("-c"),
                       QStringLiteral("exec \"$0\" --report \"$(printf '%1')\" 1").arg(escaped),
                       QStringLiteral(TESK_BINARY_DIR "/bin/teskdiag")});
        ASSERT_TRUE(program.waitForFinished(30000));
        const QString out = QString::fromUtf8(program.readAllStandardOutput());
        EXPECT_EQ(program.exitCode(), kReportExitFailed) << out.toStdString();
        const QString shown = host.shown + QStringLiteral(".invalid");
        EXPECT_TRUE(out.startsWith(QStringLiteral("TESK CRITICAL - ")) &&
                    out.section(QLatin1Char('\n'), 0, 0).contains(shown))
            << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("  address: ") + shown + QLatin1Char('\n')))
            << out.toStdString();
    }
}

// The first line and the exit code read as a monitoring engine reads them: the state word
// agrees with the code, the text names the finding, every performance item has the form
// label=value[UOM];[warn];[crit];[min];[max]; the full report follows the line.
struct PluginResult {
    int exitCode = -1;
    QString state, text, perf, report;
};

PluginResult RunPlugin(const QStringList& arguments) {
    const Outcome o = RunProgram(QStringList{QStringLiteral("--report")} + arguments);
    PluginResult r;
    r.exitCode = o.exitCode;
    static const QRegularExpression line(
        QStringLiteral("^TESK (OK|WARNING|CRITICAL|UNKNOWN) - ([^|\\n]*?)(?: \\| ([^\\n]*))?\\n"));
    const QRegularExpressionMatch m = line.match(o.out);
    EXPECT_TRUE(m.hasMatch()) << o.out.toStdString();
    r.state = m.captured(1);
    r.text = m.captured(2);
    r.perf = m.captured(3);
    r.report = o.out.mid(m.capturedLength());
    static const char* const states[] = {"OK", "WARNING", "CRITICAL", "UNKNOWN"};
    EXPECT_TRUE(o.exitCode >= 0 && o.exitCode <= 3) << o.exitCode;
    if (o.exitCode >= 0 && o.exitCode <= 3) {
        EXPECT_EQ(r.state, QLatin1String(states[o.exitCode]));
    }
    static const QRegularExpression item(QStringLiteral(
        "^[A-Za-z_]+=-?[0-9.]+(s|)?;(-?[0-9.]*);(-?[0-9.]*);(-?[0-9.]*)(;-?[0-9.]*)?$"));
    for (const QString& p : r.perf.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        EXPECT_TRUE(item.match(p).hasMatch()) << p.toStdString();
    return r;
}

TEST_F(CommandLine, ReportAsMonitoringPlugin) {
    sim_process master;
    sim_process slave({"--role", "P"});
    sim_process waiting({"--role", "S"});
    sim_process keypod({"--keypod", "503"});
    const struct {
        QStringList arguments;
        int exitCode;
        const char* text; // part of the status text
        const char* perf; // part of the performance data
    } rows[] = {
        {{"-H", "127.0.0.1", "-p", Q(master.port_text())},
         kReportExitPassed,
         "127.0.0.1 port ",
         "role=0;;;0;3"},
        {{"127.0.0.1", Q(slave.port_text()), "-w", "30"},
         kReportExitWarning,
         "Running as the Slave Server: a slave serves in place of the master",
         "role=2"},
        {{"-H", "127.0.0.1", "-p", Q(waiting.port_text())},
         kReportExitPassed,
         "Waiting as the Slave Server",
         "role=1"},
        {{"-H", "127.0.0.1", "-p", Q(master.port_text()), "-w", "0.0000001"},
         kReportExitWarning,
         "took",
         ";0.000000;;0"},
        {{"-H", "127.0.0.1", "-p", Q(master.port_text()), "-w", "0.0000001", "-c", "0.0000001"},
         kReportExitFailed,
         "(critical above",
         "license="},
        {{"--no-type", "-H", "127.0.0.1", "-p", Q(ClosedPort())},
         kReportExitFailed,
         "the connection inspection failed: error=",
         "connect="},
        {{"-H", "127.0.0.1", "-p", Q(keypod.port_text())},
         kReportExitFailed,
         "the license inspection failed: The License Information of the License Server is broken.",
         "license="},
        {{"-H", "", "-p", "1"}, kReportExitUsage, "the server host is missing", ""},
        {{"-H", "127.0.0.1", "-t", "0"}, kReportExitUsage, "needs a number of seconds above 0", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.arguments.join(QLatin1Char(' ')).toStdString());
        const PluginResult r = RunPlugin(row.arguments);
        EXPECT_EQ(r.exitCode, row.exitCode);
        EXPECT_TRUE(r.text.contains(QString::fromUtf8(row.text))) << r.text.toStdString();
        EXPECT_TRUE(r.perf.contains(QString::fromUtf8(row.perf))) << r.perf.toStdString();
        if (row.exitCode != kReportExitUsage) {
            EXPECT_TRUE(r.report.startsWith(QStringLiteral("Diagnosing the server:\n")))
                << r.report.toStdString();
        }
    }
}

// A run that outlasts -t ends with UNKNOWN, its line and the report so far, never silently.
TEST_F(CommandLine, ReportTimeoutEndsWithUnknown) {
    sim_process silent({"--udp-silent"});
    QElapsedTimer clock;
    clock.start();
    const PluginResult r = RunPlugin({"-H", "127.0.0.1", "-p", Q(silent.port_text()), "-t", "2"});
    EXPECT_LT(clock.elapsed(), 6000);
    EXPECT_EQ(r.exitCode, kReportExitUsage);
    EXPECT_TRUE(
        r.text.contains(QStringLiteral("no result within 2 s (server type inspection running)")))
        << r.text.toStdString();
    EXPECT_TRUE(r.perf.startsWith(QStringLiteral("type="))) << r.perf.toStdString();
    EXPECT_TRUE(r.report.startsWith(QStringLiteral("Diagnosing the server:\n")));
    EXPECT_TRUE(r.report.endsWith(QStringLiteral("Detecting the License Server...\n")))
        << r.report.toStdString();

    // The classic form: the report so far and the reason on standard error.
    const Outcome classic =
        RunProgram({QStringLiteral("--report"), QStringLiteral("--classic"), QStringLiteral("-t"),
                    QStringLiteral("1"), QStringLiteral("127.0.0.1"), Q(silent.port_text())});
    EXPECT_EQ(classic.exitCode, kReportExitUsage);
    EXPECT_TRUE(classic.out.startsWith(QStringLiteral("Diagnosing the server:\n")));
    EXPECT_TRUE(classic.err.contains(QStringLiteral("no result within 1 s")))
        << classic.err.toStdString();
}

// The classic report comes as the run goes, each piece written out at once: the type
// inspection's progress line is there while it still waits for a server that does not answer.
TEST_F(CommandLine, ClassicReportComesAsTheRunGoes) {
    sim_process silent({"--udp-silent"});
    QProcess program;
    program.setProcessEnvironment(NoDisplay());
    program.start(QStringLiteral(TESK_BINARY_DIR "/bin/teskdiag"),
                  {QStringLiteral("--report"), QStringLiteral("--classic"),
                   QStringLiteral("127.0.0.1"), Q(silent.port_text())});
    ASSERT_TRUE(program.waitForStarted(10000));
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    while (!out.contains("Detecting the License Server...") && clock.elapsed() < 8000) {
        program.waitForReadyRead(100);
        out += program.readAllStandardOutput();
    }
    EXPECT_EQ(program.state(), QProcess::Running); // ten seconds of waits to go
    EXPECT_TRUE(out.startsWith("Diagnosing the server:\n")) << out.toStdString();
    EXPECT_TRUE(out.endsWith("Detecting the License Server...")) << out.toStdString();
    program.kill();
    program.waitForFinished(5000);
}

// The classic form keeps the report alone and its codes; a failed write exits 1 in both.
TEST_F(CommandLine, ClassicFormAndWriteFailures) {
    sim_process sim;
    const Outcome classic = RunProgram({QStringLiteral("--report"), QStringLiteral("--classic"),
                                        QStringLiteral("127.0.0.1"), Q(sim.port_text())});
    EXPECT_EQ(classic.exitCode, kReportExitPassed);
    EXPECT_TRUE(classic.out.startsWith(QStringLiteral("Diagnosing the server:\n")));
    for (const QStringList& args :
         {QStringList{QStringLiteral("--report"), QStringLiteral("127.0.0.1"), Q(sim.port_text())},
          QStringList{QStringLiteral("--report"), QStringLiteral("--classic"),
                      QStringLiteral("127.0.0.1"), Q(sim.port_text())},
          QStringList{QStringLiteral("--help")}}) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        QProcess program;
        program.setStandardOutputFile(QStringLiteral("/dev/full"));
        program.start(QStringLiteral(TESK_BINARY_DIR "/bin/teskdiag"), args);
        ASSERT_TRUE(program.waitForFinished(30000));
        EXPECT_EQ(program.exitCode(), kReportExitWriteFailed);
        EXPECT_TRUE(QString::fromUtf8(program.readAllStandardError())
                        .contains(QStringLiteral("cannot write to standard output")));
    }
}

} // namespace
