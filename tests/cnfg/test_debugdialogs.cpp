// The debug values and the log level flags: summary line, flag switches, the input
// rules of the debug dialog and what its OK and Cancel leave in the configuration.
#include "cnfg_test.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstring>

#include "tesk/cnfg/debugconfigdialog.h"
#include "tesk/cnfg/logleveldialog.h"
#include "tesk/cnfg/serverconfigdialog.h"
#include "tesk/config.h"
#include "tesk/frame/messages.h"

using namespace tesk::cnfg;
using namespace cnfg_test;

namespace {

TEST(LogLevelSummary, ShowsHexAndEveryFlag) {
    const struct {
        int level;
        const char* line;
    } rows[] = {
        {3, "0x3 [+intr+norm-func-msg-sys-net-dbg]"},
        {0x7F, "0x7F [+intr+norm+func+msg+sys+net+dbg]"},
        {0x80, "0x80 [-intr-norm-func-msg-sys-net-dbg]"},
        {256, "0x100 [-intr-norm-func-msg-sys-net-dbg]"},
        {0, "0x0 [-intr-norm-func-msg-sys-net-dbg]"},
        {-1, "0xFFFFFFFF [+intr+norm+func+msg+sys+net+dbg]"},
    };
    for (const auto& r : rows)
        EXPECT_EQ(LogLevelSummary(r.level), QLatin1String(r.line)) << r.level;
}

class LogLevelDialogTest : public ::testing::Test {
protected:
    void SetUp() override { TestApp(); }
    static QCheckBox* Box(QDialog& d, int k) {
        return d.findChild<QCheckBox*>(QStringLiteral("flagCheckBox%1").arg(k));
    }
    static QString Summary(QDialog& d) { return d.findChild<QLabel*>("summaryLabel")->text(); }
};

TEST_F(LogLevelDialogTest, LabelsCarryTagAndDescription) {
    CLogLevelDialog dialog(0);
    EXPECT_EQ(dialog.windowTitle(), "LogLevel");
    EXPECT_EQ(Box(dialog, 0)->text(), "     : internal used");
    EXPECT_EQ(Box(dialog, 2)->text(), "FNC  : internal function call (entry/leave)");
    EXPECT_EQ(Box(dialog, 6)->text(), "DBG  : internal debug message");
}

TEST_F(LogLevelDialogTest, ClicksToggleOnlyTheirBitAndKeepUnknownBits) {
    CLogLevelDialog dialog(256);
    for (int k = 0; k < kLogLevelFlagCount; ++k)
        EXPECT_FALSE(Box(dialog, k)->isChecked()) << k;
    EXPECT_EQ(Summary(dialog), "0x100 [-intr-norm-func-msg-sys-net-dbg]");
    QTest::mouseClick(Box(dialog, 5), Qt::LeftButton);
    EXPECT_EQ(dialog.level(), 288);
    EXPECT_TRUE(Box(dialog, 5)->isChecked());
    EXPECT_EQ(Summary(dialog), "0x120 [-intr-norm-func-msg-sys+net-dbg]");
    QTest::mouseClick(Box(dialog, 5), Qt::LeftButton);
    EXPECT_EQ(dialog.level(), 256);
    EXPECT_FALSE(Box(dialog, 5)->isChecked());
}

class DebugDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        std::memset(&m_config, 0, sizeof m_config);
        m_config.rtimeout = 600;
        m_config.stimeout = 601;
        m_config.keepalive = 20;
        m_config.loglevel = 5;
        std::strcpy(m_config.log_server, "loghost");
    }
    static QLineEdit* Field(QDialog& d, const char* name) {
        return d.findChild<QLineEdit*>(QLatin1String(name));
    }

    tsc_config m_config;
};

TEST_F(DebugDialogTest, FieldsShowTheConfiguration) {
    CDebugConfigDialog dialog(&m_config);
    EXPECT_EQ(dialog.windowTitle(), "Debug");
    EXPECT_EQ(Field(dialog, "rtimeoutEdit")->text(), "600");
    EXPECT_EQ(Field(dialog, "stimeoutEdit")->text(), "601");
    EXPECT_EQ(Field(dialog, "keepaliveEdit")->text(), "20");
    EXPECT_EQ(Field(dialog, "logLevelEdit")->text(), "5");
    EXPECT_EQ(Field(dialog, "logServerEdit")->text(), "loghost");
}

TEST_F(DebugDialogTest, OkStoresTheValuesCancelLeavesThem) {
    {
        CDebugConfigDialog dialog(&m_config);
        Field(dialog, "rtimeoutEdit")->setText("0");
        Field(dialog, "keepaliveEdit")->setText("30");
        Field(dialog, "logLevelEdit")->setText("-7");
        Field(dialog, "logServerEdit")->setText("");
        dialog.reject();
        EXPECT_EQ(m_config.keepalive, 20);
        EXPECT_STREQ(m_config.log_server, "loghost");
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    // No range applies here: zero and negative values are stored as typed.
    EXPECT_EQ(m_config.rtimeout, 0);
    EXPECT_EQ(m_config.stimeout, 601);
    EXPECT_EQ(m_config.keepalive, 30);
    EXPECT_EQ(m_config.loglevel, -7);
    EXPECT_STREQ(m_config.log_server, "");
}

TEST_F(DebugDialogTest, DigitsOnlyFieldsRefuseOtherKeys) {
    CDebugConfigDialog dialog(&m_config);
    QLineEdit* r = Field(dialog, "rtimeoutEdit");
    r->clear();
    QTest::keyClicks(r, "-1a2+");
    EXPECT_EQ(r->text(), "12");
    QLineEdit* level = Field(dialog, "logLevelEdit");
    level->clear();
    QTest::keyClicks(level, "-1a");
    EXPECT_EQ(level->text(), "-1a");
}

TEST_F(DebugDialogTest, NonIntegerEntryIsRefusedUntilCorrected) {
    for (const char* bad : {"abc", "", "12x", "99999999999"}) {
        SCOPED_TRACE(bad);
        CRecordedMessages messages;
        CDebugConfigDialog dialog(&m_config);
        Field(dialog, "logLevelEdit")->setText(QLatin1String(bad));
        dialog.accept();
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        ASSERT_EQ(messages.count(), 1);
        EXPECT_EQ(messages.last().text, "Please enter an integer.");
        EXPECT_EQ(m_config.loglevel, 5);
        Field(dialog, "logLevelEdit")->setText(" 9 ");
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(m_config.loglevel, 9);
        m_config.loglevel = 5;
    }
}

TEST_F(DebugDialogTest, LevelButtonOpensTheFlagsOnTheTypedLevel) {
    CDebugConfigDialog dialog(&m_config);
    Field(dialog, "logLevelEdit")->setText("5");
    bool intrOn = false, funcOn = false, normOn = true;
    OnModal flags("logLevelDialog", [&](QDialog* d) {
        intrOn = d->findChild<QCheckBox*>("flagCheckBox0")->isChecked();
        normOn = d->findChild<QCheckBox*>("flagCheckBox1")->isChecked();
        funcOn = d->findChild<QCheckBox*>("flagCheckBox2")->isChecked();
        d->findChild<QCheckBox*>("flagCheckBox2")->click();
        d->findChild<QPushButton*>("okButton")->click();
    });
    dialog.OnLogLevel();
    EXPECT_TRUE(flags.ran());
    EXPECT_TRUE(intrOn);
    EXPECT_TRUE(funcOn);
    EXPECT_FALSE(normOn);
    EXPECT_EQ(Field(dialog, "logLevelEdit")->text(), "1");
}

TEST_F(DebugDialogTest, LevelButtonWithBadEntryPromptsThenUsesTheLastValidLevel) {
    CRecordedMessages messages;
    CDebugConfigDialog dialog(&m_config);
    Field(dialog, "logLevelEdit")->setText("five");
    QString summary;
    OnModal flags("logLevelDialog", [&](QDialog* d) {
        summary = d->findChild<QLabel*>("summaryLabel")->text();
        d->findChild<QCheckBox*>("flagCheckBox1")->click();
        d->findChild<QPushButton*>("cancelButton")->click();
    });
    dialog.OnLogLevel();
    EXPECT_TRUE(flags.ran());
    EXPECT_EQ(messages.count(), 1);
    EXPECT_EQ(summary, "0x5 [+intr-norm+func-msg-sys-net-dbg]");
    // Cancel in the flags dialog changes nothing.
    EXPECT_EQ(Field(dialog, "logLevelEdit")->text(), "five");
    EXPECT_EQ(m_config.loglevel, 5);
}

TEST_F(DebugDialogTest, ValuesReachTheFileWithTheConfigurationsOk) {
    QTemporaryDir dir;
    const QString path = dir.filePath("quarvelc.conf");
    WriteAll(path, "server: m\nport: 1\nkeepalive: 25\nloglevel: 0\n");
    tsc_config config;
    ASSERT_EQ(tsc_config_read(path.toLocal8Bit().constData(), &config), 0);
    CServerConfigDialog main(&config, QFile::encodeName(path));
    OnModal debug("debugConfigDialog", [&](QDialog* d) {
        Field(*d, "keepaliveEdit")->setText("40");
        Field(*d, "logLevelEdit")->setText("288");
        d->findChild<QPushButton*>("okButton")->click();
    });
    main.OpenDebug();
    EXPECT_TRUE(debug.ran());
    ASSERT_EQ(main.Save(), 0);
    const std::string text = ReadAll(path);
    EXPECT_NE(text.find("keepalive: 40\n"), std::string::npos) << text;
    EXPECT_NE(text.find("loglevel: 288\n"), std::string::npos) << text;
}

} // namespace
