/*
 * Takes one answer from a session and stops at the first failing step: no answer, failed dispatch,
 * or a status of 300 and above. The answer is held until the object is destroyed, also after a
 * failure.
 */
#include "tesk/frame/answer.h"

#include <cstdarg>
#include <cstdio>

#include "tesk/frame/propsheet.h"

namespace {
// The code ReportError gets when the queue held no answer.
constexpr int kNoAnswerCode = 11;
} // namespace

std::string Trace(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

CAnswer::~CAnswer() {
    tscb_free(m_response);
}

bool CAnswer::Receive(tsc_session* session, const AnswerRules& rules) {
    m_response = session ? tsc_getresponse(session) : nullptr;
    if (!m_response) {
        if (rules.noResponse)
            CMainPropertySheet::ReportError(kNoAnswerCode, rules.page, rules.noResponse);
        return false;
    }
    const int rc = tscp_response(m_response, &m_summary);
    if (rc != 0) {
        if (rules.noDispatch)
            CMainPropertySheet::ReportError(rc, rules.page, rules.noDispatch);
        return false;
    }
    if (m_summary.status >= 300) {
        // A null text or the silent status suppresses only the report; the result stays false.
        // With silentStatus 404, a 404 ends quietly and a 403 is reported.
        if (rules.badStatus && m_summary.status != rules.silentStatus)
            CMainPropertySheet::ReportStatus(&m_summary, rules.page, rules.badStatus);
        return false;
    }
    return true;
}
