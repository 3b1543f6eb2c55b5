// Test support: the simulator licsim as a real process on 127.0.0.1, its request log, and a
// temporary client configuration that points the library and the programs at it.
#pragma once

#include "temp_dir.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace tesk_test {

// One line of the simulator's request log: the session number (1 for the first connection),
// whether the request came as an enciphered frame, and the request's lines without the end
// line ".". "//MLOGIN" and "//CHGES" are logged by their name only.
struct sim_request {
    int session = 0;
    bool enciphered = false;
    std::vector<std::string> lines;
};

// Starts ${TESK_BINARY_DIR}/sim/licsim with --port 0, --log into a private temporary folder,
// the data file and the extra switches, and waits (at most 10 s) for its ready line.
// Throws std::runtime_error with the simulator's error output when it does not get ready.
// The destructor stops it with SIGTERM (SIGKILL if it has not ended after 5 s) and removes
// the temporary folder.
class sim_process {
public:
    // switches: extra licsim switches, e.g. {"--role", "S", "--bad-digest"}.
    // data_file: path of the JSON data; empty for the bundled sample data.
    explicit sim_process(std::vector<std::string> switches = {}, std::string data_file = {});
    ~sim_process();
    sim_process(const sim_process&) = delete;
    sim_process& operator=(const sim_process&) = delete;

    // Address the simulator listens on ("127.0.0.1" unless --bind was among the switches).
    const std::string& host() const { return m_host; }
    int port() const { return m_port; }
    std::string port_text() const { return std::to_string(m_port); }

    // The request log and its lines as written so far.
    const std::string& log_path() const { return m_log_path; }
    std::vector<std::string> log_lines() const;
    std::vector<sim_request> requests() const;
    // Waits (at most timeout_ms) until the log holds at least n requests; true when it does.
    bool wait_for_requests(std::size_t n, int timeout_ms = 5000) const;

    // The private temporary folder, removed with the simulator; tests may put files there. A
    // test that needs only a folder uses a tesk_test::temp_dir of its own.
    const std::string& temp_dir() const { return m_dir.path(); }

    // Stops the simulator now (SIGTERM, bounded wait) and returns its exit status
    // (the code of a normal exit, 128 + signal otherwise). Further calls return the same.
    int stop();
    pid_t pid() const { return m_pid; }

    // The bundled sample data and the simulator program.
    static std::string sample_data_path();
    static std::string program_path();

private:
    tesk_test::temp_dir m_dir{"licsim"};
    std::string m_log_path;
    std::string m_err_path;
    std::string m_host = "127.0.0.1";
    int m_port = 0;
    pid_t m_pid = -1;
    int m_status = -1;
};

// Parses one request log line; false when it is not one.
bool parse_request_line(const std::string& line, sim_request& out);

// Writes `content` to a new file `name` in `dir` and returns its path; throws on failure.
std::string write_file(const std::string& dir, const std::string& name, const std::string& content);

// A temporary client configuration file ("server:" lines, "port:", then extra lines) and a
// machine-wide setting file "client-config=PATH" naming it. While the object lives the
// environment variable TESK_MACHINE_CONFIG names the setting file, so that the library's
// locate step finds the configuration; the previous value is restored on destruction.
class client_config_file {
public:
    // Points at the simulator: "server: <host>", "port: <port>".
    explicit client_config_file(const sim_process& sim,
                                const std::vector<std::string>& extra_lines = {});
    // General form: any servers (file order) and port text.
    client_config_file(const std::vector<std::string>& servers, const std::string& port,
                       const std::vector<std::string>& extra_lines = {});
    ~client_config_file();
    client_config_file(const client_config_file&) = delete;
    client_config_file& operator=(const client_config_file&) = delete;

    const std::string& path() const { return m_path; }
    // Replaces the file's content (the setting file keeps naming it).
    void rewrite(const std::string& content) const;

private:
    void create(const std::string& content);

    tesk_test::temp_dir m_dir{"teskconf"};
    std::string m_path;
    std::string m_machine_path;
    bool m_had_env = false;
    std::string m_old_env;
};

} // namespace tesk_test
