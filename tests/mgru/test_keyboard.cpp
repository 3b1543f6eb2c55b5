// The user manager's windows driven by the keyboard alone (the login dialog, the
// configuration confirmation, the sheet with its page, the user name dialog): Enter on a
// focused button presses that button, Enter in a field the default button, Escape cancels;
// the Tab order; every mnemonic unique and reaching its control, in both languages. Also the
// read-only look of the manager name and the administrator mark on "&Change
// Configuration...".
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>

#include "keyboard_test.h"
#include "mgru_test.h"
#include "sim_process.h"
#include "tesk/errors.h"
#include "tesk/frame/messages.h"
#include "tesk/frame/propsheet.h"
#include "tesk/frame/siblings.h"
#include "tesk/frame/texts.h"
#include "tesk/mgru/logindialog.h"
#include "tesk/mgru/secrettext.h"
#include "tesk/mgru/serverconfigdialog.h"
#include "tesk/mgru/userlistpage.h"
#include "tesk/mgru/usermanagerapp.h"
#include "tesk/mgru/usernamedialog.h"

using namespace keyboard_test;
using mgru_test::ModalScript;
using tesk::mgru::CLoginDialog;
using tesk::mgru::CServerConfigDialog;
using tesk::mgru::CUserListPage;
using tesk::mgru::CUserManagerApp;
using tesk::mgru::CUserNameDialog;
using tesk::mgru::SecretText;
using tesk_test::client_config_file;
using tesk_test::sim_process;

namespace {

template <typename T = QWidget> T* Child(QWidget* w, const char* name) {
    T* child = w->findChild<T*>(QLatin1String(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

class MgruKeyboard : public ::testing::Test {
protected:
    void SetUp() override {
        mgru_test::TestApp();
        ASSERT_TRUE(m_dir.isValid());
        SetProgramTextSet(QStringLiteral("teskmgru"));
        // A stand-in configuration tool that records that it ran and ends with 0.
        SetSiblingDirectory(m_dir.path());
        SetAdministratorCheck([] { return 1; });
        const std::string script = "#!/bin/sh\ntouch '" + RanPath() + "'\nexit 0\n";
        const std::string path =
            tesk_test::write_file(m_dir.path().toStdString(), "teskcnfg", script);
        QFile::setPermissions(QString::fromStdString(path),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void TearDown() override {
        delete m_sheet;
        if (m_app)
            m_app->ExitInstance();
        SetSiblingDirectory(QString());
        SetAdministratorCheck({});
        SetTextLanguage(false);
        qunsetenv("TESKMGRU_LANGUAGE");
    }
    std::string RanPath() const { return m_dir.filePath("teskcnfg.ran").toStdString(); }
    bool Ran() const { return QFile::exists(QString::fromStdString(RanPath())); }

    // teskmgru logged in against the simulator, its sheet shown and active.
    void StartSheet(const char* language) {
        qputenv("TESKMGRU_LANGUAGE", language);
        m_sim = std::make_unique<sim_process>(
            std::vector<std::string>{},
            tesk_test::write_file(m_dir.path().toStdString(), "data.json", mgru_test::PageData()));
        m_config = std::make_unique<client_config_file>(*m_sim);
        m_app = std::make_unique<CUserManagerApp>();
        {
            m_messages.clear();
            ModalScript script;
            script.Then("loginDialog",
                        mgru_test::TypePassword(QString::fromLatin1(mgru_test::kPassword)));
            ASSERT_TRUE(m_app->InitInstance({})) << script.pending().join(',').toStdString();
        }
        m_sheet = new CMainPropertySheet(LoadText(kTextTitle));
        m_page = new CUserListPage;
        m_sheet->AddPage(m_page, QStringLiteral("User Manager"));
        ASSERT_TRUE(Activate(m_sheet));
    }
    void StopSheet() {
        delete m_sheet;
        m_sheet = nullptr;
        m_app->ExitInstance();
        m_app.reset();
        m_config.reset();
        m_sim.reset();
    }
    void SelectUser(int row) {
        QListWidget* users = Child<QListWidget>(m_page, "usersListWidget");
        users->setCurrentRow(row);
        QCoreApplication::processEvents();
    }

    QTemporaryDir m_dir;
    CRecordedMessages m_messages;
    std::unique_ptr<sim_process> m_sim;
    std::unique_ptr<client_config_file> m_config;
    std::unique_ptr<CUserManagerApp> m_app;
    CMainPropertySheet* m_sheet = nullptr;
    CUserListPage* m_page = nullptr;
};

TEST_F(MgruKeyboard, LoginDialog) {
    SecretText password;
    // Enter in the password field is OK; Escape and Enter on a focused Cancel are Cancel.
    const struct {
        const char* focus;
        Qt::Key key;
        int result;
    } cases[] = {
        {"passwordEdit", Qt::Key_Return, QDialog::Accepted},
        {"passwordEdit", Qt::Key_Escape, QDialog::Rejected},
        {"cancelButton", Qt::Key_Return, QDialog::Rejected},
        {"okButton", Qt::Key_Enter, QDialog::Accepted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.focus) + " " + std::to_string(c.key));
        CLoginDialog dialog(QStringLiteral("manager"), &password);
        ASSERT_TRUE(Activate(&dialog));
        EXPECT_EQ(NameOf(QApplication::focusWidget()), "passwordEdit"); // focus where one types
        QTest::keyClicks(Child(&dialog, "passwordEdit"), "pw");
        Child(&dialog, c.focus)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), c.key);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), c.result);
    }
    // Enter with an empty password does nothing.
    CLoginDialog dialog(QStringLiteral("manager"), &password);
    ASSERT_TRUE(Activate(&dialog));
    QTest::keyClick(Child(&dialog, "passwordEdit"), Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    // Tab: the name (read-only, reached by Tab to copy it), the password, the buttons.
    QTest::keyClicks(Child(&dialog, "passwordEdit"), "pw");
    EXPECT_EQ(TabOrder(Child(&dialog, "managerNameEdit"), 5),
              (QStringList{"managerNameEdit", "passwordEdit", "okButton", "cancelButton",
                           "managerNameEdit"}));
}

TEST_F(MgruKeyboard, LoginDialogMnemonicsAndTheNamesReadOnlyLook) {
    SecretText password;
    for (bool japanese : {false, true}) {
        SCOPED_TRACE(japanese ? "Japanese" : "English");
        SetTextLanguage(japanese);
        CLoginDialog dialog(QStringLiteral("manager"), &password);
        ASSERT_TRUE(Activate(&dialog));
        ExpectUniqueMnemonics(&dialog, "login dialog");
        ExpectMnemonicsReachTheirControls(&dialog, "login dialog");
        // The name cannot be edited and looks so: the window's colour behind it, not the
        // colour of the password field that takes input.
        auto* name = Child<QLineEdit>(&dialog, "managerNameEdit");
        auto* secret = Child<QLineEdit>(&dialog, "passwordEdit");
        const QImage nameLook = name->grab().toImage();
        const QImage secretLook = secret->grab().toImage();
        const QColor nameBack = nameLook.pixelColor(nameLook.width() - 6, nameLook.height() / 2);
        EXPECT_NE(nameBack, secretLook.pixelColor(secretLook.width() - 6, secretLook.height() / 2));
        EXPECT_EQ(nameBack, name->palette().color(QPalette::Window));
        EXPECT_TRUE(name->isReadOnly());
    }
}

TEST_F(MgruKeyboard, ConfirmationDialog) {
    for (bool japanese : {false, true}) {
        SCOPED_TRACE(japanese ? "Japanese" : "English");
        SetTextLanguage(japanese);
        CServerConfigDialog dialog(TSC_E_REFUSED, "/tmp/quarvelc.conf");
        ASSERT_TRUE(Activate(&dialog));
        // The mark of a button that needs administrator rights.
        auto* change = Child<QPushButton>(&dialog, "changeButton");
        ASSERT_FALSE(change->icon().isNull());
        EXPECT_EQ(change->icon().pixmap(16, 16).toImage(),
                  AdministratorMark().pixmap(16, 16).toImage());
        EXPECT_EQ(NameOf(QApplication::focusWidget()), "closeButton");
        EXPECT_EQ(TabOrder(change, 3),
                  (QStringList{"changeButton", "closeButton", "changeButton"}));
        ExpectUniqueMnemonics(&dialog, "confirmation dialog");
        ExpectMnemonicsReachTheirControls(&dialog, "confirmation dialog");
        EXPECT_TRUE(Ran());
        QFile::remove(QString::fromStdString(RanPath()));
        // Enter on the focused change button starts the tool (which saved nothing): the
        // dialog stays.
        change->setFocus(Qt::TabFocusReason);
        QTest::keyClick(change, Qt::Key_Return);
        EXPECT_TRUE(Ran());
        EXPECT_TRUE(dialog.isVisible());
        QFile::remove(QString::fromStdString(RanPath()));
        // Escape is "Close".
        QTest::keyClick(change, Qt::Key_Escape);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_FALSE(Ran());
    }
}

TEST_F(MgruKeyboard, SheetAndPage) {
    StartSheet("en");
    QTabBar* tabs = m_sheet->tabWidget()->tabBar();
    EXPECT_EQ(TabOrder(tabs, 7),
              (QStringList{NameOf(tabs), "applicationComboBox", "usersListWidget", "addButton",
                           "optionsListBox", "aboutButton", "closeButton"}));
    SelectUser(0);
    EXPECT_EQ(BacktabOrder(tabs, 8),
              (QStringList{NameOf(tabs), "closeButton", "aboutButton", "optionsListBox",
                           "deleteButton", "addButton", "usersListWidget", "applicationComboBox"}));

    // Enter on "&Add..." opens the name dialog, on "&Delete..." the confirmation (answered
    // No here): the sheet stays.
    {
        ModalCloser closer;
        QWidget* add = Child(m_page, "addButton");
        add->setFocus(Qt::TabFocusReason);
        QTest::keyClick(add, Qt::Key_Return);
        EXPECT_TRUE(closer.closed().contains("userNameDialog"));
    }
    m_messages.Answer(QMessageBox::No);
    QWidget* remove = Child(m_page, "deleteButton");
    remove->setFocus(Qt::TabFocusReason);
    QTest::keyClick(remove, Qt::Key_Return);
    ASSERT_EQ(m_messages.count(), 1);
    EXPECT_EQ(m_messages.last().icon, QMessageBox::Question);
    EXPECT_TRUE(m_sheet->isVisible());

    // Enter in the users list is the sheet's OK.
    QWidget* users = Child(m_page, "usersListWidget");
    users->setFocus(Qt::TabFocusReason);
    QTest::keyClick(users, Qt::Key_Return);
    EXPECT_FALSE(m_sheet->isVisible());
    EXPECT_EQ(m_sheet->result(), QDialog::Accepted);
    StopSheet();

    StartSheet("en");
    QTest::keyClick(Child(m_page, "usersListWidget"), Qt::Key_Escape);
    EXPECT_FALSE(m_sheet->isVisible());
    EXPECT_EQ(m_sheet->result(), QDialog::Rejected);
}

TEST_F(MgruKeyboard, SheetMnemonicsAreUniqueAndReachTheirControlsInBothLanguages) {
    for (const char* language : {"en", "ja"}) {
        SCOPED_TRACE(language);
        StartSheet(language);
        SelectUser(0);
        // Every button enabled: a permanent option selected, and one that is not.
        auto* options = Child<QListWidget>(m_page, "optionsListBox");
        options->item(0)->setSelected(true);
        options->item(1)->setSelected(true);
        QCoreApplication::processEvents();
        ExpectUniqueMnemonics(m_sheet, "user manager page");
        // "&Delete..." is answered No; "&Permanent" and "&Ephemeral" change the user's options.
        for (int i = 0; i < 4; ++i)
            m_messages.Answer(QMessageBox::No);
        ExpectMnemonicsReachTheirControls(m_sheet, "user manager page");
        EXPECT_TRUE(m_sheet->isVisible());
        StopSheet();

        SetTextLanguage(QByteArray(language) == "ja");
        CUserNameDialog names;
        ASSERT_TRUE(Activate(&names));
        ExpectUniqueMnemonics(&names, "user name dialog");
        ExpectMnemonicsReachTheirControls(&names, "user name dialog");
        // Enter with a name is OK, Escape Cancel.
        QTest::keyClicks(Child(&names, "userNameEdit"), "zoe");
        QTest::keyClick(Child(&names, "userNameEdit"), Qt::Key_Return);
        EXPECT_EQ(names.result(), QDialog::Accepted);
        CUserNameDialog again;
        ASSERT_TRUE(Activate(&again));
        QTest::keyClick(Child(&again, "userNameEdit"), Qt::Key_Escape);
        EXPECT_EQ(again.result(), QDialog::Rejected);
    }
}

} // namespace
