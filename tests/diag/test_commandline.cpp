// The command line of the diagnostic utility: the window's arguments, and the report
// mode with its exit codes, run as the real program without a display.
#include "tesk/diag/netdiagapp.h"

#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QTimer>
#include <gtest/gtest.h>

#include "diag_test.h"
#include "sim_process.h"
#include "tesk/diag/diagdialog.h"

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
        QStringList list;
    } rows[] = {
        {{}, 0, {}},
        {{QStringLiteral("00000000DEADBEEF")}, 0xDEADBEEF, {}},
        {{QStringLiteral("00000000DEADBEEF"), QStringLiteral("12250"), QStringLiteral("m"),
          QStringLiteral("s1")},
         0xDEADBEEF,
         {QStringLiteral("12250"), QStringLiteral("m"), QStringLiteral("s1")}},
        {{QStringLiteral("not-a-handle"), QStringLiteral("12250")}, 0, {QStringLiteral("12250")}},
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
        QStringList arguments;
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
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.arguments.join(QLatin1Char(' ')).toStdString());
        ReportCommand command;
        QString error;
        ASSERT_EQ(ParseReportCommand(row.arguments, &command, &error), row.ok)
            << error.toStdString();
        if (row.ok) {
            EXPECT_EQ(command.host, QString::fromLatin1(row.host));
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

// Runs the program without any display, as a monitoring system would.
Outcome RunProgram(const QStringList& arguments) {
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    program.setProcessEnvironment(env);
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
        {{"--report"}, kReportExitUsage, ""},
        {{"--frobnicate"}, kReportExitUsage, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.arguments.join(QLatin1Char(' ')).toStdString());
        const Outcome o = RunProgram(row.arguments);
        EXPECT_EQ(o.exitCode, row.exitCode) << o.err.toStdString();
        if (row.exitCode == kReportExitUsage) {
            EXPECT_TRUE(o.out.isEmpty());
            EXPECT_FALSE(o.err.isEmpty());
        } else {
            EXPECT_TRUE(o.out.endsWith(QString::fromLatin1(row.outEnd))) << o.out.toStdString();
        }
    }
}

} // namespace
