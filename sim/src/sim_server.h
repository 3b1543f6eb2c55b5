// The simulator's network side: one TCP listener with a thread per session, and the UDP role
// query on the same port. Requests are read and answers written with the server's own framing.
#pragma once

#include "sim_commands.h"

#include <string>

namespace licsim {

// Faults that tests switch on; all off by default.
struct fault_options {
    int slow_ms = 0;             // delay before every answer
    int slow_greeting_ms = 0;    // delay before the greeting
    bool close_mid_body = false; // send half of an answer with a body, then close
    bool bad_digest = false;     // enciphered answers carry a wrong digest
    bool bad_length = false;     // enciphered answers carry a length that is not a multiple of 8
    bool greeting_200 = false;   // greeting status 200 instead of 201
    bool greeting_short = false; // greeting with three body lines
    bool refuse_key_exchange = false;
    bool silent = false;       // accept connections and never send a byte
    bool drop_on_quit = false; // close without an answer on "//QUIT"
    std::string only_command;  // when set, the answer faults apply only to this command word
    bool udp_silent = false;   // never answer the role query
    std::string udp_reply;     // when set, the exact bytes sent in place of the role reply
};

struct server_options {
    std::string bind_address = "127.0.0.1";
    int port = 12250;
    char role = 'M';
    std::string log_path;
    int max_sessions = 64;
    int idle_timeout_s = 600;
    fault_options faults;
};

// Runs until SIGTERM or SIGINT arrives (the caller installs nothing itself). Prints the ready
// line once both sockets are bound. Returns the process exit code.
int run_server(const server_options& opt, sim_state& state);

} // namespace licsim
