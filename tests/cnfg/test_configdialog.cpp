// The configuration dialog on real files: loading into the fields, the save rules,
// failed saves, the hints, the debug mode setting and the diagnosis start.
#include "cnfg_test.h"

#include <QDir>
#include <QFontDatabase>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <vector>

#include "tesk/cnfg/debugconfigdialog.h"
#include "tesk/cnfg/searchdialog.h"
#include "tesk/cnfg/serverconfigdialog.h"
#include "tesk/config.h"
#include "tesk/frame/messages.h"
#include "tesk/frame/siblings.h"

using tesk::cnfg::CServerConfigDialog;
using namespace cnfg_test;

namespace {

const char kInitial[] = "# written by hand\n"
                        "server: oldmaster\n"
                        "server: oldslave\n"
                        "port: 12250\n"
                        "keepalive: 30\n"
                        "rtimeout: 45\n"
                        "stimeout: 46\n"
                        "loglevel: 3\n";

class ConfigDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("quarvelc.conf"));
        WriteAll(m_path, kInitial);
        std::memset(&m_config, 0, sizeof m_config);
        ASSERT_EQ(tsc_config_read(m_path.toLocal8Bit().constData(), &m_config), 0);
    }

    QLineEdit* Field(QDialog& d, const char* name) {
        auto* f = d.findChild<QLineEdit*>(QLatin1String(name));
        EXPECT_NE(f, nullptr) << name;
        return f;
    }
    void Fill(QDialog& d, const QStringList& hosts, const QString& port) {
        const char* names[] = {"masterHostEdit", "slave1HostEdit", "slave2HostEdit",
                               "slave3HostEdit"};
        for (int i = 0; i < 4; ++i)
            Field(d, names[i])->setText(i < hosts.size() ? hosts.at(i) : QString());
        Field(d, "portEdit")->setText(port);
    }
    // The path as the dialog is given it: the file system's bytes.
    QByteArray Path() const { return QFile::encodeName(m_path); }
    tsc_config ReadBack() {
        tsc_config c;
        EXPECT_EQ(tsc_config_read(m_path.toLocal8Bit().constData(), &c), 0);
        return c;
    }

    QTemporaryDir m_dir;
    QString m_path;
    tsc_config m_config;
};

TEST_F(ConfigDialogTest, FieldsShowTheLoadedServersAndPort) {
    CServerConfigDialog dialog(&m_config, Path());
    EXPECT_EQ(Field(dialog, "masterHostEdit")->text(), "oldmaster");
    EXPECT_EQ(Field(dialog, "slave1HostEdit")->text(), "oldslave");
    EXPECT_EQ(Field(dialog, "slave2HostEdit")->text(), "");
    EXPECT_EQ(Field(dialog, "portEdit")->text(), "12250");
    EXPECT_EQ(dialog.windowTitle(), "Change Server Configuration");
}

TEST_F(ConfigDialogTest, SaveWritesTheServersAsTheRulesSay) {
    struct Case {
        const char* name;
        QStringList hosts;
        QString port;
        std::vector<std::string> servers;
        std::string portLine;
    } cases[] = {
        {"gap drops later slaves", {"srvA", "", "srvC", ""}, "12250", {"srvA"}, "port: 12250\n"},
        {"blanks around hosts go, port kept",
         {"  srvA ", "\tsrvB  ", "", ""},
         " 1234 ",
         {"srvA", "srvB"},
         "port:  1234 \n"},
        {"all four", {"a", "b", "c", "d"}, "svc", {"a", "b", "c", "d"}, "port: svc\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(m_path, kInitial);
        ASSERT_EQ(tsc_config_read(m_path.toLocal8Bit().constData(), &m_config), 0);
        CRecordedMessages messages;
        CServerConfigDialog dialog(&m_config, Path());
        Fill(dialog, c.hosts, c.port);
        EXPECT_EQ(dialog.Save(), 0);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(messages.count(), 0);
        const std::string text = ReadAll(m_path);
        EXPECT_NE(text.find(c.portLine), std::string::npos) << text;
        const tsc_config back = ReadBack();
        ASSERT_EQ(back.server_count, static_cast<int>(c.servers.size())) << text;
        for (std::size_t i = 0; i < c.servers.size(); ++i)
            EXPECT_EQ(back.servers[i], c.servers[i]);
        // Values the dialog does not show stay as loaded.
        EXPECT_EQ(back.keepalive, 30);
        EXPECT_EQ(back.rtimeout, 45);
        EXPECT_EQ(back.loglevel, 3);
    }
}

// Texts of the file that are no UTF-8 show their bytes as \xHH and are written back as those
// bytes while their field is not edited; an edited field writes what was typed.
TEST_F(ConfigDialogTest, FieldsNotEditedKeepTheirBytes) {
    WriteAll(m_path, "server: srv-\xE9\nserver: \x93\x63\nport: 12250\xFF\n");
    ASSERT_EQ(tsc_config_read(Path().constData(), &m_config), 0);
    CServerConfigDialog dialog(&m_config, Path());
    EXPECT_EQ(Field(dialog, "masterHostEdit")->text(), "srv-\\xE9");
    EXPECT_EQ(Field(dialog, "slave1HostEdit")->text(), "\\x93c");
    EXPECT_EQ(Field(dialog, "portEdit")->text(), "12250\\xFF");
    Field(dialog, "slave1HostEdit")->setText(QStringLiteral("s\u00E9"));
    ASSERT_EQ(dialog.Save(), 0);
    const std::string text = ReadAll(m_path);
    EXPECT_NE(text.find("server: srv-\xE9\nserver: s\xC3\xA9\nport: 12250\xFF\n"),
              std::string::npos)
        << text;
}

TEST_F(ConfigDialogTest, ChangingOnlyTheMasterKeepsKeepalive) {
    CServerConfigDialog dialog(&m_config, Path());
    Field(dialog, "masterHostEdit")->setText("newmaster");
    auto* ok = dialog.findChild<QPushButton*>("okButton");
    ASSERT_NE(ok, nullptr);
    ok->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const tsc_config back = ReadBack();
    EXPECT_STREQ(back.servers[0], "newmaster");
    EXPECT_STREQ(back.servers[1], "oldslave");
    EXPECT_EQ(back.keepalive, 30);
}

TEST_F(ConfigDialogTest, EmptyPortDoesNothing) {
    CRecordedMessages messages;
    CServerConfigDialog dialog(&m_config, Path());
    Fill(dialog, {"srvA"}, "");
    EXPECT_EQ(dialog.Save(), 1);
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(messages.count(), 0);
    EXPECT_EQ(ReadAll(m_path), kInitial);
    EXPECT_STREQ(m_config.servers[0], "oldmaster");
}

// A failed save shows the error line, leaves the dialog open with its values and the
// old file as it was.
TEST_F(ConfigDialogTest, FailedSaveShowsTheErrorLineAndKeepsTheOldFile) {
    // A place nobody can create a file in, root included: below a regular file.
    // Its name holds place markers, which the error line must show as they are.
    const QString blocker = m_dir.filePath("regular%2");
    WriteAll(blocker, "x");
    const QString underFile = blocker + "/quarvelc.conf";

    struct Case {
        const char* name;
        QString path;
        QStringList hosts;
        bool limitFileSize;
        int code;
        const char* message;
    } cases[] = {
        {"empty master", m_path, {"", "srvB"}, false, -10, "internal unknown error"},
        {"below a regular file", underFile, {"srvA"}, false, -13, "cannot open configure file"},
        // The file size limit binds root as well: every write of the new file fails.
        {"writes fail", m_path, {"srvA"}, true, -15, "cannot write configure file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRecordedMessages messages;
        CServerConfigDialog dialog(&m_config, QFile::encodeName(c.path));
        Fill(dialog, c.hosts, "12250");
        int code = 0;
        if (c.limitFileSize) {
            rlimit old{};
            ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
            rlimit small = old;
            small.rlim_cur = 16;
            auto previous = std::signal(SIGXFSZ, SIG_IGN);
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
            code = dialog.Save();
            setrlimit(RLIMIT_FSIZE, &old);
            std::signal(SIGXFSZ, previous);
        } else {
            code = dialog.Save();
        }
        EXPECT_EQ(code, c.code);
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        ASSERT_EQ(messages.count(), 1);
        EXPECT_EQ(messages.last().text,
                  QStringLiteral("ERROR: cannot save config file [%1]. code=%2:%3\n")
                      .arg(c.path, QString::number(c.code), QLatin1String(c.message)));
        EXPECT_EQ(ReadAll(m_path), kInitial);
        EXPECT_EQ(Field(dialog, "slave1HostEdit")->text(), c.hosts.value(1));
        // A second try after the cause is gone succeeds from the same dialog.
        if (c.limitFileSize) {
            EXPECT_EQ(dialog.Save(), 0);
            EXPECT_STREQ(ReadBack().servers[0], "srvA");
            WriteAll(m_path, kInitial);
        }
    }
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files).size(), 2)
        << "no temporary file left behind";
}

TEST_F(ConfigDialogTest, HintFollowsTheFocusedField) {
    CServerConfigDialog dialog(&m_config, Path());
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    const struct {
        const char* field;
        const char* starts;
    } rows[] = {
        {"portEdit", "Input the service port number. The port number is the same as the Master "
                     "and the Slave.\n"},
        {"masterHostEdit",
         "Input the hostname or the address of the License Server.\nYou can detect"},
        {"slave1HostEdit", "Input the hostname or address of the 1st slave server."},
        {"slave2HostEdit", "Input the hostname or address of the 2nd slave server."},
        {"slave3HostEdit", "Input the hostname or address of the 3rd slave server.\n"
                           "You can detect the server automatically by the \"Detect\" button."},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.field);
        Field(dialog, r.field)->setFocus(Qt::TabFocusReason);
        EXPECT_TRUE(WaitFor([&] { return dialog.hintText().startsWith(QLatin1String(r.starts)); }))
            << dialog.hintText().toStdString();
    }
    dialog.findChild<QPushButton*>("okButton")->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(WaitFor([&] { return dialog.hintText().isEmpty(); }));
    dialog.hide();
}

TEST_F(ConfigDialogTest, DebugButtonOnlyForAReadableWritableFile) {
    const QString file = m_dir.filePath("debug-on");
    WriteAll(file, "");
    struct Case {
        const char* name;
        bool set;
        QString value;
        bool on;
    } cases[] = {
        {"absent", false, {}, false},
        {"empty", true, "", false},
        {"missing file", true, m_dir.filePath("nothing-here"), false},
        {"a folder", true, m_dir.path(), false},
        {"existing file", true, file, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            QSettings store(ProfileFilePath(), QSettings::IniFormat);
            store.remove("Settings/idebug");
        }
        if (c.set) {
            ASSERT_TRUE(WriteProfileString("Settings", "idebug", c.value));
        }
        CServerConfigDialog dialog(&m_config, Path());
        auto* debug = dialog.findChild<QPushButton*>("debugButton");
        ASSERT_NE(debug, nullptr);
        EXPECT_EQ(dialog.debugMode(), c.on);
        EXPECT_EQ(!debug->isHidden(), c.on);
        EXPECT_EQ(debug->isEnabled(), c.on);
    }
    QSettings(ProfileFilePath(), QSettings::IniFormat).remove("Settings/idebug");
}

TEST_F(ConfigDialogTest, DiagnosticsGetsTheFieldsAndLeavesTheConfigurationAlone) {
    SetSiblingDirectory(QStringLiteral(CNFG_SIBLING_DIR));
    const QString argsFile = m_dir.filePath("args");
    ::setenv("FRAME_CHILD_ARGS", argsFile.toLocal8Bit().constData(), 1);
    const tsc_config before = m_config;
    {
        CServerConfigDialog dialog(&m_config, Path());
        Fill(dialog, {" m1 ", "s1", "", "s3"}, "exit:7");
        // The stand-in tool ends with the code its port argument names.
        EXPECT_EQ(dialog.RunDiagnostics(), 7);
        EXPECT_TRUE(dialog.isEnabled());
        EXPECT_EQ(std::memcmp(&before, &m_config, sizeof m_config), 0);
        const QStringList args =
            QString::fromStdString(ReadAll(argsFile)).split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(args.size(), 4) << args.join('|').toStdString();
        EXPECT_EQ(args.at(0).size(), 16);
        EXPECT_EQ(args.mid(1), (QStringList{"exit:7", "m1", "s1"}));
        dialog.reject();
    }
    EXPECT_EQ(ReadAll(m_path), kInitial);
    ::unsetenv("FRAME_CHILD_ARGS");
    SetSiblingDirectory(QString());
}

TEST_F(ConfigDialogTest, DiagnosticsToolMissingChangesNothing) {
    SetSiblingDirectory(m_dir.path());
    CRecordedMessages messages;
    CServerConfigDialog dialog(&m_config, Path());
    EXPECT_EQ(dialog.RunDiagnostics(), kSiblingNotStarted);
    EXPECT_TRUE(dialog.isEnabled());
    EXPECT_EQ(messages.count(), 0);
    SetSiblingDirectory(QString());
}

// On a Japanese desktop the font is one made for Japanese, whose average character is a
// full-width one: the windows still take the width their texts and fields need, not twice
// that (fields sized by the average character made the dialog 792 pixels wide instead of 408).
TEST_F(ConfigDialogTest, WindowsKeepTheirWidthWithAFontForJapanese) {
    QStringList japanese = QFontDatabase::families(QFontDatabase::Japanese);
    ASSERT_FALSE(japanese.isEmpty()) << "no font for Japanese: install fonts-noto-cjk";
    const QStringList madeForJapanese = japanese.filter(QStringLiteral(" JP"));
    if (!madeForJapanese.isEmpty())
        japanese = madeForJapanese;
    const QFont original = QApplication::font();
    const auto widths = [&](const QString& family) {
        QFont font(family);
        font.setPointSize(9);
        QApplication::setFont(font);
        CServerConfigDialog dialog(&m_config, Path());
        tesk::cnfg::CDebugConfigDialog debug(&m_config, &dialog);
        tesk::cnfg::SearchRecord record;
        tesk::cnfg::CSearchMasterDialog search(record, 1, &dialog, 10);
        return std::vector<int>{dialog.sizeHint().width(), debug.sizeHint().width(),
                                search.sizeHint().width()};
    };
    for (bool inJapanese : {false, true}) {
        SCOPED_TRACE(inJapanese ? "Japanese" : "English");
        SetTextLanguage(inJapanese);
        const std::vector<int> latin = widths(QStringLiteral("DejaVu Sans"));
        const std::vector<int> cjk = widths(japanese.first());
        for (std::size_t i = 0; i < latin.size(); ++i)
            EXPECT_LE(cjk[i], latin[i] * 5 / 4)
                << "window " << i << " with " << japanese.first().toStdString();
    }
    QApplication::setFont(original);
    SetTextLanguage(false);
}

} // namespace
