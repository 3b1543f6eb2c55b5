// Taking, dispatching and weighing one answer of the licence server.
#include "tesk/frame/exchange.h"

namespace {

// The status of a response record without parsing its body, as tscp_response checks the
// record first.
int ReadStatus(const tsc_blob* response, tsc_response_summary* summary) {
    if (!tscb_is_blob(response))
        return TSC_E_BAD_BLOB;
    if (response->type != TSCB_RESPONSE || !response->data)
        return TSC_E_BLOB_TYPE;
    const auto* data = static_cast<const tsc_response_data*>(response->data);
    summary->command = text_buf_str(&data->command);
    summary->status = data->status;
    summary->status_text = text_buf_str(&data->status_text);
    summary->record = nullptr;
    return 0;
}

} // namespace

ServerAnswer RunServerRequest(tsc_session* session, const ServerRequest& request) {
    ServerAnswer answer;
    answer.rc = request ? request(session) : TSC_E_UNKNOWN;
    if (answer.rc == 0 && session)
        answer.response.reset(tsc_getresponse(session));
    return answer;
}

ExchangeStep CExchange::Take(tsc_session* session, int rc, ExchangeReading reading) {
    ServerAnswer answer;
    answer.rc = rc;
    if (rc == 0 && session)
        answer.response.reset(tsc_getresponse(session));
    return Take(std::move(answer), reading);
}

ExchangeStep CExchange::Take(ServerAnswer answer, ExchangeReading reading) {
    m_response.reset();
    m_summary = tsc_response_summary{};
    m_code = 0;
    if (answer.rc != 0) {
        m_code = answer.rc;
        return m_step = ExchangeStep::kCallFailed;
    }
    m_response = std::move(answer.response);
    if (!m_response) {
        m_code = kNoAnswerCode;
        return m_step = ExchangeStep::kNoResponse;
    }
    const int dispatched = reading == ExchangeReading::kDispatched
                               ? tscp_response(m_response.get(), &m_summary)
                               : ReadStatus(m_response.get(), &m_summary);
    if (dispatched != 0) {
        m_code = dispatched;
        return m_step = ExchangeStep::kNoDispatch;
    }
    return m_step = m_summary.status >= TSC_STATUS_REFUSED ? ExchangeStep::kRefused
                                                           : ExchangeStep::kAnswered;
}
