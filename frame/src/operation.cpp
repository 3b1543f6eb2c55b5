// Page operations: exchanges reported by their trace tables, the applications list.
#include "tesk/frame/operation.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <algorithm>
#include <cstdio>

#include "tesk/frame/encoding.h"
#include "tesk/frame/propsheet.h"
#include "tesk/frame/toolcore.h"

// Runs exchanges with the server for a page, reports the step that failed, and fills a combo box
// with the applications the server lists. RunOperation picks the template for the failed step from
// an OperationTraces table, and FormatTrace fills it in. CApplicationList first fetches the codes,
// then makes one more exchange per code for the name. Codes and box entries are matched by
// position, and UpdateApplications appends without emptying the box, so Clear has to come before a
// refill.
const OperationTraces kUpdateApplicationsTraces = {
    "tsc_enumapp() failed on [UpdateApplications].",
    "tsc_getresponse(ENUMAPP) failed on [UpdateApplications].",
    "tscp_response(ENUMAPP) failed on [UpdateApplications].",
    "by UpdateApplications(ENUMAPP).",
};

const OperationTraces kInsertApplicationTraces = {
    "tsc_getappinfo({code}) failed on [InsertApplication].",
    "tsc_getresponse() failed on [InsertApplication].",
    "tscp_response(GETAPPINFO) failed on [InsertApplication].",
    "by InsertApplications(GETAPPINFO).",
};

// Goes through the template once, so text put in for {user} is not searched for placeholders. An
// unknown name in braces is copied as it stands, and a null template gives an empty string.
std::string FormatTrace(const char* trace, const TraceArgs& args) {
    std::string out;
    if (!trace)
        return out;
    const std::string_view text(trace);
    for (std::size_t i = 0; i < text.size();) {
        // Moves i past the placeholder only when it matches, so a failed try leaves the position
        // for the next one.
        const auto take = [&](std::string_view name) {
            if (text.compare(i, name.size(), name) != 0)
                return false;
            i += name.size();
            return true;
        };
        char number[32];
        if (take("{code}")) {
            // Eight hex digits at least: code 0x2A becomes 0000002A.
            std::snprintf(number, sizeof number, "%08X", static_cast<unsigned>(args.code));
            out += number;
        } else if (take("{option}")) {
            std::snprintf(number, sizeof number, "%lu", args.option);
            out += number;
        } else if (take("{version}")) {
            std::snprintf(number, sizeof number, "%ld", args.version);
            out += number;
        } else if (take("{user}")) {
            out += args.user ? args.user : "";
        } else {
            out += text[i++];
        }
    }
    return out;
}

// Returns true only when the server answered the request. Each failed step is reported through its
// own template, and a null template keeps that step silent. A refusal whose status equals
// quietStatus also goes unreported, but still returns false.
bool RunOperation(CExchange& exchange, const ServerRequest& request, const OperationTraces& traces,
                  int page, const TraceArgs& args, int quietStatus) {
    const auto error = [&](const char* trace) {
        if (trace)
            CMainPropertySheet::ReportError(exchange.code(), page,
                                            FormatTrace(trace, args).c_str());
    };
    CToolCore* core = CToolCore::Instance();
    // Without a core the request still runs, with a null session, and its outcome goes through the
    // same steps.
    switch (exchange.Take(core ? core->CallServer(request) : RunServerRequest(nullptr, request))) {
    case ExchangeStep::kAnswered:
        return true;
    case ExchangeStep::kCallFailed:
        error(traces.call);
        return false;
    case ExchangeStep::kNoResponse:
        error(traces.noResponse);
        return false;
    case ExchangeStep::kNoDispatch:
        error(traces.dispatch);
        return false;
    case ExchangeStep::kRefused:
        if (traces.status && exchange.status() != quietStatus)
            CMainPropertySheet::ReportStatus(&exchange.summary(), page,
                                             FormatTrace(traces.status, args).c_str());
        return false;
    }
    return false;
}

CApplicationList::CApplicationList(QComboBox* box, int page) : m_box(box), m_page(page) {}

void CApplicationList::Clear() {
    // Keeps the box's change signals from reaching handlers while m_count still has its old value.
    const QSignalBlocker blocker(m_box);
    m_box->clear();
    m_count = 0;
}

quint32 CApplicationList::code(int index) const {
    // 0 stands for an index outside the list.
    return index >= 0 && index < m_count ? m_codes[index] : 0;
}

bool CApplicationList::SelectedCode(quint32* code) const {
    const int index = m_box->currentIndex();
    // An entry beyond m_count has no code here, even if the box shows one. The pointer may be null
    // when only the test is wanted.
    if (index < 0 || index >= m_count)
        return false;
    if (code)
        *code = m_codes[index];
    return true;
}

QString CApplicationList::SelectedText() const {
    return m_box->currentIndex() >= 0 ? m_box->currentText() : QString();
}

bool CApplicationList::UpdateApplications(const InfoSink& sink) {
    // Reset first, so that after a failed exchange no old code can be looked up.
    m_count = 0;
    CExchange answer;
    if (!RunOperation(
            answer, [](tsc_session* s) { return tsc_enumapp(s); }, kUpdateApplicationsTraces,
            m_page))
        return false;
    quint32 codes[TSCB_ULONGS_MAX] = {};
    const int n = tscb_parse_ulongs(answer.record(), codes);
    if (n < 0) {
        CMainPropertySheet::ReportError(
            n, m_page, "tscb_parse_ulongs(ENUMAPP) failed on [UpdateApplications].");
        return false;
    }
    // The reader copies at most 32 codes: more applications are not listed.
    m_count = std::min(n, static_cast<int>(TSCB_ULONGS_MAX));
    std::copy(codes, codes + m_count, m_codes);
    // The first application that fails ends the loop; names already added stay in the box.
    for (int i = 0; i < m_count; ++i)
        if (!InsertApplication(m_codes[i], sink))
            return false;
    return true;
}

bool CApplicationList::InsertApplication(quint32 code, const InfoSink& sink) {
    CExchange answer;
    if (!RunOperation(answer, [code](tsc_session* s) { return tsc_getappinfo(s, code); },
                      kInsertApplicationTraces, m_page, {code}))
        return false;
    tsc_appinfo info{};
    if (const int got = tscp_getappinfo(answer.record(), &info); got != 0) {
        CMainPropertySheet::ReportError(got, m_page,
                                        "tscp_getappinfo() failed on [InsertApplication].");
        return false;
    }
    // The sink gets the details before the name enters the box, and so also when the box does not
    // take it.
    if (sink)
        sink(code, info);
    const QSignalBlocker blocker(m_box);
    const int before = m_box->count();
    m_box->addItem(ServerText(info.apl_name));
    // A combo box that has reached its maxCount ignores addItem(), which shows only in the
    // unchanged count.
    return m_box->count() == before + 1;
}
