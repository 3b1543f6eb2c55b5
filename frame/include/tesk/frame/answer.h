// One answer of the licence server as the manager pages handle it: taken off the
// session's queue, dispatched into a summary, judged by the page's rules and released.
#pragma once

#include <string>

#include "tesk/tesk.h"

// printf-style trace text for the reporters (never shown).
std::string Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

// What a command does when its answer is missing, cannot be dispatched or carries a
// status of 300 or more. A null trace means that case is silent.
struct AnswerRules {
    int page = 0;                     // page index passed to the reporters
    const char* noResponse = nullptr; // ReportError(11, ...) when the queue is empty
    const char* noDispatch = nullptr; // ReportError(code of tscp_response, ...)
    const char* badStatus = nullptr;  // ReportStatus(...) for a status of 300 or more
    int silentStatus = 0;             // one status of 300 or more that is silent
};

// Owns the response record of one exchange and frees it on destruction.
class CAnswer {
public:
    CAnswer() = default;
    ~CAnswer();
    CAnswer(const CAnswer&) = delete;
    CAnswer& operator=(const CAnswer&) = delete;

    // Takes the answer of the request just sent off the session's queue, dispatches it
    // and applies rules. True when the answer has a status below 300 and its parsed
    // record (possibly null) can be read.
    bool Receive(tsc_session* session, const AnswerRules& rules);

    const tsc_response_summary& summary() const { return m_summary; }
    const tsc_blob* record() const { return m_summary.record; }

private:
    tsc_blob* m_response = nullptr;
    tsc_response_summary m_summary{};
};
