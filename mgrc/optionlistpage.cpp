/*
 * Shows the options of one application and the users who hold a chosen option. Choosing an
 * application leads through OnApplicationChosen to UpdateOptions, choosing an option through
 * OnOptionChosen to UpdateUsers; Reload runs the same two updates itself and puts back the earlier
 * selection. Each entry of the options list carries its option number as item data, from which the
 * request for users is made. Both updates send a request on the session, receive the answer and
 * fill a list emptied beforehand.
 */
#include "optionlistpage.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <vector>

#include "clientmanagerapp.h"
#include "tesk/frame/answer.h"
#include "tesk/frame/encoding.h"
#include "tesk/frame/imagelistbox.h"
#include "tesk/frame/messages.h"
#include "tesk/frame/texts.h"
#include "texts.h"

namespace {

// Item role holding the option number of an entry of the options list.
constexpr int kOptionNumberRole = Qt::UserRole;

// Images of the users list by user-type.
constexpr int kImagePermanent = 0;
constexpr int kImageEphemeral = 2;

} // namespace

COptionListPage::COptionListPage(QWidget* parent)
    : CApplicationPage(kOptionsPage, kOptionsPage, parent) {
    setObjectName(QStringLiteral("optionListPage"));

    auto* optionsLabel = new QLabel(LoadText(mgrc::kTextOptions), this);
    m_options = new QListWidget(this);
    m_options->setObjectName(QStringLiteral("optionsList"));
    m_options->setSelectionMode(QAbstractItemView::SingleSelection);
    optionsLabel->setBuddy(m_options);

    auto* usersLabel = new QLabel(LoadText(mgrc::kTextUsers), this);
    m_users = new CImageListBox(this);
    m_users->setObjectName(QStringLiteral("usersList"));
    m_users->setSelectionMode(QAbstractItemView::NoSelection);
    m_users->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    usersLabel->setBuddy(m_users);

    m_info = MakeInfoButton();

    LayOutLists(optionsLabel, m_options, usersLabel, m_users, {m_info});

    UseCheckBoxImages(m_users);

    // activated comes only from the operator, so the selection made by a reload does not arrive
    // here; itemSelectionChanged also comes from changes by code, hence the signal blockers around
    // those.
    connect(m_applications, &QComboBox::activated, this, [this] { OnApplicationChosen(); });
    connect(m_options, &QListWidget::itemSelectionChanged, this, [this] { OnOptionChosen(); });
    connect(m_info, &QPushButton::clicked, this, [this] { OnInfo(); });
}

COptionListPage::~COptionListPage() = default;

void COptionListPage::ClearOptions() {
    const QSignalBlocker blocker(m_options);
    m_options->clear();
}

void COptionListPage::ClearUsers() {
    m_users->ResetContent();
}

void COptionListPage::OnClear() {
    // Raises the count that Reload compares after a step, so a clear during that step is noticed.
    NoteCleared();
    ClearApplications();
    ClearOptions();
    ClearUsers();
}

void COptionListPage::Reload() {
    if (!SessionForReload())
        return;
    // Both texts must be read before the lists are emptied below.
    const QString application = SelectedApplicationText();
    const QString option = FirstSelectedText(m_options);

    ClearApplications();
    ClearOptions();
    ClearUsers();

    // A step that reported a failure emptied the page; the reload ends there.
    const unsigned clears = clearCount();
    UpdateApplications();
    if (clearCount() != clears)
        return;
    SelectApplication(application);
    quint32 code = 0;
    if (!SelectedCode(&code))
        return;
    UpdateOptions(code);
    if (clearCount() != clears)
        return;
    const int row = SelectTextNoCase(m_options, option);
    if (row < 0)
        return;
    // SelectTextNoCase blocks the list's signals, so the users are fetched here. Code 0 is
    // skipped, as in OnOptionChosen.
    if (code != 0)
        UpdateUsers(code,
                    static_cast<quint16>(m_options->item(row)->data(kOptionNumberRole).toUInt()));
}

void COptionListPage::OnApplicationChosen() {
    quint32 code = 0;
    if (SelectedCode(&code))
        UpdateOptions(code);
}

void COptionListPage::OnOptionChosen() {
    quint32 code = 0;
    if (!SelectedCode(&code) || code == 0)
        return;
    const QList<QListWidgetItem*> selected = m_options->selectedItems();
    // The signal also comes when a selection is lost; the users shown then stay.
    if (selected.isEmpty())
        return;
    UpdateUsers(code, static_cast<quint16>(selected.first()->data(kOptionNumberRole).toUInt()));
}

void COptionListPage::OnInfo() {
    ShowMessage(this, QMessageBox::Information, LoadText(mgrc::kTextUserLegend));
}

// Inserts before the first greater name, so names that compare equal keep their order of arrival
// and the list stays sorted as long as names enter through here. With "alpha" and "Gamma" present,
// "beta" gets index 1.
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
    // The users go too, since they belong to an option of the previous list; emptying first also
    // means that a failure leaves no stale entries.
    ClearOptions();
    ClearUsers();
    tsc_session* s = session();
    const int rc = tsc_enumappopts(s, code);
    if (rc != 0) {
        CMainPropertySheet::ReportError(
            rc, m_pageIndex,
            Trace("tsc_enumappopts(%08X) failed on [UpdateOptions].", code).c_str());
        return;
    }
    // These strings live past the Receive call, so the c_str() pointers in AnswerRules stay valid
    // throughout it.
    const std::string none =
        Trace("tsc_getresponse(ENUMAPPOPTS:%08X) failed on [UpdateOptions].", code);
    const std::string dispatch =
        Trace("tscp_response(ENUMAPPOPTS:%08X) failed on [UpdateOptions].", code);
    const std::string status = Trace("by UpdateOptions(ENUMAPPOPTS:%08X).", code);
    CAnswer answer;
    if (!answer.Receive(
            s, AnswerRules{m_pageIndex, none.c_str(), dispatch.c_str(), status.c_str(), 0}))
        return;
    // Without a buffer the call gives only the number of options; the second call fills a vector
    // of that size.
    const int n = tscp_enumappopts(answer.record(), nullptr, 0);
    if (n < 0) {
        CMainPropertySheet::ReportError(
            n, m_pageIndex,
            Trace("tscp_enumappopts(%08X) failed on [UpdateOptions].", code).c_str());
        return;
    }
    std::vector<tsc_option> options(n);
    // Skipped for 0, because an empty vector would only repeat the counting call.
    const int got = n > 0 ? tscp_enumappopts(answer.record(), options.data(), n) : 0;
    const QSignalBlocker blocker(m_options);
    for (int i = 0; i < got; ++i) {
        auto* item = new QListWidgetItem(FromLocal8(options[i].option_name), m_options);
        item->setData(kOptionNumberRole, static_cast<uint>(options[i].option_number));
    }
}

void COptionListPage::UpdateUsers(quint32 code, quint16 optionNumber) {
    ClearUsers();
    // The %lu in the trace texts expects an unsigned long.
    const unsigned long number = optionNumber;
    tsc_session* s = session();
    const int rc = tsc_enumoptusers(s, code, optionNumber);
    if (rc != 0) {
        CMainPropertySheet::ReportError(
            rc, m_pageIndex,
            Trace("tsc_enumoptusers(%08X:%lu) failed on [UpdateUsers].", code, number).c_str());
        return;
    }
    const std::string status = Trace("by UpdateUsers(ENUMOPTUSERS:%08X:%lu)", code, number);
    CAnswer answer;
    if (!answer.Receive(s, AnswerRules{m_pageIndex, nullptr, nullptr, status.c_str(), 0}))
        return;
    const int n = tscp_enumusers(answer.record(), nullptr, 0);
    if (n <= 0)
        return;
    std::vector<tsc_user> users(n);
    const int got = tscp_enumusers(answer.record(), users.data(), n);
    for (int i = 0; i < got; ++i) {
        // The image is set at once because a later name inserted above this one would shift its
        // index. A type that is neither permanent nor temporary gets no image here.
        const int index = AddSorted(FromLocal8(users[i].user_name));
        if (users[i].user_type == TSC_TYPE_PERMANENT)
            m_users->SetItemImage(index, kImagePermanent);
        else if (users[i].user_type == TSC_TYPE_TEMPORARY)
            m_users->SetItemImage(index, kImageEphemeral);
    }
}
