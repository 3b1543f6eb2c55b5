// The user manager page against licsim: what a reload shows, the image merge of
// the used options, the option buttons, and the user and option changes with the
// requests they send (read from the simulator's request log).
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <memory>

#include "encoded_names.h"
#include "mgru_test.h"
#include "sim_process.h"
#include "tesk/frame/encoding.h"
#include "tesk/frame/imagelistbox.h"
#include "tesk/frame/messages.h"
#include "tesk/frame/propsheet.h"
#include "tesk/frame/settings.h"
#include "tesk/mgru/userlistpage.h"
#include "tesk/mgru/usermanagerapp.h"

using mgru_test::ModalScript;
using tesk::mgru::CUserListPage;
using tesk::mgru::CUserManagerApp;
using tesk_test::client_config_file;
using tesk_test::sim_process;
using Lines = std::vector<std::string>;

namespace {

const QString kUserExists = QStringLiteral("The user name already exists.");
const QString kUserRunning =
    QStringLiteral("Cannot operate because the user is already running the application.");

class PageTest : public ::testing::Test {
protected:
    // Fixtures with other data override this and call Start themselves, so the default data is not
    // loaded first.
    void SetUp() override { Start(mgru_test::PageData()); }

    void Start(const std::string& data) {
        mgru_test::TestApp();
        ASSERT_TRUE(m_dir.isValid());
        m_sim = std::make_unique<sim_process>(
            std::vector<std::string>{},
            tesk_test::write_file(m_dir.path().toStdString(), "data.json", data));
        m_config = std::make_unique<client_config_file>(*m_sim);
        m_app = std::make_unique<CUserManagerApp>();
        {
            ModalScript script;
            script.Then("loginDialog",
                        mgru_test::TypePassword(QString::fromLatin1(mgru_test::kPassword)));
            ASSERT_TRUE(m_app->InitInstance({}));
        }
        m_sheet = new CMainPropertySheet(QStringLiteral("User Management Utility"));
        m_page = new CUserListPage;
        m_sheet->AddPage(m_page, QStringLiteral("User Manager"));
        m_firstReload = Mark();
        m_sheet->InitSheet(); // activates the page: the first reload
    }

    // The page was built on a reference to the application, so the sheet goes before ExitInstance.
    // After a failed Start the sheet may still be null, which delete accepts, and the application
    // may be missing, hence the check.
    void TearDown() override {
        delete m_sheet;
        if (m_app)
            m_app->ExitInstance();
    }

    // Searches the page's child widgets by object name and type. A name that does not fit is
    // reported here with its text, before the caller uses the pointer.
    template <class T> T* Find(const char* name) const {
        T* w = m_page->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QListWidget* Users() const { return Find<QListWidget>("usersListWidget"); }
    CImageListBox* Options() const { return Find<CImageListBox>("optionsListBox"); }
    QPushButton* Button(const char* name) const { return Find<QPushButton>(name); }
    QString Field(const char* name) const { return Find<QLineEdit>(name)->text(); }

    QStringList UserNames() const {
        QStringList names;
        for (int i = 0; i < Users()->count(); ++i)
            names << Users()->item(i)->text();
        return names;
    }
    // Changes the current item as a click would, which makes the page fetch that user's used
    // options. The match respects case, so "dora" does not find "Dora", and the size check guards
    // first() against an empty list.
    void ChooseUser(const QString& name) {
        const QList<QListWidgetItem*> found = Users()->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        Users()->setCurrentItem(found.first());
    }
    // Adds rows to the options selection, the last one getting the focus.
    void SelectOptions(std::initializer_list<int> rows) {
        // The Select flag keeps the rows already selected: a call with 2 followed by a call with 1
        // leaves both selected and the focus on 1.
        for (int row : rows)
            Options()->setCurrentRow(row, QItemSelectionModel::Select);
    }
    // One image index per option row, in list order: 0 is a ticked box, 1 an empty one.
    std::vector<int> Images() const {
        std::vector<int> images;
        for (int i = 0; i < Options()->GetCount(); ++i)
            images.push_back(Options()->GetItemImage(i));
        return images;
    }

    // Requests logged from index `from` on: their first lines, or the whole request.
    size_t Mark() const { return m_sim->requests().size(); }
    Lines CommandsSince(size_t from) const {
        const auto requests = m_sim->requests();
        Lines words;
        for (size_t i = from; i < requests.size(); ++i)
            words.push_back(requests[i].lines.at(0));
        return words;
    }
    // Gives an empty list when the command was not sent, so a comparison with the expected lines
    // fails and shows what was wanted. With the default start the login requests are searched too.
    Lines FirstRequest(const std::string& command, size_t from = 0) const {
        const auto requests = m_sim->requests();
        for (size_t i = from; i < requests.size(); ++i)
            if (requests[i].lines.at(0) == command)
                return requests[i].lines;
        return {};
    }

    // Members are destroyed in reverse order: the application first, then the configuration, the
    // simulator and the recorder, and last the folder that holds the data file.
    QTemporaryDir m_dir;
    CRecordedMessages m_messages;
    std::unique_ptr<sim_process> m_sim;
    std::unique_ptr<client_config_file> m_config;
    std::unique_ptr<CUserManagerApp> m_app;
    CMainPropertySheet* m_sheet = nullptr;
    CUserListPage* m_page = nullptr;
    size_t m_firstReload = 0; // log index of the first request of the first reload
};

TEST_F(PageTest, ReloadShowsTheFirstApplicationItsUsersOptionsAndSeats) {
    auto* apps = Find<QComboBox>("applicationComboBox");
    ASSERT_EQ(apps->count(), 2);
    EXPECT_EQ(apps->itemText(0), QStringLiteral("Drafting Studio"));
    EXPECT_EQ(apps->itemText(1), QStringLiteral("Circuit Analyser"));
    EXPECT_EQ(apps->currentIndex(), 0);
    EXPECT_EQ(UserNames(), (QStringList{"dora", "erin", "frank", "gina"}));
    ASSERT_EQ(Options()->GetCount(), 3);
    EXPECT_EQ(Options()->GetText(2), QStringLiteral("3D Viewer"));
    // No user is chosen after the first reload, so every box is empty whatever the users have
    // reserved.
    EXPECT_EQ(Images(), (std::vector<int>{1, 1, 1}));
    // frank is logged in: 1 of 10 seats used.
    EXPECT_EQ(Field("userMaxEdit"), QStringLiteral("10"));
    EXPECT_EQ(Field("userUsedEdit"), QStringLiteral("1"));
    EXPECT_EQ(Field("userAvailableEdit"), QStringLiteral("9"));
    EXPECT_TRUE(Field("optionMaxEdit").isEmpty());
    // Adding needs only an application. The other three buttons stay off until a user or an option
    // is chosen.
    EXPECT_TRUE(Button("addButton")->isEnabled());
    EXPECT_FALSE(Button("deleteButton")->isEnabled());
    EXPECT_FALSE(Button("permanentButton")->isEnabled());
    EXPECT_FALSE(Button("ephemeralButton")->isEnabled());
    EXPECT_EQ(m_messages.count(), 0);

    // One counts request carries every option number of the application.
    EXPECT_EQ(CommandsSince(m_firstReload),
              (Lines{"ENUMAPP", "GETAPPINFO", "GETAPPINFO", "ENUMOPTCNTS", "ENUMUSERS",
                     "ENUMAPPOPTS", "ENUMOPTCNTS"}));
    // The last request is the second ENUMOPTCNTS. It follows ENUMAPPOPTS, which supplies the
    // option numbers it lists.
    EXPECT_EQ(m_sim->requests().back().lines,
              (Lines{"ENUMOPTCNTS", "apl-code: 0x00001A2B", "option-number: 10001",
                     "option-number: 10002", "option-number: 10003"}));
    EXPECT_EQ(m_page->countsTable().at(2).available_users, 0); // 10003's one seat is reserved
}

// The used options are matched in list order in a single pass: one out of that
// order leaves the options after it with an empty box.
TEST_F(PageTest, UsedOptionsSetTheImagesInListOrder) {
    // For erin the pass looks for 10003 first, goes by 10001 and 10002 and ticks row 2. No rows
    // are left for 10001, which gives 1, 1, 0. The rows share one page, so frank coming after gina
    // also shows that her tick is cleared when no used options arrive.
    const struct {
        const char* user;
        std::vector<int> images;
    } rows[] = {
        {"dora", {0, 1, 0}},  // 10001, 10003 permanent, in list order
        {"erin", {1, 1, 0}},  // the same sent as 10003, 10001: 10001 stays empty
        {"gina", {1, 0, 1}},  // 10002 permanent
        {"frank", {1, 1, 1}}, // status 405: no used options, no message
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.user);
        ChooseUser(QString::fromLatin1(row.user));
        EXPECT_EQ(Images(), row.images);
        EXPECT_TRUE(Button("deleteButton")->isEnabled());
    }
    EXPECT_EQ(m_messages.count(), 0);
}

TEST_F(PageTest, OptionButtonsFollowTheSelectedImagesAndFreeSeats) {
    ChooseUser(QStringLiteral("gina"));
    SelectOptions({2}); // empty box, but its one seat is reserved elsewhere
    EXPECT_FALSE(Button("permanentButton")->isEnabled());
    EXPECT_FALSE(Button("ephemeralButton")->isEnabled());
    EXPECT_EQ(Field("optionMaxEdit"), QStringLiteral("1"));
    EXPECT_EQ(Field("optionAvailableEdit"), QStringLiteral("0"));
    // Rows 2 and 1 are now both selected. The ticked row is enough to enable the ephemeral button,
    // although row 2 does not qualify.
    SelectOptions({1}); // ticked
    EXPECT_FALSE(Button("permanentButton")->isEnabled());
    EXPECT_TRUE(Button("ephemeralButton")->isEnabled());
    // The counters follow the option with the focus, whatever else is selected.
    EXPECT_EQ(Field("optionMaxEdit"), QStringLiteral("4"));
    EXPECT_EQ(Field("optionReservedEdit"), QStringLiteral("1"));
    // All three rows are selected now, and row 0 alone enables the permanent button. One
    // qualifying row is enough; the others are sorted out when the request is built.
    SelectOptions({0}); // empty box with free seats
    EXPECT_TRUE(Button("permanentButton")->isEnabled());
    EXPECT_EQ(Field("optionMaxEdit"), QStringLiteral("8"));
}

TEST_F(PageTest, PermanentSendsOnlyTheOptionsThatQualify) {
    ChooseUser(QStringLiteral("gina"));
    SelectOptions({0, 1, 2}); // empty with seats, ticked, empty without a seat
    // Taken after the user is chosen, so the ENUMUSEDOPTS caused by that choice stays out of the
    // slice.
    const size_t mark = Mark();
    Button("permanentButton")->click();
    EXPECT_EQ(FirstRequest("UPDATEUSEROPTS", mark),
              (Lines{"UPDATEUSEROPTS", "apl-code: 0x00001A2B", "user-name: gina", "objects: 1",
                     "action: add", "option-number: 10001"}));
    // Reloaded, gina still chosen and her used options fetched again.
    const Lines commands = CommandsSince(mark);
    // Index 0 is the UPDATEUSEROPTS itself, so the reload starts directly after it.
    EXPECT_EQ(commands.at(1), "ENUMAPP");
    // A reload with no user chosen ends with ENUMOPTCNTS, as the first one does. Ending with
    // ENUMUSEDOPTS shows that gina was chosen again.
    EXPECT_EQ(commands.back(), "ENUMUSEDOPTS");
    EXPECT_EQ(Users()->currentItem()->text(), QStringLiteral("gina"));
    EXPECT_EQ(m_messages.count(), 0);
}

// With nothing that qualifies any more the request still goes out, empty.
TEST_F(PageTest, EmptyOptionChangesStillGoOut) {
    ChooseUser(QStringLiteral("gina"));
    const size_t mark = Mark();
    EXPECT_TRUE(m_page->UpdateUserOptions(0x00001A2B, "gina", CUserListPage::kModePermanent));
    EXPECT_EQ(FirstRequest("UPDATEUSEROPTS", mark),
              (Lines{"UPDATEUSEROPTS", "apl-code: 0x00001A2B", "user-name: gina", "objects: 0"}));
}

TEST_F(PageTest, EphemeralSendsEveryTickedOptionSeparatedByADash) {
    ChooseUser(QStringLiteral("dora"));
    SelectOptions({0, 2});
    ASSERT_TRUE(Button("ephemeralButton")->isEnabled());
    const size_t mark = Mark();
    Button("ephemeralButton")->click();
    // The dash stands between two entries and not after the last, so two objects give one dash.
    EXPECT_EQ(FirstRequest("UPDATEUSEROPTS", mark),
              (Lines{"UPDATEUSEROPTS", "apl-code: 0x00001A2B", "user-name: dora", "objects: 2",
                     "action: remove", "option-number: 10001", "-", "action: remove",
                     "option-number: 10003"}));
    EXPECT_EQ(Images(), (std::vector<int>{1, 1, 1}));
}

// The keep-alive timer is stopped while the name dialog is open and runs again after.
TEST_F(PageTest, AddingAnExistingNameShowsTheMessageAndDoesNotReload) {
    // A user other than the typed name is chosen, so the check at the end can tell a kept
    // selection from one moved to dora.
    ChooseUser(QStringLiteral("erin"));
    ASSERT_TRUE(m_sheet->IsKeepAliveActive());
    ModalScript script;
    // Runs while the dialog is open, the only time the stopped timer can be seen from here.
    script.Then("userNameDialog", [this](QWidget* dialog) {
        EXPECT_FALSE(m_sheet->IsKeepAliveActive());
        auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("okButton"));
        // The button is off while the name is empty, and click() on a disabled button does
        // nothing, so the text has to be set first.
        EXPECT_FALSE(ok->isEnabled());
        dialog->findChild<QLineEdit*>(QStringLiteral("userNameEdit"))
            ->setText(QStringLiteral("dora"));
        ok->click();
    });
    const size_t mark = Mark();
    Button("addButton")->click();
    // Shows that the dialog really came up; otherwise the expectations inside the callback would
    // never have been checked.
    EXPECT_TRUE(script.done());
    EXPECT_EQ(m_messages.texts(), QStringList{kUserExists});
    // ADDUSER alone, with no ENUMAPP after it, is the proof that no reload took place.
    EXPECT_EQ(CommandsSince(mark), Lines{"ADDUSER"});
    EXPECT_EQ(Users()->currentItem()->text(), QStringLiteral("erin"));
    EXPECT_TRUE(m_sheet->IsKeepAliveActive());
}

// After an accepted addition the first entry equal to the name without regard to
// case is chosen.
TEST_F(PageTest, AddedUserIsChosenAfterTheReload) {
    const struct {
        const char* typed;
        const char* chosen;
    } rows[] = {{"hank", "hank"}, {"Dora", "dora"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.typed);
        ModalScript script;
        script.Then("userNameDialog", [&row](QWidget* dialog) {
            dialog->findChild<QLineEdit*>(QStringLiteral("userNameEdit"))
                ->setText(QString::fromLatin1(row.typed));
            dialog->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
        });
        const size_t mark = Mark();
        Button("addButton")->click();
        EXPECT_EQ(FirstRequest("ADDUSER", mark).at(2), std::string("user-name: ") + row.typed);
        ASSERT_NE(Users()->currentItem(), nullptr);
        EXPECT_EQ(Users()->currentItem()->text(), QString::fromLatin1(row.chosen));
        EXPECT_EQ(m_page->selectedUser(), Users()->currentRow());
    }
    EXPECT_TRUE(UserNames().contains(QStringLiteral("Dora")));
    EXPECT_EQ(m_messages.count(), 0);
}

// A name with a blank at either end is refused in the dialog: the server would drop the
// blanks, and the user it made could not be deleted from here. So is a name the server's
// text encoding cannot hold. The dialog stays open and nothing is sent.
TEST_F(PageTest, NameDialogRefusesBlanksAtTheEndsAndCharactersTheServerCannotHold) {
    const QString blanks = QStringLiteral("The user name must not begin or end with a blank.\n\n"
                                          "The server drops such blanks, and the user it adds "
                                          "could not be deleted here.");
    const struct {
        const char* encoding;
        QString typed;
        QString message;
    } rows[] = {
        {"auto", QStringLiteral(" hank"), blanks},
        {"auto", QStringLiteral("hank\t"), blanks},
        {"auto", QStringLiteral("  "), blanks},
        {"auto", QStringLiteral("\u3000hank"), blanks},
        {"CP932", QStringLiteral("caf\u00E9"),
         QStringLiteral("The user name holds characters that the server's text encoding (CP932) "
                        "cannot represent.")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.typed.toStdString());
        SetServerEncoding(*CTextEncoding::FromName(QString::fromLatin1(row.encoding)));
        m_messages.clear();
        bool stayedOpen = false;
        ModalScript script;
        script.Then("userNameDialog", [&](QWidget* dialog) {
            dialog->findChild<QLineEdit*>(QStringLiteral("userNameEdit"))->setText(row.typed);
            dialog->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
            stayedOpen = dialog->isVisible();
            dialog->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
        });
        const size_t mark = Mark();
        Button("addButton")->click();
        EXPECT_TRUE(script.done());
        EXPECT_TRUE(stayedOpen);
        EXPECT_EQ(m_messages.texts(), QStringList{row.message});
        EXPECT_TRUE(CommandsSince(mark).empty());
    }
    SetServerEncoding(CTextEncoding());
}

TEST_F(PageTest, DeletingARunningUserShowsMessage115AndStillReloads) {
    ChooseUser(QStringLiteral("frank"));
    m_messages.Answer(QMessageBox::Ok);
    bool timerStopped = false;
    // Called for each message shown. The flag keeps its value once set, so the test asks for a
    // stopped timer during at least one of the two messages.
    m_messages.onShow = [&](const MessageRequest&) {
        timerStopped = timerStopped || !m_sheet->IsKeepAliveActive();
    };
    const size_t mark = Mark();
    Button("deleteButton")->click();
    // Fatal, because the lines below read both messages by index.
    ASSERT_EQ(m_messages.count(), 2);
    EXPECT_EQ(m_messages.shown().at(0).text,
              QStringLiteral("Deleting the user [ frank ].\n\nAre you ready ?"));
    EXPECT_EQ(m_messages.shown().at(0).icon, QMessageBox::Question);
    EXPECT_EQ(m_messages.shown().at(1).text, kUserRunning);
    EXPECT_TRUE(timerStopped);
    const Lines commands = CommandsSince(mark);
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands.at(0), "REMOVEUSER");
    // Unlike a refused addition, a refused deletion is followed by a reload, and frank is still
    // listed after it.
    EXPECT_EQ(commands.at(1), "ENUMAPP");
    EXPECT_TRUE(UserNames().contains(QStringLiteral("frank")));
    EXPECT_TRUE(m_sheet->IsKeepAliveActive());
}

TEST_F(PageTest, DeleteAfterConfirmationRemovesTheUserAndCancelSendsNothing) {
    ChooseUser(QStringLiteral("gina"));
    m_messages.Answer(QMessageBox::Cancel);
    size_t mark = Mark();
    Button("deleteButton")->click();
    EXPECT_TRUE(CommandsSince(mark).empty());
    EXPECT_TRUE(m_sheet->IsKeepAliveActive());

    m_messages.Answer(QMessageBox::Ok);
    mark = Mark();
    Button("deleteButton")->click();
    EXPECT_EQ(FirstRequest("REMOVEUSER", mark),
              (Lines{"REMOVEUSER", "apl-code: 0x00001A2B", "user-name: gina"}));
    EXPECT_EQ(UserNames(), (QStringList{"dora", "erin", "frank"}));
    // The deleted user cannot be chosen again after the reload, so the list has no current item
    // and the delete button goes off.
    EXPECT_EQ(Users()->currentItem(), nullptr);
    EXPECT_FALSE(Button("deleteButton")->isEnabled());
    EXPECT_EQ(m_messages.count(), 2); // the two confirmations only
}

// Once a failed call has dropped the session it is not reopened: every later
// fetch fails and shows the general message.
TEST_F(PageTest, DroppedSessionIsNotReopened) {
    // The login and the first reload have already succeeded, so choosing a user makes the first
    // call that fails.
    m_sim->stop();
    ChooseUser(QStringLiteral("dora"));
    ASSERT_EQ(m_messages.count(), 1);
    EXPECT_EQ(m_app->session(), nullptr);
    // Cleared so that the next count covers the reload alone: one message for the whole reload,
    // not one for each request it would have sent.
    m_messages.clear();
    m_page->Reload();
    EXPECT_EQ(m_messages.count(), 1);
    EXPECT_TRUE(m_messages.last().text.startsWith(QStringLiteral("The error occurred.\n\n")));
}

// Users whose names the server keeps in another encoding, or in none, under the server's text
// encoding of the per-user setting: each is shown, deleted with the bytes of its name and,
// where the name is text in that encoding, added again by typing what was shown.
class EncodedNamesTest : public PageTest {
protected:
    void SetUp() override {}
    void TearDown() override {
        PageTest::TearDown();
        WriteEncodingSetting(QString());
        SetServerEncoding(CTextEncoding());
    }
    static void WriteEncodingSetting(const QString& value) {
        mgru_test::TestApp();
        SetProfileName(QStringLiteral("TESKMGRU"));
        ASSERT_TRUE(WriteProfileString(QStringLiteral("Settings"),
                                       QLatin1String(kServerEncodingSetting), value));
    }
    // A new start of the program (and of the simulator) with the setting written first.
    void StartWithEncoding(const char* encoding) {
        PageTest::TearDown();
        m_sheet = nullptr;
        m_app.reset();
        // The configuration file goes before the simulator and its successor come.
        m_config.reset();
        m_sim.reset();
        WriteEncodingSetting(QString::fromLatin1(encoding));
        Start(tesk_test::encoded_names_data(mgru_test::ManagerName(), mgru_test::kPassword));
    }
};

TEST_F(EncodedNamesTest, EachNameIsDeletedAndAddedAgainWithItsOwnBytes) {
    qunsetenv(kServerEncodingVariable);
    for (const tesk_test::encoded_name& name : tesk_test::encoded_names()) {
        SCOPED_TRACE(name.label);
        StartWithEncoding(name.encoding);
        const QString shown = QString::fromUtf8(name.shown);
        ChooseUser(shown);
        m_messages.Answer(QMessageBox::Ok);
        size_t mark = Mark();
        Button("deleteButton")->click();
        EXPECT_EQ(FirstRequest("REMOVEUSER", mark),
                  (Lines{"REMOVEUSER", "apl-code: 0x00001A2B", "user-name: " + name.bytes}));
        EXPECT_FALSE(UserNames().contains(shown));
        EXPECT_EQ(
            m_messages.texts(),
            QStringList{QStringLiteral("Deleting the user [ %1 ].\n\nAre you ready ?").arg(shown)});
        m_messages.clear();
        if (!name.typeable)
            continue;
        ModalScript script;
        script.Then("userNameDialog", [&](QWidget* dialog) {
            dialog->findChild<QLineEdit*>(QStringLiteral("userNameEdit"))->setText(shown);
            dialog->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
        });
        mark = Mark();
        Button("addButton")->click();
        EXPECT_EQ(FirstRequest("ADDUSER", mark),
                  (Lines{"ADDUSER", "apl-code: 0x00001A2B", "user-name: " + name.bytes}));
        ASSERT_NE(Users()->currentItem(), nullptr);
        EXPECT_EQ(Users()->currentItem()->text(), shown);
        EXPECT_EQ(m_messages.count(), 0);
    }
}

class EmptyServerTest : public PageTest {
protected:
    void SetUp() override {
        // The manager's password must be the same constant that Start types into the login dialog.
        Start(R"({"manager": {"name": ")" + mgru_test::ManagerName() + R"(", "password": ")" +
              mgru_test::kPassword + R"("}, "applications": []})");
    }
};

TEST_F(EmptyServerTest, NothingElseIsFetchedAndTheButtonsDoNothing) {
    EXPECT_EQ(Find<QComboBox>("applicationComboBox")->count(), 0);
    // An empty application list ends the reload after its first request; there is no code to ask
    // users, options or counts for.
    EXPECT_EQ(CommandsSince(m_firstReload), Lines{"ENUMAPP"});
    const size_t mark = Mark();
    for (const char* name : {"addButton", "deleteButton", "permanentButton", "ephemeralButton"})
        Button(name)->click();
    EXPECT_TRUE(CommandsSince(mark).empty());
    EXPECT_EQ(m_messages.count(), 0);
}

// 33 applications, the first with 40 options: 32 are listed, and the counts of all
// 40 options come in one request.
class ManyApplicationsTest : public PageTest {
protected:
    void SetUp() override {
        std::string apps;
        // One application more than the page lists, so the limit of 32 is really reached.
        for (int i = 0; i < 33; ++i) {
            std::string options;
            // Only the first application, the one shown after the reload, gets 40 options; the
            // others get one each. Numbers start again at 10001 in every application, so the first
            // runs up to 10040.
            for (int n = 0; n < (i == 0 ? 40 : 1); ++n)
                options += std::string(n ? "," : "") + R"({"number": )" +
                           std::to_string(10001 + n) + R"(, "code": )" + std::to_string(n + 1) +
                           R"(, "name": "Option )" + std::to_string(n) + R"(", "max_users": 2})";
            // The comma goes before every element but the first, which keeps the array valid JSON.
            // Codes are written in decimal because JSON has no hexadecimal numbers: 0x1000 + 0
            // becomes 4096.
            apps += std::string(i ? "," : "") + R"({"code": )" + std::to_string(0x1000 + i) +
                    R"(, "name": "App )" + std::to_string(i) +
                    R"(", "version": 1, "max_users": 5, "serial": "12345", "options": [)" +
                    options + R"(], "users": []})";
        }
        Start(R"({"manager": {"name": ")" + mgru_test::ManagerName() + R"(", "password": ")" +
              mgru_test::kPassword + R"("}, "applications": [)" + apps + "]}");
    }
};

TEST_F(ManyApplicationsTest, First32ListedAndOneCountsRequestForAllOptions) {
    EXPECT_EQ(Find<QComboBox>("applicationComboBox")->count(), 32);
    EXPECT_EQ(m_page->applicationCount(), 32);
    EXPECT_EQ(Options()->GetCount(), 40);
    const Lines counts = m_sim->requests().back().lines;
    // One command line, one application code and 40 option numbers make 42 lines. The last is
    // index 41, number 10001 + 39 = 10040.
    ASSERT_EQ(counts.size(), 42u);
    EXPECT_EQ(counts.at(0), "ENUMOPTCNTS");
    EXPECT_EQ(counts.at(41), "option-number: 10040");
    ASSERT_EQ(m_page->countsTable().size(), 40u);
    // The last of the 40 options has both of its 2 seats free, which shows that the reply was
    // taken over to its end.
    EXPECT_EQ(m_page->countsTable().at(39).available_users, 2);
    EXPECT_EQ(m_messages.count(), 0);
}

} // namespace
