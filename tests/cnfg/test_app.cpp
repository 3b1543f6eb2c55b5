// The program's command line, loading and exit codes: as a real process for the
// argument counts, in process (with the message seam) for loading and saving.
#include "cnfg_test.h"

#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <cstdio>

#include "tesk/cnfg/clientconfigapp.h"
#include "tesk/config.h"
#include "tesk/diag/serverquery.h"
#include "tesk/frame/messages.h"

using namespace cnfg_test;
using tesk::cnfg::CClientConfigApp;
using tesk::cnfg::kBroadcastSetting;

namespace {

// Checks exit codes, messages and file contents of the configuration program. The argument count
// test starts the real binary, while the others call RunWithArguments in process, with
// CRecordedMessages counting messages and OnModal operating the dialog. The fixture writes this
// text to a file in a temporary folder before each test, so comparing the file with it shows
// whether anything was saved. OnModal must be created before RunWithArguments, because it acts
// from a timer while the dialog runs.
const char kConfig[] = "server: srv1\nport: 12250\nkeepalive: 30\n";

// Runs the real program with arguments; its exit code, or -100 when it did not end
// within 10 s (it is then killed).
// The command line a caller builds from these texts: their bytes in the file system's encoding.
QByteArrayList CommandLine(const QStringList& arguments) {
    QByteArrayList bytes;
    for (const QString& argument : arguments)
        bytes << QFile::encodeName(argument);
    return bytes;
}

int RunProgram(const QStringList& arguments, const QString& lockDir) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("TESK_LOCK_DIR", lockDir);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(TESK_BINARY_DIR "/bin/teskcnfg"), arguments);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(2000);
        return -100;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -101;
}

class ConfigAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        m_path = m_dir.filePath("quarvelc.conf");
        WriteAll(m_path, kConfig);
    }
    QTemporaryDir m_dir;
    QString m_path;
};

TEST_F(ConfigAppTest, WrongArgumentCountEndsSilentlyWithZero) {
    // Three arguments would name a file that exists if read as a path: still nothing.
    EXPECT_EQ(RunProgram({}, m_dir.path()), 0);
    EXPECT_EQ(RunProgram({"0000000000000000", m_path, m_path}, m_dir.path()), 0);
    EXPECT_EQ(ReadAll(m_path), kConfig);
}

TEST_F(ConfigAppTest, LoadFailureShowsTheErrorLine) {
    WriteAll(m_dir.filePath("noport.conf"), "server: a\n");
    const QByteArray dir = QFile::encodeName(m_dir.path());
    const struct {
        QByteArray path;
        QString shown;
        int code;
        const char* message;
    } rows[] = {
        {dir + "/missing.conf", m_dir.filePath("missing.conf"), -13, "cannot open configure file"},
        // Place markers in the path are shown as they are, not filled in.
        {dir + "/50%2 off %1.conf", m_dir.filePath("50%2 off %1.conf"), -13,
         "cannot open configure file"},
        // A byte that is no UTF-8 shows as \xHH.
        {dir + "/missing-\xE9.conf", m_dir.filePath("missing-\\xE9.conf"), -13,
         "cannot open configure file"},
        {dir + "/noport.conf", m_dir.filePath("noport.conf"), -14, "cannot read configure file"},
        {QByteArray(), QString(), -10, "internal unknown error"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.code);
        CRecordedMessages messages;
        CClientConfigApp app;
        EXPECT_EQ(app.RunWithArguments({r.path}), 0);
        ASSERT_EQ(messages.count(), 1);
        EXPECT_EQ(messages.last().text,
                  QStringLiteral("ERROR: cannot load config file [%1]; code=%2:%3\n")
                      .arg(r.shown, QString::number(r.code), QLatin1String(r.message)));
        EXPECT_EQ(messages.last().title, "Change Server Configuration");
    }
}

TEST_F(ConfigAppTest, ExitCodeTenExactlyAfterASave) {
    const struct {
        const char* name;
        QStringList arguments;
        const char* button;
        int exitCode;
    } rows[] = {
        {"OK, path only", {m_path}, "okButton", 10},
        {"OK with caller window", {"00000000DEADBEEF", m_path}, "okButton", 10},
        {"Cancel", {m_path}, "cancelButton", 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        WriteAll(m_path, kConfig);
        CRecordedMessages messages;
        CClientConfigApp app;
        OnModal answer("serverConfigDialog", [&](QDialog* d) {
            EXPECT_EQ(CClientConfigApp::Get(), &app);
            EXPECT_EQ(d->findChild<QLineEdit*>("masterHostEdit")->text(), "srv1");
            d->findChild<QLineEdit*>("masterHostEdit")->setText("srv2");
            d->findChild<QPushButton*>(QLatin1String(r.button))->click();
        });
        EXPECT_EQ(app.RunWithArguments(CommandLine(r.arguments)), r.exitCode);
        EXPECT_TRUE(answer.ran());
        EXPECT_EQ(app.saved(), r.exitCode == 10);
        EXPECT_EQ(app.callerWindow(), r.arguments.size() == 2 ? quintptr(0xDEADBEEF) : quintptr(0));
        const bool changed = ReadAll(m_path).find("server: srv2\n") != std::string::npos;
        EXPECT_EQ(changed, r.exitCode == 10);
        EXPECT_EQ(messages.count(), 0);
    }
}

// A path that is no UTF-8 opens the file and writes it back there: the command line's bytes,
// not a text made of them.
TEST_F(ConfigAppTest, PathThatIsNoUtf8IsReadAndWrittenAsItsBytes) {
    const QByteArray path = QFile::encodeName(m_dir.path()) + "/quarvelc-\xE9\xFF.conf";
    // QFile cannot name such a file: it is written through the C library.
    std::FILE* f = std::fopen(path.constData(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(kConfig, f);
    std::fclose(f);
    CRecordedMessages messages;
    CClientConfigApp app;
    OnModal answer("serverConfigDialog", [&](QDialog* d) {
        EXPECT_EQ(d->findChild<QLineEdit*>("masterHostEdit")->text(), "srv1");
        d->findChild<QLineEdit*>("masterHostEdit")->setText("srv2");
        d->findChild<QPushButton*>("okButton")->click();
    });
    EXPECT_EQ(app.RunWithArguments({"00000000DEADBEEF", path}), 10);
    EXPECT_TRUE(answer.ran());
    EXPECT_EQ(app.configFile(), path);
    EXPECT_EQ(messages.count(), 0);
    tsc_config back{};
    ASSERT_EQ(tsc_config_read(path.constData(), &back), 0);
    EXPECT_STREQ(back.servers[0], "srv2");
}

TEST_F(ConfigAppTest, FailedSaveThenCancelEndsWithZero) {
    CRecordedMessages messages;
    CClientConfigApp app;
    OnModal answer("serverConfigDialog", [&](QDialog* d) {
        d->findChild<QLineEdit*>("masterHostEdit")->clear();
        d->findChild<QPushButton*>("okButton")->click();
        EXPECT_TRUE(d->isVisible());
        d->findChild<QPushButton*>("cancelButton")->click();
    });
    EXPECT_EQ(app.RunWithArguments(CommandLine({m_path})), 0);
    EXPECT_EQ(messages.count(), 1);
    EXPECT_EQ(ReadAll(m_path), kConfig);
}

TEST_F(ConfigAppTest, BroadcastAddressComesFromTheSetting) {
    const std::string saved =
        std::getenv("TESK_BROADCAST_ADDRESS") ? std::getenv("TESK_BROADCAST_ADDRESS") : "";
    ::unsetenv("TESK_BROADCAST_ADDRESS");
    ASSERT_TRUE(WriteProfileString("Settings", kBroadcastSetting, "127.1.2.255"));
    std::string seen;
    {
        CClientConfigApp app;
        OnModal answer("serverConfigDialog", [&](QDialog* d) {
            seen = BroadcastAddressText();
            d->reject();
        });
        EXPECT_EQ(app.RunWithArguments(CommandLine({m_path})), 0);
    }
    ASSERT_TRUE(WriteProfileString("Settings", kBroadcastSetting, ""));
    EXPECT_EQ(seen, "127.1.2.255");
    SetBroadcastAddress(nullptr);
    ::setenv("TESK_BROADCAST_ADDRESS", saved.empty() ? "127.255.255.255" : saved.c_str(), 1);
}

} // namespace
