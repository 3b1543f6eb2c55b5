// teskstat's requests on one session and the failures they end with.
#include "queries.h"

#include "tesk/frame/encoding.h"
#include "tesk/frame/texts.h"
#include "tesk/stat/names.h"
#include "tesk/stat/statapp.h"
#include "tesk/stat/texts.h"

namespace tesk::stat {

namespace {

QString HexText(uint value, int digits) {
    return QLatin1String("0x") +
           QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

} // namespace

QString CodeText(std::uint32_t code) {
    return HexText(code, 8);
}

QString OptionCodeText(std::uint16_t code) {
    return HexText(code, 4);
}

Failure LibraryFailure(const char* call, int code) {
    return Failure{Problem{QStringLiteral("library"),
                           LoadText(kTextErrorCall)
                               .arg(QLatin1String(call), QString::number(code),
                                    QString::fromLatin1(tsc_strerror(code))),
                           kExitLibrary, 0, code}};
}

Failure RefusalFailure(const QString& request, int status, QByteArrayView statusText) {
    return Failure{
        Problem{QStringLiteral("refused"),
                LoadText(kTextServerRefused)
                    .arg(request, QString::number(status), TextSafe(ServerText(statusText))),
                kExitRefused, status, 0}};
}

Failure UsageFailure(const QString& message) {
    return Failure{
        Problem{QStringLiteral("usage"), LoadText(kTextErrorUsage).arg(message), kExitUsage, 0, 0}};
}

CServerQueries::CServerQueries(tsc_session* session, StepRunner step)
    : m_session(session), m_step(std::move(step)) {}

void CServerQueries::Exchange(CExchange& exchange, const std::function<int()>& send,
                              const char* call, const QString& request, int passStatus) {
    const int sent = m_step ? m_step(call, send) : send();
    switch (exchange.Take(m_session, sent)) {
    case ExchangeStep::kAnswered:
        return;
    case ExchangeStep::kCallFailed:
        throw LibraryFailure(call, exchange.code());
    case ExchangeStep::kNoResponse:
        throw LibraryFailure("tsc_getresponse", TSC_E_UNKNOWN);
    case ExchangeStep::kNoDispatch:
        throw LibraryFailure("tscp_response", exchange.code());
    case ExchangeStep::kRefused:
        if (passStatus == kPassEveryStatus || exchange.status() == passStatus)
            return;
        // An application or option that the server does not know was named by the caller:
        // the same bad usage as a name that fits nothing.
        if (exchange.status() == TSC_STATUS_UNKNOWN_APPLICATION ||
            exchange.status() == TSC_STATUS_UNKNOWN_OPTION) {
            Failure f = RefusalFailure(request, exchange.status(), exchange.summary().status_text);
            f.problem.kind = QStringLiteral("usage");
            f.problem.exitCode = kExitUsage;
            throw f;
        }
        throw RefusalFailure(request, exchange.status(), exchange.summary().status_text);
    }
}

std::vector<std::uint32_t> CServerQueries::EnumApplications() {
    CExchange a;
    Exchange(
        a, [this] { return tsc_enumapp(m_session); }, "tsc_enumapp", QStringLiteral("ENUMAPP"));
    const tsc_blob* r = a.record();
    if (!r)
        return {}; // an answer without a body carries no list
    const int n = tscb_parse_ulongs(r, nullptr);
    if (n < 0)
        throw LibraryFailure("tscb_parse_ulongs", n);
    // Every code of the list: a script wants them all, not only the 32 the page shows.
    const auto* codes = static_cast<const std::uint32_t*>(r->data);
    return std::vector<std::uint32_t>(codes, codes + n);
}

AppInfo CServerQueries::GetAppInfo(std::uint32_t code) {
    CExchange a;
    Exchange(
        a, [&] { return tsc_getappinfo(m_session, code); }, "tsc_getappinfo",
        QStringLiteral("GETAPPINFO(%1)").arg(CodeText(code)));
    tsc_appinfo info{};
    const int rc = tscp_getappinfo(a.record(), &info);
    if (rc < 0)
        throw LibraryFailure("tscp_getappinfo", rc);
    return AppInfo{code, QByteArray(info.apl_name), info.apl_version, info.serial_no,
                   info.num_options};
}

std::vector<tsc_optcnt> CServerQueries::EnumCounts(std::uint32_t code,
                                                   const std::vector<std::uint16_t>& numbers) {
    CExchange a;
    const std::uint16_t none = 0;
    Exchange(
        a,
        [&] {
            return tsc_enumoptcnts2(m_session, code, numbers.empty() ? &none : numbers.data(),
                                    static_cast<int>(numbers.size()));
        },
        "tsc_enumoptcnts2", QStringLiteral("ENUMOPTCNTS(%1)").arg(CodeText(code)));
    // The objects belong to the requested numbers by position; missing ones count 0.
    std::vector<tsc_optcnt> counts(numbers.size(), tsc_optcnt{});
    if (a.record() && !counts.empty()) {
        const int n =
            tscp_enumoptcnts(a.record(), counts.data(), static_cast<int32_t>(counts.size()));
        if (n < 0)
            throw LibraryFailure("tscp_enumoptcnts", n);
    }
    for (std::size_t i = 0; i < counts.size(); ++i)
        counts[i].option_number = numbers[i];
    return counts;
}

std::vector<Option> CServerQueries::EnumOptions(std::uint32_t code) {
    CExchange a;
    Exchange(
        a, [&] { return tsc_enumappopts(m_session, code); }, "tsc_enumappopts",
        QStringLiteral("ENUMAPPOPTS(%1)").arg(CodeText(code)));
    if (!a.record())
        return {};
    const int n = tscp_enumappopts(a.record(), nullptr, 0);
    if (n < 0)
        throw LibraryFailure("tscp_enumappopts", n);
    std::vector<tsc_option> buf(static_cast<std::size_t>(n));
    if (n > 0)
        tscp_enumappopts(a.record(), buf.data(), n);
    std::vector<Option> out;
    for (const tsc_option& o : buf)
        out.push_back(Option{o.option_number, o.option_code, QByteArray(o.option_name)});
    return out;
}

std::vector<User> CServerQueries::ReadUsers(const tsc_blob* record) {
    if (!record)
        return {};
    const int n = tscp_enumusers(record, nullptr, 0);
    if (n < 0)
        throw LibraryFailure("tscp_enumusers", n);
    std::vector<tsc_user> buf(static_cast<std::size_t>(n));
    if (n > 0)
        tscp_enumusers(record, buf.data(), n);
    std::vector<User> out;
    for (const tsc_user& u : buf)
        out.push_back(User{QByteArray(u.user_name), u.user_type, u.user_condition});
    return out;
}

std::vector<User> CServerQueries::EnumUsers(std::uint32_t code) {
    CExchange a;
    Exchange(
        a, [&] { return tsc_enumusers(m_session, code); }, "tsc_enumusers",
        QStringLiteral("ENUMUSERS(%1)").arg(CodeText(code)));
    return ReadUsers(a.record());
}

std::vector<User> CServerQueries::EnumHolders(std::uint32_t code, std::uint16_t number) {
    CExchange a;
    Exchange(
        a, [&] { return tsc_enumoptusers(m_session, code, number); }, "tsc_enumoptusers",
        QStringLiteral("ENUMOPTUSERS(%1:%2)").arg(CodeText(code)).arg(number));
    return ReadUsers(a.record());
}

std::vector<tsc_usedopt> CServerQueries::EnumUsedOptions(std::uint32_t code, const QByteArray& user,
                                                         bool* refused) {
    CExchange a;
    Exchange(
        a, [&] { return tsc_enumusedopts(m_session, code, user.constData()); }, "tsc_enumusedopts",
        QStringLiteral("ENUMUSEDOPTS(%1:%2)").arg(CodeText(code), NameText(user)),
        TSC_STATUS_NO_USED_OPTIONS);
    if (refused)
        *refused = a.status() == TSC_STATUS_NO_USED_OPTIONS;
    if (a.status() == TSC_STATUS_NO_USED_OPTIONS || !a.record())
        return {};
    const int n = tscp_enumusedopts(a.record(), nullptr, 0);
    if (n < 0)
        throw LibraryFailure("tscp_enumusedopts", n);
    std::vector<tsc_usedopt> used(static_cast<std::size_t>(n));
    if (n > 0)
        tscp_enumusedopts(a.record(), used.data(), n);
    return used;
}

CRoleQueries::CRoleQueries(std::vector<QByteArray> hosts, const QByteArray& port, int waits)
    : m_hosts(std::move(hosts)), m_port(port), m_answers(m_hosts.size()) {
    for (std::size_t i = 0; i < m_hosts.size(); ++i)
        m_threads.emplace_back([this, i, waits] {
            m_answers[i] = QueryServerType(m_hosts[i].constData(), m_port.constData(), waits);
        });
}

CRoleQueries::~CRoleQueries() {
    Answers();
}

const std::vector<ServerTypeAnswer>& CRoleQueries::Answers() {
    for (std::thread& t : m_threads)
        if (t.joinable())
            t.join();
    return m_answers;
}

const char* RoleWord(int role) {
    static const char* const words[] = {"master", "waiting_slave", "slave", "local"};
    return role >= kRoleMaster && role <= kRoleLocal ? words[role] : nullptr;
}

} // namespace tesk::stat
