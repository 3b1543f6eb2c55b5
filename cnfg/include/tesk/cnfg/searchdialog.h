// The detection of licence servers by broadcast: a small modal progress dialog with
// a worker thread that sends the server query once and collects the answers.
#pragma once

#include <QDialog>
#include <array>
#include <atomic>
#include <cstddef>
#include <string>

#include <netinet/in.h>

#include "tesk/config.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QThread;

namespace tesk::cnfg {

// The search result: the server part of a configuration. Entry
// TSC_CONFIG_MASTER_SLOT (0) is the master, entries 1 to TSC_CONFIG_SLAVES the slaves;
// count is the entries in use, the master's included.
struct SearchRecord {
    std::array<std::string, TSC_CONFIG_MAX_SERVERS> hosts;
    int count = 0;
    std::string port; // the port text the search uses
};

// Number of waits the configuration dialog gives a search, and the length of one.
inline constexpr int kSearchWaits = 32;
inline constexpr int kSearchWaitMs = 1000;

// Reverse look-up of a reply's source: copies the host name, at most capacity - 1
// bytes, into name and returns true; false when the address has no name.
using ReverseLookup = bool (*)(const sockaddr_in& source, char* name, std::size_t capacity);
// Replaces the look-up the workers use (tests name loopback addresses that the
// resolver does not know); null restores the resolver's. Set it only while no search
// runs.
void SetReverseLookup(ReverseLookup lookup);

// The template shared by both searches: a status line, a progress bar of one step
// per wait and "Abort". Between the threads only the abort flag, the result, the
// record and the socket are shared: the worker writes the record and the result
// before it posts its done event, and this thread reads them only after that event;
// progress and status texts reach the widgets as posted events.
class CSearchDialog : public QDialog {
    Q_OBJECT
public:
    enum Result : int {
        kResultFailed = -1, // not found, or the search could not run
        kResultFound = 1,
        kResultAborted = 2,
    };

    // Joins a worker that still runs (after raising the abort flag): it ends after its
    // current wait, so this returns within about one wait.
    ~CSearchDialog() override;

    // Opens the socket with the record's port text; when that fails returns -1 at
    // once without showing anything. Otherwise runs the dialog modally: the worker
    // starts from a posted start event and its done event ends the dialog with the
    // result (kResultFound, kResultAborted or kResultFailed).
    int exec() override;

protected:
    using Worker = void (*)(CSearchDialog* dialog);
    // record: the caller's record, written by the worker; waits: the number of waits
    // (kSearchWaits); waitMs: length of one wait.
    CSearchDialog(SearchRecord& record, int waits, int waitMs, Worker worker, unsigned titleId,
                  QWidget* parent);

    void SetStatusText(unsigned textId);

    // "Abort" and the Escape key: raises the abort flag and disables the button; the
    // dialog stays open until the worker has ended.
    void reject() override;
    void closeEvent(QCloseEvent* event) override;
    void customEvent(QEvent* event) override;

private:
    // The two workers, run on the search's own thread.
    friend void SearchMasterThread(CSearchDialog* dialog);
    friend void SearchSlaveThread(CSearchDialog* dialog);

    // Worker side: posted to this dialog, handled on the user-interface thread.
    void PostProgress();
    void PostStatus(unsigned textId);
    void PostDone();
    // After each wait: a raised abort flag makes the result kResultAborted and returns
    // true; otherwise the progress bar is advanced one step.
    bool AbortedAfterWait();

    void Abort();
    void StartWorker();
    void FinishWorker();

    SearchRecord& m_record;
    const int m_waits;
    const int m_waitMs;
    const Worker m_worker;
    int m_socket = -1;
    sockaddr_in m_destination{};
    int m_result = kResultFailed;
    std::atomic<int> m_abort{0};
    QThread* m_thread = nullptr;

    QLabel* m_status = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_abortButton = nullptr;
};

// The master search: asks for the master ('D' 'M') and stops at the first master
// reply whose address has a host name (host 0 of the record); the reply of a master
// without a host name ends the search without result.
class CSearchMasterDialog : public CSearchDialog {
    Q_OBJECT
public:
    CSearchMasterDialog(SearchRecord& record, int waits, QWidget* parent = nullptr,
                        int waitMs = kSearchWaitMs);
};

// The slave search: asks for any role ('D' 'A') and listens for all its waits,
// recording every reply that is not a master's and whose address has a host name as
// slaves 1 to 3. Once the third slave is recorded the search ends: the record has no
// room for a fourth, so waiting on would only keep the user waiting.
class CSearchSlaveDialog : public CSearchDialog {
    Q_OBJECT
public:
    CSearchSlaveDialog(SearchRecord& record, int waits, QWidget* parent = nullptr,
                       int waitMs = kSearchWaitMs);
};

} // namespace tesk::cnfg
