// The floor of teskstat's subcommands: a client of the library alone (no Qt, no frame) that
// sends the same requests for apps, options, users, holders and used (codes and numbers as
// arguments), and the role query of servers, and prints each list as a plain text table.
// --version prints five fixed lines. Usage: lib_client [--config PATH] SUBCOMMAND [ARGS].
// Built a second time with TESK_BENCH_QT_CORE, it also loads Qt Core (and touches it once):
// the floor of a program that links the library and Qt Core, as teskstat does.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tesk/diag/serverquery.h"
#include "tesk/tesk.h"

#ifdef TESK_BENCH_QT_CORE
#include <QByteArray>
#endif

namespace {

// Sends with rc, takes the answer and dispatches it; the response record, or null on any
// failure (written to standard error).
tsc_blob* Answer(tsc_session* s, int rc, const char* call, tsc_response_summary* summary) {
    if (rc != 0) {
        std::fprintf(stderr, "%s failed: %d\n", call, rc);
        return nullptr;
    }
    tsc_blob* response = tsc_getresponse(s);
    if (!response || tscp_response(response, summary) != 0) {
        std::fprintf(stderr, "%s: no answer\n", call);
        tscb_free(response);
        return nullptr;
    }
    return response;
}

struct Exchange {
    tsc_response_summary summary{}; // before response: filled by its initialiser
    tsc_blob* response = nullptr;
    Exchange(tsc_session* s, int rc, const char* call) : response(Answer(s, rc, call, &summary)) {}
    ~Exchange() { tscb_free(response); }
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;
    const tsc_blob* record() const { return response ? summary.record : nullptr; }
};

const char* TypeWord(int type) {
    return type == TSC_TYPE_PERMANENT   ? "permanent"
           : type == TSC_TYPE_TEMPORARY ? "ephemeral"
                                        : "-";
}

std::vector<tsc_optcnt> Counts(tsc_session* s, std::uint32_t code,
                               const std::vector<std::uint16_t>& numbers) {
    Exchange e(s, tsc_enumoptcnts2(s, code, numbers.data(), static_cast<int>(numbers.size())),
               "tsc_enumoptcnts2");
    std::vector<tsc_optcnt> counts(numbers.size(), tsc_optcnt{});
    if (e.record())
        tscp_enumoptcnts(e.record(), counts.data(), static_cast<std::int32_t>(counts.size()));
    return counts;
}

int Apps(tsc_session* s) {
    Exchange list(s, tsc_enumapp(s), "tsc_enumapp");
    if (!list.record())
        return 1;
    const int n = tscb_parse_ulongs(list.record(), nullptr);
    const auto* codes = static_cast<const std::uint32_t*>(list.record()->data);
    std::printf("%-10s  %-30s  %7s  %6s  %7s  %3s  %4s  %9s\n", "Code", "Name", "Version", "Serial",
                "Options", "Max", "Used", "Available");
    for (int i = 0; i < n; ++i) {
        Exchange info(s, tsc_getappinfo(s, codes[i]), "tsc_getappinfo");
        tsc_appinfo a{};
        if (tscp_getappinfo(info.record(), &a) != 0)
            return 2;
        const tsc_optcnt c = Counts(s, codes[i], {0}).front();
        std::printf("0x%08X  %-30s  %7u  %05u  %7u  %3u  %4u  %9u\n", codes[i], a.apl_name,
                    a.apl_version, a.serial_no, a.num_options, c.max_users, c.used_users,
                    c.available_users);
    }
    return 0;
}

// The options of an ENUMAPPOPTS answer (their names borrowed from it).
std::vector<tsc_option> Options(const Exchange& e) {
    std::vector<tsc_option> options;
    if (!e.record())
        return options;
    options.resize(static_cast<std::size_t>(tscp_enumappopts(e.record(), nullptr, 0)));
    tscp_enumappopts(e.record(), options.data(), static_cast<std::int32_t>(options.size()));
    return options;
}

int OptionsOf(tsc_session* s, std::uint32_t code) {
    Exchange e(s, tsc_enumappopts(s, code), "tsc_enumappopts");
    const std::vector<tsc_option> options = Options(e);
    std::vector<std::uint16_t> numbers;
    for (const tsc_option& o : options)
        numbers.push_back(o.option_number);
    const std::vector<tsc_optcnt> counts =
        numbers.empty() ? std::vector<tsc_optcnt>{} : Counts(s, code, numbers);
    std::printf("%6s  %-6s  %-20s  %3s  %4s  %8s  %9s\n", "Number", "Code", "Name", "Max", "Used",
                "Reserved", "Available");
    for (std::size_t i = 0; i < options.size(); ++i)
        std::printf("%6u  0x%04X  %-20s  %3u  %4u  %8u  %9u\n", options[i].option_number,
                    options[i].option_code, options[i].option_name, counts[i].max_users,
                    counts[i].used_users, counts[i].reserved_users, counts[i].available_users);
    return 0;
}

int PrintUsers(const tsc_blob* record, bool state) {
    std::vector<tsc_user> users;
    if (record) {
        users.resize(static_cast<std::size_t>(tscp_enumusers(record, nullptr, 0)));
        tscp_enumusers(record, users.data(), static_cast<std::int32_t>(users.size()));
    }
    std::size_t width = 4;
    for (const tsc_user& u : users)
        width = std::max(width, std::strlen(u.user_name));
    std::printf("%-*s  %s%s\n", static_cast<int>(width), "User", "Type",
                state ? "       State" : "");
    for (const tsc_user& u : users) {
        const char* condition = u.user_condition == TSC_CONDITION_LOGIN    ? "logged in"
                                : u.user_condition == TSC_CONDITION_LOGOUT ? "logged out"
                                                                           : "-";
        std::printf("%-*s  %-9s%s%s\n", static_cast<int>(width), u.user_name, TypeWord(u.user_type),
                    state ? "  " : "", state ? condition : "");
    }
    return 0;
}

int Users(tsc_session* s, std::uint32_t code) {
    Exchange e(s, tsc_enumusers(s, code), "tsc_enumusers");
    return PrintUsers(e.record(), true);
}

int Holders(tsc_session* s, std::uint32_t code, std::uint16_t number) {
    Exchange e(s, tsc_enumoptusers(s, code, number), "tsc_enumoptusers");
    return PrintUsers(e.record(), false);
}

int Used(tsc_session* s, std::uint32_t code, const char* user) {
    Exchange e(s, tsc_enumusedopts(s, code, user), "tsc_enumusedopts");
    std::vector<tsc_usedopt> used;
    if (e.record() && e.summary.status < TSC_STATUS_REFUSED) {
        used.resize(static_cast<std::size_t>(tscp_enumusedopts(e.record(), nullptr, 0)));
        tscp_enumusedopts(e.record(), used.data(), static_cast<std::int32_t>(used.size()));
    }
    std::unique_ptr<Exchange> o;
    std::vector<tsc_option> options;
    if (!used.empty()) {
        o = std::make_unique<Exchange>(s, tsc_enumappopts(s, code), "tsc_enumappopts");
        options = Options(*o);
    }
    std::printf("%6s  %-20s  %-9s  %-6s  %9s\n", "Number", "Name", "Type", "In use", "Remaining");
    for (const tsc_usedopt& u : used) {
        const char* name = "-";
        for (const tsc_option& op : options)
            if (op.option_number == u.option_number)
                name = op.option_name;
        std::printf("%6u  %-20s  %-9s  %-6s  %9d\n", u.option_number, name, TypeWord(u.option_type),
                    u.remaining >= 0 ? "yes" : "no", u.remaining);
    }
    return 0;
}

int Servers(const tsc_config& config) {
    std::printf("%4s  %-16s  %5s  %-8s  %s\n", "Slot", "Host", "Port", "Role", "Reachable");
    const std::uint16_t port = ResolveServicePort(config.port);
    for (int i = 0; i < config.server_count && i < TSC_CONFIG_MAX_SERVERS; ++i) {
        const ServerTypeAnswer a = QueryServerType(config.servers[i], config.port, 1);
        const bool reached = a.result >= kRoleMaster && a.result <= kRoleLocal;
        std::printf("%4d  %-16s  %5u  %-8d  %s\n", i, config.servers[i], port, a.result,
                    reached ? "yes" : "no");
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
#ifdef TESK_BENCH_QT_CORE
    if (QByteArray(argv[0]).isEmpty())
        return 64;
#endif
    int i = 1;
    const char* path = nullptr;
    if (i + 1 < argc && std::strcmp(argv[i], "--config") == 0) {
        path = argv[i + 1];
        i += 2;
    }
    if (i >= argc)
        return 64;
    const std::string command = argv[i++];
    if (command == "--version") {
        std::printf("TESKSTAT\nLicense Status Tool\nVersion 5.2.21\nBuild 1\n(c) Brumel\n");
        return 0;
    }
    tsc_config config{};
    if (tsc_config_read(path ? path : tsc_config_locate(), &config) != 0)
        return 2;
    if (command == "servers")
        return Servers(config);
    tsc_session* s = nullptr;
    if (tsc_open(&config, 60, 60, tsc_open_mode_of(&config), &s) != 0)
        return 2;
    auto number = [&](int k) { return k < argc ? std::strtoul(argv[k], nullptr, 0) : 0ul; };
    const auto code = static_cast<std::uint32_t>(number(i));
    int rc = 64;
    if (command == "apps")
        rc = Apps(s);
    else if (command == "options")
        rc = OptionsOf(s, code);
    else if (command == "users")
        rc = Users(s, code);
    else if (command == "holders")
        rc = Holders(s, code, static_cast<std::uint16_t>(number(i + 1)));
    else if (command == "used" && i + 1 < argc)
        rc = Used(s, code, argv[i + 1]);
    tsc_close(s);
    return rc;
}
