/*
 * Keeps a drop-down list of applications in step with the codes the server enumerates. A derived
 * page's Reload drives it: SessionForReload, ClearApplications, UpdateApplications, then
 * SelectApplication, in that order. Entry i of the drop-down belongs to m_codes[i], and
 * m_codeCount says how many codes count. A remembered application waits in m_pending until the
 * first selection uses it, and OnSheetClosing hands the current one back to the application
 * object.
 */
#include "applicationpage.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>

#include "clientmanagerapp.h"
#include "tesk/frame/answer.h"
#include "tesk/frame/encoding.h"
#include "tesk/frame/imagelistbox.h"
#include "tesk/frame/texts.h"
#include "texts.h"

int FindTextNoCase(const QListWidget* list, const QString& text) {
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text().compare(text, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString FirstSelectedText(const QListWidget* list) {
    const QList<QListWidgetItem*> selected = list->selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->text();
}

int SelectTextNoCase(QListWidget* list, const QString& text) {
    const int row = text.isEmpty() ? -1 : FindTextNoCase(list, text);
    if (row < 0)
        return -1;
    // Without the blocker the list's selection handler would run here as well;
    // COptionListPage::Reload fetches the users itself after this call.
    const QSignalBlocker blocker(list);
    list->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    return row;
}

CApplicationPage::CApplicationPage(int pageIndex, int remembered, QWidget* parent)
    : CPropertyPage(parent), m_pageIndex(pageIndex), m_remembered(remembered) {
    m_applicationsLabel = new QLabel(LoadText(mgrc::kTextApplications), this);
    m_applications = new QComboBox(this);
    m_applications->setObjectName(QStringLiteral("applicationsList"));
    // The width follows a fixed 24 characters instead of the longest name, so a reload does not
    // resize the page.
    m_applications->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_applications->setMinimumContentsLength(24);
    m_applicationsLabel->setBuddy(m_applications);
    m_reload = new QPushButton(LoadText(mgrc::kTextReload), this);
    m_reload->setObjectName(QStringLiteral("reloadButton"));
    m_reload->setAutoDefault(false);
    connect(m_reload, &QPushButton::clicked, this, [this] { Reload(); });
    // The target of the clear command; never visible.
    m_clearButton = new QPushButton(LoadText(mgrc::kTextClearCommand), this);
    m_clearButton->setObjectName(QStringLiteral("clearButton"));
    m_clearButton->setVisible(false);
    connect(m_clearButton, &QPushButton::clicked, this, [this] { OnClear(); });

    if (CClientManagerApp* app = CClientManagerApp::Get())
        m_pending = app->rememberedApp(m_remembered);
}

CApplicationPage::~CApplicationPage() = default;

QString CApplicationPage::SelectedApplicationText() const {
    return m_applications->currentIndex() >= 0 ? m_applications->currentText() : QString();
}

QPushButton* CApplicationPage::MakeInfoButton() {
    auto* info = new QPushButton(LoadText(mgrc::kTextInfo), this);
    info->setObjectName(QStringLiteral("infoButton"));
    info->setAutoDefault(false);
    return info;
}

QGridLayout* CApplicationPage::LayOutLists(QLabel* leftLabel, QWidget* left, QLabel* rightLabel,
                                           QWidget* right,
                                           std::initializer_list<QPushButton*> buttons) {
    auto* top = new QHBoxLayout;
    top->addWidget(m_applicationsLabel);
    top->addWidget(m_applications, 1);
    top->addWidget(m_reload);

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    for (QPushButton* button : buttons)
        row->addWidget(button);

    auto* grid = new QGridLayout(this);
    grid->addLayout(top, 0, 0, 1, 2);
    grid->addWidget(leftLabel, 1, 0);
    grid->addWidget(rightLabel, 1, 1);
    grid->addWidget(left, 2, 0);
    grid->addWidget(right, 2, 1);
    grid->addLayout(row, 3, 1);
    grid->setRowStretch(2, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    return grid;
}

void CApplicationPage::UseCheckBoxImages(CImageListBox* list) {
    // The images are set before the height is asked, so that the minimum can take them into
    // account.
    if (CClientManagerApp* app = CClientManagerApp::Get())
        list->SetImageList(&app->checkBoxes());
    list->SetItemHeight(list->GetMinimumItemHeight());
}

void CApplicationPage::OnSetActive() {
    m_shown = true;
    Reload();
}

void CApplicationPage::OnSheetClosing() {
    // A page that was never shown has an empty list; storing its selection would replace the
    // remembered code with 0.
    if (!m_shown)
        return;
    CClientManagerApp* app = CClientManagerApp::Get();
    if (!app)
        return;
    app->SetActivePage(m_pageIndex);
    quint32 code = 0;
    if (!SelectedCode(&code))
        code = 0;
    app->SetRememberedApp(m_remembered, code);
}

quint32 CApplicationPage::applicationCode(int index) const {
    return index >= 0 && index < m_codeCount ? m_codes[index] : 0;
}

int CApplicationPage::selectedApplication() const {
    return m_applications->currentIndex();
}

// The bound on m_codeCount guards the access to m_codes. code may be null when only the answer
// matters, and *code is left alone on false.
bool CApplicationPage::SelectedCode(quint32* code) const {
    const int index = selectedApplication();
    if (index < 0 || index >= m_codeCount)
        return false;
    if (code)
        *code = m_codes[index];
    return true;
}

void CApplicationPage::StoreApplicationInfo(quint32, const tsc_appinfo&) {}

tsc_session* CApplicationPage::session() const {
    CToolApp* app = CToolApp::Instance();
    return app ? app->session() : nullptr;
}

tsc_session* CApplicationPage::SessionForReload() {
    CToolApp* app = CToolApp::Instance();
    if (!app)
        return nullptr;
    if (!app->session()) {
        const int rc = app->connect_server();
        if (rc != 0) {
            CMainPropertySheet::ReportError(rc, m_pageIndex, "connect_server() failed on reload.");
            return nullptr;
        }
    }
    return app->session();
}

void CApplicationPage::ClearApplications() {
    const QSignalBlocker blocker(m_applications);
    m_applications->clear();
    m_codeCount = 0;
}

// Works in two stages: one request yields the codes, then one request per code yields the name. It
// does not empty the drop-down itself, so the caller must have run ClearApplications, or old
// entries would stand before the new ones and no longer match their codes.
void CApplicationPage::UpdateApplications() {
    tsc_session* s = session();
    const int rc = tsc_enumapp(s);
    if (rc != 0) {
        CMainPropertySheet::ReportError(rc, m_pageIndex,
                                        "tsc_enumapp() failed on [UpdateApplications].");
        return;
    }
    CAnswer answer;
    const AnswerRules rules{m_pageIndex, "tsc_getresponse(ENUMAPP) failed on [UpdateApplications].",
                            "tscp_response(ENUMAPP) failed on [UpdateApplications].",
                            "by UpdateApplications(ENUMAPP).", 0};
    if (!answer.Receive(s, rules))
        return;
    quint32 codes[TSCB_ULONGS_MAX] = {};
    const int n = tscb_parse_ulongs(answer.record(), codes);
    if (n < 0) {
        CMainPropertySheet::ReportError(
            n, m_pageIndex, "tscb_parse_ulongs(ENUMAPP) failed on [UpdateApplications].");
        return;
    }
    // The count is bounded by the array and set before the entries are added, so a
    // ClearApplications that runs during a failed insertion leaves it at 0. With a limit of 32, a
    // count of 40 would become 32.
    m_codeCount = std::min(n, static_cast<int>(TSCB_ULONGS_MAX));
    std::copy(codes, codes + m_codeCount, m_codes);
    // Stops at the first failure, since going on would shift later entries against their codes: if
    // the second of three codes failed, the third name would stand at row 1, where m_codes holds
    // the second code.
    for (int i = 0; i < m_codeCount; ++i)
        if (!InsertApplication(m_codes[i]))
            break;
}

bool CApplicationPage::InsertApplication(quint32 code) {
    tsc_session* s = session();
    const int rc = tsc_getappinfo(s, code);
    if (rc != 0) {
        CMainPropertySheet::ReportError(
            rc, m_pageIndex,
            Trace("tsc_getappinfo(%08X) failed on [InsertApplication].", code).c_str());
        return false;
    }
    CAnswer answer;
    const AnswerRules rules{m_pageIndex, "tsc_getresponse() failed on [InsertApplication].",
                            "tscp_response(GETAPPINFO) failed on [InsertApplication].",
                            "by InsertApplications(GETAPPINFO).", 0};
    if (!answer.Receive(s, rules))
        return false;
    tsc_appinfo info{};
    const int got = tscp_getappinfo(answer.record(), &info);
    if (got != 0) {
        CMainPropertySheet::ReportError(got, m_pageIndex,
                                        "tscp_getappinfo() failed on [InsertApplication].");
        return false;
    }
    StoreApplicationInfo(code, info);
    // Adding the first item to an empty combo box makes it current, which would signal a change
    // before SelectApplication has chosen.
    const QSignalBlocker blocker(m_applications);
    const int before = m_applications->count();
    m_applications->addItem(FromLocal8(info.apl_name));
    // addItem returns nothing and ignores an entry beyond the combo box's maxCount, so the count
    // tells whether it was added.
    return m_applications->count() == before + 1;
}

void CApplicationPage::SelectApplication(const QString& remembered) {
    const QSignalBlocker blocker(m_applications);
    int index = -1;
    // A pending code takes precedence over the text. With codes 3, 7, 9, 7 and 7 pending, index
    // ends at 3; with 5 pending it falls back to 0 without trying remembered.
    if (m_pending != 0) {
        for (int i = 0; i < m_codeCount; ++i)
            if (m_codes[i] == m_pending)
                index = i; // the last equal code wins
        if (index < 0)
            index = 0;
        // Used up even when no code matched; a reload that stops before this call keeps it for the
        // next one.
        m_pending = 0;
    } else if (!remembered.isEmpty()) {
        for (int i = 0; i < m_applications->count() && index < 0; ++i)
            if (m_applications->itemText(i).compare(remembered, Qt::CaseInsensitive) == 0)
                index = i;
    }
    if (index < 0)
        index = 0;
    // An empty drop-down gives -1, as does an index past the entries when the insertions stopped
    // early.
    m_applications->setCurrentIndex(index < m_applications->count() ? index : -1);
}
