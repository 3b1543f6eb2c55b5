// The page operations of the manager windows: each exchange judged by CExchange and its
// failure reported as the operation's trace table says, and the operations both managers
// share (the applications list with the codes behind its entries).
#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>
#include <string>

#include "tesk/frame/exchange.h"
#include "tesk/tesk.h"

class QComboBox;

// The four trace texts of one page operation, one per way its exchange can fail: the
// request call, the missing answer, the answer that cannot be dispatched, and the refusing
// status. A trace names the failed call and the operation; it is handed to the reporters
// and never shown or stored. A null trace makes that step silent (the refusal is then not
// reported either). In a trace "{code}" stands for the application code ("%08X"),
// "{option}" for the option number (decimal), "{version}" for the application version
// (decimal) and "{user}" for the user name.
struct OperationTraces {
    const char* call;
    const char* noResponse;
    const char* dispatch;
    const char* status;
};

// The values a trace names.
struct TraceArgs {
    quint32 code = 0;
    unsigned long option = 0;
    const char* user = "";
    long version = 0;
};

// A trace with its placeholders filled.
std::string FormatTrace(const char* trace, const TraceArgs& args = {});

// Runs request on the application's session (CToolCore::CallServer: off the window thread
// while a window program waits), judges the exchange (CExchange::Take) and reports a failure
// as traces says: a failed call (a cancelled wait included), a missing or an undispatchable
// answer through ReportError (the session is then abandoned), a refusing status through
// ReportStatus, unless it is quietStatus (0: none). page is the page index passed to the
// reporters. True when the answer's status is below TSC_STATUS_REFUSED. request must own
// what it uses (capture by value).
bool RunOperation(CExchange& exchange, const ServerRequest& request, const OperationTraces& traces,
                  int page, const TraceArgs& args = {}, int quietStatus = 0);

// The trace tables of the operations both managers share.
extern const OperationTraces kUpdateApplicationsTraces;
extern const OperationTraces kInsertApplicationTraces;

// The applications drop-down list of a manager page and the application codes behind its
// entries (entry i belongs to code i; at most TSCB_ULONGS_MAX codes).
class CApplicationList {
public:
    // What a page keeps of an application's information while the list is filled.
    using InfoSink = std::function<void(quint32 code, const tsc_appinfo& info)>;

    // box: the page's drop-down list (borrowed); page: index passed to the reporters.
    CApplicationList(QComboBox* box, int page);

    // UpdateApplications: forgets the codes, enumerates the applications (ENUMAPP) on the
    // application's session and inserts each one (InsertApplication) until one fails. A
    // failure has been reported. Returns false when a step failed. The list's signals are
    // blocked while it changes.
    bool UpdateApplications(const InfoSink& sink = {});
    // InsertApplication: fetches one application's information (GETAPPINFO), hands it to
    // sink and adds its name as an entry. false when a step failed or no entry was added.
    bool InsertApplication(quint32 code, const InfoSink& sink = {});

    // Empties the list and forgets the codes.
    void Clear();
    int count() const { return m_count; }
    // Code of entry index; 0 outside the codes.
    quint32 code(int index) const;
    // True (and *code set, when not null) when the selected entry lies within the codes.
    bool SelectedCode(quint32* code) const;
    // Text of the selected entry; empty without a selection.
    QString SelectedText() const;
    QComboBox* box() const { return m_box; }

private:
    QComboBox* m_box;
    int m_page;
    quint32 m_codes[TSCB_ULONGS_MAX] = {};
    int m_count = 0;
};
