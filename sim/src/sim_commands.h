// Answers of the simulated server: management commands and the manager login, worked out from
// the request lines against the shared server state. Independent of how the lines travelled.
#pragma once

#include "sim_data.h"

#include <mutex>
#include <string>
#include <vector>

namespace licsim {

// One answer: status line and, when has_body, the body lines (the end line "." is added on the
// wire).
struct reply {
    int status = 200;
    std::string text = "OK";
    bool has_body = false;
    std::vector<std::string> body;
};

reply simple_reply(int status, std::string text);
reply body_reply(int status, std::string text, std::vector<std::string> body);

// The wire form of an answer: status line, body lines and end line, each followed by CR LF.
std::string reply_text(const reply& r);

// What the commands need to know about the session that sent them.
struct session_ctx {
    int id = 0;
    std::string server_address; // dotted-decimal address the client connected to
    std::string realm_text;     // the realm exactly as sent in the greeting
    bool manager = false;       // this session holds the manager login
};

// The state every session shares; every access holds the mutex.
class sim_state {
public:
    sim_state(server_data data, std::string login_prefix, bool manager_login_required,
              int keypod_override);

    // A management request: lines[0] is the command word, the end line "." is not included.
    reply management(session_ctx& s, const std::vector<std::string>& lines);
    // The manager login control line "//MLOGIN realm\tname-digest\tpassword-digest\tname".
    reply manager_login(session_ctx& s, const std::string& line);
    // Releases what the session held (the manager login) when it ends.
    void session_ended(session_ctx& s);
    // The greeting texts; they never change after loading, so no lock is needed.
    const server_data& greeting_data() const { return m_data; }

private:
    std::mutex m_mutex;
    server_data m_data;
    std::string m_login_prefix;
    bool m_manager_login_required;
    int m_keypod_status;
    int m_manager_session = 0; // id of the session holding the manager login, 0 for none
};

} // namespace licsim
