#include "tesk/mgrc/optionlistpage.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <algorithm>
#include <string>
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

// A holder of the chosen option as the users list shows it (image -1: none), with its name
// folded for the order.
struct Holder {
    QString name;
    int image;
    std::string folded;
};

// The holders' order is that of QString::compare(a, b, Qt::CaseInsensitive): it folds each
// UTF-16 unit of both names (a low surrogate after a high one as the code point of the
// pair) and compares the folded values, the shorter name first when it begins the other.
// Folding each name once into bytes that compare as its folded values (AppendUtf8) gives
// the same order, and a byte comparison sorts a list of many names fast.
std::string Folded(const QString& name) {
    std::string folded;
    folded.reserve(static_cast<std::size_t>(name.size()));
    const char16_t* units = reinterpret_cast<const char16_t*>(name.utf16());
    char16_t last = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        char32_t c = units[i];
        if (QChar::isLowSurrogate(c) && QChar::isHighSurrogate(last))
            c = QChar::surrogateToUcs4(last, units[i]);
        last = units[i];
        AppendUtf8(folded, c < 0x80 ? (c >= 'A' && c <= 'Z' ? c + 32 : c) : QChar::toCaseFolded(c));
    }
    return folded;
}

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
    // In alphabetical order, case ignored; names that compare equal keep the answer's order.
    // The list is put in order once and each holder added at its end.
    std::vector<Holder> holders;
    holders.reserve(users.size());
    for (const tsc_user& user : users) {
        const int image = user.user_type == TSC_TYPE_PERMANENT   ? kImagePermanent
                          : user.user_type == TSC_TYPE_TEMPORARY ? kImageEphemeral
                                                                 : -1;
        QString name = ServerText(user.user_name);
        std::string folded = Folded(name);
        holders.push_back({std::move(name), image, std::move(folded)});
    }
    std::vector<const Holder*> order;
    order.reserve(holders.size());
    for (const Holder& holder : holders)
        order.push_back(&holder);
    std::stable_sort(order.begin(), order.end(),
                     [](const Holder* a, const Holder* b) { return a->folded < b->folded; });
    for (const Holder* holder : order)
        m_users->AddString(holder->name, holder->image);
}

} // namespace tesk::mgrc
