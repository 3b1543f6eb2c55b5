// One exchange with the licence server as every program judges it: the result of the
// request call, then the answer taken off the session's queue, dispatched into a summary
// and its status weighed. What a failure looks like to the user is the caller's matter
// (the error reporters of the windows, the messages of a command-line program).
#pragma once

#include <functional>

#include "tesk/tesk.h"

// A request call on a session: the library call that sends the request and reads its answer
// onto the session's queue (tsc_enumapp, tsc_keepalive, ...). It may run on another thread
// than its caller's and must own what it uses.
using ServerRequest = std::function<int(tsc_session* session)>;

// What a request call left: its code and, for code 0, the answer taken off the session's
// queue by the thread that ran the call (null when the queue held none).
struct ServerAnswer {
    int rc = 0;
    tesk::blob_ptr response;
};

// Runs request on session and takes its answer off the queue (session may be null: the call
// then fails its handle check).
ServerAnswer RunServerRequest(tsc_session* session, const ServerRequest& request);

// Where an exchange ended.
enum class ExchangeStep {
    kAnswered,   // status below TSC_STATUS_REFUSED: record() may be read (it may be null)
    kCallFailed, // the request call failed: code() holds its code
    kNoResponse, // the queue held no answer: code() is kNoAnswerCode
    kNoDispatch, // tscp_response failed: code() holds its code
    kRefused,    // the server refused the request: status() is TSC_STATUS_REFUSED or more
};

// How much of an answer Take reads: the whole answer dispatched into its parsed record, or
// only its status (a check that the server answers, whatever the body holds).
enum class ExchangeReading { kDispatched, kStatusOnly };

class CExchange {
public:
    // The code reported when the queue held no answer (not one of the library's codes; the
    // reporters show their general message for it).
    static constexpr int kNoAnswerCode = 11;

    CExchange() = default;
    CExchange(const CExchange&) = delete;
    CExchange& operator=(const CExchange&) = delete;

    // Judges the exchange whose request call returned rc: for rc 0 takes the oldest answer
    // off session's queue and dispatches it. Returns the step it ended at. The answer
    // belongs to this object and is released with it (or by the next Take). With
    // kStatusOnly the body is not parsed (record() stays null); kNoDispatch then means a
    // record that is no response (code -29 or -30).
    ExchangeStep Take(tsc_session* session, int rc,
                      ExchangeReading reading = ExchangeReading::kDispatched);
    // The same for a call whose answer was taken off the queue already (RunServerRequest).
    ExchangeStep Take(ServerAnswer answer, ExchangeReading reading = ExchangeReading::kDispatched);

    ExchangeStep step() const { return m_step; }
    bool answered() const { return m_step == ExchangeStep::kAnswered; }
    // The library code of kCallFailed and kNoDispatch, kNoAnswerCode for kNoResponse, else 0.
    int code() const { return m_code; }
    // The answer's status (0 before an answer was dispatched).
    int status() const { return m_summary.status; }
    const tsc_response_summary& summary() const { return m_summary; }
    // The parsed record of the answer (borrowed; null when the answer carries none).
    const tsc_blob* record() const { return m_summary.record; }

private:
    tesk::blob_ptr m_response;
    tsc_response_summary m_summary{};
    ExchangeStep m_step = ExchangeStep::kCallFailed;
    int m_code = 0;
};
