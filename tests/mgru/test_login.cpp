// The manager login and the connection to the master: the login dialog, the
// confirmation dialog by error code, the configuration tool's retry, and every
// refusal of the login with its message, against licsim as a process.
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mgru_test.h"
#include "sim_process.h"
#include "tesk/commands.h"
#include "tesk/errors.h"
#include "tesk/frame/messages.h"
#include "tesk/frame/siblings.h"
#include "tesk/framing.h"
#include "tesk/mgru/logindialog.h"
#include "tesk/mgru/secrettext.h"
#include "tesk/mgru/serverconfigdialog.h"
#include "tesk/mgru/usermanagerapp.h"
#include "tesk/session.h"

using mgru_test::ModalScript;
using mgru_test::TypePassword;
using tesk::mgru::CUserManagerApp;
using tesk_test::client_config_file;
using tesk_test::sim_process;

namespace {

// Expected when the master refuses the connection, the case of message 227 in the table of
// ConfirmationMessage.
const QString kRefused =
    QStringLiteral("The network connection refused or timeout.\n\nPlease confirm the condition of "
                   "the network, or the "
                   "configuration of the License Server.\nThen, restart the utility.");
// Expected when the configuration file names a server but has no port line.
const QString kInvalidConfig = QStringLiteral(
    "The server configuration is invalid.\n\nPlease confirm the server configuration by the Client "
    "Management Utility. Then, restart this utility.");

// A port of 127.0.0.1 that refuses connections: bound but never listening, so that
// no other test can take it while this one runs.
class RefusingPort {
public:
    // The zeroed address asks for port 0, so the system picks a free port, and getsockname reads
    // the choice back into the same structure. If a step fails, m_port stays 0 and valid() tells
    // the test.
    RefusingPort() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Passed to getsockname both ways: it must hold the size of the buffer before the call.
        socklen_t len = sizeof a;
        if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            m_port = ntohs(a.sin_port);
    }
    // Closing the socket gives the port back, so the object must live as long as a test counts on
    // the refusal.
    ~RefusingPort() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    std::string text() const { return std::to_string(m_port); }
    bool valid() const { return m_port > 0; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// Checks the confirmation dialog's message and presses "Close".
ModalScript::Action ExpectConfirmationAndClose(const QString& text) {
    // The text is captured by value because the action runs later, from the script's timer, when
    // the caller's argument may be gone.
    return [text](QWidget* dialog) {
        auto* label = dialog->findChild<QLabel*>(QStringLiteral("messageLabel"));
        ASSERT_TRUE(label);
        EXPECT_EQ(label->text(), text);
        dialog->findChild<QPushButton*>(QStringLiteral("closeButton"))->click();
    };
}

// Fixture for a login against a simulator process. A test sets up the server and its configuration
// file first, then the application and the ModalScript, and lets Start() run the dialogs.
class LoginTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Widgets need a QApplication, so it must exist before a test builds an application or
        // dialog.
        mgru_test::TestApp();
        ASSERT_TRUE(m_dir.isValid());
    }
    // Both settings outlive the fixture object, so they are reset here; otherwise a test's tool
    // folder or administrator answer would reach the next test.
    void TearDown() override {
        SetSiblingDirectory(QString());
        SetAdministratorCheck({});
    }

    // The manager is the name the simulator accepts. Passing one other than the user running the
    // tests makes the login fail on the name.
    std::string DataFile(const std::string& manager = mgru_test::ManagerName()) {
        return tesk_test::write_file(m_dir.path().toStdString(), "data.json",
                                     mgru_test::PageData(manager));
    }

    // The start sequence up to the main window, with the dialogs answered by script.
    bool Start(CUserManagerApp& app, ModalScript& script) {
        // InitInstance blocks while a modal dialog is open; the script's timer fires in that
        // dialog's event loop and answers it. The script must therefore be built and filled before
        // this call.
        const bool ok = app.InitInstance({});
        // A step left over means that a dialog did not appear. This is an expectation, not an
        // assertion, so the caller still gets the result and can go on.
        EXPECT_TRUE(script.done())
            << "dialogs never shown: " << script.pending().join(',').toStdString();
        return ok;
    }

    QTemporaryDir m_dir;
    CRecordedMessages m_messages;
};

TEST_F(LoginTest, AcceptedLoginHoldsTheSessionAndWipesThePassword) {
    sim_process sim({}, DataFile());
    client_config_file config(sim);
    CUserManagerApp app;
    ModalScript script;
    script.Then("loginDialog", TypePassword(QString::fromLatin1(mgru_test::kPassword)));
    ASSERT_TRUE(Start(app, script));
    EXPECT_NE(app.session(), nullptr);
    // The password has served its purpose once the login is answered, and must be gone while the
    // session is still open.
    EXPECT_TRUE(app.password().IsEmpty());
    EXPECT_EQ(m_messages.count(), 0);
    ASSERT_TRUE(sim.wait_for_requests(1));
    const auto requests = sim.requests();
    EXPECT_EQ(requests.back().lines.at(0), "//MLOGIN");
    // Start() calls InitInstance directly and not through Run(), so the test makes the closing
    // call itself.
    app.ExitInstance();
}

// The whole run: login, the sheet with its one page, and the orderly end.
TEST_F(LoginTest, RunShowsThePageAndEndsTheSessionOrderly) {
    sim_process sim({}, DataFile());
    client_config_file config(sim);
    CUserManagerApp app;
    ModalScript script;
    script.Then("loginDialog", TypePassword(QString::fromLatin1(mgru_test::kPassword)))
        .Then("mainPropertySheet", [](QWidget* sheet) {
            EXPECT_EQ(sheet->windowTitle(), QStringLiteral("User Management Utility"));
            auto* users = sheet->findChild<QListWidget*>(QStringLiteral("usersListWidget"));
            ASSERT_NE(users, nullptr);
            // The four users of "Drafting Studio" in PageData: dora, erin, frank and gina. The
            // second application has none.
            EXPECT_EQ(users->count(), 4);
            auto* close = sheet->findChild<QPushButton*>(QStringLiteral("closeButton"));
            EXPECT_EQ(close->text(), QStringLiteral("OK"));
            close->click();
        });
    // Laid out like the arguments of main: a writable name and a closing null pointer.
    char name[] = "teskmgru";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(app.Run(1, argv), 0);
    EXPECT_TRUE(script.done());
    EXPECT_EQ(app.session(), nullptr);
    EXPECT_TRUE(app.configPath().isEmpty());
    ASSERT_TRUE(sim.wait_for_requests(2));
    EXPECT_EQ(sim.requests().back().lines, std::vector<std::string>{"//QUIT"});
}

// Every refusal shows its message once and ends the program.
TEST_F(LoginTest, RefusedLoginShowsItsMessageAndEnds) {
    // One refusal a row. The login name is the same in all rows, so a row differs in the
    // simulator's manager name, the typed password, the simulator's switches or a second login.
    struct Row {
        const char* name;
        std::string manager; // manager name in the simulator's data
        QString typed;       // password typed into the dialog
        std::vector<std::string> switches;
        bool otherManagerLoggedIn;
        QString message;
    };
    const Row rows[] = {
        {"410 manager name",
         "somebody-else",
         QString::fromLatin1(mgru_test::kPassword),
         {},
         false,
         QStringLiteral("Invalid manager name.")},
        {"411 password",
         mgru_test::ManagerName(),
         QStringLiteral("wrong password"),
         {},
         false,
         QStringLiteral("Invalid password.")},
        {"412 manager elsewhere",
         mgru_test::ManagerName(),
         QString::fromLatin1(mgru_test::kPassword),
         {},
         true,
         QStringLiteral("The manager already exists on other terminal.\n\nThis utility can execute "
                        "only one in the "
                        "network.")},
        {"503 keypod",
         mgru_test::ManagerName(),
         QString::fromLatin1(mgru_test::kPassword),
         {"--keypod", "503"},
         false,
         QStringLiteral("The error occurred on the License Server.\n\nPlease confirm the KEYPOD "
                        "condition of the "
                        "License Server.\nThen, restart the utility.")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The recorder belongs to the fixture and spans all rows; without clearing, the second row
        // would count two messages.
        m_messages.clear();
        sim_process sim(row.switches, DataFile(row.manager));
        client_config_file config(sim);
        tsc_session* other = nullptr;
        if (row.otherManagerLoggedIn) {
            // The other session logs in with the right name and password before the application
            // starts, so that the application's own correct login is the one refused.
            ASSERT_EQ(tsc_open_host(sim.host().c_str(), sim.port_text().c_str(), 10, 10,
                                    TSC_OPEN_ENCIPHERED, &other),
                      0);
            ASSERT_EQ(tsc_mlogin(other, mgru_test::ManagerName().c_str(), mgru_test::kPassword), 0);
            // The answer taken from the session is freed here by the test.
            tscb_free(tsc_getresponse(other));
        }
        CUserManagerApp app;
        ModalScript script;
        // No step for serverConfigDialog: a refusal by a server that was reached shows a message
        // and not the confirmation dialog. If that dialog came up, the script would report it as
        // unexpected.
        script.Then("loginDialog", TypePassword(row.typed));
        EXPECT_FALSE(Start(app, script));
        EXPECT_TRUE(app.password().IsEmpty());
        ASSERT_EQ(m_messages.count(), 1);
        EXPECT_EQ(m_messages.last().text, row.message);
        EXPECT_EQ(m_messages.last().icon, QMessageBox::Warning);
        EXPECT_EQ(m_messages.last().title, QStringLiteral("User Management Utility"));
        app.ExitInstance();
        // Dropped only after the application's attempt, since the refusal depends on this manager
        // still being logged in.
        if (other)
            tsc_abort(other);
    }
}

TEST_F(LoginTest, CancelSendsNothing) {
    sim_process sim({}, DataFile());
    client_config_file config(sim);
    CUserManagerApp app;
    ModalScript script;
    script.Then("loginDialog", [](QWidget* dialog) {
        dialog->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
    });
    EXPECT_FALSE(Start(app, script));
    EXPECT_EQ(app.session(), nullptr);
    // Checked before ExitInstance, so the empty path comes from the cancelled start and not from
    // the clean-up.
    EXPECT_TRUE(app.configPath().isEmpty());
    // The wait is expected to run out; its short limit keeps the passing case quick.
    EXPECT_FALSE(sim.wait_for_requests(1, 200));
    app.ExitInstance();
}

TEST_F(LoginTest, OkNeedsAPasswordAndTheFieldNeverKeepsIt) {
    tesk::mgru::SecretText password;
    tesk::mgru::CLoginDialog dialog(QStringLiteral("mgr"), &password);
    auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("okButton"));
    auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("passwordEdit"));
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("managerNameEdit"));
    EXPECT_EQ(name->text(), QStringLiteral("mgr"));
    EXPECT_TRUE(name->isReadOnly());
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(ok->isEnabled());
    edit->setText(QStringLiteral("pässwörd"));
    EXPECT_TRUE(ok->isEnabled());
    edit->clear();
    EXPECT_FALSE(ok->isEnabled());
    edit->setText(QStringLiteral("pässwörd"));
    ok->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_STREQ(password.c_str(), "p\xC3\xA4ssw\xC3\xB6rd");
    EXPECT_TRUE(edit->text().isEmpty());
}

TEST(ConfirmationMessage, ChosenByErrorCode) {
    const struct {
        int code;
        unsigned text;
    } rows[] = {{TSC_E_REFUSED, 227},     {TSC_E_READ_TIMEOUT, 227}, {TSC_E_WRITE_TIMEOUT, 227},
                {TSC_E_SOCK_READ, 226},   {TSC_E_SOCK_WRITE, 226},   {TSC_E_CONFIG_OPEN, 229},
                {TSC_E_CONFIG_READ, 229}, {TSC_E_CONFIG_WRITE, 225}, {TSC_E_UNKNOWN, 225},
                {TSC_E_GREETING, 225},    {TSC_E_DIGEST, 225}};
    for (const auto& row : rows)
        EXPECT_EQ(tesk::mgru::CServerConfigDialog::MessageId(row.code), row.text) << row.code;
}

// Only the master is tried: with it down, a slave that is up is never asked.
TEST_F(LoginTest, MasterDownWithSlaveUpGivesTheConnectionMessage) {
    // The master 127.0.0.1 refuses on the port; the slave listens on the same port at
    // another loopback address.
    RefusingPort master;
    // Without a port the refusal would not be the one meant, so the test stops here.
    ASSERT_TRUE(master.valid());
    const std::string port = master.text();
    sim_process slave({"--bind", "127.0.0.2", "--port", port, "--role", "S"}, DataFile());
    client_config_file config({"127.0.0.1", "127.0.0.2"}, port);
    CUserManagerApp app;
    ModalScript script;
    // The password is asked for before the connection is tried, so the login dialog comes first
    // even with the master down.
    script.Then("loginDialog", TypePassword(QString::fromLatin1(mgru_test::kPassword)))
        .Then("serverConfigDialog", ExpectConfirmationAndClose(kRefused));
    EXPECT_FALSE(Start(app, script));
    EXPECT_EQ(app.session(), nullptr);
    // The password is wiped on this path too, where it was not sent to a server.
    EXPECT_TRUE(app.password().IsEmpty());
    EXPECT_FALSE(slave.wait_for_requests(1, 200));
    app.ExitInstance();
}

// A master that takes the connection and never greets: after its delay the wait shows, and
// Cancel (Escape) ends it as a time-out would, with the connection message.
TEST_F(LoginTest, CancelledWaitForASilentMasterGivesTheConnectionMessage) {
    sim_process sim({"--silent"}, DataFile());
    client_config_file config(sim);
    CUserManagerApp app;
    ModalScript script;
    script.Then("loginDialog", TypePassword(QString::fromLatin1(mgru_test::kPassword)))
        .Then("serverWaitDialog", [](QWidget* busy) { QTest::keyClick(busy, Qt::Key_Escape); })
        .Then("serverConfigDialog", ExpectConfirmationAndClose(kRefused));
    EXPECT_FALSE(Start(app, script));
    EXPECT_EQ(app.session(), nullptr);
    EXPECT_TRUE(app.password().IsEmpty());
    app.ExitInstance();
}

TEST_F(LoginTest, ConfigurationWithoutPortGivesTheConfigurationMessage) {
    client_config_file config({"127.0.0.1"}, "1");
    // The constructor takes a port, so the file is first written with one and then replaced by a
    // text that lacks the port line.
    config.rewrite("server: 127.0.0.1\nkeepalive: 20\n");
    CUserManagerApp app;
    ModalScript script;
    // Any password will do, as the start ends at the configuration before a login is sent.
    script.Then("loginDialog", TypePassword(QStringLiteral("x")))
        .Then("serverConfigDialog", ExpectConfirmationAndClose(kInvalidConfig));
    EXPECT_FALSE(Start(app, script));
    app.ExitInstance();
}

// "&Change Configuration...": a configuration tool that saves (exit code 10) makes
// the connection run again on the new file; one that is cancelled leaves the
// dialog open.
TEST_F(LoginTest, SavedConfigurationIsReadAgainAndTheNewMasterTried) {
    sim_process sim({}, DataFile());
    RefusingPort dead;
    ASSERT_TRUE(dead.valid());
    client_config_file config({"127.0.0.1"}, dead.text());
    const std::string dir = m_dir.path().toStdString();
    tesk_test::write_file(dir, "next.conf", "server: 127.0.0.1\nport: " + sim.port_text() + "\n");
    // The stand-in tool saves only on its second start.
    const std::string tool = tesk_test::write_file(dir, "teskcnfg",
                                                   "#!/bin/sh\n"
                                                   "[ -f \"" +
                                                       dir + "/started\" ] || { touch \"" + dir +
                                                       "/started\"; exit 0; }\n"
                                                       "cp \"" +
                                                       dir + "/next.conf\" \"$2\"\nexit 10\n");
    ASSERT_EQ(::chmod(tool.c_str(), 0755), 0);
    SetSiblingDirectory(m_dir.path());
    SetAdministratorCheck([] { return 1; });

    CUserManagerApp app;
    ModalScript script;
    script.Then("loginDialog", TypePassword(QString::fromLatin1(mgru_test::kPassword)))
        .Then("serverConfigDialog", [](QWidget* dialog) {
            EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("messageLabel"))->text(), kRefused);
            auto* change = dialog->findChild<QPushButton*>(QStringLiteral("changeButton"));
            change->click(); // the tool is cancelled: the dialog stays
            EXPECT_TRUE(dialog->isVisible());
            change->click(); // the tool saves: the dialog ends with OK
        });
    ASSERT_TRUE(Start(app, script));
    EXPECT_NE(app.session(), nullptr);
    EXPECT_EQ(app.configFile(), QByteArray::fromStdString(config.path()));
    EXPECT_EQ(m_messages.count(), 0);
    app.ExitInstance();
}

TEST_F(LoginTest, NonAdministratorSeesMessage904AndStays) {
    client_config_file config({"127.0.0.1"}, "1");
    // A missing port leads to the confirmation dialog without a simulator.
    config.rewrite("server: 127.0.0.1\n");
    SetAdministratorCheck([] { return 0; });
    CUserManagerApp app;
    ModalScript script;
    script.Then("loginDialog", TypePassword(QStringLiteral("x")))
        .Then("serverConfigDialog", [](QWidget* dialog) {
            dialog->findChild<QPushButton*>(QStringLiteral("changeButton"))->click();
            // The refusal leaves the dialog open, so the user can still close it, as the next step
            // does.
            EXPECT_TRUE(dialog->isVisible());
            dialog->findChild<QPushButton*>(QStringLiteral("closeButton"))->click();
        });
    EXPECT_FALSE(Start(app, script));
    ASSERT_EQ(m_messages.count(), 1);
    // Compares the start of the message alone, so the rest of its wording is left open.
    EXPECT_TRUE(m_messages.last().text.startsWith(
        QStringLiteral("You must have Administrators capability")));
    app.ExitInstance();
}

} // namespace
