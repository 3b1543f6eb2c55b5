#include "tesk/mgrc/clientmanagerapp.h"

#include <memory>
#include <utility>

#include "tesk/frame/propsheet.h"
#include "tesk/frame/settings.h"
#include "tesk/frame/texts.h"
#include "tesk/mgrc/optionlistpage.h"
#include "tesk/mgrc/serverconfigpage.h"
#include "tesk/mgrc/texts.h"
#include "tesk/mgrc/userlistpage.h"

namespace tesk::mgrc {

namespace {

const QString kSection = QStringLiteral("Settings");
const QString kActivePageKey = QStringLiteral("ActivePage");

QString CurAppKey(int index) {
    return QStringLiteral("curapp%1").arg(index);
}

const ToolProgram kProgram = {
    "TESKMGRC",
    "teskmgrc",
    "TESKMGRC_LANGUAGE",
    "Global\\TESKMGRC-Serial-Mutex",
    ReportTable::kClientManager,
};

} // namespace

CClientManagerApp::CClientManagerApp() : CToolApp(kProgram) {}

CClientManagerApp::~CClientManagerApp() = default;

CClientManagerApp* CClientManagerApp::Get() {
    return dynamic_cast<CClientManagerApp*>(CToolApp::Instance());
}

quint32 CClientManagerApp::rememberedApp(int index) const {
    return index >= 0 && index < kRememberedApps ? m_curapp[index] : 0;
}

void CClientManagerApp::SetRememberedApp(int index, quint32 code) {
    if (index >= 0 && index < kRememberedApps)
        m_curapp[index] = code;
}

bool CClientManagerApp::PrepareInstance(const QStringList&) {
    m_checkBoxes =
        CImageList::FromBitmap(QString::fromLatin1(kCheckBoxBitmap), kCheckBoxImageWidth);
    m_activePage = GetProfileInt(kSection, kActivePageKey, 0);
    for (int i = 0; i < kRememberedApps; ++i)
        m_curapp[i] = static_cast<quint32>(GetProfileInt(kSection, CurAppKey(i), 0));
    // connect_server in two steps: the configuration now, so that the sheet's pages are
    // built on it; the session once the sheet stands on the screen (OpenStartSession). No
    // message for a failure: the pages report it when they next reload.
    m_startSession = ReadConfiguration(ServerChoice::kConfigured) == 0;
    if (!m_startSession)
        m_activePage = kServerPage;
    return true;
}

void CClientManagerApp::OpenStartSession(CMainPropertySheet& sheet) {
    if (!std::exchange(m_startSession, false))
        return;
    if (OpenSession(ServerChoice::kConfigured) != 0) {
        m_activePage = kServerPage;
        sheet.SetActivePage(kServerPage);
    }
}

std::unique_ptr<CMainPropertySheet> CClientManagerApp::CreateMainSheet() {
    auto sheet = std::make_unique<CMainPropertySheet>(LoadText(kTextSheetCaption));
    // The users page is built at once: it is the largest, and the sheet takes its size from
    // it. The others are built when first shown, unless the sheet opens on one of them; the
    // server page then shows the configuration as it was read for the start, as it would
    // have if built now.
    sheet->AddPage(new CUserListPage, LoadText(kTextUsersPage));
    if (m_activePage == kOptionsPage)
        sheet->AddPage(new COptionListPage, LoadText(kTextOptionsPage));
    else
        sheet->AddPage([] { return new COptionListPage; }, LoadText(kTextOptionsPage));
    if (m_activePage == kServerPage)
        sheet->AddPage(new CServerConfigPage, LoadText(kTextServerPage));
    else
        sheet->AddPage([start = config() ? std::make_shared<tsc_config>(*config())
                                         : nullptr] { return new CServerConfigPage(start.get()); },
                       LoadText(kTextServerPage));
    sheet->SetCloseButtonText(LoadText(kTextClose));
    sheet->SetActivePage(m_activePage);
    sheet->SetStartStep([this, s = sheet.get()] { OpenStartSession(*s); });
    return sheet;
}

void CClientManagerApp::SheetClosed(const CMainPropertySheet& sheet) {
    const int active = sheet.GetActiveIndex();
    if (active >= 0)
        m_activePage = active;
}

int CClientManagerApp::RunMainWindow() {
    std::unique_ptr<CMainPropertySheet> sheet = CreateMainSheet();
    const int result = sheet->exec();
    SheetClosed(*sheet);
    return result;
}

int CClientManagerApp::OnExit(int mainWindowResult) {
    const int code = CToolApp::OnExit(mainWindowResult);
    WriteProfileInt(kSection, kActivePageKey, m_activePage);
    for (int i = 0; i < kRememberedApps; ++i)
        WriteProfileInt(kSection, CurAppKey(i), static_cast<int>(m_curapp[i]));
    return code;
}

} // namespace tesk::mgrc
