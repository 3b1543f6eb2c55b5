// The broadcast detection of the master and the slave servers behind a modal
// progress dialog; the exchange runs on a worker thread of its own.
#include "tesk/cnfg/searchdialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <unistd.h>

#include "tesk/cnfg/texts.h"
#include "tesk/diag/serverquery.h"
#include "tesk/frame/fields.h"
#include "tesk/frame/texts.h"

namespace tesk::cnfg {

namespace {

std::atomic<ReverseLookup> g_lookup{nullptr};

bool LookUp(const sockaddr_in& source, char* name, std::size_t capacity) {
    const ReverseLookup lookup = g_lookup.load();
    return lookup ? lookup(source, name, capacity) : LookupReplyHost(source, name, capacity);
}

// What the worker tells the dialog; each travels as a posted event.
const QEvent::Type kSearchEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

class SearchEvent : public QEvent {
public:
    enum Kind { kStart, kProgress, kStatus, kDone };
    SearchEvent(Kind kind, unsigned value = 0)
        : QEvent(kSearchEventType), m_kind(kind), m_value(value) {}
    Kind kind() const { return m_kind; }
    unsigned value() const { return m_value; }

private:
    Kind m_kind;
    unsigned m_value;
};

// Host name of an accepted reply's source; false when the address has none.
bool ReplyHost(const ServerReply& reply, std::string* host) {
    char name[TSC_CONFIG_SERVER_SIZE];
    if (!LookUp(reply.source, name, sizeof name))
        return false;
    *host = name;
    return true;
}

} // namespace

void SetReverseLookup(ReverseLookup lookup) {
    g_lookup.store(lookup);
}

CSearchDialog::CSearchDialog(SearchRecord& record, int waits, int waitMs, Worker worker,
                             unsigned titleId, QWidget* parent)
    : QDialog(parent), m_record(record), m_waits(waits < 0 ? 0 : waits), m_waitMs(waitMs),
      m_worker(worker) {
    setWindowTitle(LoadText(titleId));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("statusLabel"));
    // Wide enough for every status line of both searches, so none is cut off later.
    int width = LetterWidth(m_status->fontMetrics()) * 40;
    const unsigned statusTexts[] = {kTextSearchMaster, kTextSearchSlave1, kTextSearchSlave1 + 1,
                                    kTextSearchSlave1 + 2};
    for (unsigned id : statusTexts)
        width = std::max(width, m_status->fontMetrics().horizontalAdvance(LoadText(id)) + 8);
    m_status->setMinimumWidth(width);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("searchProgressBar"));
    m_progress->setRange(0, m_waits);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    m_abortButton = new QPushButton(LoadText(kTextAbort), this);
    m_abortButton->setObjectName(QStringLiteral("abortButton"));
    m_abortButton->setDefault(true);
    connect(m_abortButton, &QPushButton::clicked, this, &CSearchDialog::Abort);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_abortButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_status);
    layout->addWidget(m_progress);
    layout->addLayout(buttons);
    setFixedSize(sizeHint());
}

CSearchDialog::~CSearchDialog() {
    if (m_thread) {
        m_abort.store(1);
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
    }
    if (m_socket >= 0)
        ::close(m_socket);
}

int CSearchDialog::exec() {
    m_result = kResultFailed;
    m_record.hosts[TSC_CONFIG_MASTER_SLOT].clear();
    m_socket = OpenBroadcastSocket(m_record.port.c_str(), &m_destination);
    if (m_socket < 0) {
        setResult(kResultFailed);
        return kResultFailed;
    }
    QCoreApplication::postEvent(this, new SearchEvent(SearchEvent::kStart));
    return QDialog::exec();
}

void CSearchDialog::SetStatusText(unsigned textId) {
    m_status->setText(LoadText(textId));
}

void CSearchDialog::reject() {
    Abort();
}

void CSearchDialog::closeEvent(QCloseEvent* event) {
    // Closing the window is a request to abort; the worker's done event closes it.
    event->ignore();
    Abort();
}

void CSearchDialog::Abort() {
    m_abort.store(1);
    m_abortButton->setEnabled(false);
}

void CSearchDialog::StartWorker() {
    if (m_thread)
        return;
    m_abort.store(0);
    m_thread = QThread::create(m_worker, this);
    m_thread->start();
}

void CSearchDialog::FinishWorker() {
    // The done event is the worker's last action, so this wait is short.
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
    }
    if (m_socket >= 0) {
        ::close(m_socket);
        m_socket = -1;
    }
    done(m_result);
}

void CSearchDialog::customEvent(QEvent* event) {
    if (event->type() != kSearchEventType) {
        QDialog::customEvent(event);
        return;
    }
    const auto* search = static_cast<SearchEvent*>(event);
    switch (search->kind()) {
    case SearchEvent::kStart:
        StartWorker();
        break;
    case SearchEvent::kProgress:
        if (m_progress->value() < m_progress->maximum())
            m_progress->setValue(m_progress->value() + 1);
        break;
    case SearchEvent::kStatus:
        m_status->setText(LoadText(search->value()));
        break;
    case SearchEvent::kDone:
        FinishWorker();
        break;
    }
}

void CSearchDialog::PostProgress() {
    QCoreApplication::postEvent(this, new SearchEvent(SearchEvent::kProgress));
}

void CSearchDialog::PostStatus(unsigned textId) {
    QCoreApplication::postEvent(this, new SearchEvent(SearchEvent::kStatus, textId));
}

bool CSearchDialog::AbortedAfterWait() {
    if (m_abort.load() != 0) {
        m_result = kResultAborted;
        return true;
    }
    PostProgress();
    return false;
}

void CSearchDialog::PostDone() {
    QCoreApplication::postEvent(this, new SearchEvent(SearchEvent::kDone));
}

void SearchMasterThread(CSearchDialog* d) {
    RunServerQuery(
        d->m_socket, d->m_destination, kQueryMaster, d->m_waits,
        [d](const ServerReply* reply) {
            if (d->AbortedAfterWait())
                return QueryStep::kStop;
            if (!reply || !AcceptMasterReply(*reply))
                return QueryStep::kContinue;
            // The first master decides: without a host name the search has failed.
            if (ReplyHost(*reply, &d->m_record.hosts[TSC_CONFIG_MASTER_SLOT]))
                d->m_result = CSearchDialog::kResultFound;
            return QueryStep::kStop;
        },
        d->m_waitMs);
    d->PostDone();
}

void SearchSlaveThread(CSearchDialog* d) {
    SearchRecord& record = d->m_record;
    for (std::string& host : record.hosts)
        host.clear();
    // Entries in use, the master's slot included: slaves go to slots 1 and up.
    int count = 1;
    d->PostStatus(kTextSearchSlave1);
    const QueryEnd end = RunServerQuery(
        d->m_socket, d->m_destination, kQueryAnyRole, d->m_waits,
        [d, &record, &count](const ServerReply* reply) {
            if (d->AbortedAfterWait())
                return QueryStep::kStop;
            if (!reply || !AcceptSlaveReply(*reply))
                return QueryStep::kContinue;
            std::string host;
            if (!ReplyHost(*reply, &host))
                return QueryStep::kContinue;
            record.hosts[static_cast<std::size_t>(count)] = host;
            ++count;
            if (count == TSC_CONFIG_MAX_SERVERS) // the record is full
                return QueryStep::kStop;
            d->PostStatus(kTextSearchSlave1 + static_cast<unsigned>(count) - 1);
            return QueryStep::kContinue;
        },
        d->m_waitMs);
    if (end != QueryEnd::kSendFailed) {
        record.count = count;
        if (count > 1) // at least one slave
            d->m_result = CSearchDialog::kResultFound;
    }
    d->PostDone();
}

CSearchMasterDialog::CSearchMasterDialog(SearchRecord& record, int waits, QWidget* parent,
                                         int waitMs)
    : CSearchDialog(record, waits, waitMs, &SearchMasterThread, kTextMasterTitle, parent) {
    setObjectName(QStringLiteral("searchMasterDialog"));
    SetStatusText(kTextSearchMaster);
}

CSearchSlaveDialog::CSearchSlaveDialog(SearchRecord& record, int waits, QWidget* parent, int waitMs)
    : CSearchDialog(record, waits, waitMs, &SearchSlaveThread, kTextSlaveTitle, parent) {
    setObjectName(QStringLiteral("searchSlaveDialog"));
}

} // namespace tesk::cnfg
