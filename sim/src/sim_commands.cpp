// The management commands and the manager login as the simulated server answers them. Request
// lines are checked strictly against the forms a correct client writes, so that a client's
// mistake shows up as a 400 answer instead of being guessed around.
#include "sim_commands.h"

#include <tesk/crypto.h>

#include <cstdio>
#include <cstring>
#include <optional>

namespace licsim {

reply simple_reply(int status, std::string text) {
    reply r;
    r.status = status;
    r.text = std::move(text);
    return r;
}

reply body_reply(int status, std::string text, std::vector<std::string> body) {
    reply r;
    r.status = status;
    r.text = std::move(text);
    r.has_body = true;
    r.body = std::move(body);
    return r;
}

namespace {

// Texts echoed from a request may hold stray control bytes; they must not break the answer's lines.
// Appends line and its CR LF, each control byte of line as '?'.
void append_safe_line(std::string& out, const std::string& line) {
    const std::size_t at = out.size();
    out += line;
    for (std::size_t i = at; i < out.size(); ++i)
        if (static_cast<unsigned char>(out[i]) < 0x20 || out[i] == 0x7F)
            out[i] = '?';
    out += "\r\n";
}

} // namespace

std::string reply_text(const reply& r) {
    char head[8];
    std::snprintf(head, sizeof head, "%03d%c", r.status % 1000, r.has_body ? '-' : ' ');
    std::size_t size = 4 + r.text.size() + 2 + 3;
    for (const auto& line : r.body)
        size += line.size() + 2;
    std::string out;
    out.reserve(size);
    out += head;
    append_safe_line(out, r.text);
    if (r.has_body) {
        for (const auto& line : r.body)
            append_safe_line(out, line);
        out += ".\r\n";
    }
    return out;
}

namespace {

// Status of list answers: a success other than 200, so that clients parse the body.
constexpr int status_list = 211;

std::string fmt_code(std::uint32_t code) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", code);
    return buf;
}

// Option numbers in answers: five decimal digits where the client reads them as such (a first
// digit 1 or 2), every other number (0 included) as four hexadecimal digits after "0x", the
// other form the client's option-number line accepts. Either way the client reads the value.
std::string fmt_option(std::uint16_t number) {
    char buf[16];
    if (number >= 10000 && number <= 29999)
        std::snprintf(buf, sizeof buf, "%05u", static_cast<unsigned>(number));
    else
        std::snprintf(buf, sizeof buf, "0x%04X", static_cast<unsigned>(number));
    return buf;
}

const char* hold_word(hold_type t) {
    return t == hold_type::permanent ? "permanent" : "temporary";
}
const char* condition_word(user_condition c) {
    return c == user_condition::login ? "login" : "logout";
}

struct bad_request {
    std::string text;
};

[[noreturn]] void refuse(const std::string& text) {
    throw bad_request{text};
}

bool all_digits(const std::string& s) {
    if (s.empty())
        return false;
    for (unsigned char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Walks the header lines of a request in order; every expect() takes the next line.
class header_reader {
public:
    explicit header_reader(const std::vector<std::string>& lines) : m_lines(lines) {}

    bool at_end() const { return m_pos >= m_lines.size(); }
    const std::string& peek() const { return m_lines[m_pos]; }
    void skip() { ++m_pos; }

    std::string value(const char* name) {
        if (at_end())
            refuse(std::string("missing ") + name + " line");
        const std::string& line = m_lines[m_pos];
        const std::string key = std::string(name) + ": ";
        if (line.compare(0, key.size(), key) != 0)
            refuse(std::string("expected ") + name + " line, got \"" + line + "\"");
        ++m_pos;
        return line.substr(key.size());
    }

    std::uint32_t apl_code() {
        const std::string v = value("apl-code");
        // The client writes "0x%08X": eight upper-case hexadecimal digits after "0x".
        if (v.size() != 10 || v[0] != '0' || v[1] != 'x')
            refuse("apl-code not written as 0x%08X: \"" + v + "\"");
        std::uint32_t code = 0;
        for (std::size_t i = 2; i < v.size(); ++i) {
            const char c = v[i];
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                refuse("apl-code not written as 0x%08X: \"" + v + "\"");
            code = code << 4 | static_cast<std::uint32_t>(d);
        }
        // No application has these codes, and the 403 answer could not name them: the client
        // reads 0 and all ones in an apl-code line as no code at all.
        if (code == 0 || code == 0xFFFFFFFFu)
            refuse("apl-code " + v + " names no application");
        return code;
    }

    // An option number where 0 (the application's own seats) has no meaning.
    std::uint16_t option_number_not_zero() {
        const std::uint16_t n = option_number();
        if (n == 0)
            refuse("option-number 0x0000 names no option here");
        return n;
    }

    std::uint16_t option_number() {
        const std::string v = value("option-number");
        // Zero is written "0x0000", every other number as five decimal digits.
        if (v == "0x0000")
            return 0;
        if (v.size() != 5 || !all_digits(v))
            refuse("option-number not written as %05u or 0x0000: \"" + v + "\"");
        const unsigned long n = std::stoul(v);
        if (n == 0 || n > 0xFFFF)
            refuse("option-number out of range: \"" + v + "\"");
        return static_cast<std::uint16_t>(n);
    }

    std::string user_name() {
        std::string v = value("user-name");
        if (v.empty())
            refuse("empty user-name");
        return v;
    }

    long apl_version() {
        const std::string v = value("apl-version");
        const std::string digits = (!v.empty() && v[0] == '-') ? v.substr(1) : v;
        if (!all_digits(digits) || digits.size() > 10)
            refuse("apl-version not a decimal number: \"" + v + "\"");
        return std::stol(v);
    }

    void finish() {
        if (!at_end())
            refuse("unexpected line \"" + peek() + "\"");
    }

private:
    const std::vector<std::string>& m_lines;
    std::size_t m_pos = 1; // line 0 is the command word
};

reply unknown_application(std::uint32_t code) {
    return body_reply(403, "application not installed", {"apl-code: " + fmt_code(code)});
}

reply unknown_option(std::uint16_t number) {
    return body_reply(404, "option not found", {"option-number: " + fmt_option(number)});
}

reply user_status(int status, const char* text, const std::string& user) {
    return body_reply(status, text, {"user-name: " + user});
}

std::string login_digest(const std::string& prefix, const std::string& address,
                         const std::string& text) {
    unsigned char digest[md5_digest_size];
    md5_texts(digest, prefix.c_str(), address.c_str(), text.c_str(), nullptr);
    char out[b64_encoded_length(md5_digest_size) + 1];
    b64_encode(digest, sizeof digest, out);
    return out;
}

std::vector<std::string> split_tabs(const std::string& s) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = s.find('\t', start);
        parts.push_back(
            s.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            return parts;
        start = tab + 1;
    }
}

// Timing-independent comparison for the login digests.
bool same_text(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace

sim_state::sim_state(server_data data, std::string login_prefix, bool manager_login_required,
                     int keypod_override)
    : m_data(std::move(data)), m_login_prefix(std::move(login_prefix)),
      m_manager_login_required(manager_login_required),
      m_keypod_status(keypod_override ? keypod_override : m_data.keypod_status) {}

void sim_state::session_ended(session_ctx& s) {
    std::lock_guard lock(m_mutex);
    if (s.manager && m_manager_session == s.id)
        m_manager_session = 0;
    s.manager = false;
}

reply sim_state::manager_login(session_ctx& s, const std::string& line) {
    std::lock_guard lock(m_mutex);
    if (m_keypod_status)
        return simple_reply(m_keypod_status, "KEYPOD not found");
    const std::string prefix = "//MLOGIN ";
    if (line.compare(0, prefix.size(), prefix) != 0)
        return simple_reply(400, "bad manager login request");
    const std::vector<std::string> f = split_tabs(line.substr(prefix.size()));
    if (f.size() != 4)
        return simple_reply(400, "manager login needs four tab-separated fields");
    if (f[0] != s.realm_text)
        return simple_reply(400, "manager login does not carry this session's realm");
    const std::string name_digest =
        login_digest(m_login_prefix, s.server_address, m_data.manager_name);
    if (f[3] != m_data.manager_name || !same_text(f[1], name_digest))
        return simple_reply(410, "invalid manager name");
    const std::string password_digest =
        login_digest(m_login_prefix, s.server_address, m_data.manager_password);
    if (!same_text(f[2], password_digest))
        return simple_reply(411, "invalid password");
    if (m_manager_session != 0 && m_manager_session != s.id)
        return simple_reply(412, "manager already logged in on another terminal");
    m_manager_session = s.id;
    s.manager = true;
    return simple_reply(200, "manager logged in");
}

reply sim_state::management(session_ctx& s, const std::vector<std::string>& lines) {
    std::lock_guard lock(m_mutex);
    const std::string& cmd = lines.at(0);
    static const char* const known[] = {
        "ENUMAPP",      "GETAPPINFO",  "ENUMAPPOPTS", "ENUMOPTUSERS", "ENUMOPTCNTS",   "ENUMUSERS",
        "ENUMUSEDOPTS", "RELOPTLEASE", "ADDUSER",     "REMOVEUSER",   "UPDATEUSEROPTS"};
    bool is_known = false;
    for (const char* k : known)
        is_known = is_known || cmd == k;
    if (!is_known)
        return body_reply(401, "unknown command", {"request-command: " + cmd});
    if (m_keypod_status)
        return simple_reply(m_keypod_status, "KEYPOD not found");

    try {
        header_reader h(lines);
        if (cmd == "ENUMAPP") {
            h.finish();
            std::vector<std::string> body{"lines: " + std::to_string(m_data.applications.size())};
            for (const auto& a : m_data.applications)
                body.push_back("apl-code: " + fmt_code(a.code));
            return body_reply(status_list, "application list", std::move(body));
        }

        const std::uint32_t code = h.apl_code();
        if (cmd == "GETAPPINFO" || cmd == "ENUMAPPOPTS" || cmd == "ENUMUSERS") {
            h.finish();
            application* app = m_data.find_application(code);
            if (!app)
                return unknown_application(code);
            if (cmd == "GETAPPINFO")
                return body_reply(status_list, "application information",
                                  {"objects: 1", "apl-name: " + app->name,
                                   "apl-version: " + std::to_string(app->version),
                                   "max-users: " + std::to_string(app->max_users),
                                   "serial-no: " + app->serial,
                                   "num-options: " + std::to_string(app->options.size())});
            std::vector<std::string> body;
            if (cmd == "ENUMAPPOPTS") {
                body.push_back("objects: " + std::to_string(app->options.size()));
                for (std::size_t i = 0; i < app->options.size(); ++i) {
                    const option_def& o = app->options[i];
                    if (i)
                        body.push_back("-");
                    char ocode[16];
                    std::snprintf(ocode, sizeof ocode, "0x%04X", static_cast<unsigned>(o.code));
                    body.push_back("option-number: " + fmt_option(o.number));
                    body.push_back(std::string("option-code: ") + ocode);
                    body.push_back("max-users: " + std::to_string(o.max_users));
                    body.push_back("option-name: " + o.name);
                }
                return body_reply(status_list, "option list", std::move(body));
            }
            body.push_back("objects: " + std::to_string(app->users.size()));
            for (std::size_t i = 0; i < app->users.size(); ++i) {
                const user_def& u = app->users[i];
                if (i)
                    body.push_back("-");
                body.push_back("user-name: " + u.name);
                body.push_back(std::string("user-type: ") + hold_word(u.type));
                body.push_back(std::string("user-condition: ") + condition_word(u.condition));
            }
            return body_reply(status_list, "user list", std::move(body));
        }

        if (cmd == "ENUMOPTUSERS") {
            const std::uint16_t number = h.option_number_not_zero();
            h.finish();
            application* app = m_data.find_application(code);
            if (!app)
                return unknown_application(code);
            if (!app->find_option(number))
                return unknown_option(number);
            std::vector<std::string> body{std::string()}; // "objects: N" once N is known
            std::size_t n = 0;
            for (auto& u : app->users) {
                const held_option* ho = u.find_option(number);
                if (!ho)
                    continue;
                if (n++)
                    body.emplace_back("-");
                body.push_back("user-name: " + u.name);
                body.push_back(std::string("user-type: ") + hold_word(ho->type));
                body.push_back(
                    std::string("user-condition: ") +
                    condition_word(ho->in_use() ? user_condition::login : user_condition::logout));
            }
            body.front() = "objects: " + std::to_string(n);
            return body_reply(status_list, "option users", std::move(body));
        }

        if (cmd == "ENUMOPTCNTS") {
            std::vector<std::uint16_t> numbers;
            while (!h.at_end())
                numbers.push_back(h.option_number());
            application* app = m_data.find_application(code);
            if (!app)
                return unknown_application(code);
            std::vector<std::string> body{"objects: " + std::to_string(numbers.size())};
            for (std::size_t i = 0; i < numbers.size(); ++i) {
                if (numbers[i] != 0 && !app->find_option(numbers[i]))
                    return unknown_option(numbers[i]);
                const counters c = m_data.count(*app, numbers[i]);
                if (i)
                    body.push_back("-");
                body.push_back("option-number: " + fmt_option(numbers[i]));
                body.push_back("max-users: " + std::to_string(c.max_users));
                body.push_back("used-users: " + std::to_string(c.used));
                body.push_back("available-users: " + std::to_string(c.available));
                body.push_back("reserved-users: " + std::to_string(c.reserved));
            }
            return body_reply(status_list, "option counts", std::move(body));
        }

        if (cmd == "RELOPTLEASE") {
            const long version = h.apl_version();
            const std::string user = h.user_name();
            const std::uint16_t number = h.option_number_not_zero();
            h.finish();
            application* app = m_data.find_application(code);
            if (!app)
                return unknown_application(code);
            if (version != static_cast<long>(app->version))
                return body_reply(302, "application version differs",
                                  {"apl-version: " + std::to_string(app->version)});
            if (!app->find_option(number))
                return unknown_option(number);
            user_def* u = app->find_user(user);
            if (!u)
                return user_status(405, "user not found", user);
            held_option* ho = u->find_option(number);
            if (!ho || ho->type != hold_type::temporary || !ho->in_use())
                return simple_reply(409, "no ephemeral lease in use to release");
            ho->remaining = -1;
            return simple_reply(200, "lease released");
        }

        // The remaining commands change users: only the logged-in manager may give them.
        const std::string user = h.user_name();
        application* app = nullptr;
        // Checks every user change starts with, once its request has been read whole.
        auto change_refused = [&]() -> std::optional<reply> {
            if (m_manager_login_required && !s.manager)
                return simple_reply(402, "manager login required");
            app = m_data.find_application(code);
            if (!app)
                return unknown_application(code);
            return std::nullopt;
        };
        if (cmd == "ADDUSER" || cmd == "REMOVEUSER") {
            h.finish();
            if (auto refused = change_refused())
                return *refused;
            user_def* u = app->find_user(user);
            if (cmd == "ADDUSER") {
                if (u)
                    return user_status(406, "user already exists", user);
                user_def added;
                added.name = user;
                app->users.push_back(added);
                return simple_reply(200, "user added");
            }
            if (!u)
                return user_status(405, "user not found", user);
            if (u->condition == user_condition::login)
                return user_status(413, "user is running the application", user);
            app->users.erase(app->users.begin() + (u - app->users.data()));
            return simple_reply(200, "user removed");
        }

        if (cmd == "ENUMUSEDOPTS") {
            h.finish();
            app = m_data.find_application(code);
            if (!app)
                return unknown_application(code);
            user_def* u = app->find_user(user);
            if (!u)
                return user_status(405, "user not found", user);
            if (u->options.empty())
                return user_status(405, "user holds no options", user);
            std::vector<std::string> body{"objects: " + std::to_string(u->options.size())};
            for (std::size_t i = 0; i < u->options.size(); ++i) {
                const held_option& o = u->options[i];
                if (i)
                    body.push_back("-");
                body.push_back("option-number: " + fmt_option(o.number));
                body.push_back(std::string("option-type: ") + hold_word(o.type));
                body.push_back("remaining: " + std::to_string(o.remaining));
            }
            return body_reply(status_list, "used options", std::move(body));
        }

        // UPDATEUSEROPTS: "objects: N", then N changes of "action" and "option-number",
        // with a "-" line between two changes.
        const std::string objects = h.value("objects");
        if (!all_digits(objects) || objects.size() > 5)
            refuse("objects not a decimal number: \"" + objects + "\"");
        const std::size_t n = std::stoul(objects);
        struct change {
            std::string action;
            std::uint16_t number;
        };
        std::vector<change> changes;
        for (std::size_t i = 0; i < n; ++i) {
            if (i) {
                if (h.at_end() || h.peek() != "-")
                    refuse("missing \"-\" line between two changes");
                h.skip();
            }
            change c;
            c.action = h.value("action");
            if (c.action != "add" && c.action != "remove")
                refuse("action must be add or remove: \"" + c.action + "\"");
            c.number = h.option_number_not_zero();
            changes.push_back(c);
        }
        h.finish();
        if (auto refused = change_refused())
            return *refused;
        user_def* u = app->find_user(user);
        if (!u)
            return user_status(405, "user not found", user);

        std::vector<std::string> failures;
        std::size_t failed = 0;
        auto fail_change = [&](const change& c, const char* reason) {
            if (failed++)
                failures.push_back("-");
            failures.push_back("option-number: " + fmt_option(c.number));
            failures.push_back("action: " + c.action);
            failures.push_back(std::string("reason-status: ") + reason);
        };
        for (const change& c : changes) {
            const option_def* def = app->find_option(c.number);
            if (!def) {
                fail_change(c, "404 option not found");
                continue;
            }
            held_option* ho = u->find_option(c.number);
            if (c.action == "add") {
                if (ho && ho->type == hold_type::permanent) {
                    fail_change(c, "409 option already permanent");
                    continue;
                }
                if (m_data.count(*app, c.number).reserved >= def->max_users) {
                    fail_change(c, "408 no seat left to reserve");
                    continue;
                }
                if (ho)
                    ho->type = hold_type::permanent;
                else {
                    // A new holding takes its place in the application's option order, the
                    // order in which the server lists a user's options.
                    auto rank = [&](std::uint16_t number) -> std::ptrdiff_t {
                        const option_def* d = app->find_option(number);
                        return d ? d - app->options.data() : PTRDIFF_MAX;
                    };
                    auto at = u->options.begin();
                    while (at != u->options.end() && rank(at->number) < rank(c.number))
                        ++at;
                    u->options.insert(at, held_option{c.number, hold_type::permanent, -1});
                }
            } else {
                if (!ho || ho->type != hold_type::permanent) {
                    fail_change(c, "409 option not permanent");
                    continue;
                }
                // A lease in use stays, now ephemeral; an idle reservation simply goes.
                if (ho->in_use())
                    ho->type = hold_type::temporary;
                else
                    u->options.erase(u->options.begin() + (ho - u->options.data()));
            }
        }
        if (failed) {
            std::vector<std::string> body{"objects: " + std::to_string(failed)};
            body.insert(body.end(), failures.begin(), failures.end());
            return body_reply(415, "some option changes failed", std::move(body));
        }
        return simple_reply(200, "options updated");
    } catch (const bad_request& e) {
        return simple_reply(400, "bad request: " + e.text);
    }
}

} // namespace licsim
