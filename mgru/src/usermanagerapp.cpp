// The application object of teskmgru.
#include "tesk/mgru/usermanagerapp.h"

#include <memory>

#include "tesk/commands.h"
#include "tesk/config.h"
#include "tesk/frame/encoding.h"
#include "tesk/frame/exchange.h"
#include "tesk/frame/propsheet.h"
#include "tesk/frame/texts.h"
#include "tesk/framing.h"
#include "tesk/mgru/logindialog.h"
#include "tesk/mgru/serverconfigdialog.h"
#include "tesk/mgru/texts.h"
#include "tesk/mgru/userlistpage.h"

namespace tesk::mgru {

const ToolProgram kUserManagerProgram = {"TESKMGRU", "teskmgru", "TESKMGRU_LANGUAGE",
                                         "Global\\TESKMGRU-Serial-Mutex",
                                         ReportTable::kUserManager};

CUserManagerApp::CUserManagerApp() : CToolApp(kUserManagerProgram) {}

CUserManagerApp::~CUserManagerApp() {
    m_password.Clear();
}

CUserManagerApp* CUserManagerApp::Get() {
    return dynamic_cast<CUserManagerApp*>(CToolApp::Instance());
}

bool CUserManagerApp::PrepareInstance(const QStringList&) {
    return LoginAndConnect();
}

bool CUserManagerApp::LoginAndConnect() {
    m_managerName = LogonUserBytes();
    m_password.Clear();
    m_images = CImageList::FromBitmap(QString::fromLatin1(kCheckBoxBitmap2), kCheckBoxImageWidth);
    const bool loggedIn = AskPassword() && ConnectWithConfirmation() && manager_login();
    // Whatever way this ended, the password does not outlive it.
    m_password.Clear();
    return loggedIn;
}

bool CUserManagerApp::AskPassword() {
    CLoginDialog login(LocalText(m_managerName), &m_password);
    return login.exec() == QDialog::Accepted;
}

bool CUserManagerApp::ConnectWithConfirmation() {
    SetConfigFile(QByteArray(tsc_config_locate()));
    for (;;) {
        const int code = connect_server(ServerChoice::kMasterOnly);
        if (code == 0)
            return true;
        CServerConfigDialog confirm(code, configFile());
        if (confirm.exec() != QDialog::Accepted)
            return false;
    }
}

bool CUserManagerApp::manager_login() {
    // The request holds a copy of its own, wiped when the request is done with it (it may
    // outlive this call when the wait for the server is cancelled).
    auto password = std::make_shared<SecretText>();
    password->CopyFrom(m_password);
    ServerAnswer sent = CallServer([name = m_managerName, password](tsc_session* s) {
        return tsc_mlogin(s, name.constData(), password->c_str());
    });
    password.reset();
    // The request is gone (or will never go): the password has no further use.
    m_password.Clear();
    CExchange login;
    const ExchangeStep step = login.Take(std::move(sent));
    // A failed call or an unreadable answer ends the program without a message.
    if (step != ExchangeStep::kAnswered && step != ExchangeStep::kRefused)
        return false;
    if (login.status() == TSC_STATUS_OK)
        return true;
    // No sheet exists yet, so only the message is shown.
    CMainPropertySheet::ReportStatus(&login.summary(), -1, "by manager_login(//MLOGIN).");
    return false;
}

int CUserManagerApp::RunMainWindow() {
    CMainPropertySheet sheet(LoadText(kTextTitle));
    sheet.AddPage(new CUserListPage, LoadText(kTextPageTitle));
    const int result = sheet.exec();
    SetMainWindow(nullptr);
    return result;
}

int CUserManagerApp::OnExit(int) {
    SetConfigFile(QByteArray());
    CloseSession();
    m_password.Clear();
    return 0;
}

} // namespace tesk::mgru
