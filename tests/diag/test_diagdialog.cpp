// The diagnosis window on the offscreen platform: what it shows when it opens, the
// rule of the "&Diagnose" button, the host it diagnoses, and that its report is the
// one the command-line report mode writes.
#include "tesk/diag/diagdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "diag_test.h"
#include "loopback_resolver.h"
#include "sim_process.h"
#include "tesk/frame/encoding.h"
#include "tesk/frame/language.h"

namespace {

using namespace tesk::diag;
using tesk_test::sim_process;

template <typename T> T* Child(QWidget& w, const char* name) {
    T* child = w.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

LanguageRecord LanguageOf(bool japanese) {
    return ChooseLanguage(nullptr, japanese ? kLangIdJapanese : kLangIdEnglish);
}

class DiagDialog : public ::testing::Test {
protected:
    void SetUp() override { DiagTestApp(); }
    void TearDown() override { ApplyLanguage(LanguageOf(false)); }
};

TEST_F(DiagDialog, OpensWithTheServersAndPortOfTheCommandLine) {
    CDiagServerDialog dialog({"0x2FDA", "master", "slave1"});
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("License Server Diagnostic"));
    auto* server = Child<QComboBox>(dialog, "serverComboBox");
    ASSERT_NE(server, nullptr);
    ASSERT_EQ(server->count(), 2);
    EXPECT_EQ(server->itemText(1), QStringLiteral("slave1"));
    EXPECT_EQ(server->currentText(), QStringLiteral("master"));
    EXPECT_EQ(Child<QLineEdit>(dialog, "portEdit")->text(), QStringLiteral("0x2FDA"));
    EXPECT_EQ(dialog.ReportText(),
              QStringLiteral("Diagnose the License Server.\nWait for several minutes because "
                             "it connect to the License Server."));
    for (const char* name : {"typeCheckBox", "connectCheckBox", "licenseCheckBox"})
        EXPECT_TRUE(Child<QCheckBox>(dialog, name)->isChecked()) << name;

    CDiagServerDialog empty({});
    EXPECT_EQ(Child<QComboBox>(empty, "serverComboBox")->count(), 0);
    EXPECT_TRUE(Child<QLineEdit>(empty, "portEdit")->text().isEmpty());
}

TEST_F(DiagDialog, DiagnoseIsEnabledWhileAnyInspectionIsOn) {
    CDiagServerDialog dialog({});
    auto* diagnose = Child<QPushButton>(dialog, "diagnoseButton");
    QCheckBox* boxes[] = {Child<QCheckBox>(dialog, "typeCheckBox"),
                          Child<QCheckBox>(dialog, "connectCheckBox"),
                          Child<QCheckBox>(dialog, "licenseCheckBox")};
    for (QCheckBox* on : boxes) {
        for (QCheckBox* box : boxes)
            box->click(); // all off (they start on, and the previous round left them on)
        EXPECT_FALSE(diagnose->isEnabled());
        on->click();
        EXPECT_TRUE(diagnose->isEnabled()) << on->objectName().toStdString();
        for (QCheckBox* box : boxes)
            if (box != on)
                box->click();
    }
}

TEST_F(DiagDialog, EmptyServerBoxEmptiesTheReportAndWritesNothing) {
    CDiagServerDialog dialog({"12250"});
    ASSERT_FALSE(dialog.ReportText().isEmpty());
    Child<QPushButton>(dialog, "diagnoseButton")->click();
    EXPECT_TRUE(dialog.ReportText().isEmpty());
}

TEST_F(DiagDialog, TypedHostIsDiagnosedInsteadOfTheListedOne) {
    sim_process sim({"--role", "S"});
    CDiagServerDialog dialog({B(sim.port_text()), "listed.invalid"});
    Child<QComboBox>(dialog, "serverComboBox")->setEditText(QStringLiteral("127.0.0.1"));
    Child<QPushButton>(dialog, "diagnoseButton")->click();
    EXPECT_TRUE(dialog.ReportText().startsWith(
        QStringLiteral("Diagnosing the server:\n  address: 127.0.0.1\n")));
    EXPECT_TRUE(dialog.ReportText().contains(QStringLiteral("type: Waiting as the Slave Server")));
}

// The hosts of the command line are shown as the frame shows such bytes and diagnosed as
// their bytes: those reach the resolver in each of the three inspections; a typed host goes
// as its UTF-8, unless it is the text of an entry.
TEST_F(DiagDialog, HostsReachTheResolverAsTheirBytes) {
    sim_process sim({"--role", "M"});
    const auto& hosts = EncodedHosts();
    const QByteArray typed = QStringLiteral("J\u00E9r\u00F4me").toUtf8();
    LoopbackResolver resolver(
        {hosts[0].bytes.toStdString(), hosts[1].bytes.toStdString(), typed.toStdString()});
    CDiagServerDialog dialog({B(sim.port_text()), hosts[0].bytes, hosts[1].bytes});
    auto* server = Child<QComboBox>(dialog, "serverComboBox");
    ASSERT_EQ(server->count(), 2);
    const struct {
        const char* label;
        int index;         // the entry selected, or -1
        const char* typed; // else the text typed (UTF-8)
        QByteArray bytes;  // what reaches the resolver
        QString shown;     // what the report shows
    } rows[] = {
        {"Latin-1 entry", 0, nullptr, hosts[0].bytes, hosts[0].shown},
        {"CP932 entry", 1, nullptr, hosts[1].bytes, hosts[1].shown},
        {"typed", -1, "J\u00E9r\u00F4me", typed, QStringLiteral("J\u00E9r\u00F4me")},
        {"typed as the CP932 entry shows", -1, "\\x95\\\\x96\\xEC", hosts[1].bytes, hosts[1].shown},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        if (row.index >= 0) {
            server->setCurrentIndex(row.index);
            EXPECT_EQ(server->itemText(row.index), row.shown);
            EXPECT_EQ(server->itemData(row.index, kTextBytesRole).toByteArray(), row.bytes);
        } else {
            server->setEditText(QString::fromUtf8(row.typed));
        }
        EXPECT_EQ(dialog.Diagnose(), CDiagnosis::Outcome::kPassed)
            << dialog.ReportText().toStdString();
        const std::string bytes = row.bytes.toStdString();
        EXPECT_EQ(resolver.Take(), (std::vector<std::string>{bytes, bytes, bytes}));
        const QString port = Q(sim.port_text());
        EXPECT_TRUE(dialog.ReportText().startsWith(
            QStringLiteral("Diagnosing the server:\n  address: %1\n  port: %2\n")
                .arg(row.shown, port)))
            << dialog.ReportText().toStdString();
        EXPECT_TRUE(dialog.ReportText().contains(
            QStringLiteral("Result of the diagnosis:\n  address: %1\n  port: %2\n")
                .arg(row.shown, port)));
    }
}

// The run goes on a thread of its own: the type inspection's progress line is in the report
// while it still waits for a server that does not answer, only Close takes input meanwhile,
// and Close ends the run at once, with nothing written after it.
TEST_F(DiagDialog, TheReportShowsTheRunAsItGoesAndCloseEndsIt) {
    sim_process sim({"--udp-silent"});
    CDiagServerDialog dialog({B(sim.port_text()), "127.0.0.1"});
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* diagnose = Child<QPushButton>(dialog, "diagnoseButton");
    auto* close = Child<QPushButton>(dialog, "closeButton");
    QString during;
    bool inputsOff = false, closeOn = false;
    QElapsedTimer sinceClose;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!during.isEmpty() || !dialog.ReportText().contains(QStringLiteral("Detecting")))
            return;
        during = dialog.ReportText();
        inputsOff = !diagnose->isEnabled() &&
                    !Child<QComboBox>(dialog, "serverComboBox")->isEnabled() &&
                    !Child<QCheckBox>(dialog, "typeCheckBox")->isEnabled();
        closeOn = close->isEnabled();
        sinceClose.start();
        QTest::mouseClick(close, Qt::LeftButton);
    });
    poll.start(20);
    QElapsedTimer run;
    run.start();
    diagnose->click();              // returns once the run has ended
    EXPECT_LT(run.elapsed(), 5000); // the silent server's ten waits take ten seconds
    ASSERT_TRUE(sinceClose.isValid());
    EXPECT_LT(sinceClose.elapsed(), 1000);
    EXPECT_TRUE(during.endsWith(QStringLiteral("Detecting the License Server...")))
        << during.toStdString();
    EXPECT_TRUE(inputsOff);
    EXPECT_TRUE(closeOn);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The inspection ends on its own thread after its current wait, writing nothing more.
    QTest::qWait(1500);
    EXPECT_EQ(dialog.ReportText(), during);
}

// The window and the report mode write the same report, in both languages, for a
// passed and for a failed run.
TEST_F(DiagDialog, ReportEqualsTheReportMode) {
    sim_process sim({"--role", "P"});
    const QString refused = Q(ClosedPort());
    const struct {
        const char* name;
        bool japanese;
        QString port;
        bool type;
        int exitCode;
    } rows[] = {
        {"passed, English", false, Q(sim.port_text()), true, 0},
        {"passed, Japanese", true, Q(sim.port_text()), true, 0},
        {"refused, English", false, refused, false, 2},
        {"refused, Japanese", true, refused, false, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The whole language as the program applies it: texts, and the runtime locale that
        // gives the system's own error texts.
        ApplyLanguage(LanguageOf(row.japanese));
        CDiagServerDialog dialog({row.port.toUtf8(), "127.0.0.1"});
        Child<QCheckBox>(dialog, "typeCheckBox")->setChecked(row.type);
        Child<QPushButton>(dialog, "diagnoseButton")->click();

        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TESKDIAG_LANGUAGE"),
                   row.japanese ? QStringLiteral("ja") : QStringLiteral("en"));
        program.setProcessEnvironment(env);
        // The report form alone, as the dialog writes it.
        QStringList args{QStringLiteral("--report"), QStringLiteral("--classic")};
        if (!row.type)
            args << QStringLiteral("--no-type");
        args << QStringLiteral("127.0.0.1") << row.port;
        program.start(QStringLiteral(TESK_BINARY_DIR "/bin/teskdiag"), args);
        ASSERT_TRUE(program.waitForFinished(30000));
        EXPECT_EQ(program.exitCode(), row.exitCode);
        QString written = QString::fromUtf8(program.readAllStandardOutput());
        const QString shown = dialog.ReportText();
        // The report mode ends the last line for the terminal.
        if (!shown.endsWith(QLatin1Char('\n')) && written.endsWith(QLatin1Char('\n')))
            written.chop(1);
        EXPECT_EQ(shown, written);
        EXPECT_TRUE(shown.contains(row.japanese ? QStringLiteral("サーバーを診断しています")
                                                : QStringLiteral("Diagnosing")));
    }
}

} // namespace
