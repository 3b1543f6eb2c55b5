// The client manager's sheet driven by the keyboard alone: Enter on a focused button presses
// that button and keeps the sheet, Enter in a list and Escape close it; the Tab order of each
// page; every mnemonic of each page unique and reaching its control, in both languages.
#include "mgrc_harness.h"

#include <QFile>
#include <QTabBar>
#include <algorithm>

#include "keyboard_test.h"

using namespace mgrc_test;
using namespace keyboard_test;
using tesk_test::client_config_file;
using tesk_test::sim_process;

namespace {

class MgrcKeyboard : public Harness {
protected:
    void SetUp() override {
        Harness::SetUp();
        // Stand-in tools that record that they ran and end at once with 0.
        SetSiblingDirectory(m_dir.path());
        // For teskdiag the script touches <dir>/teskdiag.ran. The single quotes keep a directory
        // with a space in its path one argument.
        for (const char* name : {"teskcnfg", "teskdiag"}) {
            const std::string script = "#!/bin/sh\ntouch '" + RanPath(name) + "'\nexit 0\n";
            const std::string path =
                tesk_test::write_file(m_dir.path().toStdString(), name, script);
            // A script without the execute permission cannot be started. The call replaces the
            // whole mode, so read and write must be named too.
            QFile::setPermissions(QString::fromStdString(path),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
    }
    std::string RanPath(const char* name) const {
        return m_dir.filePath(QString::fromLatin1(name) + ".ran").toStdString();
    }
    // A marker tells that the tool ran at least once, not how often; nothing here removes it
    // between presses.
    bool Ran(const char* name) const {
        return QFile::exists(QString::fromStdString(RanPath(name)));
    }
    void Page(int index) {
        m_sheet->SetActivePage(index);
        QCoreApplication::processEvents();
    }
    // The page name is needed because object names repeat across pages: reloadButton, for one,
    // stands on the users page and on the options page.
    QWidget* Widget(const char* page, const char* name) const { return Find<QWidget>(page, name); }
    std::size_t Requests(const sim_process& sim) const { return Commands(sim.requests()).size(); }
};

TEST_F(MgrcKeyboard, EnterOnAFocusedButtonPressesThatButton) {
    sim_process sim({}, FourApplications());
    client_config_file config(sim);
    Start();
    ASSERT_TRUE(Activate(m_sheet.get()));

    // "Re&load" fetches the page again.
    const std::size_t before = Requests(sim);
    // The count was taken after Start(), whose own reload has already sent requests; only growth
    // beyond it comes from the key.
    QWidget* reload = Widget("userListPage", "reloadButton");
    reload->setFocus(Qt::TabFocusReason);
    QTest::keyClick(reload, Qt::Key_Return);
    EXPECT_GT(Requests(sim), before);
    EXPECT_TRUE(m_sheet->isVisible());

    // "&Info" shows the legend.
    QWidget* info = Widget("userListPage", "infoButton");
    info->setFocus(Qt::TabFocusReason);
    // Qt reports the main key as Key_Return and the keypad's as Key_Enter, so the two buttons of
    // this page cover both.
    QTest::keyClick(info, Qt::Key_Enter);
    // The count runs from the start of the test, so 1 also shows that neither the start nor the
    // reload raised a message.
    ASSERT_EQ(m_messages.count(), 1);
    EXPECT_TRUE(m_messages.last().text.startsWith("[color]"));
    EXPECT_TRUE(m_sheet->isVisible());

    // The server page's buttons start their tools.
    Page(kServerPage);
    for (const char* name : {"diagnosisButton", "updateConfigButton"}) {
        SCOPED_TRACE(name);
        QWidget* button = Widget("serverConfigPage", name);
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Return);
        EXPECT_TRUE(m_sheet->isVisible());
    }
    // The markers are read without any wait, so a tool must have done its work by the time the key
    // press returns.
    EXPECT_TRUE(Ran("teskdiag"));
    EXPECT_TRUE(Ran("teskcnfg"));
}

TEST_F(MgrcKeyboard, EnterInAListAndEscapeCloseTheSheet) {
    sim_process sim({}, FourApplications());
    client_config_file config(sim);
    // Each key closes the sheet, so each round needs a fresh one; the simulator and the
    // configuration serve both.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        SCOPED_TRACE(key);
        Start();
        ASSERT_TRUE(Activate(m_sheet.get()));
        QWidget* users = Widget("userListPage", "usersListWidget");
        users->setFocus(Qt::TabFocusReason);
        QTest::keyClick(users, key);
        EXPECT_FALSE(m_sheet->isVisible());
        // Both keys hide the sheet; only the result tells Enter (Accepted) from Escape (Rejected).
        EXPECT_EQ(m_sheet->result(), key == Qt::Key_Return ? QDialog::Accepted : QDialog::Rejected);
        Stop();
    }
}

TEST_F(MgrcKeyboard, TabWalksEachPageThenTheSheetsButtons) {
    sim_process sim({}, FourApplications());
    client_config_file config(sim);
    Start();
    ASSERT_TRUE(Activate(m_sheet.get()));
    QTabBar* tabs = m_sheet->tabWidget()->tabBar();
    const QString bar = NameOf(tabs);
    // Each order starts and ends with the tab bar, so the wrap from the last button is checked
    // too: the users page has 8 stops and 9 entries. That page's releaseButton is not listed: with
    // no option selected, Tab is not expected to stop there.
    const struct {
        int page;
        QStringList order;
    } cases[] = {
        {kUsersPage,
         {bar, "applicationsComboBox", "reloadButton", "usersListWidget", "optionsListBox",
          "infoButton", "aboutButton", "closeButton", bar}},
        {kOptionsPage,
         {bar, "applicationsComboBox", "reloadButton", "optionsListWidget", "usersListBox",
          "infoButton", "aboutButton", "closeButton", bar}},
        {kServerPage,
         {bar, "hostEdit0", "portEdit", "hostEdit1", "hostEdit2", "hostEdit3", "diagnosisButton",
          "updateConfigButton", "aboutButton", "closeButton", bar}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        Page(c.page);
        EXPECT_EQ(TabOrder(tabs, static_cast<int>(c.order.size())), c.order);
        // As the bar stands at both ends, the reversed list again starts where the walk starts:
        // bar, closeButton, aboutButton and so on back to bar.
        QStringList back = c.order;
        std::reverse(back.begin(), back.end());
        EXPECT_EQ(BacktabOrder(tabs, static_cast<int>(back.size())), back);
    }
    // Ctrl+Tab turns the pages.
    Page(kUsersPage);
    Widget("userListPage", "usersListWidget")->setFocus(Qt::TabFocusReason);
    // The key goes to the focused list, not to the sheet, so the test fails if the list keeps
    // Ctrl+Tab for itself.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(m_sheet->GetActiveIndex(), kOptionsPage);
}

TEST_F(MgrcKeyboard, MnemonicsOfEveryPageAreUniqueAndReachTheirControlsInBothLanguages) {
    sim_process sim({}, FourApplications());
    client_config_file config(sim);
    for (const char* language : {"en", "ja"}) {
        SCOPED_TRACE(language);
        // Set before Start(), so that the sheet of this round comes up in the language under test.
        qputenv("TESKMGRC_LANGUAGE", language);
        Start();
        ASSERT_TRUE(Activate(m_sheet.get()));
        for (int page : {kUsersPage, kOptionsPage, kServerPage}) {
            SCOPED_TRACE(page);
            Page(page);
            const std::string what = "page " + std::to_string(page);
            ExpectUniqueMnemonics(m_sheet.get(), what);
            ExpectMnemonicsReachTheirControls(m_sheet.get(), what);
            // Trying the mnemonics must neither close the sheet nor turn the page, or the checks
            // of the following pages would start from a wrong state.
            EXPECT_TRUE(m_sheet->isVisible());
            EXPECT_EQ(m_sheet->GetActiveIndex(), page);
        }
        Stop();
    }
}

} // namespace
