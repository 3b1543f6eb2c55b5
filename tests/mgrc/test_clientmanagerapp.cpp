// The application object: remembered page and applications across a restart, the
// start without a server, and the texts of both languages.
#include "mgrc_harness.h"

#include <QFile>
#include <QLineEdit>

#include "tesk/mgrc/texts.h"

using namespace mgrc_test;
using tesk_test::client_config_file;
using tesk_test::sim_process;

namespace {

class ClientManagerAppTest : public Harness {
protected:
    static QSettings Store() {
        return {QSettings::IniFormat, QSettings::UserScope, "Brumel", "TESKMGRC"};
    }
    QComboBox* Apps(const char* page) const {
        return Find<QComboBox>(page, "applicationsComboBox");
    }
    void Activate(int page) {
        m_sheet->SetActivePage(page);
        QCoreApplication::processEvents();
    }
};

TEST_F(ClientManagerAppTest, ActivePageAndRememberedApplicationsSurviveARestart) {
    Store().setValue("Settings/curapp2", 77);
    sim_process sim({}, FourApplications());
    client_config_file config(sim);
    Start();
    Choose(Apps("userListPage"), 1);
    Activate(kOptionsPage);
    Choose(Apps("optionListPage"), 2);
    Stop();
    {
        QSettings s = Store();
        EXPECT_EQ(s.value("Settings/ActivePage").toInt(), 1);
        EXPECT_EQ(s.value("Settings/curapp0").toUInt(), 0x00C0FFEEu);
        EXPECT_EQ(s.value("Settings/curapp1").toUInt(), 0x10000003u);
        EXPECT_EQ(s.value("Settings/curapp2").toInt(), 77);
    }

    Start();
    EXPECT_EQ(m_sheet->GetActiveIndex(), kOptionsPage);
    EXPECT_EQ(Apps("optionListPage")->currentText(), "Report Writer");
    Activate(kUsersPage);
    EXPECT_EQ(Apps("userListPage")->currentText(), "Circuit Analyser");
    EXPECT_EQ(m_messages.count(), 0);
}

TEST_F(ClientManagerAppTest, APageNeverShownKeepsItsRememberedApplication) {
    Store().setValue("Settings/curapp1", 0x20000004);
    sim_process sim({}, FourApplications());
    client_config_file config(sim);
    Start();
    Choose(Apps("userListPage"), 2);
    Stop();
    QSettings s = Store();
    EXPECT_EQ(s.value("Settings/ActivePage").toInt(), 0);
    EXPECT_EQ(s.value("Settings/curapp0").toUInt(), 0x10000003u);
    EXPECT_EQ(s.value("Settings/curapp1").toUInt(), 0x20000004u);
}

TEST_F(ClientManagerAppTest, WithoutAServerTheSheetOpensOnTheServerPageAndThePagesReportLater) {
    Store().setValue("Settings/ActivePage", 0);
    client_config_file config({"127.0.0.1"}, "1");
    Start();
    EXPECT_EQ(m_sheet->GetActiveIndex(), kServerPage);
    EXPECT_EQ(m_messages.count(), 0);
    Activate(kUsersPage);
    ASSERT_EQ(m_messages.count(), 1);
    EXPECT_EQ(m_messages.last().text, LoadText(107));
    EXPECT_EQ(Apps("userListPage")->count(), 0);
}

// The options and server pages are built when first shown; the server page then shows the
// configuration read for the start, as it would have if built with the sheet.
TEST_F(ClientManagerAppTest, PagesNotShownFirstAreBuiltWhenShown) {
    sim_process sim({}, FourApplications());
    client_config_file config(sim);
    Start();
    EXPECT_EQ(m_sheet->GetActiveIndex(), kUsersPage);
    EXPECT_EQ(m_sheet->BuiltPage(kOptionsPage), nullptr);
    EXPECT_EQ(m_sheet->BuiltPage(kServerPage), nullptr);
    const QSize size = m_sheet->size();

    config.rewrite("server: 127.0.0.9\nport: 1\n");
    ASSERT_EQ(m_app->ReadConfiguration(ServerChoice::kConfigured), 0);
    Activate(kServerPage);
    ASSERT_NE(m_sheet->BuiltPage(kServerPage), nullptr);
    EXPECT_EQ(Find<QLineEdit>("serverConfigPage", "hostEdit0")->text(), "127.0.0.1");
    EXPECT_EQ(Find<QLineEdit>("serverConfigPage", "portEdit")->text(),
              QString::fromStdString(sim.port_text()));
    Activate(kOptionsPage);
    ASSERT_NE(m_sheet->BuiltPage(kOptionsPage), nullptr);
    EXPECT_EQ(m_sheet->size(), size);
}

TEST_F(ClientManagerAppTest, JapaneseInterface) {
    qputenv("TESKMGRC_LANGUAGE", "JA");
    client_config_file config({"127.0.0.1"}, "1");
    Start();
    EXPECT_EQ(m_sheet->windowTitle(), QString::fromUtf8("クライアント管理ユーティリティ"));
    QTabWidget* tabs = m_sheet->tabWidget();
    EXPECT_EQ(tabs->tabText(kUsersPage), QString::fromUtf8("ユーザー"));
    EXPECT_EQ(tabs->tabText(kOptionsPage), QString::fromUtf8("オプション"));
    EXPECT_EQ(tabs->tabText(kServerPage), QString::fromUtf8("サーバー設定"));
    EXPECT_EQ(m_sheet->closeButton()->text(), QString::fromUtf8("閉じる"));
    EXPECT_EQ(Find<QPushButton>("serverConfigPage", "updateConfigButton")->text(),
              QString::fromUtf8("設定の更新(&U)..."));
}

TEST(ClientManagerTexts, EveryTextOfTheSetHasBothLanguages) {
    QFile file(QStringLiteral(TESK_SOURCE_DIR "/res/teskmgrc/strings.tsv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QMap<unsigned, TextEntry> entries;
    QString error;
    ASSERT_TRUE(ParseTextTable(file.readAll(), &entries, &error)) << error.toStdString();
    for (unsigned id : {57344u, 103u, 600u, 601u})
        EXPECT_TRUE(entries.contains(id)) << id;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        EXPECT_FALSE(it->english.isEmpty()) << it.key();
        EXPECT_FALSE(it->japanese.isEmpty()) << it.key();
        // A text with a mnemonic keeps one in the other language.
        EXPECT_EQ(it->english.contains('&'), it->japanese.contains('&')) << it.key();
    }
    EXPECT_EQ(entries.value(kTextOptionLegend).english,
              "[color]\n\ngray:  permanent option\nwhite: ephemeral option\n\n[state]\n\non:  "
              "used\noff: not used");
}

} // namespace
