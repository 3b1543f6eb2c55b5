// The user manager page: every fetch runs as one exchange judged and reported by the
// frame (RunOperation) with the operation's trace table; failures reach the frame's
// reporters with page 0.
#include "tesk/mgru/userlistpage.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <array>

#include "tesk/commands.h"
#include "tesk/frame/counters.h"
#include "tesk/frame/encoding.h"
#include "tesk/frame/imagelistbox.h"
#include "tesk/frame/messages.h"
#include "tesk/frame/texts.h"
#include "tesk/framing.h"
#include "tesk/mgru/texts.h"
#include "tesk/mgru/usermanagerapp.h"
#include "tesk/mgru/usernamedialog.h"

namespace tesk::mgru {

namespace {

// Option numbers gathered without a heap buffer.
constexpr int kFixedOptionNumbers = 32;

// The trace texts of the page's operations. The fetches after the users list and the
// changes end silently when the answer is missing or cannot be dispatched.
const OperationTraces kUpdateUsersTraces = {
    "tsc_enumusers({code}) failed on [UpdateUsers].",
    "tsc_getresponse(ENUMUSERS:{code}) failed on [UpdateUsers].",
    "tscp_response(ENUMUSERS:{code}) failed on [UpdateUsers].",
    "by UpdateUsers(ENUMUSERS:{code}).",
};
const OperationTraces kUpdateApplicationOptionsTraces = {
    "tsc_enumappopts({code}) failed on [UpdateApplicationOptions].",
    nullptr,
    nullptr,
    "by UpdateApplicationOptions(ENUMAPPOPTS:{code}).",
};
const OperationTraces kUpdateOptionsCntsTraces = {
    "tsc_enumoptcnts2({code}) failed on [UpdateOptionsCnts].",
    nullptr,
    nullptr,
    "by UpdateOptionsCnts(ENUMOPTCNTS2:{code}).",
};
const OperationTraces kUpdateCounterTraces = {
    "tsc_enumoptcnt2({code}:{option}) failed.",
    nullptr,
    nullptr,
    "by UpdateCounter(ENUMOPTCNTS:{code}:{option}).",
};
// A user without used options answers TSC_STATUS_NO_USED_OPTIONS, which is silent.
const OperationTraces kUpdateOptionsTraces = {
    "tsc_enumusedopts({code}) failed on [UpdateOptions].",
    nullptr,
    nullptr,
    "by UpdateOptions(ENUMUSEDOPTS:{code}).",
};
const OperationTraces kAddUserTraces = {
    "tsc_adduser({code}:{user}) failed on [AddUser].",
    nullptr,
    nullptr,
    "by AddUser({code}:{user}).",
};
const OperationTraces kDeleteUserTraces = {
    "tsc_removeuser({code}:{user}) failed on [DeleteUser].",
    nullptr,
    nullptr,
    "by DeleteUser({code}:{user}).",
};
// Failures of single options (TSC_STATUS_OPTION_FAILURES) are shown as the general
// message only.
const OperationTraces kUpdateUserOptionsTraces = {
    "tsc_updateuseropts({code}:{user}) failed on [UpdateUserOptions].",
    nullptr,
    nullptr,
    "by UpdateUserOptions({code}:{user}).",
};

} // namespace

CUserListPage::CUserListPage(QWidget* parent)
    : CPropertyPage(parent), m_applications(new QComboBox(this), kPageIndex) {
    setObjectName(QStringLiteral("userListPage"));

    QComboBox* applications = m_applications.box();
    applications->setObjectName(QStringLiteral("applicationComboBox"));
    applications->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    applications->setMinimumContentsLength(24);
    auto* appLabel = new QLabel(LoadText(kTextApplications), this);
    appLabel->setBuddy(applications);

    m_users = new QListWidget(this);
    m_users->setObjectName(QStringLiteral("usersListWidget"));
    m_users->setSelectionMode(QAbstractItemView::SingleSelection);
    m_users->setSortingEnabled(false);
    auto* usersLabel = new QLabel(LoadText(kTextUsers), this);
    usersLabel->setBuddy(m_users);
    m_add = new QPushButton(LoadText(kTextAdd), this);
    m_add->setObjectName(QStringLiteral("addButton"));
    m_delete = new QPushButton(LoadText(kTextDelete), this);
    m_delete->setObjectName(QStringLiteral("deleteButton"));

    m_optionsList = new CImageListBox(this);
    m_optionsList->setObjectName(QStringLiteral("optionsListBox"));
    m_optionsList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_optionsList->setSortingEnabled(false);
    auto* optionsLabel = new QLabel(LoadText(kTextOptions), this);
    optionsLabel->setBuddy(m_optionsList);
    m_permanent = new QPushButton(LoadText(kTextPermanent), this);
    m_permanent->setObjectName(QStringLiteral("permanentButton"));
    m_ephemeral = new QPushButton(LoadText(kTextEphemeral), this);
    m_ephemeral->setObjectName(QStringLiteral("ephemeralButton"));

    m_userCounters =
        new CCounterGroup(LoadText(kTextUserCounters), QStringLiteral("userCountersGroupBox"),
                          {QStringLiteral("userMaxEdit"), QStringLiteral("userUsedEdit"),
                           QStringLiteral("userAvailableEdit")},
                          CCounterGroup::Style::kFields, this);
    m_optionCounters =
        new CCounterGroup(LoadText(kTextOptionCounters), QStringLiteral("optionCountersGroupBox"),
                          {QStringLiteral("optionMaxEdit"), QStringLiteral("optionReservedEdit"),
                           QStringLiteral("optionAvailableEdit"), QStringLiteral("optionUsedEdit")},
                          CCounterGroup::Style::kFields, this);

    auto* userButtons = new QHBoxLayout;
    userButtons->addWidget(m_add);
    userButtons->addWidget(m_delete);
    userButtons->addStretch(1);
    auto* optionButtons = new QHBoxLayout;
    optionButtons->addWidget(m_permanent);
    optionButtons->addWidget(m_ephemeral);
    optionButtons->addStretch(1);

    auto* appRow = new QHBoxLayout;
    appRow->addWidget(appLabel);
    appRow->addWidget(applications, 1);

    auto* grid = new QGridLayout;
    grid->addWidget(usersLabel, 0, 0);
    grid->addWidget(optionsLabel, 0, 1);
    grid->addWidget(m_users, 1, 0);
    grid->addWidget(m_optionsList, 1, 1);
    grid->addLayout(userButtons, 2, 0);
    grid->addLayout(optionButtons, 2, 1);
    grid->addWidget(m_userCounters, 3, 0);
    grid->addWidget(m_optionCounters, 3, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(appRow);
    layout->addLayout(grid);

    connect(applications, &QComboBox::activated, this, [this](int) { OnApplicationChosen(); });
    connect(m_users, &QListWidget::itemSelectionChanged, this, &CUserListPage::OnUserChosen);
    connect(m_optionsList, &QListWidget::itemSelectionChanged, this,
            &CUserListPage::OnOptionSelectionChanged);
    connect(m_add, &QPushButton::clicked, this, &CUserListPage::OnAdd);
    connect(m_delete, &QPushButton::clicked, this, &CUserListPage::OnDelete);
    connect(m_permanent, &QPushButton::clicked, this, &CUserListPage::OnPermanent);
    connect(m_ephemeral, &QPushButton::clicked, this, &CUserListPage::OnEphemeral);

    // Page initialisation: the check-box images and the item height; the counters
    // start empty.
    if (const CUserManagerApp* app = CUserManagerApp::Get())
        m_optionsList->SetImageList(&app->checkBoxImages());
    if (m_optionsList->HasStrings())
        m_optionsList->SetItemHeight(m_optionsList->GetMinimumItemHeight());
}

CUserListPage::~CUserListPage() = default;

QString CUserListPage::SelectedUserText() const {
    QListWidgetItem* item = m_selUser >= 0 ? m_users->item(m_selUser) : nullptr;
    return item ? item->text() : QString();
}

QByteArray CUserListPage::SelectedUserBytes() const {
    QListWidgetItem* item = m_selUser >= 0 ? m_users->item(m_selUser) : nullptr;
    return item ? item->data(kTextBytesRole).toByteArray() : QByteArray();
}

void CUserListPage::OnSetActive() {
    Reload();
}

// ------------------------------------------------------------------ fetches

bool CUserListPage::UpdateUsers(uint32_t code) {
    {
        const QSignalBlocker block(m_users);
        m_users->clear();
    }
    m_selUser = -1;
    CExchange answer;
    if (!RunOperation(answer, [code](tsc_session* s) { return tsc_enumusers(s, code); },
                      kUpdateUsersTraces, kPageIndex, {code}))
        return false;
    const int n = tscp_enumusers(answer.record(), nullptr, 0);
    if (n < 0) {
        CMainPropertySheet::ReportError(
            n, kPageIndex,
            FormatTrace("tscp_enumusers({code}) failed on [UpudateUsers].", {code}).c_str());
        return false;
    }
    std::vector<tsc_user> users(static_cast<size_t>(n));
    if (n > 0)
        tscp_enumusers(answer.record(), users.data(), n);
    const QSignalBlocker block(m_users);
    for (const tsc_user& u : users) {
        auto* item = new QListWidgetItem(ServerText(u.user_name), m_users);
        item->setData(kTextBytesRole, QByteArray(u.user_name));
    }
    return true;
}

bool CUserListPage::UpdateApplicationOptions(uint32_t code) {
    {
        const QSignalBlocker block(m_optionsList);
        m_optionsList->ResetContent();
    }
    m_options.clear();
    CExchange answer;
    if (!RunOperation(answer, [code](tsc_session* s) { return tsc_enumappopts(s, code); },
                      kUpdateApplicationOptionsTraces, kPageIndex, {code}))
        return false;
    const int n = tscp_enumappopts(answer.record(), nullptr, 0);
    if (n <= 0)
        return n == 0;
    std::vector<tsc_option> options(static_cast<size_t>(n));
    tscp_enumappopts(answer.record(), options.data(), n);
    const QSignalBlocker block(m_optionsList);
    m_options.reserve(options.size());
    for (const tsc_option& o : options) {
        m_options.push_back({o.option_number, o.option_code, o.max_users});
        m_optionsList->AddString(ServerText(o.option_name), kImageNotPermanent);
    }
    return true;
}

bool CUserListPage::UpdateOptionsCnts(uint32_t code) {
    m_counts.clear();
    const size_t count = m_options.size();
    // All option numbers go out in one request. The request owns them: it may run after this
    // function has given up waiting for it.
    std::array<uint16_t, kFixedOptionNumbers> fixed{};
    std::vector<uint16_t> heap;
    uint16_t* numbers = fixed.data();
    if (count > fixed.size()) {
        heap.resize(count);
        numbers = heap.data();
    }
    for (size_t i = 0; i < count; ++i)
        numbers[i] = m_options[i].number;
    CExchange answer;
    if (!RunOperation(answer,
                      [code, fixed, heap, count](tsc_session* s) {
                          return tsc_enumoptcnts2(s, code,
                                                  heap.empty() ? fixed.data() : heap.data(),
                                                  static_cast<int>(count));
                      },
                      kUpdateOptionsCntsTraces, kPageIndex, {code}))
        return false;
    // The answer's objects belong to the requested numbers by position; entries
    // beyond the answer (or without a readable answer) stay zero.
    m_counts.assign(count, tsc_optcnt{});
    if (count > 0) {
        const int n =
            tscp_enumoptcnts(answer.record(), m_counts.data(), static_cast<int32_t>(count));
        return n >= 0;
    }
    return true;
}

bool CUserListPage::UpdateCounter(uint32_t code, uint16_t optionNumber) {
    const bool users = optionNumber == 0;
    CCounterGroup* counters = users ? m_userCounters : m_optionCounters;
    counters->Clear();
    CExchange answer;
    if (!RunOperation(answer,
                      [code, optionNumber](tsc_session* s) {
                          const uint16_t number = optionNumber;
                          return tsc_enumoptcnts2(s, code, &number, 1);
                      },
                      kUpdateCounterTraces, kPageIndex, {code, optionNumber}))
        return false;
    tsc_optcnt c{};
    tscp_enumoptcnts(answer.record(), &c, 1); // absent or another type: all zero
    if (users)
        counters->Show({c.max_users, c.used_users, c.available_users});
    else
        counters->Show({c.max_users, c.reserved_users, c.available_users, c.used_users});
    return true;
}

bool CUserListPage::UpdateOptions(uint32_t code, const QByteArray& userName) {
    {
        const QSignalBlocker block(m_optionsList);
        m_optionsList->clearSelection();
        for (int i = 0; i < m_optionsList->GetCount(); ++i)
            m_optionsList->SetItemImage(i, kImageNotPermanent);
    }
    CExchange answer;
    // A user without used options: every box stays empty, without a message.
    if (!RunOperation(
            answer,
            [code, userName](tsc_session* s) {
                return tsc_enumusedopts(s, code, userName.constData());
            },
            kUpdateOptionsTraces, kPageIndex, {code}, TSC_STATUS_NO_USED_OPTIONS))
        return false;
    const int n = tscp_enumusedopts(answer.record(), nullptr, 0);
    if (n < 0)
        return false;
    std::vector<tsc_usedopt> used(static_cast<size_t>(n));
    if (n > 0)
        tscp_enumusedopts(answer.record(), used.data(), n);
    // The used options are matched in one pass, in the order of the options list:
    // an entry out of that order (or naming an option not in the list) stops the
    // cursor, and the following options keep the empty box.
    size_t cursor = 0;
    for (size_t i = 0; i < m_options.size(); ++i) {
        const int row = static_cast<int>(i);
        if (cursor < used.size() && used[cursor].option_number == m_options[i].number) {
            if (used[cursor].option_type == TSC_TYPE_PERMANENT)
                m_optionsList->SetItemImage(row, kImagePermanent);
            else if (used[cursor].option_type == TSC_TYPE_TEMPORARY)
                m_optionsList->SetItemImage(row, kImageNotPermanent);
            ++cursor;
        } else {
            m_optionsList->SetItemImage(row, kImageNotPermanent);
        }
    }
    return true;
}

// ------------------------------------------------------------------ reload and handlers

void CUserListPage::Reload() {
    QComboBox* applications = m_applications.box();
    const QString appText = m_applications.SelectedText();
    const QList<QListWidgetItem*> selectedUsers = m_users->selectedItems();
    const QString userText = selectedUsers.isEmpty() ? QString() : selectedUsers.first()->text();
    m_applications.Clear();
    {
        const QSignalBlocker b1(m_users), b2(m_optionsList);
        m_users->clear();
        m_optionsList->ResetContent();
    }
    m_selApp = -1;
    m_selUser = -1;
    m_applications.UpdateApplications();
    {
        const QSignalBlocker block(applications);
        int index = appText.isEmpty() ? -1 : applications->findText(appText, Qt::MatchFixedString);
        if (index < 0)
            index = applications->count() > 0 ? 0 : -1;
        applications->setCurrentIndex(index);
    }
    OnApplicationChosen();
    if (!userText.isEmpty())
        ChooseUser(userText);
}

void CUserListPage::ChooseUser(const QString& name) {
    for (int i = 0; i < m_users->count(); ++i) {
        if (m_users->item(i)->text().compare(name, Qt::CaseInsensitive) == 0) {
            {
                const QSignalBlocker block(m_users);
                m_users->setCurrentRow(i);
            }
            OnUserChosen();
            return;
        }
    }
}

void CUserListPage::EnableUserButtons() {
    m_add->setEnabled(m_selApp >= 0);
    m_delete->setEnabled(m_selApp >= 0 && m_selUser >= 0);
    UpdateOptionButtons();
}

void CUserListPage::OnApplicationChosen() {
    m_selApp = -1;
    const int index = m_applications.box()->currentIndex();
    if (index < 0)
        return;
    if (quint32 code = 0; m_applications.SelectedCode(&code)) {
        m_selApp = index;
        UpdateCounter(code, 0);
        UpdateUsers(code);
        UpdateApplicationOptions(code);
        UpdateOptionsCnts(code);
        m_optionCounters->Clear();
        m_selUser = -1;
    }
    EnableUserButtons();
}

void CUserListPage::OnUserChosen() {
    const QList<QListWidgetItem*> selected = m_users->selectedItems();
    m_selUser = selected.isEmpty() ? -1 : m_users->row(selected.first());
    if (m_selUser < 0)
        return;
    if (m_selApp >= 0)
        UpdateOptions(SelectedCode(), SelectedUserBytes());
    m_optionCounters->Clear();
    EnableUserButtons();
}

void CUserListPage::OnOptionSelectionChanged() {
    if (m_selApp < 0)
        return;
    const int row = m_optionsList->currentRow();
    if (row < 0 || row >= static_cast<int>(m_options.size()))
        return;
    UpdateCounter(SelectedCode(), m_options[static_cast<size_t>(row)].number);
    UpdateOptionButtons();
}

uint16_t CUserListPage::AvailableSeats(int row) const {
    // An option without a counts entry has no free seat.
    return row >= 0 && static_cast<size_t>(row) < m_counts.size()
               ? m_counts[static_cast<size_t>(row)].available_users
               : 0;
}

bool CUserListPage::Qualifies(int row, Mode mode) const {
    QListWidgetItem* item = m_optionsList->item(row);
    if (!item || !item->isSelected())
        return false;
    const int image = m_optionsList->GetItemImage(row);
    if (mode == kModePermanent)
        return image == kImageNotPermanent && AvailableSeats(row) > 0;
    return image == kImagePermanent;
}

void CUserListPage::UpdateOptionButtons() {
    bool permanent = false, ephemeral = false;
    if (m_selUser >= 0 && !m_optionsList->selectedItems().isEmpty()) {
        for (int row = 0; row < m_optionsList->GetCount(); ++row) {
            permanent = permanent || Qualifies(row, kModePermanent);
            ephemeral = ephemeral || Qualifies(row, kModeEphemeral);
        }
    }
    m_permanent->setEnabled(permanent);
    m_ephemeral->setEnabled(ephemeral);
}

// ------------------------------------------------------------------ changes

bool CUserListPage::AddUser(uint32_t code, const QByteArray& name) {
    CExchange answer;
    return RunOperation(
        answer, [code, name](tsc_session* s) { return tsc_adduser(s, code, name.constData()); },
        kAddUserTraces, kPageIndex, {code, 0, name.constData()});
}

bool CUserListPage::DeleteUser(uint32_t code, const QByteArray& name) {
    CExchange answer;
    return RunOperation(
        answer, [code, name](tsc_session* s) { return tsc_removeuser(s, code, name.constData()); },
        kDeleteUserTraces, kPageIndex, {code, 0, name.constData()});
}

bool CUserListPage::UpdateUserOptions(uint32_t code, const QByteArray& name, Mode mode) {
    std::vector<tsc_optchange> changes;
    const int32_t action = mode == kModePermanent ? TSC_ACTION_ADD : TSC_ACTION_REMOVE;
    for (int row = 0;
         row < m_optionsList->GetCount() && static_cast<size_t>(row) < m_options.size(); ++row)
        if (Qualifies(row, mode))
            changes.push_back({action, m_options[static_cast<size_t>(row)].number});
    tsc_blob* built = nullptr;
    if (tscb_new_optchanges(changes.data(), static_cast<int32_t>(changes.size()), &built) != 0)
        return false;
    // Shared with the request, which may outlive this function.
    const std::shared_ptr<tsc_blob> record(built, [](tsc_blob* b) { tscb_free(b); });

    CExchange answer;
    return RunOperation(answer,
                        [code, name, record](tsc_session* s) {
                            return tsc_updateuseropts(s, code, name.constData(), record.get());
                        },
                        kUpdateUserOptionsTraces, kPageIndex, {code, 0, name.constData()});
}

void CUserListPage::OnAdd() {
    if (m_selApp < 0)
        return;
    const CMainPropertySheet::KeepAlivePause pause;
    CUserNameDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QByteArray name = dialog.userBytes();
    if (!AddUser(SelectedCode(), name))
        return;
    Reload();
    m_users->setFocus();
    // The name as the list shows what the server now sends back for it.
    ChooseUser(ServerText(name));
}

void CUserListPage::OnDelete() {
    if (m_selApp < 0 || m_selUser < 0)
        return;
    const CMainPropertySheet::KeepAlivePause pause;
    const QMessageBox::StandardButton answer = ShowMessage(
        this, QMessageBox::Question, LoadText(kTextDeleteConfirm).arg(SelectedUserText()),
        QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok);
    if (answer != QMessageBox::Ok)
        return;
    // The page is reloaded whether or not the server removed the user.
    DeleteUser(SelectedCode(), SelectedUserBytes());
    Reload();
    m_users->setFocus();
}

void CUserListPage::OnPermanent() {
    if (m_selApp < 0 || m_selUser < 0)
        return;
    if (UpdateUserOptions(SelectedCode(), SelectedUserBytes(), kModePermanent))
        Reload();
}

void CUserListPage::OnEphemeral() {
    if (m_selApp < 0 || m_selUser < 0)
        return;
    if (UpdateUserOptions(SelectedCode(), SelectedUserBytes(), kModeEphemeral))
        Reload();
}

} // namespace tesk::mgru
