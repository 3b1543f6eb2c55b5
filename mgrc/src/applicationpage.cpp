#include "tesk/mgrc/applicationpage.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>

#include "tesk/frame/imagelistbox.h"
#include "tesk/frame/texts.h"
#include "tesk/mgrc/clientmanagerapp.h"
#include "tesk/mgrc/texts.h"

namespace tesk::mgrc {

namespace {

// Text of the first selected entry of a list; empty without a selection.
QString FirstSelectedText(const QListWidget* list) {
    const QList<QListWidgetItem*> selected = list->selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->text();
}

// Makes the entry whose text equals text (case ignored) the only selected and current
// one, with the list's signals blocked. Returns its row; -1 (nothing changed) for an
// empty text or none found.
int SelectTextNoCase(QListWidget* list, const QString& text) {
    const int row = text.isEmpty() ? -1 : FindTextNoCase(list, text);
    if (row < 0)
        return -1;
    const QSignalBlocker blocker(list);
    list->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    return row;
}

} // namespace

int FindTextNoCase(const QListWidget* list, const QString& text) {
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text().compare(text, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

CApplicationPage::CApplicationPage(int pageIndex, int remembered, QWidget* parent)
    : CPropertyPage(parent), m_pageIndex(pageIndex), m_applicationsBox(new QComboBox(this)),
      m_applications(m_applicationsBox, pageIndex), m_remembered(remembered) {
    m_applicationsLabel = new QLabel(LoadText(kTextApplications), this);
    m_applicationsBox->setObjectName(QStringLiteral("applicationsComboBox"));
    m_applicationsBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_applicationsBox->setMinimumContentsLength(24);
    m_applicationsLabel->setBuddy(m_applicationsBox);
    m_reload = new QPushButton(LoadText(kTextReload), this);
    m_reload->setObjectName(QStringLiteral("reloadButton"));
    // The target of the clear command; never visible.
    m_clearButton = new QPushButton(LoadText(kTextClearCommand), this);
    m_clearButton->setObjectName(QStringLiteral("clearButton"));
    m_clearButton->setVisible(false);

    // Only the operator's own actions reach these handlers; the page's own changes to
    // the lists block their signals.
    connect(m_applicationsBox, &QComboBox::activated, this, [this] { OnApplicationChosen(); });
    connect(m_reload, &QPushButton::clicked, this, [this] { Reload(); });
    connect(m_clearButton, &QPushButton::clicked, this, [this] { OnClear(); });

    if (CClientManagerApp* app = CClientManagerApp::Get())
        m_pending = app->rememberedApp(m_remembered);
}

CApplicationPage::~CApplicationPage() = default;

QPushButton* CApplicationPage::MakeInfoButton() {
    auto* info = new QPushButton(LoadText(kTextInfo), this);
    info->setObjectName(QStringLiteral("infoButton"));
    return info;
}

QGridLayout* CApplicationPage::LayOutLists(QLabel* entriesLabel, QListWidget* entries,
                                           QLabel* rightLabel, QWidget* right,
                                           std::initializer_list<QPushButton*> buttons) {
    m_entries = entries;
    connect(m_entries, &QListWidget::itemSelectionChanged, this, [this] { EntryChosen(); });

    auto* top = new QHBoxLayout;
    top->addWidget(m_applicationsLabel);
    top->addWidget(m_applicationsBox, 1);
    top->addWidget(m_reload);

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    for (QPushButton* button : buttons)
        row->addWidget(button);

    auto* grid = new QGridLayout(this);
    grid->addLayout(top, 0, 0, 1, 2);
    grid->addWidget(entriesLabel, 1, 0);
    grid->addWidget(rightLabel, 1, 1);
    grid->addWidget(entries, 2, 0);
    grid->addWidget(right, 2, 1);
    grid->addLayout(row, 3, 1);
    grid->setRowStretch(2, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    return grid;
}

void CApplicationPage::UseCheckBoxImages(CImageListBox* list) {
    if (CClientManagerApp* app = CClientManagerApp::Get())
        list->SetImageList(&app->checkBoxes());
    list->SetItemHeight(list->GetMinimumItemHeight());
}

void CApplicationPage::OnSetActive() {
    m_shown = true;
    Reload();
}

void CApplicationPage::OnSheetClosing() {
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

void CApplicationPage::OnClear() {
    ++m_clears;
    m_applications.Clear();
    ClearLists();
}

void CApplicationPage::StoreApplicationInfo(quint32, const tsc_appinfo&) {}

void CApplicationPage::Reload() {
    CClientManagerApp* app = CClientManagerApp::Get();
    if (!app)
        return;
    if (!app->session()) {
        if (const int rc = app->connect_server(); rc != 0) {
            CMainPropertySheet::ReportError(rc, m_pageIndex, "connect_server() failed on reload.");
            return;
        }
    }
    const QString application = m_applications.SelectedText();
    const QString entry = FirstSelectedText(m_entries);

    m_applications.Clear();
    ClearLists();

    const unsigned clears = clearCount();
    m_applications.UpdateApplications(
        [this](quint32 code, const tsc_appinfo& info) { StoreApplicationInfo(code, info); });
    if (clearCount() != clears)
        return;
    SelectApplication(application);
    if (quint32 code = 0; SelectedCode(&code)) {
        ShowApplication(code);
        if (clearCount() != clears)
            return;
    }
    if (SelectTextNoCase(m_entries, entry) >= 0)
        EntryChosen();
}

void CApplicationPage::OnApplicationChosen() {
    if (quint32 code = 0; SelectedCode(&code))
        ShowApplication(code);
}

void CApplicationPage::SelectApplication(const QString& remembered) {
    const QSignalBlocker blocker(m_applicationsBox);
    int index = -1;
    if (m_pending != 0) {
        for (int i = 0; i < m_applications.count(); ++i)
            if (m_applications.code(i) == m_pending)
                index = i; // the last equal code wins
        if (index < 0)
            index = 0;
        m_pending = 0;
    } else if (!remembered.isEmpty()) {
        for (int i = 0; i < m_applicationsBox->count() && index < 0; ++i)
            if (m_applicationsBox->itemText(i).compare(remembered, Qt::CaseInsensitive) == 0)
                index = i;
    }
    if (index < 0)
        index = 0;
    m_applicationsBox->setCurrentIndex(index < m_applicationsBox->count() ? index : -1);
}

} // namespace tesk::mgrc
