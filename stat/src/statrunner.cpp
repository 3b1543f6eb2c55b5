// teskstat's subcommands: each opens the session as the client manager does, asks the
// server, builds one table and prints it; failures become messages and exit codes.
#include "statrunner.h"

#include <QRegularExpression>
#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "stattexts.h"
#include "tesk/diag/serverquery.h"
#include "tesk/frame/encoding.h"
#include "tesk/frame/texts.h"
#include "tesk/frame/toolapp.h"

namespace teskstat {

namespace {

// Thrown once a failure has been reported; carries the exit code.
struct Failure {
    int exitCode;
};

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
QString Server(const char* text) {
    return FromLocal8(text);
}

Cell TypeCell(int type) {
    if (type == TSC_TYPE_PERMANENT)
        return Cell::Text(QStringLiteral("permanent"), LoadText(kValuePermanent));
    if (type == TSC_TYPE_TEMPORARY)
        return Cell::Text(QStringLiteral("ephemeral"), LoadText(kValueEphemeral));
    return Cell::Null(LoadText(kValueUnknown));
}

Cell StateCell(int condition) {
    if (condition == TSC_CONDITION_LOGIN)
        return Cell::Text(QStringLiteral("logged_in"), LoadText(kValueLoggedIn));
    if (condition == TSC_CONDITION_LOGOUT)
        return Cell::Text(QStringLiteral("logged_out"), LoadText(kValueLoggedOut));
    return Cell::Null(LoadText(kValueUnknown));
}

Cell YesNo(bool flag) {
    return Cell::Bool(flag, LoadText(flag ? kValueYes : kValueNo));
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

class StatRunner::Answer {
public:
    Answer() = default;
    ~Answer() { tscb_free(response); }
    Answer(const Answer&) = delete;
    Answer& operator=(const Answer&) = delete;

    tsc_blob* response = nullptr;
    tsc_response_summary summary{};
    const tsc_blob* record() const { return summary.record; }
};

StatRunner::StatRunner(const StatOptions& options, std::ostream& out, std::ostream& err)
    : m_options(options), m_out(out), m_err(err) {
    m_config.current_server = -1;
}

StatRunner::~StatRunner() {
    if (m_session)
        tsc_close(m_session);
}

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
    const QByteArray bytes = (text + QLatin1Char('\n')).toUtf8();
    m_err.write(bytes.constData(), bytes.size());
    m_err.flush();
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
    Message(LoadText(kErrorCall)
                .arg(QLatin1String(call), QString::number(code),
                     QString::fromLatin1(tsc_strerror(code))));
    // After a failed library call the session's state is unknown: abandon it, as the
    // programs of the suite do.
    if (m_session)
        tsc_abort(m_session);
    m_session = nullptr;
    throw Failure{kExitLibrary};
}

void StatRunner::ConfigFailure(const QString& path, int code) {
    Message(LoadText(kErrorConfig)
                .arg(path, QString::number(code), QString::fromLatin1(tsc_strerror(code))));
    throw Failure{kExitLibrary};
}

void StatRunner::UsageFailure(const QString& message) {
    Message(LoadText(kErrorUsage).arg(message));
    throw Failure{kExitUsage};
}

// ----------------------------------------------------------------- session and exchanges

namespace {

// Reads the configuration into *config: the file of --config, else the one the suite
// locates. Returns 0 or the reader's code; *path receives the file's path.
int ReadConfiguration(const StatOptions& options, tsc_config* config, QString* path) {
    *path = options.configPath.isEmpty() ? FromLocal8(tsc_config_locate()) : options.configPath;
    return tsc_config_read(ToLocal8(*path).constData(), config);
}

} // namespace

void StatRunner::Connect() {
    const int t = m_options.timeout;
    QString path;
    int rc = 0;
    if (m_options.haveServer) {
        // One server: the configuration, when there is one, still gives the port and the
        // session mode; a located file that is missing is no error here.
        const int read = ReadConfiguration(m_options, &m_config, &path);
        if (read < 0 && !m_options.configPath.isEmpty()) {
            ConfigFailure(path, read);
        }
        const bool haveConfig = read == 0;
        QByteArray port = ToLocal8(m_options.port);
        if (port.isEmpty() && haveConfig)
            port = m_config.port;
        if (port.isEmpty())
            UsageFailure(LoadText(kUsageNoPort));
        const int mode = haveConfig && m_config.mode_5221 == TSC_MODE_PLAIN ? TSC_OPEN_PLAIN
                                                                            : TSC_OPEN_ENCIPHERED;
        rc = tsc_open_host(ToLocal8(m_options.server).constData(), port.constData(), t, t, mode,
                           &m_session);
    } else {
        const int read = ReadConfiguration(m_options, &m_config, &path);
        if (read < 0) {
            ConfigFailure(path, read);
        }
        if (!m_options.port.isEmpty()) {
            const QByteArray port = ToLocal8(m_options.port);
            if (port.size() >= TSC_CONFIG_PORT_SIZE)
                UsageFailure(LoadText(kUsagePort).arg(m_options.port));
            std::memset(m_config.port, 0, sizeof m_config.port);
            std::memcpy(m_config.port, port.constData(), static_cast<std::size_t>(port.size()));
        }
        if (m_config.server_count <= 0 || !m_config.servers[0][0]) {
            Message(LoadText(kErrorConnect)
                        .arg(QString::number(TSC_E_UNKNOWN), LoadText(kErrorNoServer)));
            throw Failure{kExitLibrary};
        }
        const int mode =
            m_config.mode_5221 == TSC_MODE_PLAIN ? TSC_OPEN_PLAIN : TSC_OPEN_ENCIPHERED;
        rc = tsc_open(&m_config, t, t, mode, &m_session);
    }
    if (rc < 0) {
        m_session = nullptr;
        Message(LoadText(kErrorConnect)
                    .arg(QString::number(rc), QString::fromLatin1(tsc_strerror(rc))));
        throw Failure{kExitLibrary};
    }
}

// passStatus: one status of 300 or more that is handed back instead of reported; -1
// hands back every status.
void StatRunner::Exchange(int sent, const char* call, const QString& request, Answer* answer,
                          int passStatus) {
    if (sent < 0)
        LibraryFailure(call, sent);
    answer->response = tsc_getresponse(m_session);
    if (!answer->response)
        LibraryFailure("tsc_getresponse", TSC_E_UNKNOWN);
    const int rc = tscp_response(answer->response, &answer->summary);
    if (rc < 0)
        LibraryFailure("tscp_response", rc);
    const int status = answer->summary.status;
    if (status >= 300 && passStatus != -1 && status != passStatus) {
        Message(LoadText(kErrorRefused)
                    .arg(request, QString::number(status),
                         TextSafe(Server(answer->summary.status_text))));
        throw Failure{kExitRefused};
    }
}

std::vector<std::uint32_t> StatRunner::EnumApplications() {
    Answer a;
    Exchange(tsc_enumapp(m_session), "tsc_enumapp", QStringLiteral("ENUMAPP"), &a);
    const tsc_blob* r = a.record();
    if (!r)
        return {}; // status 200 carries no list
    const int n = tscb_parse_ulongs(r, nullptr);
    if (n < 0)
        LibraryFailure("tscb_parse_ulongs", n);
    // Every code of the list: a script wants them all, not only the 32 the page shows.
    const auto* codes = static_cast<const std::uint32_t*>(r->data);
    return std::vector<std::uint32_t>(codes, codes + n);
}

StatRunner::AppInfo StatRunner::GetAppInfo(std::uint32_t code) {
    Answer a;
    Exchange(tsc_getappinfo(m_session, code), "tsc_getappinfo",
             QStringLiteral("GETAPPINFO(%1)").arg(CodeText(code)), &a);
    tsc_appinfo info{};
    const int rc = tscp_getappinfo(a.record(), &info);
    if (rc < 0)
        LibraryFailure("tscp_getappinfo", rc);
    return AppInfo{code,           Server(info.apl_name), info.apl_version,
                   info.max_users, info.serial_no,        info.num_options};
}

std::vector<tsc_optcnt> StatRunner::EnumCounts(std::uint32_t code,
                                               const std::vector<std::uint16_t>& numbers) {
    Answer a;
    const std::uint16_t none = 0;
    Exchange(tsc_enumoptcnts2(m_session, code, numbers.empty() ? &none : numbers.data(),
                              static_cast<int>(numbers.size())),
             "tsc_enumoptcnts2", QStringLiteral("ENUMOPTCNTS(%1)").arg(CodeText(code)), &a);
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
    Answer a;
    Exchange(tsc_enumappopts(m_session, code), "tsc_enumappopts",
             QStringLiteral("ENUMAPPOPTS(%1)").arg(CodeText(code)), &a);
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
        out.push_back(Option{o.option_number, o.option_code, o.max_users, Server(o.option_name)});
    return out;
}

namespace {

std::vector<tsc_user> ReadUsers(const tsc_blob* record, int* rc) {
    *rc = 0;
    if (!record)
        return {};
    const int n = tscp_enumusers(record, nullptr, 0);
    if (n < 0) {
        *rc = n;
        return {};
    }
    std::vector<tsc_user> buf(static_cast<std::size_t>(n));
    if (n > 0)
        tscp_enumusers(record, buf.data(), n);
    return buf;
}

} // namespace

std::vector<StatRunner::User> StatRunner::EnumUsers(std::uint32_t code) {
    Answer a;
    Exchange(tsc_enumusers(m_session, code), "tsc_enumusers",
             QStringLiteral("ENUMUSERS(%1)").arg(CodeText(code)), &a);
    int rc = 0;
    std::vector<User> out;
    for (const tsc_user& u : ReadUsers(a.record(), &rc))
        out.push_back(User{Server(u.user_name), u.user_type, u.user_condition});
    if (rc < 0)
        LibraryFailure("tscp_enumusers", rc);
    return out;
}

std::vector<StatRunner::User> StatRunner::EnumHolders(std::uint32_t code, std::uint16_t number) {
    Answer a;
    Exchange(tsc_enumoptusers(m_session, code, number), "tsc_enumoptusers",
             QStringLiteral("ENUMOPTUSERS(%1:%2)").arg(CodeText(code)).arg(number), &a);
    int rc = 0;
    std::vector<User> out;
    for (const tsc_user& u : ReadUsers(a.record(), &rc))
        out.push_back(User{Server(u.user_name), u.user_type, u.user_condition});
    if (rc < 0)
        LibraryFailure("tscp_enumusers", rc);
    return out;
}

std::vector<tsc_usedopt> StatRunner::EnumUsedOptions(std::uint32_t code, const QString& user) {
    Answer a;
    Exchange(tsc_enumusedopts(m_session, code, ToLocal8(user).constData()), "tsc_enumusedopts",
             QStringLiteral("ENUMUSEDOPTS(%1:%2)").arg(CodeText(code), TextSafe(user)), &a, 405);
    if (a.summary.status == 405 || !a.record())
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
            UsageFailure(LoadText(kUsageNoApplication).arg(text));
        return code;
    }
    std::vector<AppInfo> apps;
    for (std::uint32_t code : EnumApplications())
        apps.push_back(GetAppInfo(code));
    const int i = FindByName(apps, text, [](const AppInfo& a) { return a.name; });
    if (i == -2)
        UsageFailure(LoadText(kUsageAmbiguousApplication).arg(text));
    if (i < 0)
        UsageFailure(LoadText(kUsageNoApplication).arg(text));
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
            UsageFailure(LoadText(kUsageOptionNumber).arg(text));
        return static_cast<std::uint16_t>(n);
    }
    const int i = FindByName(options, text, [](const Option& o) { return o.name; });
    if (i == -2)
        UsageFailure(LoadText(kUsageAmbiguousOption).arg(text));
    if (i < 0)
        UsageFailure(LoadText(kUsageNoOption).arg(text));
    return options[static_cast<std::size_t>(i)].number;
}

// ----------------------------------------------------------------- subcommands

void StatRunner::Apps() {
    Table t;
    t.command = QStringLiteral("apps");
    t.columns = {Col("code", kHeadCode),
                 Col("name", kHeadName),
                 Col("version", kHeadVersion, true),
                 Col("serial", kHeadSerial),
                 Col("options", kHeadOptions, true),
                 Col("max_users", kHeadMax, true),
                 Col("used_users", kHeadUsed, true),
                 Col("available_users", kHeadAvailable, true)};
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
    t.columns = {Col("number", kHeadNumber, true),
                 Col("code", kHeadCode),
                 Col("name", kHeadName),
                 Col("max_users", kHeadMax, true),
                 Col("used_users", kHeadUsed, true),
                 Col("reserved_users", kHeadReserved, true),
                 Col("available_users", kHeadAvailable, true)};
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
    t.columns = {Col("name", kHeadUser), Col("type", kHeadType), Col("state", kHeadState)};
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
    t.columns = {Col("name", kHeadUser), Col("type", kHeadType)};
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
    t.columns = {Col("number", kHeadNumber, true), Col("name", kHeadName), Col("type", kHeadType),
                 Col("in_use", kHeadInUse), Col("remaining", kHeadRemaining, true)};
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
    QByteArray port = ToLocal8(m_options.port);
    QString path;
    const int read = ReadConfiguration(m_options, &m_config, &path);
    if (m_options.haveServer) {
        if (read < 0 && !m_options.configPath.isEmpty()) {
            ConfigFailure(path, read);
        }
        hosts << m_options.server;
    } else {
        if (read < 0) {
            ConfigFailure(path, read);
        }
        for (int i = 0; i < m_config.server_count && i < TSC_CONFIG_MAX_SERVERS; ++i)
            hosts << Server(m_config.servers[i]);
    }
    if (port.isEmpty() && read == 0)
        port = m_config.port;
    if (port.isEmpty())
        UsageFailure(LoadText(kUsageNoPort));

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
    t.columns = {Col("slot", kHeadSlot, true),     Col("host", kHeadHost),
                 Col("port", kHeadPort, true),     Col("role", kHeadRole),
                 Col("reachable", kHeadReachable), Col("error", kHeadError)};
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
                error = Cell::Text(QStringLiteral("host_not_resolved"), LoadText(kValueNoHost));
                break;
            case kTypeNoPort:
                error = Cell::Text(QStringLiteral("port_not_resolved"), LoadText(kValueNoPort));
                break;
            case kTypeNotSent:
                error = Cell::Text(QStringLiteral("not_sent"), LoadText(kValueNotSent).arg(system));
                break;
            case kTypeWaitFailed:
                error = Cell::Text(QStringLiteral("wait_failed"),
                                   LoadText(kValueWaitFailed).arg(system));
                break;
            default:
                error = a.NoReply()
                            ? Cell::Text(QStringLiteral("no_reply"), LoadText(kValueNoReply))
                            : Cell::Text(QStringLiteral("no_socket"),
                                         LoadText(kValueNoSocket).arg(system));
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
        Message(LoadText(kErrorCall)
                    .arg(QStringLiteral("getpwuid"), QString::number(TSC_E_UNKNOWN),
                         LoadText(kErrorNoUserName)));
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
            Answer a;
            Exchange(tsc_reloptlease(m_session, code, static_cast<long>(info.version),
                                     userBytes.constData(), number),
                     "tsc_reloptlease", QString(), &a, -1);
            r.status = a.summary.status;
            r.statusText = Server(a.summary.status_text);
            if (r.status == 200) {
                r.outcome = kReleasedOk;
            } else {
                r.outcome = kRefused;
                Message(
                    LoadText(kErrorRefused)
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
    t.columns = {Col("number", kHeadNumber, true), Col("name", kHeadName),
                 Col("result", kHeadResult), Col("status", kHeadStatus, true),
                 Col("status_text", kHeadMessage)};
    static const struct {
        const char* word;
        unsigned text;
    } outcomes[] = {{"not_held", kReleaseNotHeld},    {"permanent", kReleasePermanent},
                    {"not_in_use", kReleaseNotInUse}, {"released", kReleased},
                    {"refused", kReleaseRefused},     {"failed", kReleaseFailed}};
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
        Message(LoadText(kErrorNotReleased).arg(notReleased));
        return kExitRefused;
    }
    return kExitOk;
}

} // namespace teskstat
