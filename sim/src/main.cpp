// licsim: a licence server simulator for tests and demonstrations. Reads its data file, binds
// TCP and UDP on one port and serves until SIGTERM or SIGINT.
#include "sim_server.h"

#include <tesk/commands.h>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* usage_text =
    "Usage: licsim [switches]\n"
    "A licence server simulator: answers the session protocol on TCP and the role query on UDP,\n"
    "both on one port, from the data in a JSON file.\n"
    "\n"
    "  --data FILE          data file (default: sample.json beside the program, else\n"
    "                       sim/data/sample.json of the source tree)\n"
    "  --bind ADDR          IPv4 address to listen on (default 127.0.0.1)\n"
    "  --port N             port for TCP and UDP (default 12250); 0 picks a free one\n"
    "  --role M|S|P|L       role given to the UDP query: master, waiting slave, running slave,\n"
    "                       local server (default M); only a master answers queries for the "
    "master\n"
    "  --log FILE           request log: one line per request received, \"SESSION FORM LINES\"\n"
    "                       where FORM is plain or frame and the request's lines are joined by\n"
    "                       tabs (the \".\" end line left out; //MLOGIN and //CHGES logged by name "
    "only)\n"
    "  --user NAME          name that replaces \"$USER\" in the data (default: the effective "
    "user)\n"
    "  --login-prefix TEXT  7 characters of the manager login digests (default: the client\n"
    "                       library's setting: TESK_LOGIN_PREFIX when valid, else its built-in "
    "one)\n"
    "  --no-manager-check   allow ADDUSER, REMOVEUSER, UPDATEUSEROPTS without a manager login\n"
    "  --keypod 501|503     answer every management command and login with this status, as when\n"
    "                       the hardware key is missing (overrides keypod_status of the data)\n"
    "  --max-sessions N     sessions served at once (default 64); more are closed at once\n"
    "  --idle-timeout S     close a session silent for S seconds (default 600)\n"
    "\n"
    "Faults for tests:\n"
    "  --slow MS            wait MS milliseconds before every answer\n"
    "  --slow-greeting MS   wait MS milliseconds before the greeting\n"
    "  --close-mid-body     send half of an answer that has a body, then close\n"
    "  --bad-digest         enciphered answers carry a wrong digest\n"
    "  --bad-length         enciphered answers carry a length that is not a multiple of 8\n"
    "  --greeting-200       greet with status 200 instead of 201\n"
    "  --greeting-short     greet with three body lines instead of four\n"
    "  --refuse-key         answer the key exchange \"//CHGES\" with status 500\n"
    "  --silent             accept connections and never send anything\n"
    "  --drop-on-quit       close the connection on \"//QUIT\" without answering\n"
    "  --fault-on WORD      apply --slow, --close-mid-body, --bad-digest and --bad-length only to\n"
    "                       answers to this command word (for example ENUMAPP or //NOP)\n"
    "  --udp-silent         never answer the UDP query\n"
    "  --udp-reply TEXT     answer the UDP query with exactly these bytes instead of the role\n"
    "\n"
    "  --help               show this text\n"
    "\n"
    "When the sockets are bound the line \"licsim ready port=N\" is printed on standard output.\n"
    "SIGTERM or SIGINT stops the simulator.\n";

std::string effective_user() {
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name)
        return pw->pw_name;
    return "user";
}

std::string default_data_path(const char* argv0) {
    std::string dir = argv0;
    const std::size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? "." : dir.substr(0, slash);
    for (const std::string& p : {dir + "/sample.json", std::string(TESK_SIM_SOURCE_DATA)})
        if (access(p.c_str(), R_OK) == 0)
            return p;
    return dir + "/sample.json";
}

bool to_int(const char* text, int lo, int hi, int& out) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno || end == text || *end || v < lo || v > hi)
        return false;
    out = static_cast<int>(v);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    licsim::server_options opt;
    std::string data_path;
    std::string user = effective_user();
    // The login prefix is a setting shared with the client library: the same built-in value and
    // the same environment override, read through the library itself.
    std::string prefix = tsc_login_prefix();
    bool manager_check = true;
    int keypod = 0;
    auto& f = opt.faults;

    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "licsim: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        auto number = [&](int lo, int hi) {
            const char* v = value();
            int n = 0;
            if (!to_int(v, lo, hi, n)) {
                std::fprintf(stderr, "licsim: %s needs a number from %d to %d, not \"%s\"\n",
                             a.c_str(), lo, hi, v);
                std::exit(2);
            }
            return n;
        };
        if (a == "--help" || a == "-h") {
            std::fputs(usage_text, stdout);
            return 0;
        } else if (a == "--data") {
            data_path = value();
        } else if (a == "--bind") {
            opt.bind_address = value();
        } else if (a == "--port") {
            opt.port = number(0, 65535);
        } else if (a == "--role") {
            const std::string r = value();
            if (r.size() != 1 || std::strchr("MSPL", r[0]) == nullptr) {
                std::fprintf(stderr, "licsim: --role takes M, S, P or L\n");
                return 2;
            }
            opt.role = r[0];
        } else if (a == "--log") {
            opt.log_path = value();
        } else if (a == "--user") {
            user = value();
        } else if (a == "--login-prefix") {
            prefix = value();
        } else if (a == "--no-manager-check") {
            manager_check = false;
        } else if (a == "--keypod") {
            keypod = number(501, 503);
            if (keypod == 502) {
                std::fprintf(stderr, "licsim: --keypod takes 501 or 503\n");
                return 2;
            }
        } else if (a == "--max-sessions") {
            opt.max_sessions = number(1, 1024);
        } else if (a == "--idle-timeout") {
            opt.idle_timeout_s = number(1, 86400);
        } else if (a == "--slow") {
            f.slow_ms = number(0, 600000);
        } else if (a == "--slow-greeting") {
            f.slow_greeting_ms = number(0, 600000);
        } else if (a == "--close-mid-body") {
            f.close_mid_body = true;
        } else if (a == "--bad-digest") {
            f.bad_digest = true;
        } else if (a == "--bad-length") {
            f.bad_length = true;
        } else if (a == "--greeting-200") {
            f.greeting_200 = true;
        } else if (a == "--greeting-short") {
            f.greeting_short = true;
        } else if (a == "--refuse-key") {
            f.refuse_key_exchange = true;
        } else if (a == "--silent") {
            f.silent = true;
        } else if (a == "--drop-on-quit") {
            f.drop_on_quit = true;
        } else if (a == "--fault-on") {
            f.only_command = value();
        } else if (a == "--udp-silent") {
            f.udp_silent = true;
        } else if (a == "--udp-reply") {
            f.udp_reply = value();
            if (f.udp_reply.empty() || f.udp_reply.size() > 64) {
                std::fprintf(stderr, "licsim: --udp-reply takes 1 to 64 bytes\n");
                return 2;
            }
        } else {
            std::fprintf(stderr, "licsim: unknown switch \"%s\" (see --help)\n", a.c_str());
            return 2;
        }
    }
    if (prefix.size() != TSC_LOGIN_PREFIX_LENGTH ||
        std::any_of(prefix.begin(), prefix.end(),
                    [](unsigned char c) { return c < 0x20 || c == 0x7F; })) {
        std::fprintf(stderr,
                     "licsim: the login prefix must be %d characters, none a control character\n",
                     TSC_LOGIN_PREFIX_LENGTH);
        return 2;
    }
    if (data_path.empty())
        data_path = default_data_path(argv[0]);

    licsim::server_data data;
    std::string error;
    if (!licsim::load_data(data_path, user, data, error)) {
        std::fprintf(stderr, "licsim: %s\n", error.c_str());
        return 1;
    }
    licsim::sim_state state(std::move(data), prefix, manager_check, keypod);
    return licsim::run_server(opt, state);
}
