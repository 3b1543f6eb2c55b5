// teskstat's subcommands: each opens the session as the client manager does, asks the
// server, builds one table and prints it; failures become messages and exit codes.
#include "statrunner.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>

#include "tesk/diag/serverquery.h"
#include "tesk/frame/encoding.h"
#include "tesk/frame/texts.h"
#include "tesk/stat/names.h"
#include "tesk/stat/texts.h"

namespace tesk::stat {

namespace {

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

// The item whose name is the bytes `name`: exact matches first, then names whose escape
// form matches the one of `name` without regard to case. Returns its index, -1 for none, -2
// when more than one fits.
template <class T, class NameOf>
int FindByName(const std::vector<T>& items, const QByteArray& name, NameOf nameOf) {
    int found = -1;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (nameOf(items[i]) != name)
            continue;
        if (found >= 0)
            return -2;
        found = static_cast<int>(i);
    }
    if (found >= 0)
        return found;
    const QString text = NameText(name);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (QString::compare(NameText(nameOf(items[i])), text, Qt::CaseInsensitive) != 0)
            continue;
        if (found >= 0)
            return -2;
        found = static_cast<int>(i);
    }
    return found;
}

// A name argument as the bytes it names in the server's text encoding; one that encoding
// cannot hold is bad usage.
QByteArray ServerName(const QByteArray& argument) {
    const std::optional<QByteArray> bytes = NameBytes(argument);
    if (!bytes)
        throw UsageFailure(
            LoadText(kTextUsageNameEncoding).arg(ArgumentText(argument), ServerEncoding().name()));
    return *bytes;
}

// 0x or 0X and one to eight hexadecimal digits.
bool IsCodeText(const QByteArray& text) {
    if (text.size() < 3 || text.size() > 10 || text[0] != '0' || (text[1] | 0x20) != 'x')
        return false;
    for (qsizetype i = 2; i < text.size(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    return true;
}

bool IsOptionNumberText(const QByteArray& text) {
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

void WriteText(std::ostream& stream, const QString& text) {
    const QByteArray bytes = OutputBytes(text);
    stream.write(bytes.constData(), bytes.size());
    stream.flush();
}

bool WriteOutput(std::ostream& out, std::ostream& err, const QByteArray& bytes) {
    errno = 0;
    out.write(bytes.constData(), bytes.size());
    out.flush();
    if (out)
        return true;
    const int error = errno;
    WriteText(err, LoadText(kTextErrorWrite)
                           .arg(error ? LocalText(std::strerror(error)) : QStringLiteral("-")) +
                       QLatin1Char('\n'));
    return false;
}

StatRunner::StatRunner(CStatApp& app, const StatOptions& options, std::ostream& out,
                       std::ostream& err, bool endOnDeadline)
    : m_app(app), m_options(options), m_out(out), m_err(err) {
    // metrics and serve bound their scrapes themselves.
    const bool scrape =
        options.command == QLatin1String("metrics") || options.command == QLatin1String("serve");
    if (endOnDeadline && !scrape)
        m_watch = std::make_unique<CDeadlineWatch>(
            [this](const char* step, int seconds) { Expire(step, seconds); });
}

int StatRunner::Run() {
    try {
        const QString& c = m_options.command;
        if (c == QLatin1String("servers")) {
            Servers();
            return kExitOk;
        }
        if (c == QLatin1String("metrics"))
            return Metrics();
        if (c == QLatin1String("serve"))
            return Serve();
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
        return Report(f.problem);
    }
}

// ----------------------------------------------------------------- messages and output

void StatRunner::Message(const QString& text) {
    WriteText(m_err, text + QLatin1Char('\n'));
}

void StatRunner::Print(const Table& table) {
    m_printed = true;
    if (!WriteOutput(m_out, m_err, Render(table, m_options.format)))
        throw Failure{Problem{QStringLiteral("output"), QString(), kExitRefused, 0, 0}};
}

int StatRunner::Report(const Problem& problem) {
    // A failed write has been reported where it happened; nothing more can be written.
    if (problem.kind == QLatin1String("output"))
        return problem.exitCode;
    Message(problem.message);
    // After a failed library call the session's state is unknown: abandon it, as the
    // programs of the suite do.
    if (problem.kind == QLatin1String("library"))
        m_app.AbortSession();
    const bool json = m_options.format == Format::kJson || m_options.format == Format::kNdjson;
    if (json && !m_printed) {
        Table t;
        t.command = m_options.command;
        t.hasItems = false;
        t.hasProblem = true;
        t.problem = problem;
        m_printed = true;
        if (!WriteOutput(m_out, m_err, Render(t, m_options.format)))
            return kExitRefused;
    }
    return problem.exitCode;
}

Column StatRunner::Col(const char* key, unsigned heading, bool right) const {
    return Column{QLatin1String(key), LoadText(heading), right};
}

void StatRunner::Expire(const char* step, int seconds) {
    const Problem p{QStringLiteral("timeout"),
                    LoadText(kTextErrorTimeout).arg(QLatin1String(step)).arg(seconds), kExitLibrary,
                    0, 0};
    Report(p);
    m_out.flush();
    m_err.flush();
    std::fflush(nullptr);
    std::_Exit(p.exitCode);
}

// ----------------------------------------------------------------- session and exchanges

bool StatRunner::ReadConfiguration() {
    // The path's bytes, from the command line or the machine-wide setting, open the file.
    m_app.SetConfigFile(m_options.configFile.isEmpty() ? QByteArray(tsc_config_locate())
                                                       : m_options.configFile);
    const int read = m_app.configFile().contains('\0')
                         ? TSC_E_CONFIG_OPEN
                         : tsc_config_read(m_app.configFile().constData(), m_app.config());
    // One server needs no configuration: a located file that is missing is no error then.
    if (read < 0 && (!m_options.haveServer || !m_options.configFile.isEmpty()))
        throw Failure{Problem{QStringLiteral("no_session"),
                              LoadText(kTextErrorConfig)
                                  .arg(ArgumentText(m_app.configFile()), QString::number(read),
                                       QString::fromLatin1(tsc_strerror(read))),
                              kExitLibrary, 0, read}};
    return read == 0;
}

QByteArray StatRunner::ServicePort(bool haveConfig) {
    QByteArray port = m_options.port;
    if (port.isEmpty() && haveConfig)
        port = m_app.config()->port;
    if (port.isEmpty())
        throw UsageFailure(LoadText(kTextUsageNoPort));
    return port;
}

int StatRunner::Step(const char* call, int seconds, const std::function<int()>& send) {
    return m_watch ? m_watch->Run(call, seconds, send) : send();
}

CServerQueries& StatRunner::Queries() {
    if (!m_queries)
        m_queries.emplace(m_app.session(),
                          [this](const char* call, const std::function<int()>& send) {
                              return Step(call, m_options.timeout, send);
                          });
    return *m_queries;
}

void StatRunner::Connect() {
    const int t = m_options.timeout;
    tsc_config* config = m_app.config();
    tsc_session* session = nullptr;
    int rc = 0;
    const bool haveConfig = ReadConfiguration();
    auto noSession = [](int code, const QString& text) {
        return Failure{Problem{QStringLiteral("no_session"),
                               LoadText(kTextErrorConnect).arg(QString::number(code), text),
                               kExitLibrary, 0, code}};
    };
    if (m_options.haveServer) {
        // One server: the configuration, when there is one, still gives the port and the
        // session mode.
        const QByteArray port = ServicePort(haveConfig);
        const QByteArray host = HostBytes();
        rc = Step("tsc_open_host", t, [&] {
            return tsc_open_host(host.constData(), port.constData(), t, t,
                                 tsc_open_mode_of(haveConfig ? config : nullptr), &session);
        });
    } else {
        if (!m_options.port.isEmpty()) {
            const QByteArray& port = m_options.port;
            if (port.size() >= TSC_CONFIG_PORT_SIZE)
                throw UsageFailure(LoadText(kTextUsagePort).arg(ArgumentText(port)));
            std::memset(config->port, 0, sizeof config->port);
            std::memcpy(config->port, port.constData(), static_cast<std::size_t>(port.size()));
        }
        if (config->server_count <= 0 || !config->servers[TSC_CONFIG_MASTER_SLOT][0])
            throw noSession(TSC_E_UNKNOWN, LoadText(kTextErrorNoServer));
        // Each configured server may take the whole time-out before the next is tried.
        rc = Step("tsc_open", t * std::clamp(config->server_count, 1, int{TSC_CONFIG_MAX_SERVERS}),
                  [&] { return tsc_open(config, t, t, tsc_open_mode_of(config), &session); });
    }
    if (rc < 0)
        throw noSession(rc, QString::fromLatin1(tsc_strerror(rc)));
    m_app.SetSession(tesk::session_ptr(session));
}

// ----------------------------------------------------------------- arguments

QByteArray StatRunner::HostBytes() const {
    const std::optional<QByteArray> host = NameBytes(m_options.server, CTextEncoding());
    if (!host)
        throw UsageFailure(LoadText(kTextUsageBadHost).arg(ArgumentText(m_options.server)));
    return *host;
}

std::uint32_t StatRunner::ResolveApplication(const QByteArray& text) {
    if (IsCodeText(text)) {
        // 0 names no application (the users page never sends it, the server lists none).
        const std::uint32_t code = text.mid(2).toUInt(nullptr, 16);
        if (code == 0)
            throw UsageFailure(LoadText(kTextUsageNoApplication).arg(ArgumentText(text)));
        return code;
    }
    const QByteArray name = ServerName(text);
    std::vector<AppInfo> apps;
    for (std::uint32_t code : Queries().EnumApplications())
        apps.push_back(Queries().GetAppInfo(code));
    const int i = FindByName(apps, name, [](const AppInfo& a) { return a.name; });
    if (i == -2)
        throw UsageFailure(LoadText(kTextUsageAmbiguousApplication).arg(ArgumentText(text)));
    if (i < 0)
        throw UsageFailure(LoadText(kTextUsageNoApplication).arg(ArgumentText(text)));
    return apps[static_cast<std::size_t>(i)].code;
}

std::uint16_t StatRunner::ResolveOption(const QByteArray& text,
                                        const std::vector<Option>& options) {
    if (IsOptionNumberText(text)) {
        bool ok = false;
        const uint n = text.toUInt(&ok, 10);
        if (!ok || n == 0 || n > 0xFFFF)
            throw UsageFailure(LoadText(kTextUsageOptionNumber).arg(ArgumentText(text)));
        return static_cast<std::uint16_t>(n);
    }
    const QByteArray name = ServerName(text);
    const int i = FindByName(options, name, [](const Option& o) { return o.name; });
    if (i == -2)
        throw UsageFailure(LoadText(kTextUsageAmbiguousOption).arg(ArgumentText(text)));
    if (i < 0)
        throw UsageFailure(LoadText(kTextUsageNoOption).arg(ArgumentText(text)));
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
    for (std::uint32_t code : Queries().EnumApplications()) {
        const AppInfo info = Queries().GetAppInfo(code);
        const tsc_optcnt seats = Queries().EnumCounts(code, {0}).front();
        t.rows.append({Cell::Text(CodeText(code)), NameCell(info.name), Cell::Number(info.version),
                       Cell::Text(QStringLiteral("%1").arg(info.serial, 5, 10, QLatin1Char('0'))),
                       Cell::Number(info.numOptions), Cell::Number(seats.max_users),
                       Cell::Number(seats.used_users), Cell::Number(seats.available_users)});
    }
    Print(t);
}

void StatRunner::Options() {
    const std::uint32_t code = ResolveApplication(m_options.arguments.at(0));
    const std::vector<Option> options = Queries().EnumOptions(code);
    std::vector<std::uint16_t> numbers;
    for (const Option& o : options)
        numbers.push_back(o.number);
    // One request for the counters of all options.
    const std::vector<tsc_optcnt> counts =
        numbers.empty() ? std::vector<tsc_optcnt>{} : Queries().EnumCounts(code, numbers);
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
        t.rows.append({Cell::Number(o.number), Cell::Text(OptionCodeText(o.code)), NameCell(o.name),
                       Cell::Number(c.max_users), Cell::Number(c.used_users),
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
    for (const User& u : Queries().EnumUsers(code))
        t.rows.append({NameCell(u.name), TypeCell(u.type), StateCell(u.condition)});
    Print(t);
}

void StatRunner::Holders() {
    const std::uint32_t code = ResolveApplication(m_options.arguments.at(0));
    const QByteArray& optionText = m_options.arguments.at(1);
    const std::vector<Option> options =
        IsOptionNumberText(optionText) ? std::vector<Option>{} : Queries().EnumOptions(code);
    const std::uint16_t number = ResolveOption(optionText, options);
    Table t;
    t.command = QStringLiteral("holders");
    t.context = {Field{QStringLiteral("application"), Cell::Text(CodeText(code))},
                 Field{QStringLiteral("option"), Cell::Number(number)}};
    t.columns = {Col("name", kTextHeadUser), Col("type", kTextHeadType)};
    for (const User& u : Queries().EnumHolders(code, number))
        t.rows.append({NameCell(u.name), TypeCell(u.type)});
    Print(t);
}

void StatRunner::Used() {
    const std::uint32_t code = ResolveApplication(m_options.arguments.at(0));
    const QByteArray user = ServerName(m_options.arguments.at(1));
    bool refused = false;
    const std::vector<tsc_usedopt> used = Queries().EnumUsedOptions(code, user, &refused);
    // The server gives the one status to a user who holds nothing and to one it does not
    // know: the users of the application tell them apart.
    if (refused) {
        const std::vector<User> users = Queries().EnumUsers(code);
        if (std::none_of(users.begin(), users.end(), [&](const User& u) { return u.name == user; }))
            throw Failure{
                Problem{QStringLiteral("unknown_user"),
                        LoadText(kTextErrorUnknownUser).arg(NameText(user), CodeText(code)),
                        kExitRefused, TSC_STATUS_NO_USED_OPTIONS, 0}};
    }
    const std::vector<Option> options =
        used.empty() ? std::vector<Option>{} : Queries().EnumOptions(code);
    Table t;
    t.command = QStringLiteral("used");
    t.context = {Field{QStringLiteral("application"), Cell::Text(CodeText(code))},
                 Field{QStringLiteral("user"), NameCell(user)}};
    t.columns = {Col("number", kTextHeadNumber, true), Col("name", kTextHeadName),
                 Col("type", kTextHeadType), Col("in_use", kTextHeadInUse),
                 Col("remaining", kTextHeadRemaining, true)};
    for (const tsc_usedopt& u : used) {
        const auto it = std::find_if(options.begin(), options.end(),
                                     [&](const Option& o) { return o.number == u.option_number; });
        t.rows.append(
            {Cell::Number(u.option_number), it == options.end() ? Cell::Null() : NameCell(it->name),
             TypeCell(u.option_type), YesNo(u.remaining >= 0), Cell::Number(u.remaining)});
    }
    Print(t);
}

void StatRunner::Servers() {
    std::vector<QByteArray> hosts;
    const bool haveConfig = ReadConfiguration();
    if (m_options.haveServer) {
        hosts.push_back(HostBytes());
    } else {
        const tsc_config* config = m_app.config();
        for (int i = 0; i < config->server_count && i < TSC_CONFIG_MAX_SERVERS; ++i)
            hosts.emplace_back(config->servers[i]);
    }
    const QByteArray port = ServicePort(haveConfig);

    // The wait is the time-out, at most the inspection's ten one-second waits.
    CRoleQueries queries(hosts, port, std::min(m_options.timeout, kTypeQueryWaits));
    const std::vector<ServerTypeAnswer>& answers = queries.Answers();

    const std::uint16_t portNumber = ResolveServicePort(port.constData());
    Table t;
    t.command = QStringLiteral("servers");
    t.columns = {Col("slot", kTextHeadSlot, true),     Col("host", kTextHeadHost),
                 Col("port", kTextHeadPort, true),     Col("role", kTextHeadRole),
                 Col("reachable", kTextHeadReachable), Col("error", kTextHeadError)};
    for (std::size_t i = 0; i < answers.size(); ++i) {
        const ServerTypeAnswer& a = answers[i];
        const bool reached = a.result >= kRoleMaster && a.result <= kRoleLocal;
        Cell role = reached ? Cell::Text(QLatin1String(RoleWord(a.result)),
                                         LoadText(kTextRoleFirst + static_cast<unsigned>(a.result)))
                            : Cell::Null(QStringLiteral("-"));
        Cell error = Cell::Null(QStringLiteral("-"));
        if (!reached) {
            const QString system = LocalText(SocketErrorText(a.error));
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
        t.rows.append({Cell::Number(static_cast<qint64>(i)), NameCell(hosts[i], CTextEncoding()),
                       portNumber ? Cell::Number(portNumber) : Cell::Null(QStringLiteral("-")),
                       role, YesNo(reached), error});
    }
    Print(t);
}

int StatRunner::Release() {
    const std::uint32_t code = ResolveApplication(m_options.arguments.at(0));
    const AppInfo info = Queries().GetAppInfo(code);
    const std::vector<Option> options = Queries().EnumOptions(code);
    std::vector<std::uint16_t> wanted;
    for (qsizetype i = 1; i < m_options.arguments.size(); ++i) {
        const std::uint16_t n = ResolveOption(m_options.arguments[i], options);
        if (std::find(wanted.begin(), wanted.end(), n) == wanted.end())
            wanted.push_back(n);
    }
    // Only the operator's own leases: the name of the effective user, as the users page
    // compares it with the selected user.
    const QByteArray user = LogonUserBytes();
    if (user.isEmpty())
        throw Failure{Problem{QStringLiteral("library"),
                              LoadText(kTextErrorCall)
                                  .arg(QStringLiteral("getpwuid"), QString::number(TSC_E_UNKNOWN),
                                       LoadText(kTextErrorNoUserName)),
                              kExitLibrary, 0, TSC_E_UNKNOWN}};
    const std::vector<tsc_usedopt> used = Queries().EnumUsedOptions(code, user);

    enum Outcome { kNotHeld, kPermanent, kNotInUse, kReleasedOk, kRefused, kFailed };
    struct Result {
        Outcome outcome = kNotHeld;
        int status = 0;
        QByteArray statusText; // the server's bytes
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
    std::optional<Problem> failure;
    for (std::uint16_t number : toRelease) {
        Result& r = results[indexOf(number)];
        try {
            CExchange a;
            Queries().Exchange(
                a,
                [&] {
                    return tsc_reloptlease(m_app.session(), code, static_cast<long>(info.version),
                                           user.constData(), number);
                },
                "tsc_reloptlease", QString(), kPassEveryStatus);
            r.status = a.status();
            r.statusText = QByteArray(a.summary().status_text);
            if (r.status == TSC_STATUS_OK) {
                r.outcome = kReleasedOk;
            } else {
                r.outcome = kRefused;
                Message(
                    LoadText(kTextServerRefused)
                        .arg(QStringLiteral("RELOPTLEASE(%1:%2)").arg(CodeText(code)).arg(number),
                             QString::number(r.status), TextSafe(ServerText(r.statusText))));
            }
        } catch (const Failure& f) {
            // A failed call ends the releases (the session is gone); what was done is shown.
            failure = f.problem;
            break;
        }
    }

    Table t;
    t.command = QStringLiteral("release");
    t.context = {Field{QStringLiteral("application"), Cell::Text(CodeText(code))},
                 Field{QStringLiteral("user"), NameCell(user)}};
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
                       it == options.end() ? Cell::Null() : NameCell(it->name),
                       Cell::Text(QLatin1String(outcomes[r.outcome].word),
                                  LoadText(outcomes[r.outcome].text)),
                       r.status ? Cell::Number(r.status) : Cell::Null(),
                       r.status ? Cell::Text(ServerText(r.statusText)) : Cell::Null()});
    }
    if (!failure && notReleased)
        failure = Problem{QStringLiteral("not_released"),
                          LoadText(kTextErrorNotReleased).arg(notReleased), kExitRefused, 0, 0};
    // The JSON forms carry the failure in the one document of the table.
    if (failure) {
        t.hasProblem = true;
        t.problem = *failure;
    }
    Print(t);
    return failure ? Report(*failure) : kExitOk;
}

// ----------------------------------------------------------------- metrics

ScrapeSettings StatRunner::Scrapes() const {
    ScrapeSettings settings = ScrapeSettingsOf(m_options);
    if (settings.haveServer)
        settings.server = HostBytes();
    return settings;
}

int StatRunner::Metrics() {
    // What cannot change from one scrape to the next is checked before the first.
    ServicePort(ReadConfiguration());
    const ExporterCommands* exporter = InProcessExporter();
    if (!exporter)
        return HandOn();
    const std::string text =
        exporter->render(Scrapes(), [this](const QString& message) { Message(message); });
    m_printed = true;
    return WriteOutput(m_out, m_err, QByteArray::fromStdString(text)) ? kExitOk : kExitRefused;
}

int StatRunner::Serve() {
    ServicePort(ReadConfiguration());
    const ExporterCommands* exporter = InProcessExporter();
    if (!exporter)
        return HandOn();
    return exporter->serve(Scrapes(), m_options.listen,
                           [this](const QString& message) { Message(message); });
}

int StatRunner::HandOn() {
    m_out.flush();
    m_err.flush();
    HandOnToExporter(m_app.Arguments());
    const int error = errno;
    throw Failure{
        Problem{QStringLiteral("library"),
                LoadText(kTextErrorExporter)
                    .arg(LocalText(ExporterProgramPath()), LocalText(std::strerror(error))),
                kExitLibrary, 0, 0}};
}

} // namespace tesk::stat
