// The application object and the command line of the server configuration utility.
#include "clientconfigapp.h"

#include <QDialog>
#include <QMessageBox>

#include "serverconfigdialog.h"
#include "tesk/config.h"
#include "tesk/diag/serverquery.h"
#include "tesk/errors.h"
#include "tesk/frame/encoding.h"
#include "tesk/frame/messages.h"
#include "tesk/frame/settings.h"
#include "tesk/frame/siblings.h"
#include "tesk/frame/texts.h"
#include "texts.h"

namespace {

const ToolProgram kConfigProgram = {
    "TESKCNFG",
    "teskcnfg",
    "TESKCNFG_LANGUAGE",
    "Global\\TESKCNFG-Serial-Mutex",
    ReportTable::kClientManager, // unused: no property sheet
};

} // namespace

CClientConfigApp::CClientConfigApp() : CToolApp(kConfigProgram) {}

CClientConfigApp::~CClientConfigApp() = default;

int CClientConfigApp::RunWithArguments(const QStringList& arguments) {
    if (InitInstance(arguments))
        RunMainWindow();
    return ExitInstance();
}

QString CClientConfigApp::LoadErrorText(const QString& path, int code) {
    return LoadText(cnfg::kTextLoadError)
        .arg(path, QString::number(code), FromLocal8(tsc_strerror(code)));
}

bool CClientConfigApp::PrepareInstance(const QStringList& arguments) {
    m_caller = 0;
    m_saved = false;
    if (arguments.size() != 1 && arguments.size() != 2)
        return false;
    if (arguments.size() == 2)
        m_caller = ParseWindowHandle(arguments.first());
    // The detection's destination: the per-user setting, else the limited broadcast.
    SetBroadcastAddress(
        ToLocal8(GetProfileString(QStringLiteral("Settings"), QLatin1String(kBroadcastSetting)))
            .constData());
    const QString path = arguments.last();
    SetConfigPath(path);
    const int code =
        path.isEmpty() ? TSC_E_UNKNOWN : tsc_config_read(ToLocal8(path).constData(), config());
    if (code != 0) {
        ShowMessage(nullptr, QMessageBox::Warning, LoadErrorText(path, code));
        return false;
    }
    return true;
}

int CClientConfigApp::RunMainWindow() {
    cnfg::CServerConfigDialog dialog(config(), configPath(), m_caller);
    SetMainWindow(&dialog);
    const int result = dialog.exec();
    SetMainWindow(nullptr);
    m_saved = result == QDialog::Accepted;
    return result;
}

int CClientConfigApp::OnExit(int) {
    return m_saved ? kConfigSavedExitCode : 0;
}
