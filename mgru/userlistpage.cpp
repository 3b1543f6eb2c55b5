// The user manager page: every fetch takes its answer off the session's queue,
// dispatches it and releases it; failures reach the frame's reporters with page 0.
#include "userlistpage.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <array>
#include <string>

#include "tesk/commands.h"
#include "tesk/frame/answer.h"
#include "tesk/frame/encoding.h"
#include "tesk/frame/imagelistbox.h"
#include "tesk/frame/messages.h"
#include "tesk/frame/texts.h"
#include "tesk/framing.h"
#include "tesk/parsers.h"
#include "texts.h"
#include "usermanagerapp.h"
#include "usernamedialog.h"

namespace mgru {

namespace {

// Status codes the page looks at.
constexpr int kStatusNoUsedOptions = 405;
// Option numbers gathered without a heap buffer.
constexpr int kFixedOptionNumbers = 32;

// Adds the page index to failures the page finds itself: a library call that returned nonzero or a
// record that cannot be parsed. Missing answers, failed dispatches and refusals are left to
// CAnswer::Receive, which is given the same index.
void ReportError(int code, const std::string& trace) {
    CMainPropertySheet::ReportError(code, CUserListPage::kPageIndex, trace.c_str());
}

// What an operation reports at each step of a fetch. An empty trace for the
// missing answer or the failed dispatch makes that step end silently.
struct Traces {
    std::string call;       // the library call failed
    std::string noResponse; // the queue held no answer
    std::string dispatch;   // the answer could not be dispatched
    std::string status;     // the server refused (status 300 or more)
    // The default 0 matches no refusal, since those start at 300. UpdateOptions is the one caller
    // that sets it, to 405.
    int quietStatus = 0;    // a refusal that ends silently
};

// The steps after a library call that returned rc: the answer taken off the queue
// into r and dispatched. true when r holds an answer below 300; otherwise the
// failure has been reported as traces says.
bool TakeAnswer(tsc_session* session, int rc, const Traces& t, CAnswer& r) {
    // The library call has already run by now, because callers write it as the argument for rc. If
    // it failed there is no answer to wait for, so the queue is left alone.
    if (rc != 0) {
        ReportError(rc, t.call);
        return false;
    }
    // Turns an empty trace into null, which is how Receive is told to stay silent at that step.
    // The pointers lead into the strings of t, which live until the caller's whole expression
    // ends, so they are valid while Receive runs.
    auto optional = [](const std::string& trace) {
        return trace.empty() ? nullptr : trace.c_str();
    };
    return r.Receive(session, {CUserListPage::kPageIndex, optional(t.noResponse),
                               optional(t.dispatch), t.status.c_str(), t.quietStatus});
}

QLineEdit* NumberField(QWidget* parent, const char* name) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(QString::fromLatin1(name));
    field->setReadOnly(true);
    field->setFocusPolicy(Qt::NoFocus);
    field->setAlignment(Qt::AlignRight);
    const QFontMetrics metrics(field->font());
    // The values shown are 16-bit, at most 65535, so five digits are needed; the width is measured
    // for six plus a margin.
    field->setFixedWidth(metrics.horizontalAdvance(QStringLiteral("999999")) + 12);
    // Sample text, blanked when the page's constructor clears both groups of counters.
    field->setText(QStringLiteral("99999"));
    return field;
}

// The fields appear from left to right in the order given. Adding them to the row makes them
// children of the group box, although they were created as children of the page.
QGroupBox* CounterGroup(QWidget* parent, const QString& title,
                        std::initializer_list<QLineEdit*> fields) {
    auto* group = new QGroupBox(title, parent);
    auto* row = new QHBoxLayout(group);
    for (QLineEdit* f : fields)
        row->addWidget(f);
    row->addStretch(1);
    return group;
}

} // namespace

// Builds and connects the controls but asks the server for nothing. The first data comes when
// OnSetActive calls Reload.
CUserListPage::CUserListPage(CUserManagerApp& app, QWidget* parent)
    : CPropertyPage(parent), m_app(app) {
    setObjectName(QStringLiteral("userListPage"));

    m_applications = new QComboBox(this);
    m_applications->setObjectName(QStringLiteral("applicationComboBox"));
    m_applications->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_applications->setMinimumContentsLength(24);
    auto* appLabel = new QLabel(LoadText(kTextApplications), this);
    appLabel->setBuddy(m_applications);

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
    // Several options can be selected at once; UpdateUserOptions then sends their changes in one
    // request.
    m_optionsList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Row i must stay entry i of m_options and m_counts. A sorted list would pair a name with
    // another option's number and seats.
    m_optionsList->setSortingEnabled(false);
    auto* optionsLabel = new QLabel(LoadText(kTextOptions), this);
    optionsLabel->setBuddy(m_optionsList);
    m_permanent = new QPushButton(LoadText(kTextPermanent), this);
    m_permanent->setObjectName(QStringLiteral("permanentButton"));
    m_ephemeral = new QPushButton(LoadText(kTextEphemeral), this);
    m_ephemeral->setObjectName(QStringLiteral("ephemeralButton"));

    m_userMax = NumberField(this, "userMaxEdit");
    m_userUsed = NumberField(this, "userUsedEdit");
    m_userAvailable = NumberField(this, "userAvailableEdit");
    m_optMax = NumberField(this, "optionMaxEdit");
    m_optReserved = NumberField(this, "optionReservedEdit");
    m_optAvailable = NumberField(this, "optionAvailableEdit");
    m_optUsed = NumberField(this, "optionUsedEdit");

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
    appRow->addWidget(m_applications, 1);

    auto* grid = new QGridLayout;
    grid->addWidget(usersLabel, 0, 0);
    grid->addWidget(optionsLabel, 0, 1);
    grid->addWidget(m_users, 1, 0);
    grid->addWidget(m_optionsList, 1, 1);
    grid->addLayout(userButtons, 2, 0);
    grid->addLayout(optionButtons, 2, 1);
    grid->addWidget(
        CounterGroup(this, LoadText(kTextUserCounters), {m_userMax, m_userUsed, m_userAvailable}),
        3, 0);
    grid->addWidget(CounterGroup(this, LoadText(kTextOptionCounters),
                                 {m_optMax, m_optReserved, m_optAvailable, m_optUsed}),
                    3, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(appRow);
    layout->addLayout(grid);

    // activated comes from the user's choice, not from setCurrentIndex() or addItem(). Refilling
    // the box therefore starts no fetch, and Reload has to call OnApplicationChosen itself.
    connect(m_applications, &QComboBox::activated, this, [this](int) { OnApplicationChosen(); });
    connect(m_users, &QListWidget::itemSelectionChanged, this, &CUserListPage::OnUserChosen);
    connect(m_optionsList, &QListWidget::itemSelectionChanged, this,
            &CUserListPage::OnOptionSelectionChanged);
    connect(m_add, &QPushButton::clicked, this, &CUserListPage::OnAdd);
    connect(m_delete, &QPushButton::clicked, this, &CUserListPage::OnDelete);
    connect(m_permanent, &QPushButton::clicked, this, &CUserListPage::OnPermanent);
    connect(m_ephemeral, &QPushButton::clicked, this, &CUserListPage::OnEphemeral);

    // Page initialisation: the check-box images, the item height, empty counters.
    m_optionsList->SetImageList(&m_app.checkBoxImages());
    if (m_optionsList->HasStrings())
        m_optionsList->SetItemHeight(m_optionsList->GetMinimumItemHeight());
    ClearUserCounters();
    ClearOptionCounters();
}

CUserListPage::~CUserListPage() = default;

tsc_session* CUserListPage::Session() const {
    return m_app.session();
}

// m_selUser is a row number, valid only for the current filling of the list; UpdateUsers and
// UpdateApplications set it back to -1 for that reason. Without a selected row the result is an
// empty text.
QString CUserListPage::SelectedUserText() const {
    QListWidgetItem* item = m_selUser >= 0 ? m_users->item(m_selUser) : nullptr;
    return item ? item->text() : QString();
}

void CUserListPage::ClearUserCounters() {
    for (QLineEdit* f : {m_userMax, m_userUsed, m_userAvailable})
        f->clear();
}

void CUserListPage::ClearOptionCounters() {
    for (QLineEdit* f : {m_optMax, m_optReserved, m_optAvailable, m_optUsed})
        f->clear();
}

// Each activation fetches the data anew. What carries over is the chosen application and user,
// which Reload finds again by their texts.
void CUserListPage::OnSetActive() {
    Reload();
}

// ------------------------------------------------------------------ fetches

bool CUserListPage::UpdateApplications() {
    // Counts and selections are reset before the request, so a failure leaves no index pointing
    // into the previous lists.
    m_appCount = 0;
    m_userCount = 0;
    m_selApp = -1;
    m_selUser = -1;
    CAnswer r;
    // r holds the answer that the parser reads below, so it has to stay alive until the codes are
    // copied. The other fetches follow the same pattern: request, TakeAnswer, parse from
    // r.record().
    if (!TakeAnswer(Session(), tsc_enumapp(Session()),
                    {"tsc_enumapp() failed on [UpdateApplications].",
                     "tsc_getresponse(ENUMAPP) failed on [UpdateApplications].",
                     "tscp_response(ENUMAPP) failed on [UpdateApplications].",
                     "by UpdateApplications(ENUMAPP)."},
                    r))
        return false;
    uint32_t codes[TSCB_ULONGS_MAX];
    const int n = tscb_parse_ulongs(r.record(), codes);
    if (n < 0) {
        ReportError(n, "tscb_parse_ulongs(ENUMAPP) failed on [UpdateApplications].");
        return false;
    }
    // The reader copies at most 32 codes: more applications are not listed.
    m_appCount = std::min(n, static_cast<int>(TSCB_ULONGS_MAX));
    std::copy(codes, codes + m_appCount, m_appCodes);
    // Stopping at the first failure keeps the combo box aligned with m_appCodes: row i belongs to
    // code i. Skipping a failed code and going on would shift the rows after it. The applications
    // inserted before the failure stay listed and usable.
    for (int i = 0; i < m_appCount; ++i)
        if (!InsertApplication(m_appCodes[i]))
            return false;
    return true;
}

// Sends one request per code while the caller still holds its own ENUMAPP answer, hence the
// separate CAnswer. The name goes into the combo box; the code is already in m_appCodes.
bool CUserListPage::InsertApplication(uint32_t code) {
    CAnswer r;
    if (!TakeAnswer(Session(), tsc_getappinfo(Session(), code),
                    {Trace("tsc_getappinfo(%08X) failed on [InsertApplication].", code),
                     "tsc_getresponse() failed on [InsertApplication].",
                     "tscp_response(GETAPPINFO) failed on [InsertApplication].",
                     "by InsertApplications(GETAPPINFO)."},
                    r))
        return false;
    tsc_appinfo info{};
    if (const int c = tscp_getappinfo(r.record(), &info); c != 0) {
        ReportError(c, "tscp_getappinfo() failed on [InsertApplication].");
        return false;
    }
    m_applications->addItem(FromLocal8(info.apl_name));
    return true;
}

bool CUserListPage::UpdateUsers(uint32_t code) {
    {
        // Clearing a list with a selected user would emit itemSelectionChanged and run
        // OnUserChosen in the middle of the refresh.
        const QSignalBlocker block(m_users);
        m_users->clear();
    }
    m_userCount = 0;
    m_selUser = -1;
    CAnswer r;
    if (!TakeAnswer(Session(), tsc_enumusers(Session(), code),
                    {Trace("tsc_enumusers(%08X) failed on [UpdateUsers].", code),
                     Trace("tsc_getresponse(ENUMUSERS:%08X) failed on [UpdateUsers].", code),
                     Trace("tscp_response(ENUMUSERS:%08X) failed on [UpdateUsers].", code),
                     Trace("by UpdateUsers(ENUMUSERS:%08X).", code)},
                    r))
        return false;
    // Called without a buffer, the parser returns the number of users; the second call fills the
    // vector sized from it. Zero users is a success with an empty list, a negative result a parse
    // failure.
    const int n = tscp_enumusers(r.record(), nullptr, 0);
    if (n < 0) {
        ReportError(n, Trace("tscp_enumusers(%08X) failed on [UpudateUsers].", code));
        return false;
    }
    std::vector<tsc_user> users(static_cast<size_t>(n));
    if (n > 0)
        tscp_enumusers(r.record(), users.data(), n);
    const QSignalBlocker block(m_users);
    for (const tsc_user& u : users)
        m_users->addItem(FromLocal8(u.user_name));
    m_userCount = n;
    return true;
}

bool CUserListPage::UpdateApplicationOptions(uint32_t code) {
    {
        const QSignalBlocker block(m_optionsList);
        m_optionsList->ResetContent();
    }
    // The rows and m_options are emptied together before the request, so after a failure both are
    // empty and still match.
    m_options.clear();
    CAnswer r;
    if (!TakeAnswer(Session(), tsc_enumappopts(Session(), code),
                    {Trace("tsc_enumappopts(%08X) failed on [UpdateApplicationOptions].", code),
                     {},
                     {},
                     Trace("by UpdateApplicationOptions(ENUMAPPOPTS:%08X).", code)},
                    r))
        return false;
    const int n = tscp_enumappopts(r.record(), nullptr, 0);
    // No options is a success. A negative result fails without a message, unlike the same step in
    // UpdateUsers.
    if (n <= 0)
        return n == 0;
    std::vector<tsc_option> options(static_cast<size_t>(n));
    tscp_enumappopts(r.record(), options.data(), n);
    const QSignalBlocker block(m_optionsList);
    m_options.reserve(options.size());
    for (const tsc_option& o : options) {
        m_options.push_back({o.option_number, o.option_code, o.max_users});
        const int row = m_optionsList->AddString(FromLocal8(o.option_name));
        // The boxes start empty because no user is considered yet; UpdateOptions sets them once
        // one is chosen.
        m_optionsList->SetItemImage(row, kImageNotPermanent);
    }
    return true;
}

bool CUserListPage::UpdateOptionsCnts(uint32_t code) {
    m_counts.clear();
    const size_t count = m_options.size();
    // All option numbers go out in one request.
    std::array<uint16_t, kFixedOptionNumbers> fixed{};
    std::vector<uint16_t> heap;
    uint16_t* numbers = fixed.data();
    if (count > fixed.size()) {
        heap.resize(count);
        numbers = heap.data();
    }
    for (size_t i = 0; i < count; ++i)
        numbers[i] = m_options[i].number;
    CAnswer r;
    if (!TakeAnswer(Session(), tsc_enumoptcnts2(Session(), code, numbers, static_cast<int>(count)),
                    {Trace("tsc_enumoptcnts2(%08X) failed on [UpdateOptionsCnts].", code),
                     {},
                     {},
                     Trace("by UpdateOptionsCnts(ENUMOPTCNTS2:%08X).", code)},
                    r))
        return false;
    // The answer's objects belong to the requested numbers by position; entries
    // beyond the answer (or without a readable answer) stay zero.
    m_counts.assign(count, tsc_optcnt{});
    if (count > 0) {
        const int n = tscp_enumoptcnts(r.record(), m_counts.data(), static_cast<int32_t>(count));
        return n >= 0;
    }
    return true;
}

// Option number 0 stands for the application's user seats and fills the left group; another number
// fills the option group. The group is blanked before the request, so a failure leaves empty
// fields instead of the numbers of an earlier selection. m_counts is not touched.
bool CUserListPage::UpdateCounter(uint32_t code, uint16_t optionNumber) {
    const bool users = optionNumber == 0;
    if (users)
        ClearUserCounters();
    else
        ClearOptionCounters();
    // The traces print the number with %lu, which needs an unsigned long; a uint16_t passed to the
    // format directly would be promoted to int.
    const unsigned long number = optionNumber;
    CAnswer r;
    if (!TakeAnswer(Session(), tsc_enumoptcnts2(Session(), code, &optionNumber, 1),
                    {Trace("tsc_enumoptcnt2(%08X:%lu) failed.", code, number),
                     {},
                     {},
                     Trace("by UpdateCounter(ENUMOPTCNTS:%08X:%lu).", code, number)},
                    r))
        return false;
    tsc_optcnt c{};
    tscp_enumoptcnts(r.record(), &c, 1); // absent or another type: all zero
    auto show = [](QLineEdit* f, uint16_t v) {
        f->setText(QString::number(static_cast<unsigned long>(v)));
    };
    if (users) {
        show(m_userMax, c.max_users);
        show(m_userUsed, c.used_users);
        show(m_userAvailable, c.available_users);
    } else {
        show(m_optMax, c.max_users);
        show(m_optReserved, c.reserved_users);
        show(m_optAvailable, c.available_users);
        show(m_optUsed, c.used_users);
    }
    return true;
}

bool CUserListPage::UpdateOptions(uint32_t code, const QString& userName) {
    {
        const QSignalBlocker block(m_optionsList);
        // The selection is dropped with signals blocked, so OnOptionSelectionChanged does not run.
        // OnUserChosen, the caller, clears the option counters and updates the buttons afterwards.
        m_optionsList->clearSelection();
        for (int i = 0; i < m_optionsList->GetCount(); ++i)
            m_optionsList->SetItemImage(i, kImageNotPermanent);
    }
    const QByteArray name = ToLocal8(userName);
    CAnswer r;
    // Status 405, a user without used options: every box stays empty, without a message.
    if (!TakeAnswer(Session(), tsc_enumusedopts(Session(), code, name.constData()),
                    {Trace("tsc_enumusedopts(%08X) failed on [UpdateOptions].", code),
                     {},
                     {},
                     Trace("by UpdateOptions(ENUMUSEDOPTS:%08X).", code),
                     kStatusNoUsedOptions},
                    r))
        return false;
    const int n = tscp_enumusedopts(r.record(), nullptr, 0);
    // An unreadable record ends without a message, with the boxes left empty by the loop above.
    if (n < 0)
        return false;
    std::vector<tsc_usedopt> used(static_cast<size_t>(n));
    if (n > 0)
        tscp_enumusedopts(r.record(), used.data(), n);
    // The used options are matched in one pass, in the order of the options list:
    // an entry out of that order (or naming an option not in the list) stops the
    // cursor, and the following options keep the empty box.
    size_t cursor = 0;
    for (size_t i = 0; i < m_options.size(); ++i) {
        const int row = static_cast<int>(i);
        // With options 3, 5, 7 and used options 5, 7, row 0 stays empty, row 1 takes 5 and row 2
        // takes 7. With used options 7, 5, row 2 takes 7 and 5 is left over, since the loop does
        // not go back.
        if (cursor < used.size() && used[cursor].option_number == m_options[i].number) {
            // A temporary lease gets the same empty box as an unused option, so Qualifies lets it
            // be made permanent. Another type keeps the empty box set at the start.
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
    // The selection is remembered as text because row numbers may mean something else after the
    // refill. This must happen before the lists are cleared.
    const QString appText =
        m_applications->currentIndex() >= 0 ? m_applications->currentText() : QString();
    const QList<QListWidgetItem*> selectedUsers = m_users->selectedItems();
    const QString userText = selectedUsers.isEmpty() ? QString() : selectedUsers.first()->text();
    {
        const QSignalBlocker b1(m_applications), b2(m_users), b3(m_optionsList);
        m_applications->clear();
        m_users->clear();
        m_optionsList->ResetContent();
    }
    // The result is not needed: a failure has been reported, and whatever was inserted before it
    // is still offered.
    UpdateApplications();
    {
        const QSignalBlocker block(m_applications);
        // MatchFixedString compares whole texts without regard to case. If the former application
        // is gone, the first one is chosen; an empty box gets -1.
        int index =
            appText.isEmpty() ? -1 : m_applications->findText(appText, Qt::MatchFixedString);
        if (index < 0)
            index = m_applications->count() > 0 ? 0 : -1;
        m_applications->setCurrentIndex(index);
    }
    OnApplicationChosen();
    // The users are listed by OnApplicationChosen, so the former user can be looked up only now.
    // If the name is no longer there, no user is selected.
    if (!userText.isEmpty())
        ChooseUser(userText);
}

// Selects the first user whose name matches without regard to case and loads the user's options. A
// name that is not found leaves the selection as it is.
void CUserListPage::ChooseUser(const QString& name) {
    for (int i = 0; i < m_users->count(); ++i) {
        if (m_users->item(i)->text().compare(name, Qt::CaseInsensitive) == 0) {
            {
                // The signal is blocked and the handler called directly, so it runs exactly once,
                // even when the row was already selected and no signal would come.
                const QSignalBlocker block(m_users);
                m_users->setCurrentRow(i);
            }
            OnUserChosen();
            return;
        }
    }
}

void CUserListPage::EnableUserButtons() {
    // Adding needs an application, deleting a user as well. The option buttons also depend on
    // m_selUser, so they are updated in the same step.
    m_add->setEnabled(m_selApp >= 0);
    m_delete->setEnabled(m_selApp >= 0 && m_selUser >= 0);
    UpdateOptionButtons();
}

void CUserListPage::OnApplicationChosen() {
    m_selApp = -1;
    const int index = m_applications->currentIndex();
    if (index < 0)
        return;
    if (index < m_appCount) {
        m_selApp = index;
        const uint32_t code = m_appCodes[index];
        // The order matters for the last two fetches: UpdateOptionsCnts asks about the options
        // that UpdateApplicationOptions has just stored. Results are ignored, so one failed fetch
        // does not keep the others from filling their part of the page.
        UpdateCounter(code, 0);
        UpdateUsers(code);
        UpdateApplicationOptions(code);
        UpdateOptionsCnts(code);
        ClearOptionCounters();
        m_selUser = -1;
    }
    EnableUserButtons();
}

void CUserListPage::OnUserChosen() {
    const QList<QListWidgetItem*> selected = m_users->selectedItems();
    // The row is read from the selection, not from the current item, because a list can have a
    // current item that is not selected.
    m_selUser = selected.isEmpty() ? -1 : m_users->row(selected.first());
    if (m_selUser < 0)
        return;
    if (m_selApp >= 0)
        UpdateOptions(SelectedCode(), SelectedUserText());
    // The counters still describe an option chosen for the previous user, and its selection has
    // just been dropped without a signal.
    ClearOptionCounters();
    EnableUserButtons();
}

void CUserListPage::OnOptionSelectionChanged() {
    if (m_selApp < 0)
        return;
    // With several options selected, the counters describe the current row, while the buttons
    // depend on the whole selection.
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

// Decides whether a selected row can take part in a change, both for enabling the buttons and for
// building the request, so the two agree. The lease state is read from the row's image, which
// UpdateOptions must have set for the selected user.
bool CUserListPage::Qualifies(int row, Mode mode) const {
    QListWidgetItem* item = m_optionsList->item(row);
    if (!item || !item->isSelected())
        return false;
    const int image = m_optionsList->GetItemImage(row);
    // An empty box with 3 available seats qualifies; with 0 it does not. The seats come from
    // m_counts, fetched when the application was chosen, not from the counter fields.
    if (mode == kModePermanent)
        return image == kImageNotPermanent && AvailableSeats(row) > 0;
    return image == kImagePermanent;
}

void CUserListPage::UpdateOptionButtons() {
    // One qualifying row is enough to enable a button, so a mixed selection, one empty box with
    // free seats and one permanent, enables both. Without a selected user both stay disabled.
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

bool CUserListPage::AddUser(uint32_t code, const QString& name) {
    const QByteArray user = ToLocal8(name);
    CAnswer r;
    return TakeAnswer(Session(), tsc_adduser(Session(), code, user.constData()),
                      {Trace("tsc_adduser(%08X:%s) failed on [AddUser].", code, user.constData()),
                       {},
                       {},
                       Trace("by AddUser(%08X:%s).", code, user.constData())},
                      r);
}

bool CUserListPage::DeleteUser(uint32_t code, const QString& name) {
    const QByteArray user = ToLocal8(name);
    CAnswer r;
    return TakeAnswer(
        Session(), tsc_removeuser(Session(), code, user.constData()),
        {Trace("tsc_removeuser(%08X:%s) failed on [DeleteUser].", code, user.constData()),
         {},
         {},
         Trace("by DeleteUser(%08X:%s).", code, user.constData())},
        r);
}

bool CUserListPage::UpdateUserOptions(uint32_t code, const QString& name, Mode mode) {
    std::vector<tsc_optchange> changes;
    // Making an option permanent adds it to the user's options; making it ephemeral removes it
    // from them.
    const int32_t action = mode == kModePermanent ? TSC_ACTION_ADD : TSC_ACTION_REMOVE;
    // Selected rows that do not qualify are left out, so a mixed selection sends just the part
    // that fits the button pressed.
    for (int row = 0;
         row < m_optionsList->GetCount() && static_cast<size_t>(row) < m_options.size(); ++row)
        if (Qualifies(row, mode))
            changes.push_back({action, m_options[static_cast<size_t>(row)].number});
    tsc_blob* list = nullptr;
    // If the list cannot be built, nothing is sent and no message appears; the caller then does
    // not reload.
    if (tscb_new_optchanges(changes.data(), static_cast<int32_t>(changes.size()), &list) != 0)
        return false;
    // Frees the list on leaving the function, after the request has been sent and its answer
    // handled.
    struct Release {
        tsc_blob* b;
        ~Release() { tscb_free(b); }
    } release{list};

    const QByteArray user = ToLocal8(name);
    CAnswer r;
    // Failures of single options (status 415) are shown as the general message only.
    return TakeAnswer(Session(), tsc_updateuseropts(Session(), code, user.constData(), list),
                      {Trace("tsc_updateuseropts(%08X:%s) failed on [UpdateUserOptions].", code,
                             user.constData()),
                       {},
                       {},
                       Trace("by UpdateUserOptions(%08X:%s).", code, user.constData())},
                      r);
}

void CUserListPage::OnAdd() {
    if (m_selApp < 0)
        return;
    // The pause object lives until the handler returns, so it spans the modal dialog as well as
    // the request and the reload.
    const CMainPropertySheet::KeepAlivePause pause;
    CUserNameDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString name = dialog.userName();
    if (!AddUser(SelectedCode(), name))
        return;
    // Reload selects the formerly chosen user again, so ChooseUser has to come after it to move
    // the selection to the new one. After a refusal the page is left as it was.
    Reload();
    m_users->setFocus();
    ChooseUser(name);
}

void CUserListPage::OnDelete() {
    if (m_selApp < 0 || m_selUser < 0)
        return;
    const CMainPropertySheet::KeepAlivePause pause;
    // The name is copied before the question is shown, so the text asked about and the name sent
    // to the server are the same.
    const QString user = SelectedUserText();
    const QMessageBox::StandardButton answer =
        ShowMessage(this, QMessageBox::Question, LoadText(kTextDeleteConfirm).arg(user),
                    QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok);
    if (answer != QMessageBox::Ok)
        return;
    // The page is reloaded whether or not the server removed the user.
    DeleteUser(SelectedCode(), user);
    // If the user is gone, Reload finds no matching name and selects nobody; if the removal
    // failed, the user is selected again.
    Reload();
    m_users->setFocus();
}

void CUserListPage::OnPermanent() {
    if (m_selApp < 0 || m_selUser < 0)
        return;
    // A successful change alters the seats as well as the boxes, so the page is fetched again
    // instead of being adjusted in place. The user is selected again, the options are not. After a
    // failure the selection stays.
    if (UpdateUserOptions(SelectedCode(), SelectedUserText(), kModePermanent))
        Reload();
}

void CUserListPage::OnEphemeral() {
    if (m_selApp < 0 || m_selUser < 0)
        return;
    if (UpdateUserOptions(SelectedCode(), SelectedUserText(), kModeEphemeral))
        Reload();
}

} // namespace mgru
