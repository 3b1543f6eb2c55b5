#include "tesk/mgrc/optionlistpage.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <vector>

#include "readrecord.h"
#include "tesk/frame/encoding.h"
#include "tesk/frame/imagelistbox.h"
#include "tesk/frame/messages.h"
#include "tesk/frame/operation.h"
#include "tesk/frame/texts.h"
#include "tesk/mgrc/clientmanagerapp.h"
#include "tesk/mgrc/texts.h"

namespace tesk::mgrc {

namespace {

// The trace texts of the page's operations (null: that failure is silent).
const OperationTraces kUpdateOptionsTraces = {
    "tsc_enumappopts({code}) failed on [UpdateOptions].",
    "tsc_getresponse(ENUMAPPOPTS:{code}) failed on [UpdateOptions].",
    "tscp_response(ENUMAPPOPTS:{code}) failed on [UpdateOptions].",
    "by UpdateOptions(ENUMAPPOPTS:{code}).",
};
// UpdateOptions when the answer holds no option list.
constexpr char kReadOptionsTrace[] = "tscp_enumappopts({code}) failed on [UpdateOptions].";
const OperationTraces kUpdateUsersTraces = {
    "tsc_enumoptusers({code}:{option}) failed on [UpdateUsers].",
    nullptr,
    nullptr,
    "by UpdateUsers(ENUMOPTUSERS:{code}:{option})",
};

// Item role holding the option number of an entry of the options list.
constexpr int kOptionNumberRole = Qt::UserRole;

// Images of the users list by user-type.
constexpr int kImagePermanent = 0;
constexpr int kImageEphemeral = 2;

} // namespace

COptionListPage::COptionListPage(QWidget* parent)
    : CApplicationPage(kOptionsPage, kOptionsPage, parent) {
    setObjectName(QStringLiteral("optionListPage"));

    auto* optionsLabel = new QLabel(LoadText(kTextOptions), this);
    m_options = new QListWidget(this);
    m_options->setObjectName(QStringLiteral("optionsListWidget"));
    m_options->setSelectionMode(QAbstractItemView::SingleSelection);
    optionsLabel->setBuddy(m_options);

    auto* usersLabel = new QLabel(LoadText(kTextUsers), this);
    m_users = new CImageListBox(this);
    m_users->setObjectName(QStringLiteral("usersListBox"));
    m_users->setSelectionMode(QAbstractItemView::NoSelection);
    m_users->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    usersLabel->setBuddy(m_users);

    m_info = MakeInfoButton();

    LayOutLists(optionsLabel, m_options, usersLabel, m_users, {m_info});

    UseCheckBoxImages(m_users);

    connect(m_info, &QPushButton::clicked, this, [this] { OnInfo(); });
}

COptionListPage::~COptionListPage() = default;

void COptionListPage::ClearOptions() {
    const QSignalBlocker blocker(m_options);
    m_options->clear();
}

void COptionListPage::ClearLists() {
    ClearOptions();
    m_users->ResetContent();
}

void COptionListPage::ShowApplication(quint32 code) {
    UpdateOptions(code);
}

void COptionListPage::EntryChosen() {
    quint32 code = 0;
    if (!SelectedCode(&code) || code == 0)
        return;
    const QList<QListWidgetItem*> selected = m_options->selectedItems();
    if (selected.isEmpty())
        return;
    UpdateUsers(code, static_cast<quint16>(selected.first()->data(kOptionNumberRole).toUInt()));
}

void COptionListPage::OnInfo() {
    ShowMessage(this, QMessageBox::Information, LoadText(kTextUserLegend));
}

int COptionListPage::AddSorted(const QString& name) {
    int index = m_users->GetCount();
    for (int i = 0; i < m_users->GetCount(); ++i) {
        if (name.compare(m_users->GetText(i), Qt::CaseInsensitive) < 0) {
            index = i;
            break;
        }
    }
    return m_users->InsertString(index, name);
}

void COptionListPage::UpdateOptions(quint32 code) {
    ClearLists();
    CExchange answer;
    if (!RunOperation(answer, [code](tsc_session* s) { return tsc_enumappopts(s, code); },
                      kUpdateOptionsTraces, m_pageIndex, {code}))
        return;
    std::vector<tsc_option> options;
    if (const int n = ReadRecord(tscp_enumappopts, answer.record(), &options); n < 0) {
        CMainPropertySheet::ReportError(n, m_pageIndex,
                                        FormatTrace(kReadOptionsTrace, {code}).c_str());
        return;
    }
    const QSignalBlocker blocker(m_options);
    for (const tsc_option& option : options) {
        auto* item = new QListWidgetItem(ServerText(option.option_name), m_options);
        item->setData(kOptionNumberRole, static_cast<uint>(option.option_number));
    }
}

void COptionListPage::UpdateUsers(quint32 code, quint16 optionNumber) {
    m_users->ResetContent();
    CExchange answer;
    if (!RunOperation(answer,
                      [code, optionNumber](tsc_session* s) {
                          return tsc_enumoptusers(s, code, optionNumber);
                      },
                      kUpdateUsersTraces, m_pageIndex, {code, optionNumber}))
        return;
    std::vector<tsc_user> users;
    ReadRecord(tscp_enumusers, answer.record(), &users);
    for (const tsc_user& user : users) {
        const int index = AddSorted(ServerText(user.user_name));
        if (user.user_type == TSC_TYPE_PERMANENT)
            m_users->SetItemImage(index, kImagePermanent);
        else if (user.user_type == TSC_TYPE_TEMPORARY)
            m_users->SetItemImage(index, kImageEphemeral);
    }
}

} // namespace tesk::mgrc
