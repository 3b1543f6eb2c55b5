#include "userlistpage.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "clientmanagerapp.h"
#include "countergroup.h"
#include "tesk/frame/answer.h"
#include "tesk/frame/encoding.h"
#include "tesk/frame/imagelistbox.h"
#include "tesk/frame/messages.h"
#include "tesk/frame/texts.h"
#include "texts.h"

namespace {

// Buckets of the two tables the page keeps between reloads.
constexpr size_t kVersionBuckets = 17;
constexpr size_t kOptionNameBuckets = 31;

// Images of the check-box list.
constexpr int kImagePermanentUsed = 0;
constexpr int kImagePermanentFree = 1;
constexpr int kImageEphemeralUsed = 2;
constexpr int kImageEphemeralFree = 3;

std::string CodeKey(quint32 code) {
    return Trace("%08X", code);
}
std::string OptionKey(quint16 number) {
    return Trace("%04X", static_cast<unsigned>(number));
}

QString LogonName() {
    CToolApp* app = CToolApp::Instance();
    return app ? app->logonName() : QString();
}

} // namespace

CUserListPage::CUserListPage(QWidget* parent) : CApplicationPage(kUsersPage, kUsersPage, parent) {
    setObjectName(QStringLiteral("userListPage"));
    text_map_init(&m_versions, kVersionBuckets, 1);
    text_map_init(&m_optionNames, kOptionNameBuckets, 1);

    auto* usersLabel = new QLabel(LoadText(mgrc::kTextUsers), this);
    m_users = new QListWidget(this);
    m_users->setObjectName(QStringLiteral("usersList"));
    m_users->setSelectionMode(QAbstractItemView::SingleSelection);
    usersLabel->setBuddy(m_users);

    auto* optionsLabel = new QLabel(LoadText(mgrc::kTextOptions), this);
    m_options = new CImageListBox(this);
    m_options->setObjectName(QStringLiteral("optionsList"));
    m_options->setSelectionMode(QAbstractItemView::ExtendedSelection);
    optionsLabel->setBuddy(m_options);

    m_release = new QPushButton(LoadText(mgrc::kTextRelease), this);
    m_release->setObjectName(QStringLiteral("releaseButton"));
    m_release->setAutoDefault(false);
    m_info = MakeInfoButton();

    QGroupBox* userGroup = mgrc::MakeCounterGroup(this, LoadText(mgrc::kTextUserCounters),
                                                  QStringLiteral("userCounter"), m_userCounters);
    QGroupBox* optionGroup =
        mgrc::MakeCounterGroup(this, LoadText(mgrc::kTextOptionCounters),
                               QStringLiteral("optionCounter"), m_optionCounters);

    QGridLayout* grid =
        LayOutLists(usersLabel, m_users, optionsLabel, m_options, {m_release, m_info});
    grid->addWidget(userGroup, 4, 0);
    grid->addWidget(optionGroup, 4, 1);

    // Initialisation: release disabled, the options list borrows the check-box images.
    m_release->setEnabled(false);
    UseCheckBoxImages(m_options);
    ClearUserCounters();
    ClearOptionCounters();

    // Only the operator's own actions reach these handlers; the page's own changes to
    // the lists block their signals.
    connect(m_applications, &QComboBox::activated, this, [this] { OnApplicationChosen(); });
    connect(m_users, &QListWidget::itemSelectionChanged, this, [this] { OnUserChosen(); });
    connect(m_options, &QListWidget::itemSelectionChanged, this,
            [this] { ScheduleOptionsSelection(); });
    connect(m_options, &QListWidget::currentRowChanged, this,
            [this] { ScheduleOptionsSelection(); });
    connect(m_release, &QPushButton::clicked, this, [this] { OnRelease(); });
    connect(m_info, &QPushButton::clicked, this, [this] { OnInfo(); });
}

CUserListPage::~CUserListPage() {
    text_map_free(&m_versions);
    text_map_free(&m_optionNames);
}

QString CUserListPage::OptionName(quint16 optionNumber) const {
    return FromLocal8(text_map_get(&m_optionNames, OptionKey(optionNumber).c_str()));
}

QString CUserListPage::StoredVersion(quint32 code) const {
    return FromLocal8(text_map_get(&m_versions, CodeKey(code).c_str()));
}

void CUserListPage::StoreApplicationInfo(quint32 code, const tsc_appinfo& info) {
    text_map_set(&m_versions, CodeKey(code).c_str(),
                 Trace("%ld", static_cast<long>(info.apl_version)).c_str());
}

void CUserListPage::ClearUserCounters() {
    mgrc::ClearCounters(m_userCounters);
}
void CUserListPage::ClearOptionCounters() {
    mgrc::ClearCounters(m_optionCounters);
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

void CUserListPage::OnClear() {
    NoteCleared();
    ClearApplications();
    ClearUsers();
    ClearOptions();
    ClearUserCounters();
    ClearOptionCounters();
    m_release->setEnabled(false);
}

void CUserListPage::Reload() {
    if (!SessionForReload())
        return;
    const QString application = SelectedApplicationText();
    const QString user = FirstSelectedText(m_users);

    ClearApplications();
    ClearUsers();
    ClearOptions();

    // A step that reported a failure emptied the page; the reload ends there.
    const unsigned clears = clearCount();
    UpdateApplications();
    if (clearCount() != clears)
        return;
    SelectApplication(application);
    quint32 code = 0;
    if (SelectedCode(&code)) {
        UpdateCounter(code, 0);
        if (clearCount() != clears)
            return;
        UpdateApplicationOptions(code);
        if (clearCount() != clears)
            return;
        UpdateUsers(code);
        if (clearCount() != clears)
            return;
    }
    if (SelectTextNoCase(m_users, user) >= 0)
        OnUserChosen();
}

bool CUserListPage::ReadyForUser(quint32* code, QString* user) const {
    if (!SelectedCode(code) || *code == 0)
        return false;
    const QList<QListWidgetItem*> selected = m_users->selectedItems();
    if (selected.isEmpty())
        return false;
    *user = selected.first()->text();
    return true;
}

void CUserListPage::OnApplicationChosen() {
    quint32 code = 0;
    if (!SelectedCode(&code))
        return;
    const unsigned clears = clearCount();
    UpdateCounter(code, 0);
    if (clearCount() != clears)
        return;
    UpdateApplicationOptions(code);
    if (clearCount() != clears)
        return;
    UpdateUsers(code);
}

void CUserListPage::OnUserChosen() {
    quint32 code = 0;
    QString user;
    if (!ReadyForUser(&code, &user))
        return;
    ClearOptionCounters();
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
    QString user;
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
    QString user;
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
    ShowMessage(this, QMessageBox::Information, LoadText(mgrc::kTextOptionLegend));
}

int CUserListPage::ImageFor(const tsc_usedopt& option) {
    const bool inUse = option.remaining >= 0;
    if (option.option_type == TSC_TYPE_PERMANENT)
        return inUse ? kImagePermanentUsed : kImagePermanentFree;
    return inUse ? kImageEphemeralUsed : kImageEphemeralFree;
}

void CUserListPage::UpdateCounter(quint32 code, quint16 optionNumber) {
    QLabel** labels = optionNumber == 0 ? m_userCounters : m_optionCounters;
    mgrc::ClearCounters(labels);
    const unsigned long number = optionNumber;
    tsc_session* s = session();
    const int rc = tsc_enumoptcnts2(s, code, &optionNumber, 1);
    if (rc != 0) {
        CMainPropertySheet::ReportError(
            rc, m_pageIndex, Trace("tsc_enumoptcnts2(%08X:%lu) failed.", code, number).c_str());
        return;
    }
    const std::string status = Trace("by UpdateCounter(ENUMOPTCNTS:%08X:%lu).", code, number);
    CAnswer answer;
    if (!answer.Receive(s, AnswerRules{m_pageIndex, nullptr, nullptr, status.c_str(), 0}))
        return;
    tsc_optcnt counts{};
    if (tscp_enumoptcnts(answer.record(), &counts, 1) < 1) {
        mgrc::ShowCounters(labels, 0, 0, 0);
        return;
    }
    const unsigned middle = optionNumber == 0 ? counts.used_users : counts.reserved_users;
    mgrc::ShowCounters(labels, counts.max_users, middle, counts.available_users);
}

void CUserListPage::UpdateApplicationOptions(quint32 code) {
    ClearOptions();
    ClearOptionCounters();
    text_map_clear(&m_optionNames);
    tsc_session* s = session();
    const int rc = tsc_enumappopts(s, code);
    if (rc != 0) {
        CMainPropertySheet::ReportError(
            rc, m_pageIndex,
            Trace("tsc_enumappopts(%08X) failed on [UpdateApplicationOptions].", code).c_str());
        return;
    }
    const std::string status = Trace("by UpdateApplicationOptions(ENUMAPPOPTS:%08X).", code);
    CAnswer answer;
    if (!answer.Receive(s, AnswerRules{m_pageIndex, nullptr, nullptr, status.c_str(), 0}))
        return;
    const int n = tscp_enumappopts(answer.record(), nullptr, 0);
    if (n <= 0)
        return;
    std::vector<tsc_option> options(n);
    const int got = tscp_enumappopts(answer.record(), options.data(), n);
    for (int i = 0; i < got; ++i)
        text_map_set(&m_optionNames, OptionKey(options[i].option_number).c_str(),
                     options[i].option_name);
}

void CUserListPage::UpdateUsers(quint32 code) {
    ClearUsers();
    tsc_session* s = session();
    const int rc = tsc_enumusers(s, code);
    if (rc != 0) {
        CMainPropertySheet::ReportError(
            rc, m_pageIndex, Trace("tsc_enumusers(%08X) failed on [UpdateUsers].", code).c_str());
        return;
    }
    const std::string none =
        Trace("tsc_getresponse(ENUMUSERS:%08X) failed on [UpdateUsers].", code);
    const std::string dispatch =
        Trace("tscp_response(ENUMUSERS:%08X) failed on [UpdateUsers].", code);
    const std::string status = Trace("by UpdateUsers(ENUMUSERS:%08X).", code);
    CAnswer answer;
    if (!answer.Receive(
            s, AnswerRules{m_pageIndex, none.c_str(), dispatch.c_str(), status.c_str(), 0}))
        return;
    const int n = tscp_enumusers(answer.record(), nullptr, 0);
    if (n < 0) {
        CMainPropertySheet::ReportError(
            n, m_pageIndex, Trace("tscp_enumusers(%08X) failed on [UpudateUsers].", code).c_str());
        return;
    }
    std::vector<tsc_user> users(n);
    const int got = n > 0 ? tscp_enumusers(answer.record(), users.data(), n) : 0;
    const QSignalBlocker blocker(m_users);
    for (int i = 0; i < got; ++i)
        m_users->addItem(FromLocal8(users[i].user_name));
}

void CUserListPage::UpdateOptions(quint32 code, const QString& user) {
    m_usedOptions.clear();
    ClearOptions();
    tsc_session* s = session();
    const int rc = tsc_enumusedopts(s, code, ToLocal8(user).constData());
    if (rc != 0) {
        CMainPropertySheet::ReportError(
            rc, m_pageIndex,
            Trace("tsc_enumusedopts(%08X) failed on [UpdateOptions].", code).c_str());
        return;
    }
    // Status 405: the user holds nothing (or is gone); the list simply stays empty.
    constexpr int kNoUserOptions = 405;
    const std::string status = Trace("by UpdateOptions(ENUMUSEDOPTS:%08X).", code);
    CAnswer answer;
    if (!answer.Receive(s,
                        AnswerRules{m_pageIndex, nullptr, nullptr, status.c_str(), kNoUserOptions}))
        return;
    const int n = tscp_enumusedopts(answer.record(), nullptr, 0);
    if (n <= 0)
        return;
    std::vector<tsc_usedopt> used(n);
    const int got = tscp_enumusedopts(answer.record(), used.data(), n);
    const QSignalBlocker blocker(m_options);
    ++m_optionsGeneration;
    for (int i = 0; i < got; ++i) {
        m_usedOptions.append(used[i]);
        const int index = m_options->AddString(OptionName(used[i].option_number));
        m_options->SetItemImage(index, ImageFor(used[i]));
    }
}

void CUserListPage::ReleaseOption(quint32 code, quint16 optionNumber) {
    const char* stored = text_map_get(&m_versions, CodeKey(code).c_str());
    const long version = stored ? std::strtol(stored, nullptr, 10) : 0;
    const QByteArray operatorName = ToLocal8(LogonName());
    tsc_session* s = session();
    const int rc = tsc_reloptlease(s, code, version, operatorName.constData(), optionNumber);
    if (rc != 0) {
        CMainPropertySheet::ReportError(
            rc, m_pageIndex,
            Trace("tsc_reloptlease(%08X:%ld:%s:%lu) failed on [ReleaseOption].", code, version,
                  operatorName.constData(), static_cast<unsigned long>(optionNumber))
                .c_str());
        return;
    }
    // Whatever the server answered, the reload that follows shows the outcome.
    CAnswer answer;
    answer.Receive(s, AnswerRules{m_pageIndex, nullptr, nullptr, nullptr, 0});
}
