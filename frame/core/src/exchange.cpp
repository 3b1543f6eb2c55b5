// Taking, dispatching and weighing one answer of the licence server.
#include "tesk/frame/exchange.h"

ExchangeStep CExchange::Take(tsc_session* session, int rc) {
    m_response.reset();
    m_summary = tsc_response_summary{};
    m_code = 0;
    if (rc != 0) {
        m_code = rc;
        return m_step = ExchangeStep::kCallFailed;
    }
    m_response.reset(session ? tsc_getresponse(session) : nullptr);
    if (!m_response) {
        m_code = kNoAnswerCode;
        return m_step = ExchangeStep::kNoResponse;
    }
    if (const int dispatched = tscp_response(m_response.get(), &m_summary); dispatched != 0) {
        m_code = dispatched;
        return m_step = ExchangeStep::kNoDispatch;
    }
    return m_step = m_summary.status >= TSC_STATUS_REFUSED ? ExchangeStep::kRefused
                                                           : ExchangeStep::kAnswered;
}
