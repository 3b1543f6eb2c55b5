// The configuration utility's windows driven by the keyboard alone: Enter on a focused button
// presses that button, Enter in a field the default button, Escape cancels; the Tab order
// follows the layout; every mnemonic is unique and reaches its control, in both languages.
#include "cnfg_test.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QKeySequence>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <algorithm>
#include <cstring>

#include "keyboard_test.h"
#include "tesk/cnfg/debugconfigdialog.h"
#include "tesk/cnfg/logleveldialog.h"
#include "tesk/cnfg/searchdialog.h"
#include "tesk/cnfg/serverconfigdialog.h"
#include "tesk/config.h"
#include "tesk/frame/messages.h"
#include "tesk/frame/siblings.h"
#include "tesk/frame/version.h"

using namespace cnfg_test;
using namespace keyboard_test;
using tesk::cnfg::CDebugConfigDialog;
using tesk::cnfg::CLogLevelDialog;
using tesk::cnfg::CServerConfigDialog;

namespace {

const char kInitial[] = "server: oldmaster\nport: 12250\nloglevel: 3\n";

class CnfgKeyboard : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("quarvelc.conf"));
        WriteAll(m_path, kInitial);
        std::memset(&m_config, 0, sizeof m_config);
        ASSERT_EQ(tsc_config_read(m_path.toLocal8Bit().constData(), &m_config), 0);
        // The debug mode on, so that its button takes part.
        const QString debugFile = m_dir.filePath(QStringLiteral("debug-on"));
        WriteAll(debugFile, "");
        ASSERT_TRUE(WriteProfileString("Settings", "idebug", debugFile));
        SetSiblingDirectory(QStringLiteral(CNFG_SIBLING_DIR));
    }
    void TearDown() override {
        QSettings(ProfileFilePath(), QSettings::IniFormat).remove("Settings/idebug");
        SetSiblingDirectory(QString());
        SetTextLanguage(false);
    }
    // A dialog shown and active, on a fast search.
    std::unique_ptr<CServerConfigDialog> Open() {
        auto dialog = std::make_unique<CServerConfigDialog>(&m_config, QFile::encodeName(m_path));
        dialog->SetSearchTiming(2, 10);
        EXPECT_TRUE(Activate(dialog.get()));
        return dialog;
    }
    template <typename T = QWidget> T* Child(QWidget* w, const char* name) {
        T* child = w->findChild<T*>(QLatin1String(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    std::string FileNow() const { return ReadAll(m_path); }

    QTemporaryDir m_dir;
    QString m_path;
    tsc_config m_config;
    CRecordedMessages m_messages;
};

TEST_F(CnfgKeyboard, EnterOnAFocusedButtonPressesThatButton) {
    struct Case {
        const char* button;
        const char* opens; // the modal dialog the button opens, or null
    } cases[] = {
        {"cancelButton", nullptr},
        {"detectMasterButton", "searchMasterDialog"},
        {"detectSlavesButton", "searchSlaveDialog"},
        {"debugButton", "debugConfigDialog"},
    };
    for (const Case& c : cases) {
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            SCOPED_TRACE(std::string(c.button) + (key == Qt::Key_Return ? " Return" : " Enter"));
            auto dialog = Open();
            Child<QLineEdit>(dialog.get(), "masterHostEdit")->setText("changed");
            QPushButton* button = Child<QPushButton>(dialog.get(), c.button);
            button->setFocus(Qt::TabFocusReason);
            ModalCloser closer;
            QTest::keyClick(button, key);
            if (c.opens) {
                EXPECT_TRUE(WaitFor([&] { return closer.closed().contains(c.opens); }));
                EXPECT_TRUE(dialog->isVisible()); // the dialog stays open
            } else {
                EXPECT_FALSE(dialog->isVisible());
                EXPECT_EQ(dialog->result(), QDialog::Rejected);
            }
            EXPECT_EQ(FileNow(), kInitial); // nothing was saved
        }
    }
    // "Server &Diagnostics..." starts the diagnostic tool (the stand-in ends at once).
    auto dialog = Open();
    QPushButton* diagnostics = Child<QPushButton>(dialog.get(), "diagnosticsButton");
    diagnostics->setFocus(Qt::TabFocusReason);
    const QString argsFile = m_dir.filePath("args.txt");
    qputenv("FRAME_CHILD_ARGS", argsFile.toLocal8Bit());
    QTest::keyClick(diagnostics, Qt::Key_Return);
    qunsetenv("FRAME_CHILD_ARGS");
    EXPECT_TRUE(QFile::exists(argsFile));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(FileNow(), kInitial);
}

TEST_F(CnfgKeyboard, EnterInAFieldSavesAndEscapeCancels) {
    auto dialog = Open();
    QLineEdit* master = Child<QLineEdit>(dialog.get(), "masterHostEdit");
    master->setFocus();
    master->setText("newmaster");
    QTest::keyClick(master, Qt::Key_Return);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_NE(FileNow().find("server: newmaster"), std::string::npos) << FileNow();

    WriteAll(m_path, kInitial);
    ASSERT_EQ(tsc_config_read(m_path.toLocal8Bit().constData(), &m_config), 0);
    dialog = Open();
    QLineEdit* port = Child<QLineEdit>(dialog.get(), "portEdit");
    port->setFocus();
    port->setText("9999");
    QTest::keyClick(port, Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_EQ(FileNow(), kInitial);
}

TEST_F(CnfgKeyboard, TabFollowsTheLayout) {
    auto dialog = Open();
    const QStringList order = {"masterHostEdit", "detectMasterButton", "portEdit",
                               "slave1HostEdit", "detectSlavesButton", "slave2HostEdit",
                               "slave3HostEdit", "debugButton",        "diagnosticsButton",
                               "okButton",       "cancelButton",       "masterHostEdit"};
    EXPECT_EQ(TabOrder(Child(dialog.get(), "masterHostEdit"), static_cast<int>(order.size())),
              order);
    QStringList back = order;
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(BacktabOrder(Child(dialog.get(), "masterHostEdit"), static_cast<int>(back.size())),
              back);
}

TEST_F(CnfgKeyboard, MnemonicsAreUniqueAndReachTheirControlsInBothLanguages) {
    for (bool japanese : {false, true}) {
        SCOPED_TRACE(japanese ? "Japanese" : "English");
        SetTextLanguage(japanese);
        auto dialog = Open();
        ExpectUniqueMnemonics(dialog.get(), "configuration dialog");
        ExpectMnemonicsReachTheirControls(dialog.get(), "configuration dialog");
        EXPECT_EQ(FileNow(), kInitial);

        CDebugConfigDialog debug(&m_config, dialog.get());
        ASSERT_TRUE(Activate(&debug));
        ExpectUniqueMnemonics(&debug, "debug dialog");
        ExpectMnemonicsReachTheirControls(&debug, "debug dialog");

        CLogLevelDialog level(3, &debug);
        ASSERT_TRUE(Activate(&level));
        ExpectUniqueMnemonics(&level, "log level dialog");
        ExpectMnemonicsReachTheirControls(&level, "log level dialog");
        EXPECT_EQ(level.level(), 3);
    }
}

TEST_F(CnfgKeyboard, DebugDialogs) {
    auto dialog = Open();
    // Enter on "..." opens the log level dialog instead of ending the debug dialog.
    {
        CDebugConfigDialog debug(&m_config, dialog.get());
        ASSERT_TRUE(Activate(&debug));
        QPushButton* levelButton = Child<QPushButton>(&debug, "logLevelButton");
        levelButton->setFocus(Qt::TabFocusReason);
        ModalCloser closer;
        QTest::keyClick(levelButton, Qt::Key_Return);

        EXPECT_TRUE(WaitFor([&] { return closer.closed().contains("logLevelDialog"); }));
        EXPECT_TRUE(debug.isVisible());
        EXPECT_EQ(TabOrder(Child(&debug, "rtimeoutEdit"), 10),
                  (QStringList{"rtimeoutEdit", "stimeoutEdit", "keepaliveEdit", "logServerEdit",
                               "logLevelEdit", "logLevelButton", "okButton", "cancelButton",
                               "rtimeoutEdit", "stimeoutEdit"}));
    }
    // Enter in a field is OK, Escape is Cancel.
    {
        CDebugConfigDialog debug(&m_config, dialog.get());
        ASSERT_TRUE(Activate(&debug));
        QLineEdit* keepalive = Child<QLineEdit>(&debug, "keepaliveEdit");
        keepalive->setFocus();
        keepalive->setText("77");
        QTest::keyClick(keepalive, Qt::Key_Return);
        EXPECT_EQ(debug.result(), QDialog::Accepted);
        EXPECT_EQ(m_config.keepalive, 77);
    }
    {
        CDebugConfigDialog debug(&m_config, dialog.get());
        ASSERT_TRUE(Activate(&debug));
        QLineEdit* keepalive = Child<QLineEdit>(&debug, "keepaliveEdit");
        keepalive->setFocus();
        keepalive->setText("88");
        QTest::keyClick(keepalive, Qt::Key_Escape);
        EXPECT_EQ(debug.result(), QDialog::Rejected);
        EXPECT_EQ(m_config.keepalive, 77);
    }
    // The log level dialog: Space switches the focused flag, Enter there is OK, Escape Cancel.
    for (Qt::Key end : {Qt::Key_Return, Qt::Key_Escape}) {
        CLogLevelDialog level(1, dialog.get());
        ASSERT_TRUE(Activate(&level));
        EXPECT_EQ(TabOrder(Child(&level, "flagCheckBox0"), 10),
                  (QStringList{"flagCheckBox0", "flagCheckBox1", "flagCheckBox2", "flagCheckBox3",
                               "flagCheckBox4", "flagCheckBox5", "flagCheckBox6", "okButton",
                               "cancelButton", "flagCheckBox0"}));
        QCheckBox* net = Child<QCheckBox>(&level, "flagCheckBox5");
        net->setFocus(Qt::TabFocusReason);
        QTest::keyClick(net, Qt::Key_Space);
        EXPECT_EQ(level.level(), 0x21);
        QTest::keyClick(net, end);
        EXPECT_EQ(level.result(), end == Qt::Key_Return ? QDialog::Accepted : QDialog::Rejected);
    }
}

// A search runs until Escape, or Enter or Space on its focused "Abort" button, ends it: the
// field it would fill keeps its text.
TEST_F(CnfgKeyboard, SearchEndsWithEscapeOrOnAbort) {
    for (const char* search : {"searchMasterDialog", "searchSlaveDialog"}) {
        for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Space}) {
            SCOPED_TRACE(std::string(search) + " " + QKeySequence(key).toString().toStdString());
            auto dialog = Open();
            dialog->SetSearchTiming(100, 100); // ten seconds unless the key ends it
            QString focus;
            OnModal press(QLatin1String(search), [&](QDialog* d) {
                QWidget* abort = Child(d, "abortButton");
                focus = NameOf(QApplication::focusWidget());
                QTest::keyClick(abort, key);
            });
            QElapsedTimer clock;
            clock.start();
            const bool master = QByteArray(search) == "searchMasterDialog";
            const int result = master ? dialog->DetectMaster() : dialog->DetectSlaves();
            EXPECT_TRUE(press.ran());
            EXPECT_EQ(focus, "abortButton");
            EXPECT_EQ(result, tesk::cnfg::CSearchDialog::kResultAborted);
            EXPECT_LT(clock.elapsed(), 5000);
            EXPECT_EQ(Child<QLineEdit>(dialog.get(), master ? "masterHostEdit" : "slave1HostEdit")
                          ->text(),
                      master ? "oldmaster" : "");
        }
    }
}

TEST_F(CnfgKeyboard, VersionDialogClosesWithEnterAndEscape) {
    auto dialog = Open();
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        CAboutDialog about(dialog.get());
        ASSERT_TRUE(Activate(&about));
        QTest::keyClick(&about, key);
        EXPECT_FALSE(about.isVisible());
    }
    // F1 opens it from the main window.
    ModalCloser closer;
    QTest::keyClick(dialog.get(), Qt::Key_F1);
    EXPECT_TRUE(WaitFor([&] { return closer.closed().contains("aboutDialog"); }));
}

} // namespace
