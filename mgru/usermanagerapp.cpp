// The application object of teskmgru.
#include "usermanagerapp.h"

#include "logindialog.h"
#include "serverconfigdialog.h"
#include "tesk/commands.h"
#include "tesk/config.h"
#include "tesk/frame/encoding.h"
#include "tesk/frame/propsheet.h"
#include "tesk/frame/texts.h"
#include "tesk/framing.h"
#include "tesk/parsers.h"
#include "tesk/session.h"
#include "texts.h"
#include "userlistpage.h"

namespace mgru {

const ToolProgram kUserManagerProgram = {"TESKMGRU", "teskmgru", "TESKMGRU_LANGUAGE",
                                         "Global\\TESKMGRU-Serial-Mutex",
                                         ReportTable::kUserManager};

namespace {
// Status of an accepted manager login.
constexpr int kStatusLoggedIn = 200;

// Releases a response record on every path.
struct ResponseHolder {
    tsc_blob* blob = nullptr;
    ~ResponseHolder() { tscb_free(blob); }
};
} // namespace

CUserManagerApp::CUserManagerApp() : CToolApp(kUserManagerProgram) {}

CUserManagerApp::~CUserManagerApp() {
    m_password.Clear();
}

CUserManagerApp* CUserManagerApp::Instance() {
    return dynamic_cast<CUserManagerApp*>(CToolApp::Instance());
}

void CUserManagerApp::CreateCheckBoxImages() {
    m_images = CImageList::FromBitmap(QString::fromLatin1(kCheckBoxBitmap2), kCheckBoxImageWidth);
}

bool CUserManagerApp::PrepareInstance(const QStringList&) {
    return LoginAndConnect();
}

bool CUserManagerApp::LoginAndConnect() {
    // Whatever way this ends, the password does not outlive it.
    struct Wipe {
        // A reference, so the destructor clears whatever the login dialog has written into
        // m_password by then, not an earlier copy.
        SecretText& secret;
        ~Wipe() { secret.Clear(); }
    } wipe{m_password};

    m_managerName = LogonUserName();
    m_password.Clear();
    CreateCheckBoxImages();

    {
        // The inner block destroys the dialog before the first connection attempt.
        CLoginDialog login(m_managerName, &m_password);
        if (login.exec() != QDialog::Accepted)
            return false;
    }

    SetConfigPath(FromLocal8(tsc_config_locate()));

    // Retries have no limit; only success or a declined dialog ends the loop. With an empty path,
    // ConnectMaster gives -10, the dialog shows that code, and accepting it tries again with
    // configPath() read afresh.
    for (;;) {
        const int code = ConnectMaster();
        if (code == 0)
            break;
        CServerConfigDialog confirm(code, configPath());
        if (confirm.exec() != QDialog::Accepted)
            return false;
    }

    // A refused login is not retried: false goes straight back through PrepareInstance, and the
    // user does not return to the login dialog.
    return manager_login();
}

int CUserManagerApp::ConnectMaster() {
    return connect_server(ServerChoice::kMasterOnly);
}

bool CUserManagerApp::manager_login() {
    const QByteArray name = ToLocal8(m_managerName);
    const int rc = tsc_mlogin(session(), name.constData(), m_password.c_str());
    // The request is gone (or will never go): the password has no further use.
    m_password.Clear();
    if (rc != 0)
        return false;

    // Fetched only after tsc_mlogin returned 0. That means the exchange worked, not that the login
    // was accepted; the status in the record decides this.
    ResponseHolder response{tsc_getresponse(session())};
    if (!response.blob)
        return false;
    tsc_response_summary summary{};
    if (tscp_response(response.blob, &summary) != 0)
        return false;
    if (summary.status == kStatusLoggedIn)
        return true;
    // No sheet exists yet, so only the message is shown.
    CMainPropertySheet::ReportStatus(&summary, -1, "by manager_login(//MLOGIN).");
    return false;
}

int CUserManagerApp::RunMainWindow() {
    CMainPropertySheet sheet(LoadText(kTextTitle));
    sheet.AddPage(new CUserListPage(*this), LoadText(kTextPageTitle));
    const int result = sheet.exec();
    // The sheet is a local and dies on return, so the frame's main window pointer is reset first.
    SetMainWindow(nullptr);
    return result;
}

// The main window's result is ignored: 0 is returned even if the sheet ended with 1.
int CUserManagerApp::OnExit(int) {
    SetConfigPath(QString());
    CloseSession();
    m_password.Clear();
    return 0;
}

} // namespace mgru
