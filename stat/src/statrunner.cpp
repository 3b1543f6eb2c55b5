// teskstat's subcommands: each opens the session as the client manager does, asks the
// server, builds one table and prints it; failures become messages and exit codes.
#include "statrunner.h"

#include <QRegularExpression>
#include <algorithm>
#include <cstring>
#include <thread>

#include "tesk/diag/serverquery.h"
#include "tesk/frame/encoding.h"
#include "tesk/frame/texts.h"
#include "tesk/stat/texts.h"

namespace tesk::stat {

namespace {

// Thrown once a failure has been reported; carries the exit code.
struct Failure {
    int exitCode;
};

// passStatus of Exchange: every status is handed back to the caller.
constexpr int kPassEveryStatus = -1;

// Codes as the protocol writes them: "0x%08X" for applications, "0x%04X" for options.
QString HexText(uint value, int digits) {
    return QLatin1String("0x") +
           QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}
QString CodeText(std::uint32_t code) {
    return HexText(code, 8);
}
QString OptionCodeText(std::uint16_t code) {
    return HexText(code, 4);
}

Cell TypeCell(int type) {
    if (type == TSC_TYPE_PERMANENT)
        return Cell::Text(QStringLiteral("permanent"), LoadText(kTextValuePermanent));
    if (type == TSC_TYPE_TEMPORARY)
        return Cell::Text(QStringLiteral("ephemeral"), LoadText(kTextValueEphemeral));
    return Cell::Null(LoadText(kTextValueUnknown));
}

Cell StateCell(int condition) {
    if (condition == TSC_CONDITION_LOGIN)
        return Cell::Text(QStringLiteral("logged_in"), LoadText(kTextValueLoggedIn));
    if (condition == TSC_CONDITION_LOGOUT)
        return Cell::Text(QStringLiteral("logged_out"), LoadText(kTextValueLoggedOut));
    return Cell::Null(LoadText(kTextValueUnknown));
}

Cell YesNo(bool flag) {
    return Cell::Bool(flag, LoadText(flag ? kTextValueYes : kTextValueNo));
}

// The item whose name is text: exact matches first, then matches without regard to
// case. Returns its index, -1 for none, -2 when more than one fits.
template <class T, class NameOf>
int FindByName(const std::vector<T>& items, const QString& text, NameOf nameOf) {
    for (Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
        int found = -1;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (QString::compare(nameOf(items[i]), text, cs) != 0)
                continue;
            if (found >= 0)
                return -2;
            found = static_cast<int>(i);
        }
        if (found >= 0)
            return found;
    }
    return -1;
}

} // namespace

void WriteText(std::ostream& stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    stream.write(bytes.constData(), bytes.size());
    stream.flush();
}

StatRunner::StatRunner(CStatApp& app, const StatOptions& options, std::ostream& out,
                       std::ostream& err)
    : m_app(app), m_options(options), m_out(out), m_err(err) {}

int StatRunner::Run() {
    try {
        const QString& c = m_options.command;
        if (c == QLatin1String("servers")) {
            Servers();
            return kExitOk;
        }
        Connect();
        if (c == QLatin1String("apps"))
            Apps();
        else if (c == QLatin1String("options"))
            Options();
        else if (c == QLatin1String("users"))
            Users();
        else if (c == QLatin1String("holders"))
            Holders();
        else if (c == QLatin1String("used"))
            Used();
        else if (c == QLatin1String("release"))
            return Release();
        return kExitOk;
    } catch (const Failure& f) {
        return f.exitCode;
    }
}

// ----------------------------------------------------------------- messages and output

void StatRunner::Message(const QString& text) {
    WriteText(m_err, text + QLatin1Char('\n'));
}

void StatRunner::Print(const Table& table) {
    const QByteArray bytes = Render(table, m_options.format);
    m_out.write(bytes.constData(), bytes.size());
    m_out.flush();
}

Column StatRunner::Col(const char* key, unsigned heading, bool right) const {
    return Column{QLatin1String(key), LoadText(heading), right};
}

void StatRunner::LibraryFailure(const char* call, int code) {
    Message(LoadText(kTextErrorCall)
                .arg(QLatin1String(call), QString::number(code),
                     QString::fromLatin1(tsc_strerror(code))));
    // After a failed library call the session's state is unknown: abandon it, as the
    // programs of the suite do.
    m_app.AbortSession();
    throw Failure{kExitLibrary};
}

void StatRunner::ConfigFailure(int code) {
    Message(LoadText(kTextErrorConfig)
                .arg(m_app.configPath(), QString::number(code),
                     QString::fromLatin1(tsc_strerror(code))));
    throw Failure{kExitLibrary};
}

void StatRunner::UsageFailure(const QString& message) {
    Message(LoadText(kTextErrorUsage).arg(message));
    throw Failure{kExitUsage};
}

// ----------------------------------------------------------------- session and exchanges

bool StatRunner::ReadConfiguration() {
    m_app.SetConfigPath(m_options.configPath.isEmpty() ? FromLocal8(tsc_config_locate())
                                                       : m_options.configPath);
    const int read = tsc_config_read(ToLocal8(m_app.configPath()).constData(), m_app.config());
    // One server needs no configuration: a located file that is missing is no error then.
    if (read < 0 && (!m_options.haveServer || !m_options.configPath.isEmpty()))
        ConfigFailure(read);
    return read == 0;
}

QByteArray StatRunner::ServicePort(bool haveConfig) {
    QByteArray port = ToLocal8(m_options.port);
    if (port.isEmpty() && haveConfig)
        port = m_app.config()->port;
    if (port.isEmpty())
        UsageFailure(LoadText(kTextUsageNoPort));
    return port;
}

void StatRunner::Connect() {
    const int t = m_options.timeout;
    tsc_config* config = m_app.config();
    tsc_session* session = nullptr;
    int rc = 0;
    const bool haveConfig = ReadConfiguration();
    if (m_options.haveServer) {
        // One server: the configuration, when there is one, still gives the port and the
        // session mode.
        const QByteArray port = ServicePort(haveConfig);
        rc = tsc_open_host(ToLocal8(m_options.server).constData(), port.constData(), t, t,
                           tsc_open_mode_of(haveConfig ? config : nullptr), &session);
    } else {
        if (!m_options.port.isEmpty()) {
            const QByteArray port = ToLocal8(m_options.port);
            if (port.size() >= TSC_CONFIG_PORT_SIZE)
                UsageFailure(LoadText(kTextUsagePort).arg(m_options.port));
            std::memset(config->port, 0, sizeof config->port);
            std::memcpy(config->port, port.constData(), static_cast<std::size_t>(port.size()));
        }
        if (config->server_count <= 0 || !config->servers[TSC_CONFIG_MASTER_SLOT][0]) {
            Message(LoadText(kTextErrorConnect)
                        .arg(QString::number(TSC_E_UNKNOWN), LoadText(kTextErrorNoServer)));
            throw Failure{kExitLibrary};
        }
        rc = tsc_open(config, t, t, tsc_open_mode_of(config), &session);
    }
    if (rc < 0) {
        Message(LoadText(kTextErrorConnect)
                    .arg(QString::number(rc), QString::fromLatin1(tsc_strerror(rc))));
        throw Failure{kExitLibrary};
    }
    m_app.SetSession(tesk::session_ptr(session));
}

void StatRunner::Exchange(CExchange& exchange, int sent, const char* call, const QString& request,
                          int passStatus) {
    switch (exchange.Take(m_app.session(), sent)) {
    case ExchangeStep::kAnswered:
        return;
    case ExchangeStep::kCallFailed:
        LibraryFailure(call, exchange.code());
    case ExchangeStep::kNoResponse:
        LibraryFailure("tsc_getresponse", TSC_E_UNKNOWN);
    case ExchangeStep::kNoDispatch:
        LibraryFailure("tscp_response", exchange.code());
    case ExchangeStep::kRefused:
        if (passStatus == kPassEveryStatus || exchange.status() == passStatus)
            return;
        Message(LoadText(kTextServerRefused)
                    .arg(request, QString::number(exchange.status()),
                         TextSafe(FromLocal8(exchange.summary().status_text))));
        throw Failure{kExitRefused};
    }
}

std::vector<std::uint32_t> StatRunner::EnumApplications() {
    CExchange a;
    Exchange(a, tsc_enumapp(m_app.session()), "tsc_enumapp", QStringLiteral("ENUMAPP"));
    const tsc_blob* r = a.record();
    if (!r)
        return {}; // an answer without a body carries no list
    const int n = tscb_parse_ulongs(r, nullptr);
    if (n < 0)
        LibraryFailure("tscb_parse_ulongs", n);
    // Every code of the list: a script wants them all, not only the 32 the page shows.
    const auto* codes = static_cast<const std::uint32_t*>(r->data);
    return std::vector<std::uint32_t>(codes, codes + n);
}

StatRunner::AppInfo StatRunner::GetAppInfo(std::uint32_t code) {
    CExchange a;
    Exchange(a, tsc_getappinfo(m_app.session(), code), "tsc_getappinfo",
             QStringLiteral("GETAPPINFO(%1)").arg(CodeText(code)));
    tsc_appinfo info{};
    const int rc = tscp_getappinfo(a.record(), &info);
    if (rc < 0)
        LibraryFailure("tscp_getappinfo", rc);
    return AppInfo{code, FromLocal8(info.apl_name), info.apl_version, info.serial_no,
                   info.num_options};
}

std::vector<tsc_optcnt> StatRunner::EnumCounts(std::uint32_t code,
                                               const std::vector<std::uint16_t>& numbers) {
    CExchange a;
    const std::uint16_t none = 0;
    Exchange(a,
             tsc_enumoptcnts2(m_app.session(), code, numbers.empty() ? &none : numbers.data(),
                              static_cast<int>(numbers.size())),
             "tsc_enumoptcnts2", QStringLiteral("ENUMOPTCNTS(%1)").arg(CodeText(code)));
    // The objects belong to the requested numbers by position; missing ones count 0.
    std::vector<tsc_optcnt> counts(numbers.size(), tsc_optcnt{});
    if (a.record() && !counts.empty()) {
        const int n =
            tscp_enumoptcnts(a.record(), counts.data(), static_cast<int32_t>(counts.size()));
        if (n < 0)
            LibraryFailure("tscp_enumoptcnts", n);
    }
    for (std::size_t i = 0; i < counts.size(); ++i)
        counts[i].option_number = numbers[i];
    return counts;
}

std::vector<StatRunner::Option> StatRunner::EnumOptions(std::uint32_t code) {
    CExchange a;
    Exchange(a, tsc_enumappopts(m_app.session(), code), "tsc_enumappopts",
             QStringLiteral("ENUMAPPOPTS(%1)").arg(CodeText(code)));
    if (!a.record())
        return {};
    const int n = tscp_enumappopts(a.record(), nullptr, 0);
    if (n < 0)
        LibraryFailure("tscp_enumappopts", n);
    std::vector<tsc_option> buf(static_cast<std::size_t>(n));
    if (n > 0)
        tscp_enumappopts(a.record(), buf.data(), n);
    std::vector<Option> out;
    for (const tsc_option& o : buf)
        out.push_back(Option{o.option_number, o.option_code, FromLocal8(o.option_name)});
    return out;
}

std::vector<StatRunner::User> StatRunner::ReadUsers(const tsc_blob* record) {
    if (!record)
        return {};
    const int n = tscp_enumusers(record, nullptr, 0);
    if (n < 0)
        LibraryFailure("tscp_enumusers", n);
    std::vector<tsc_user> buf(static_cast<std::size_t>(n));
    if (n > 0)
        tscp_enumusers(record, buf.data(), n);
    std::vector<User> out;
    for (const tsc_user& u : buf)
        out.push_back(User{FromLocal8(u.user_name), u.user_type, u.user_condition});
    return out;
}

std::vector<StatRunner::User> StatRunner::EnumUsers(std::uint32_t code) {
    CExchange a;
    Exchange(a, tsc_enumusers(m_app.session(), code), "tsc_enumusers",
             QStringLiteral("ENUMUSERS(%1)").arg(CodeText(code)));
    return ReadUsers(a.record());
}

std::vector<StatRunner::User> StatRunner::EnumHolders(std::uint32_t code, std::uint16_t number) {
    CExchange a;
    Exchange(a, tsc_enumoptusers(m_app.session(), code, number), "tsc_enumoptusers",
             QStringLiteral("ENUMOPTUSERS(%1:%2)").arg(CodeText(code)).arg(number));
    return ReadUsers(a.record());
}

std::vector<tsc_usedopt> StatRunner::EnumUsedOptions(std::uint32_t code, const QString& user) {
    CExchange a;
    Exchange(a, tsc_enumusedopts(m_app.session(), code, ToLocal8(user).constData()),
             "tsc_enumusedopts",
             QStringLiteral("ENUMUSEDOPTS(%1:%2)").arg(CodeText(code), TextSafe(user)),
             TSC_STATUS_NO_USED_OPTIONS);
    if (a.status() == TSC_STATUS_NO_USED_OPTIONS || !a.record())
        return {};
    const int n = tscp_enumusedopts(a.record(), nullptr, 0);
    if (n < 0)
        LibraryFailure("tscp_enumusedopts", n);
    std::vector<tsc_usedopt> used(static_cast<std::size_t>(n));
    if (n > 0)
        tscp_enumusedopts(a.record(), used.data(), n);
    return used;
}

// ----------------------------------------------------------------- arguments

std::uint32_t StatRunner::ResolveApplication(const QString& text) {
    static const QRegularExpression codeForm(QStringLiteral("^0[xX][0-9A-Fa-f]{1,8}$"));
    if (codeForm.match(text).hasMatch()) {
        // 0 names no application (the users page never sends it, the server lists none).
        const std::uint32_t code = text.mid(2).toUInt(nullptr, 16);
        if (code == 0)
            UsageFailure(LoadText(kTextUsageNoApplication).arg(text));
        return code;
    }
    std::vector<AppInfo> apps;
    for (std::uint32_t code : EnumApplications())
        apps.push_back(GetAppInfo(code));
    const int i = FindByName(apps, text, [](const AppInfo& a) { return a.name; });
    if (i == -2)
        UsageFailure(LoadText(kTextUsageAmbiguousApplication).arg(text));
    if (i < 0)
        UsageFailure(LoadText(kTextUsageNoApplication).arg(text));
    return apps[static_cast<std::size_t>(i)].code;
}

namespace {

bool IsOptionNumberText(const QString& text) {
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    return digits.match(text).hasMatch();
}

} // namespace

std::uint16_t StatRunner::ResolveOption(const QString& text, const std::vector<Option>& options) {
    if (IsOptionNumberText(text)) {
        bool ok = false;
        const uint n = text.toUInt(&ok, 10);
        if (!ok || n == 0 || n > 0xFFFF)
            UsageFailure(LoadText(kTextUsageOptionNumber).arg(text));
        return static_cast<std::uint16_t>(n);
    }
    const int i = FindByName(options, text, [](const Option& o) { return o.name; });
    if (i == -2)
        UsageFailure(LoadText(kTextUsageAmbiguousOption).arg(text));
    if (i < 0)
        UsageFailure(LoadText(kTextUsageNoOption).arg(text));
    return options[static_cast<std::size_t>(i)].number;
}

// ----------------------------------------------------------------- subcommands

void StatRunner::Apps() {
    Table t;
    t.command = QStringLiteral("apps");
    t.columns = {Col("code", kTextHeadCode),
                 Col("name", kTextHeadName),
                 Col("version", kTextHeadVersion, true),
                 Col("serial", kTextHeadSerial),
                 Col("options", kTextHeadOptions, true),
                 Col("max_users", kTextHeadMax, true),
                 Col("used_users", kTextHeadUsed, true),
                 Col("available_users", kTextHeadAvailable, true)};
    for (std::uint32_t code : EnumApplications()) {
        const AppInfo info = GetAppInfo(code);
        const tsc_optcnt seats = EnumCounts(code, {0}).front();
        t.rows.append({Cell::Text(CodeText(code)), Cell::Text(info.name),
                       Cell::Number(info.version),
                       Cell::Text(QStringLiteral("%1").arg(info.serial, 5, 10, QLatin1Char('0'))),
                       Cell::Number(info.numOptions), Cell::Number(seats.max_users),
                       Cell::Number(seats.used_users), Cell::Number(seats.available_users)});
    }
    Print(t);
}

void StatRunner::Options() {
    const std::uint32_t code = ResolveApplication(m_options.arguments.at(0));
    const std::vector<Option> options = EnumOptions(code);
    std::vector<std::uint16_t> numbers;
    for (const Option& o : options)
        numbers.push_back(o.number);
    // One request for the counters of all options.
    const std::vector<tsc_optcnt> counts =
        numbers.empty() ? std::vector<tsc_optcnt>{} : EnumCounts(code, numbers);
    Table t;
    t.command = QStringLiteral("options");
    t.context = {Field{QStringLiteral("application"), Cell::Text(CodeText(code))}};
    t.columns = {Col("number", kTextHeadNumber, true),
                 Col("code", kTextHeadCode),
                 Col("name", kTextHeadName),
                 Col("max_users", kTextHeadMax, true),
                 Col("used_users", kTextHeadUsed, true),
                 Col("reserved_users", kTextHeadReserved, true),
                 Col("available_users", kTextHeadAvailable, true)};
    for (std::size_t i = 0; i < options.size(); ++i) {
        const Option& o = options[i];
        const tsc_optcnt& c = counts[i];
        t.rows.append({Cell::Number(o.number), Cell::Text(OptionCodeText(o.code)),
                       Cell::Text(o.name), Cell::Number(c.max_users), Cell::Number(c.used_users),
                       Cell::Number(c.reserved_users), Cell::Number(c.available_users)});
    }
    Print(t);
}

void StatRunner::Users() {
    const std::uint32_t code = ResolveApplication(m_options.arguments.at(0));
    Table t;
    t.command = QStringLiteral("users");
    t.context = {Field{QStringLiteral("application"), Cell::Text(CodeText(code))}};
    t.columns = {Col("name", kTextHeadUser), Col("type", kTextHeadType),
                 Col("state", kTextHeadState)};
    for (const User& u : EnumUsers(code))
        t.rows.append({Cell::Text(u.name), TypeCell(u.type), StateCell(u.condition)});
    Print(t);
}

void StatRunner::Holders() {
    const std::uint32_t code = ResolveApplication(m_options.arguments.at(0));
    const QString& optionText = m_options.arguments.at(1);
    const std::vector<Option> options =
        IsOptionNumberText(optionText) ? std::vector<Option>{} : EnumOptions(code);
    const std::uint16_t number = ResolveOption(optionText, options);
    Table t;
    t.command = QStringLiteral("holders");
    t.context = {Field{QStringLiteral("application"), Cell::Text(CodeText(code))},
                 Field{QStringLiteral("option"), Cell::Number(number)}};
    t.columns = {Col("name", kTextHeadUser), Col("type", kTextHeadType)};
    for (const User& u : EnumHolders(code, number))
        t.rows.append({Cell::Text(u.name), TypeCell(u.type)});
    Print(t);
}

void StatRunner::Used() {
    const std::uint32_t code = ResolveApplication(m_options.arguments.at(0));
    const QString& user = m_options.arguments.at(1);
    const std::vector<tsc_usedopt> used = EnumUsedOptions(code, user);
    const std::vector<Option> options = used.empty() ? std::vector<Option>{} : EnumOptions(code);
    Table t;
    t.command = QStringLiteral("used");
    t.context = {Field{QStringLiteral("application"), Cell::Text(CodeText(code))},
                 Field{QStringLiteral("user"), Cell::Text(user)}};
    t.columns = {Col("number", kTextHeadNumber, true), Col("name", kTextHeadName),
                 Col("type", kTextHeadType), Col("in_use", kTextHeadInUse),
                 Col("remaining", kTextHeadRemaining, true)};
    for (const tsc_usedopt& u : used) {
        const auto it = std::find_if(options.begin(), options.end(),
                                     [&](const Option& o) { return o.number == u.option_number; });
        t.rows.append({Cell::Number(u.option_number),
                       it == options.end() ? Cell::Null() : Cell::Text(it->name),
                       TypeCell(u.option_type), YesNo(u.remaining >= 0),
                       Cell::Number(u.remaining)});
    }
    Print(t);
}

void StatRunner::Servers() {
    QStringList hosts;
    const bool haveConfig = ReadConfiguration();
    if (m_options.haveServer) {
        hosts << m_options.server;
    } else {
        const tsc_config* config = m_app.config();
        for (int i = 0; i < config->server_count && i < TSC_CONFIG_MAX_SERVERS; ++i)
            hosts << FromLocal8(config->servers[i]);
    }
    const QByteArray port = ServicePort(haveConfig);

    // Every server at once, so that silent ones cost one wait in all rather than each;
    // the wait is the time-out, at most the inspection's ten one-second waits.
    const int waits = std::min(m_options.timeout, kTypeQueryWaits);
    std::vector<ServerTypeAnswer> answers(static_cast<std::size_t>(hosts.size()));
    std::vector<QByteArray> hostBytes;
    for (const QString& h : hosts)
        hostBytes.push_back(ToLocal8(h));
    {
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < answers.size(); ++i)
            threads.emplace_back([&, i] {
                answers[i] = QueryServerType(hostBytes[i].constData(), port.constData(), waits);
            });
        for (std::thread& th : threads)
            th.join();
    }

    const std::uint16_t portNumber = ResolveServicePort(port.constData());
    Table t;
    t.command = QStringLiteral("servers");
    t.columns = {Col("slot", kTextHeadSlot, true),     Col("host", kTextHeadHost),
                 Col("port", kTextHeadPort, true),     Col("role", kTextHeadRole),
                 Col("reachable", kTextHeadReachable), Col("error", kTextHeadError)};
    static const char* const roles[] = {"master", "waiting_slave", "slave", "local"};
    for (std::size_t i = 0; i < answers.size(); ++i) {
        const ServerTypeAnswer& a = answers[i];
        const bool reached = a.result >= kRoleMaster && a.result <= kRoleLocal;
        Cell role = reached ? Cell::Text(QLatin1String(roles[a.result]),
                                         LoadText(kTextRoleFirst + static_cast<unsigned>(a.result)))
                            : Cell::Null(QStringLiteral("-"));
        Cell error = Cell::Null(QStringLiteral("-"));
        if (!reached) {
            const QString system = FromLocal8(SocketErrorText(a.error));
            switch (a.result) {
            case kTypeNoHost:
                error = Cell::Text(QStringLiteral("host_not_resolved"), LoadText(kTextValueNoHost));
                break;
            case kTypeNoPort:
                error = Cell::Text(QStringLiteral("port_not_resolved"), LoadText(kTextValueNoPort));
                break;
            case kTypeNotSent:
                error =
                    Cell::Text(QStringLiteral("not_sent"), LoadText(kTextValueNotSent).arg(system));
                break;
            case kTypeWaitFailed:
                error = Cell::Text(QStringLiteral("wait_failed"),
                                   LoadText(kTextValueWaitFailed).arg(system));
                break;
            default:
                error = a.NoReply()
                            ? Cell::Text(QStringLiteral("no_reply"), LoadText(kTextValueNoReply))
                            : Cell::Text(QStringLiteral("no_socket"),
                                         LoadText(kTextValueNoSocket).arg(system));
            }
        }
        t.rows.append({Cell::Number(static_cast<qint64>(i)),
                       Cell::Text(hosts[static_cast<qsizetype>(i)]),
                       portNumber ? Cell::Number(portNumber) : Cell::Null(QStringLiteral("-")),
                       role, YesNo(reached), error});
    }
    Print(t);
}

int StatRunner::Release() {
    const std::uint32_t code = ResolveApplication(m_options.arguments.at(0));
    const AppInfo info = GetAppInfo(code);
    const std::vector<Option> options = EnumOptions(code);
    std::vector<std::uint16_t> wanted;
    for (qsizetype i = 1; i < m_options.arguments.size(); ++i) {
        const std::uint16_t n = ResolveOption(m_options.arguments[i], options);
        if (std::find(wanted.begin(), wanted.end(), n) == wanted.end())
            wanted.push_back(n);
    }
    // Only the operator's own leases: the name of the effective user, as the users page
    // compares it with the selected user.
    const QString user = LogonUserName();
    if (user.isEmpty()) {
        Message(LoadText(kTextErrorCall)
                    .arg(QStringLiteral("getpwuid"), QString::number(TSC_E_UNKNOWN),
                         LoadText(kTextErrorNoUserName)));
        throw Failure{kExitLibrary};
    }
    const std::vector<tsc_usedopt> used = EnumUsedOptions(code, user);

    enum Outcome { kNotHeld, kPermanent, kNotInUse, kReleasedOk, kRefused, kFailed };
    struct Result {
        Outcome outcome = kNotHeld;
        int status = 0;
        QString statusText;
    };
    std::vector<Result> results(wanted.size());
    auto indexOf = [&](std::uint16_t n) {
        return static_cast<std::size_t>(std::find(wanted.begin(), wanted.end(), n) -
                                        wanted.begin());
    };
    // The rule of the users page: an option can be released when the operator holds it
    // ephemeral (any type but permanent) and in use (remaining 0 or more); the releases
    // go in the order of the user's option list.
    std::vector<std::uint16_t> toRelease;
    for (const tsc_usedopt& u : used) {
        const std::size_t i = indexOf(u.option_number);
        if (i == wanted.size() || results[i].outcome != kNotHeld)
            continue;
        if (u.option_type == TSC_TYPE_PERMANENT)
            results[i].outcome = kPermanent;
        else if (u.remaining < 0)
            results[i].outcome = kNotInUse;
        else {
            results[i].outcome = kFailed; // until the server has answered
            toRelease.push_back(u.option_number);
        }
    }
    int failure = 0;
    const QByteArray userBytes = ToLocal8(user);
    for (std::uint16_t number : toRelease) {
        Result& r = results[indexOf(number)];
        try {
            CExchange a;
            Exchange(a,
                     tsc_reloptlease(m_app.session(), code, static_cast<long>(info.version),
                                     userBytes.constData(), number),
                     "tsc_reloptlease", QString(), kPassEveryStatus);
            r.status = a.status();
            r.statusText = FromLocal8(a.summary().status_text);
            if (r.status == TSC_STATUS_OK) {
                r.outcome = kReleasedOk;
            } else {
                r.outcome = kRefused;
                Message(
                    LoadText(kTextServerRefused)
                        .arg(QStringLiteral("RELOPTLEASE(%1:%2)").arg(CodeText(code)).arg(number),
                             QString::number(r.status), TextSafe(r.statusText)));
            }
        } catch (const Failure& f) {
            // A failed call ends the releases (the session is gone); what was done is shown.
            failure = f.exitCode;
            break;
        }
    }

    Table t;
    t.command = QStringLiteral("release");
    t.context = {Field{QStringLiteral("application"), Cell::Text(CodeText(code))},
                 Field{QStringLiteral("user"), Cell::Text(user)}};
    t.columns = {Col("number", kTextHeadNumber, true), Col("name", kTextHeadName),
                 Col("result", kTextHeadResult), Col("status", kTextHeadStatus, true),
                 Col("status_text", kTextHeadMessage)};
    static const struct {
        const char* word;
        unsigned text;
    } outcomes[] = {{"not_held", kTextReleaseNotHeld},    {"permanent", kTextReleasePermanent},
                    {"not_in_use", kTextReleaseNotInUse}, {"released", kTextReleased},
                    {"refused", kTextReleaseRefused},     {"failed", kTextReleaseFailed}};
    int notReleased = 0;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        const Result& r = results[i];
        if (r.outcome != kReleasedOk)
            ++notReleased;
        const auto it = std::find_if(options.begin(), options.end(),
                                     [&](const Option& o) { return o.number == wanted[i]; });
        t.rows.append({Cell::Number(wanted[i]),
                       it == options.end() ? Cell::Null() : Cell::Text(it->name),
                       Cell::Text(QLatin1String(outcomes[r.outcome].word),
                                  LoadText(outcomes[r.outcome].text)),
                       r.status ? Cell::Number(r.status) : Cell::Null(),
                       r.status ? Cell::Text(r.statusText) : Cell::Null()});
    }
    Print(t);
    if (failure)
        return failure;
    if (notReleased) {
        Message(LoadText(kTextErrorNotReleased).arg(notReleased));
        return kExitRefused;
    }
    return kExitOk;
}

} // namespace tesk::stat
