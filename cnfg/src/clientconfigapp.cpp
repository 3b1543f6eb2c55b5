// The application object and the command line of the server configuration utility.
#include "tesk/cnfg/clientconfigapp.h"

#include <QDialog>
#include <QMessageBox>

#include "tesk/cnfg/serverconfigdialog.h"
#include "tesk/cnfg/texts.h"
#include "tesk/config.h"
#include "tesk/diag/serverquery.h"
#include "tesk/errors.h"
#include "tesk/frame/encoding.h"
#include "tesk/frame/messages.h"
#include "tesk/frame/settings.h"
#include "tesk/frame/siblings.h"
#include "tesk/frame/texts.h"

namespace tesk::cnfg {

namespace {

const ToolProgram kConfigProgram = {
    "TESKCNFG",
    "teskcnfg",
    "TESKCNFG_LANGUAGE",
    "Global\\TESKCNFG-Serial-Mutex",
    ReportTable::kClientManager, // unused: no property sheet
};

// Arguments of the command line: the path alone, or the caller's window and the path.
constexpr int kPathOnlyArguments = 1;
constexpr int kWindowAndPathArguments = 2;

// The load error line: path, code and the code's message.
QString LoadErrorText(const QByteArray& path, int code) {
    return LoadText(kTextLoadError)
        .arg(LocalText(path), QString::number(code), LocalText(tsc_strerror(code)));
}

} // namespace

CClientConfigApp::CClientConfigApp() : CToolApp(kConfigProgram) {}

CClientConfigApp::~CClientConfigApp() = default;

CClientConfigApp* CClientConfigApp::Get() {
    return dynamic_cast<CClientConfigApp*>(CToolApp::Instance());
}

int CClientConfigApp::RunWithArguments(const QByteArrayList& arguments) {
    if (InitInstanceBytes(arguments))
        RunMainWindow();
    return ExitInstance();
}

bool CClientConfigApp::PrepareInstance(const QStringList&) {
    m_caller = 0;
    m_saved = false;
    // The path opens the file as the command line gave its bytes.
    const QByteArrayList& arguments = commandLine();
    if (arguments.size() != kPathOnlyArguments && arguments.size() != kWindowAndPathArguments)
        return false;
    if (arguments.size() == kWindowAndPathArguments)
        m_caller = ParseWindowHandle(LocalText(arguments.first()));
    // The detection's destination: the per-user setting, else the limited broadcast.
    SetBroadcastAddress(
        LocalBytes(GetProfileString(QStringLiteral("Settings"), QLatin1String(kBroadcastSetting)))
            .constData());
    const QByteArray path = arguments.last();
    SetConfigFile(path);
    const int code = path.isEmpty() ? TSC_E_UNKNOWN : tsc_config_read(path.constData(), config());
    if (code != 0) {
        ShowMessage(nullptr, QMessageBox::Warning, LoadErrorText(path, code));
        return false;
    }
    return true;
}

int CClientConfigApp::RunMainWindow() {
    CServerConfigDialog dialog(config(), configFile(), m_caller);
    SetMainWindow(&dialog);
    const int result = dialog.exec();
    SetMainWindow(nullptr);
    m_saved = result == QDialog::Accepted;
    return result;
}

int CClientConfigApp::OnExit(int) {
    return m_saved ? kConfigSavedExitCode : 0;
}

} // namespace tesk::cnfg
