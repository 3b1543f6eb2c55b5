#include "tesk/mgrc/userlistpage.h"

#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <string>
#include <string_view>
#include <vector>

#include "readrecord.h"
#include "tesk/frame/counters.h"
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
const OperationTraces kUpdateCounterTraces = {
    "tsc_enumoptcnts2({code}:{option}) failed.",
    nullptr,
    nullptr,
    "by UpdateCounter(ENUMOPTCNTS:{code}:{option}).",
};
const OperationTraces kUpdateApplicationOptionsTraces = {
    "tsc_enumappopts({code}) failed on [UpdateApplicationOptions].",
    nullptr,
    nullptr,
    "by UpdateApplicationOptions(ENUMAPPOPTS:{code}).",
};
const OperationTraces kUpdateUsersTraces = {
    "tsc_enumusers({code}) failed on [UpdateUsers].",
    "tsc_getresponse(ENUMUSERS:{code}) failed on [UpdateUsers].",
    "tscp_response(ENUMUSERS:{code}) failed on [UpdateUsers].",
    "by UpdateUsers(ENUMUSERS:{code}).",
};
// UpdateUsers when the answer holds no user list.
constexpr char kReadUsersTrace[] = "tscp_enumusers({code}) failed on [UpudateUsers].";
// A refusal with TSC_STATUS_NO_USED_OPTIONS is silent: the user holds nothing.
const OperationTraces kUpdateOptionsTraces = {
    "tsc_enumusedopts({code}) failed on [UpdateOptions].",
    nullptr,
    nullptr,
    "by UpdateOptions(ENUMUSEDOPTS:{code}).",
};
// "{version}" is the application's stored version; {user} the operator.
const OperationTraces kReleaseOptionTraces = {
    "tsc_reloptlease({code}:{version}:{user}:{option}) failed on [ReleaseOption].",
    nullptr,
    nullptr,
    nullptr,
};

// Images of the check-box list.
constexpr int kImagePermanentUsed = 0;
constexpr int kImagePermanentFree = 1;
constexpr int kImageEphemeralUsed = 2;
constexpr int kImageEphemeralFree = 3;

QByteArray LogonName() {
    const CClientManagerApp* app = CClientManagerApp::Get();
    return app ? app->logonName() : QByteArray();
}

} // namespace

CUserListPage::CUserListPage(QWidget* parent) : CApplicationPage(kUsersPage, kUsersPage, parent) {
    setObjectName(QStringLiteral("userListPage"));

    auto* usersLabel = new QLabel(LoadText(kTextUsers), this);
    m_users = new QListWidget(this);
    m_users->setObjectName(QStringLiteral("usersListWidget"));
    m_users->setSelectionMode(QAbstractItemView::SingleSelection);
    usersLabel->setBuddy(m_users);

    auto* optionsLabel = new QLabel(LoadText(kTextOptions), this);
    m_options = new CImageListBox(this);
    m_options->setObjectName(QStringLiteral("optionsListBox"));
    m_options->setSelectionMode(QAbstractItemView::ExtendedSelection);
    optionsLabel->setBuddy(m_options);

    m_release = new QPushButton(LoadText(kTextRelease), this);
    m_release->setObjectName(QStringLiteral("releaseButton"));
    m_info = MakeInfoButton();

    m_userCounters =
        new CCounterGroup(LoadText(kTextUserCounters), QStringLiteral("userCountersGroupBox"),
                          {QStringLiteral("userMaxLabel"), QStringLiteral("userUsedLabel"),
                           QStringLiteral("userAvailableLabel")},
                          CCounterGroup::Style::kSlashedLabels, this);
    m_optionCounters =
        new CCounterGroup(LoadText(kTextOptionCounters), QStringLiteral("optionCountersGroupBox"),
                          {QStringLiteral("optionMaxLabel"), QStringLiteral("optionReservedLabel"),
                           QStringLiteral("optionAvailableLabel")},
                          CCounterGroup::Style::kSlashedLabels, this);

    QGridLayout* grid =
        LayOutLists(usersLabel, m_users, optionsLabel, m_options, {m_release, m_info});
    grid->addWidget(m_userCounters, 4, 0);
    grid->addWidget(m_optionCounters, 4, 1);

    // Initialisation: release disabled, the options list borrows the check-box images,
    // the counters start empty.
    m_release->setEnabled(false);
    UseCheckBoxImages(m_options);

    connect(m_options, &QListWidget::itemSelectionChanged, this,
            [this] { ScheduleOptionsSelection(); });
    connect(m_options, &QListWidget::currentRowChanged, this,
            [this] { ScheduleOptionsSelection(); });
    connect(m_release, &QPushButton::clicked, this, [this] { OnRelease(); });
    connect(m_info, &QPushButton::clicked, this, [this] { OnInfo(); });
}

CUserListPage::~CUserListPage() = default;

void CUserListPage::StoreApplicationInfo(quint32 code, const tsc_appinfo& info) {
    m_versions.insert(code, static_cast<long>(info.apl_version));
}

void CUserListPage::ClearOptions() {
    const QSignalBlocker blocker(m_options);
    m_options->ResetContent();
    ++m_optionsGeneration;
    // No option is selected any more, so nothing can be released.
    m_release->setEnabled(false);
}

void CUserListPage::ClearUsers() {
    const QSignalBlocker blocker(m_users);
    m_users->clear();
}

void CUserListPage::ClearLists() {
    ClearUsers();
    ClearOptions();
}

void CUserListPage::OnClear() {
    CApplicationPage::OnClear();
    m_userCounters->Clear();
    m_optionCounters->Clear();
    m_release->setEnabled(false);
}

bool CUserListPage::ReadyForUser(quint32* code, QByteArray* user) const {
    if (!SelectedCode(code) || *code == 0)
        return false;
    const QList<QListWidgetItem*> selected = m_users->selectedItems();
    if (selected.isEmpty())
        return false;
    *user = selected.first()->data(kTextBytesRole).toByteArray();
    return true;
}

void CUserListPage::ShowApplication(quint32 code) {
    // A step that reported a failure emptied the page; the steps after it are not run.
    const unsigned clears = clearCount();
    UpdateCounter(code, 0);
    if (clearCount() != clears)
        return;
    UpdateApplicationOptions(code);
    if (clearCount() != clears)
        return;
    UpdateUsers(code);
}

void CUserListPage::EntryChosen() {
    quint32 code = 0;
    QByteArray user;
    if (!ReadyForUser(&code, &user))
        return;
    m_optionCounters->Clear();
    m_release->setEnabled(false);
    UpdateOptions(code, user);
}

void CUserListPage::ScheduleOptionsSelection() {
    // The list reports a click as a selection change before it moves its current item;
    // the handler runs once both are done, as one notification.
    if (m_optionsSelectionPending)
        return;
    m_optionsSelectionPending = true;
    const unsigned generation = m_optionsGeneration;
    QTimer::singleShot(0, this, [this, generation] {
        m_optionsSelectionPending = false;
        if (generation == m_optionsGeneration)
            OnOptionsSelectionChanged();
    });
}

void CUserListPage::OnOptionsSelectionChanged() {
    quint32 code = 0;
    QByteArray user;
    if (!ReadyForUser(&code, &user))
        return;
    bool enable = false;
    if (user == LogonName()) {
        bool onlyReleasable = true;
        int selected = 0;
        for (int i = 0; i < m_options->count(); ++i) {
            if (!m_options->item(i)->isSelected())
                continue;
            ++selected;
            if (m_options->GetItemImage(i) != kImageEphemeralUsed)
                onlyReleasable = false;
        }
        enable = onlyReleasable && selected > 0;
    }
    m_release->setEnabled(enable);
    const int current = m_options->currentRow();
    if (current >= 0 && current < m_usedOptions.size())
        UpdateCounter(code, m_usedOptions[current].option_number);
}

void CUserListPage::OnRelease() {
    quint32 code = 0;
    QByteArray user;
    if (!ReadyForUser(&code, &user) || user != LogonName())
        return;
    std::vector<quint16> numbers;
    for (int i = 0; i < m_options->count() && i < m_usedOptions.size(); ++i)
        if (m_options->item(i)->isSelected() && m_options->GetItemImage(i) == kImageEphemeralUsed)
            numbers.push_back(m_usedOptions[i].option_number);
    // A failed release empties the page, which ends the releases of this press.
    const unsigned clears = clearCount();
    for (quint16 number : numbers) {
        ReleaseOption(code, number);
        if (clearCount() != clears)
            break;
    }
    Reload();
    m_users->setFocus();
}

void CUserListPage::OnInfo() {
    ShowMessage(this, QMessageBox::Information, LoadText(kTextOptionLegend));
}

int CUserListPage::ImageFor(const tsc_usedopt& option) {
    const bool inUse = option.remaining >= 0;
    if (option.option_type == TSC_TYPE_PERMANENT)
        return inUse ? kImagePermanentUsed : kImagePermanentFree;
    return inUse ? kImageEphemeralUsed : kImageEphemeralFree;
}

void CUserListPage::UpdateCounter(quint32 code, quint16 optionNumber) {
    CCounterGroup* counters = optionNumber == 0 ? m_userCounters : m_optionCounters;
    counters->Clear();
    CExchange answer;
    if (!RunOperation(answer,
                      [code, optionNumber](tsc_session* s) {
                          quint16 number = optionNumber;
                          return tsc_enumoptcnts2(s, code, &number, 1);
                      },
                      kUpdateCounterTraces, m_pageIndex, {code, optionNumber}))
        return;
    tsc_optcnt counts{};
    if (tscp_enumoptcnts(answer.record(), &counts, 1) < 1) {
        counters->Show({0, 0, 0});
        return;
    }
    const unsigned middle = optionNumber == 0 ? counts.used_users : counts.reserved_users;
    counters->Show({counts.max_users, middle, counts.available_users});
}

void CUserListPage::UpdateApplicationOptions(quint32 code) {
    ClearOptions();
    m_optionCounters->Clear();
    m_optionNames.clear();
    CExchange answer;
    if (!RunOperation(answer, [code](tsc_session* s) { return tsc_enumappopts(s, code); },
                      kUpdateApplicationOptionsTraces, m_pageIndex, {code}))
        return;
    std::vector<tsc_option> options;
    ReadRecord(tscp_enumappopts, answer.record(), &options);
    for (const tsc_option& option : options)
        m_optionNames.insert(option.option_number, ServerText(option.option_name));
}

void CUserListPage::UpdateUsers(quint32 code) {
    ClearUsers();
    CExchange answer;
    if (!RunOperation(answer, [code](tsc_session* s) { return tsc_enumusers(s, code); },
                      kUpdateUsersTraces, m_pageIndex, {code}))
        return;
    std::vector<tsc_user> users;
    if (const int n = ReadRecord(tscp_enumusers, answer.record(), &users); n < 0) {
        CMainPropertySheet::ReportError(n, m_pageIndex,
                                        FormatTrace(kReadUsersTrace, {code}).c_str());
        return;
    }
    const QSignalBlocker blocker(m_users);
    for (const tsc_user& user : users) {
        auto* item = new QListWidgetItem(ServerText(user.user_name), m_users);
        item->setData(kTextBytesRole, QByteArray(user.user_name));
    }
}

void CUserListPage::UpdateOptions(quint32 code, const QByteArray& user) {
    m_usedOptions.clear();
    ClearOptions();
    CExchange answer;
    if (!RunOperation(
            answer,
            [code, user](tsc_session* s) { return tsc_enumusedopts(s, code, user.constData()); },
            kUpdateOptionsTraces, m_pageIndex, {code}, TSC_STATUS_NO_USED_OPTIONS))
        return;
    std::vector<tsc_usedopt> used;
    ReadRecord(tscp_enumusedopts, answer.record(), &used);
    const QSignalBlocker blocker(m_options);
    ++m_optionsGeneration;
    for (const tsc_usedopt& option : used) {
        m_usedOptions.append(option);
        m_options->AddString(m_optionNames.value(option.option_number), ImageFor(option));
    }
}

void CUserListPage::ReleaseOption(quint32 code, quint16 optionNumber) {
    const long version = m_versions.value(code, 0);
    const QByteArray operatorName = LogonName();
    CExchange answer;
    // Whatever the server answered, the reload that follows shows the outcome.
    RunOperation(
        answer,
        [code, version, operatorName, optionNumber](tsc_session* s) {
            return tsc_reloptlease(s, code, version, operatorName.constData(), optionNumber);
        },
        kReleaseOptionTraces, m_pageIndex, {code, optionNumber, operatorName.constData(), version});
}

} // namespace tesk::mgrc
