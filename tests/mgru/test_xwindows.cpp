// The user manager's windows under a real window manager (Xvfb with openbox), in both
// languages: the titles the window manager shows, and, when TESK_SCREENSHOT_DIR is set,
// pictures of every window for a person to look at.
#include "xsession.h"

#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QTemporaryDir>

#include "mgru_test.h"
#include "sim_process.h"
#include "tesk/errors.h"
#include "tesk/frame/messages.h"
#include "tesk/frame/propsheet.h"
#include "tesk/frame/texts.h"
#include "tesk/mgru/logindialog.h"
#include "tesk/mgru/secrettext.h"
#include "tesk/mgru/serverconfigdialog.h"
#include "tesk/mgru/texts.h"
#include "tesk/mgru/userlistpage.h"
#include "tesk/mgru/usermanagerapp.h"
#include "tesk/mgru/usernamedialog.h"

using namespace xsession;
using mgru_test::ModalScript;
using tesk_test::client_config_file;
using tesk_test::sim_process;

namespace {

class MgruXWindows : public ::testing::Test {
protected:
    void SetUp() override { TESK_REQUIRE_X_SESSION(); }
    void TearDown() override { qunsetenv("TESKMGRU_LANGUAGE"); }

    // The title the window manager shows for window.
    QString Title(QWidget& window) {
        window.show();
        const auto id = static_cast<xcb_window_t>(window.winId());
        EXPECT_TRUE(WaitFor([&] { return m_x.Decorated(id); }));
        return m_x.Title(id);
    }

    QTemporaryDir m_dir;
    XWindows m_x;
};

TEST_F(MgruXWindows, TitlesAndPicturesInBothLanguages) {
    const struct {
        const char* language;
        QStringList titles; // login, confirmation, sheet, user name, deletion
    } cases[] = {
        {"en",
         {"Manager's password", "Confirm the Configuration", "User Management Utility",
          "User Addition", "User Management Utility"}},
        {"ja",
         {"管理者のパスワード", "設定の確認", "ユーザー管理ユーティリティ", "ユーザーの追加",
          "ユーザー管理ユーティリティ"}},
    };
    sim_process sim(
        {}, tesk_test::write_file(m_dir.path().toStdString(), "data.json", mgru_test::PageData()));
    client_config_file config(sim);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        qputenv("TESKMGRU_LANGUAGE", c.language);
        const QString prefix = QStringLiteral("teskmgru-%1-").arg(QLatin1String(c.language));
        tesk::mgru::CUserManagerApp app;
        QStringList titles;
        {
            ModalScript script;
            script.Then("loginDialog", [&](QWidget* login) {
                titles << m_x.Title(static_cast<xcb_window_t>(login->winId()));
                login->findChild<QLineEdit*>("passwordEdit")->setText(mgru_test::kPassword);
                SaveScreenshot(login, prefix + "login");
                mgru_test::TypePassword(QString::fromLatin1(mgru_test::kPassword))(login);
            });
            ASSERT_TRUE(app.InitInstance({}));
        }
        tesk::mgru::CServerConfigDialog confirm(TSC_E_REFUSED, "/etc/quarvelc.conf");
        titles << Title(confirm);
        SaveScreenshot(&confirm, prefix + "confirm");
        confirm.hide();

        CMainPropertySheet sheet(LoadText(kTextTitle));
        auto* page = new tesk::mgru::CUserListPage;
        sheet.AddPage(page, LoadText(tesk::mgru::kTextPageTitle));
        titles << Title(sheet);
        ASSERT_TRUE(
            WaitFor([&] { return page->findChild<QListWidget*>("usersListWidget")->count() > 0; }));
        page->findChild<QListWidget*>("usersListWidget")->setCurrentRow(0);
        // An option chosen as a click chooses it: current and selected.
        page->findChild<QListWidget*>("optionsListBox")->setCurrentRow(1);
        QCoreApplication::processEvents();
        SaveScreenshot(&sheet, prefix + "page");

        tesk::mgru::CUserNameDialog name(&sheet);
        titles << Title(name);
        SaveScreenshot(&name, prefix + "username");
        name.hide();

        // The deletion's question, as the frame's message seam shows it.
        MessageRequest request;
        request.parent = &sheet;
        request.icon = QMessageBox::Question;
        request.title = app.title();
        request.text = LoadText(tesk::mgru::kTextDeleteConfirm).arg("dora");
        request.buttons = QMessageBox::Ok | QMessageBox::Cancel;
        request.defaultButton = QMessageBox::Ok;
        const std::unique_ptr<QMessageBox> question = MakeMessageBox(request);
        titles << Title(*question);
        SaveScreenshot(question.get(), prefix + "delete");
        question->hide();
        EXPECT_EQ(titles, c.titles);
        sheet.hide();
        app.ExitInstance();
    }
}

} // namespace
