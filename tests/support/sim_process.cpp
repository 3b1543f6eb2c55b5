// Starting and stopping licsim for tests, reading its request log, and temporary client
// configuration files.
#include "sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tesk_test {
namespace {

using clock_type = std::chrono::steady_clock;

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Ends the child: SIGTERM, then up to 5 s for it to exit, then SIGKILL.
int end_child(pid_t pid) {
    kill(pid, SIGTERM);
    int status = 0;
    const auto until = clock_type::now() + std::chrono::seconds(5);
    for (;;) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            break;
        if (r < 0)
            return -1;
        if (clock_type::now() > until) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 >= s.size()) {
            out += s[i];
        } else if (s[i + 1] == '\\') {
            out += '\\';
            ++i;
        } else if (s[i + 1] == 'x' && i + 3 < s.size()) {
            out += static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

} // namespace

std::string sim_process::program_path() {
    return std::string(TESK_BINARY_DIR) + "/sim/licsim";
}
std::string sim_process::sample_data_path() {
    return std::string(TESK_SOURCE_DIR) + "/sim/data/sample.json";
}

sim_process::sim_process(std::vector<std::string> switches, std::string data_file) {
    m_log_path = m_dir.file("requests.log");
    m_err_path = m_dir.file("stderr.txt");

    bool has_port = false;
    for (std::size_t i = 0; i < switches.size(); ++i) {
        if (switches[i] == "--port")
            has_port = true;
        if (switches[i] == "--bind" && i + 1 < switches.size())
            m_host = switches[i + 1];
    }
    std::vector<std::string> args{program_path(), "--log", m_log_path, "--data",
                                  data_file.empty() ? sample_data_path() : data_file};
    if (!has_port) {
        args.push_back("--port");
        args.push_back("0");
    }
    args.insert(args.end(), switches.begin(), switches.end());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, m_err_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int rc = posix_spawn(&m_pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        m_pid = -1;
        throw std::runtime_error("cannot start " + program_path() + ": " + std::strerror(rc));
    }

    // Wait for "licsim ready port=N" on standard output.
    std::string text;
    const auto until = clock_type::now() + std::chrono::seconds(10);
    while (m_port == 0 && clock_type::now() < until) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char buf[256];
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0)
            break;
        text.append(buf, static_cast<std::size_t>(n));
        const std::size_t key = text.find("licsim ready port=");
        if (key != std::string::npos && text.find('\n', key) != std::string::npos)
            m_port = std::atoi(text.c_str() + key + 18);
    }
    close(out[0]);
    if (m_port <= 0) {
        m_status = end_child(m_pid);
        m_pid = -1;
        const std::string err = read_all(m_err_path);
        throw std::runtime_error("licsim did not get ready (exit " + std::to_string(m_status) +
                                 "): " + err);
    }
}

sim_process::~sim_process() {
    stop();
}

int sim_process::stop() {
    if (m_pid > 0) {
        m_status = end_child(m_pid);
        m_pid = -1;
    }
    return m_status;
}

std::vector<std::string> sim_process::log_lines() const {
    std::vector<std::string> lines;
    std::istringstream in(read_all(m_log_path));
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

std::vector<sim_request> sim_process::requests() const {
    std::vector<sim_request> out;
    for (const auto& line : log_lines()) {
        sim_request r;
        if (parse_request_line(line, r))
            out.push_back(std::move(r));
    }
    return out;
}

bool sim_process::wait_for_requests(std::size_t n, int timeout_ms) const {
    const auto until = clock_type::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (requests().size() >= n)
            return true;
        if (clock_type::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool parse_request_line(const std::string& line, sim_request& out) {
    const std::size_t sp1 = line.find(' ');
    if (sp1 == std::string::npos || sp1 == 0)
        return false;
    const std::size_t sp2 = line.find(' ', sp1 + 1);
    if (sp2 == std::string::npos)
        return false;
    const std::string form = line.substr(sp1 + 1, sp2 - sp1 - 1);
    if (form != "plain" && form != "frame")
        return false;
    out.session = std::atoi(line.substr(0, sp1).c_str());
    out.enciphered = form == "frame";
    out.lines.clear();
    std::size_t pos = sp2 + 1;
    for (;;) {
        const std::size_t tab = line.find('\t', pos);
        out.lines.push_back(
            unescape(line.substr(pos, tab == std::string::npos ? std::string::npos : tab - pos)));
        if (tab == std::string::npos)
            return true;
        pos = tab + 1;
    }
}

std::string write_file(const std::string& dir, const std::string& name,
                       const std::string& content) {
    const std::string path = dir + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + path);
    return path;
}

client_config_file::client_config_file(const sim_process& sim,
                                       const std::vector<std::string>& extra_lines)
    : client_config_file(std::vector<std::string>{sim.host()}, sim.port_text(), extra_lines) {}

client_config_file::client_config_file(const std::vector<std::string>& servers,
                                       const std::string& port,
                                       const std::vector<std::string>& extra_lines) {
    std::string content = "# client configuration written by a test\n";
    for (const auto& s : servers)
        content += "server: " + s + "\n";
    content += "port: " + port + "\n";
    for (const auto& l : extra_lines)
        content += l + "\n";
    create(content);
}

void client_config_file::create(const std::string& content) {
    m_path = write_file(m_dir.path(), "quarvelc.conf", content);
    m_machine_path = write_file(m_dir.path(), "lumora-config", "client-config=" + m_path + "\n");
    if (const char* old = std::getenv("TESK_MACHINE_CONFIG")) {
        m_had_env = true;
        m_old_env = old;
    }
    setenv("TESK_MACHINE_CONFIG", m_machine_path.c_str(), 1);
}

void client_config_file::rewrite(const std::string& content) const {
    write_file(m_dir.path(), "quarvelc.conf", content);
}

client_config_file::~client_config_file() {
    if (m_had_env)
        setenv("TESK_MACHINE_CONFIG", m_old_env.c_str(), 1);
    else
        unsetenv("TESK_MACHINE_CONFIG");
}

} // namespace tesk_test
