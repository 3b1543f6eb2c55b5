// Listener, sessions and the UDP role query of the simulator. Every session runs on a thread
// of its own; every wait is cut into short slices so that a stop request ends it quickly.
#include "sim_server.h"

#include <tesk/crypto.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

namespace licsim {
namespace {

// Serves the simulated licence protocol over TCP and the role query over UDP until SIGTERM or
// SIGINT. run_server binds the sockets, polls them and starts one thread per accepted connection;
// its session sends a greeting, then reads, logs and answers requests in turn. Requests begin as
// plain lines and become enciphered frames in both directions once a //CHGES has been answered.
// The fault options alter this path at chosen points. Sessions share the sim_state, the request
// log and this stop flag, and run_server joins all of them before the log and the options go out
// of scope.
std::atomic<bool> g_stop{false};
// Both ends are -1 until run_server creates the pipe, which it does before installing the signal
// handlers. The main loop polls the read end, so a signal ends its wait at once.
int g_stop_pipe[2] = {-1, -1};

void on_stop_signal(int) {
    g_stop = true;
    const char c = 1;
    // Nothing to do if the pipe is full: the main loop is awake anyway.
    [[maybe_unused]] ssize_t n = write(g_stop_pipe[1], &c, 1);
}

constexpr int slice_ms = 100;
constexpr std::size_t max_line = 8192; // longest request line accepted
constexpr std::size_t max_request_lines = 1024;
constexpr std::uint32_t max_frame = 65536; // longest request frame body accepted
constexpr int send_timeout_ms = 10000;

// Sleeps up to ms milliseconds, waking early when the server stops.
std::mutex g_sleep_mutex;
std::condition_variable g_sleep_cv;
void pause_ms(int ms) {
    std::unique_lock lock(g_sleep_mutex);
    g_sleep_cv.wait_for(lock, std::chrono::milliseconds(ms), [] { return g_stop.load(); });
}

// One line per request received: session number, form and the request's lines joined by tabs.
// Control bytes, tabs and backslashes inside a line are written as escapes.
class request_log {
public:
    bool open(const std::string& path) {
        if (path.empty())
            return true;
        m_file = std::fopen(path.c_str(), "w");
        return m_file != nullptr;
    }
    ~request_log() {
        if (m_file)
            std::fclose(m_file);
    }
    void write(int session, bool enciphered, const std::vector<std::string>& lines) {
        if (!m_file)
            return;
        std::string out = std::to_string(session) + (enciphered ? " frame " : " plain ");
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i)
                out += '\t';
            for (unsigned char c : lines[i]) {
                if (c == '\\') {
                    out += "\\\\";
                } else if (c < 0x20 || c == 0x7F) {
                    char esc[8];
                    std::snprintf(esc, sizeof esc, "\\x%02X", c);
                    out += esc;
                } else {
                    out += static_cast<char>(c);
                }
            }
        }
        out += '\n';
        std::lock_guard lock(m_mutex);
        std::fputs(out.c_str(), m_file);
        std::fflush(m_file);
    }

private:
    std::mutex m_mutex;
    std::FILE* m_file = nullptr;
};

// A stop, a timeout and a socket error are all reported as failed. The callers here compare with
// ok only, so eof and failed both end the session.
enum class io { ok, eof, failed };

// Buffered reading and bounded writing on one accepted socket.
class connection {
public:
    connection(int fd, int idle_timeout_s) : m_fd(fd), m_idle_ms(idle_timeout_s * 1000) {}
    ~connection() { close(m_fd); }
    connection(const connection&) = delete;
    connection& operator=(const connection&) = delete;

    // Reads one line up to LF. lf_only tells whether it ended without the CR before the LF.
    io read_line(std::string& line, bool& lf_only) {
        for (;;) {
            const std::size_t nl = m_buf.find('\n');
            if (nl != std::string::npos) {
                lf_only = nl == 0 || m_buf[nl - 1] != '\r';
                line = m_buf.substr(0, lf_only ? nl : nl - 1);
                m_buf.erase(0, nl + 1);
                return io::ok;
            }
            if (m_buf.size() > max_line) {
                std::fprintf(stderr, "licsim: request line longer than %zu bytes; closing\n",
                             max_line);
                return io::failed;
            }
            const io r = fill();
            if (r != io::ok)
                return r;
        }
    }

    io read_exact(std::size_t n, std::string& out) {
        while (m_buf.size() < n) {
            const io r = fill();
            if (r != io::ok)
                return r;
        }
        out = m_buf.substr(0, n);
        m_buf.erase(0, n);
        return io::ok;
    }

    // Reads and drops everything until the peer closes or the server stops.
    void drain() {
        while (fill() == io::ok)
            m_buf.clear();
    }

    bool write_all(const std::string& data) {
        std::size_t done = 0;
        int waited = 0;
        while (done < data.size()) {
            if (g_stop)
                return false;
            const ssize_t n =
                send(m_fd, data.data() + done, data.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                return false;
            pollfd p{m_fd, POLLOUT, 0};
            if (poll(&p, 1, slice_ms) == 0 && (waited += slice_ms) > send_timeout_ms)
                return false;
        }
        return true;
    }

private:
    io fill() {
        int idle = 0;
        for (;;) {
            if (g_stop)
                return io::failed;
            pollfd p{m_fd, POLLIN, 0};
            const int pr = poll(&p, 1, slice_ms);
            if (pr < 0 && errno != EINTR)
                return io::failed;
            if (pr <= 0) {
                if ((idle += slice_ms) >= m_idle_ms) {
                    std::fprintf(stderr, "licsim: session idle for %d s; closing\n",
                                 m_idle_ms / 1000);
                    return io::failed;
                }
                continue;
            }
            char chunk[4096];
            const ssize_t n = recv(m_fd, chunk, sizeof chunk, 0);
            if (n == 0)
                return io::eof;
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN)
                    continue;
                return io::failed;
            }
            m_buf.append(chunk, static_cast<std::size_t>(n));
            return io::ok;
        }
    }

    int m_fd;
    int m_idle_ms;
    std::string m_buf;
};

std::uint32_t get_be32(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
           std::uint32_t(p[3]);
}

void put_be32(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v >> 24);
    out += static_cast<char>(v >> 16 & 0xFF);
    out += static_cast<char>(v >> 8 & 0xFF);
    out += static_cast<char>(v & 0xFF);
}

bool is_base64_key(const std::string& t) {
    // A session key text: 16 bytes in base64, 22 characters and "==".
    if (t.size() != 24 || t[22] != '=' || t[23] != '=')
        return false;
    for (std::size_t i = 0; i < 22; ++i) {
        const unsigned char c = static_cast<unsigned char>(t[i]);
        if (!std::isalnum(c) && c != '+' && c != '/')
            return false;
    }
    return true;
}

// One accepted connection, from greeting to close.
class session {
public:
    session(int fd, const server_options& opt, sim_state& state, request_log& log, int id)
        : m_conn(fd, opt.idle_timeout_s), m_faults(opt.faults), m_state(state), m_log(log) {
        m_ctx.id = id;
        sockaddr_in local{};
        socklen_t len = sizeof local;
        char text[INET_ADDRSTRLEN] = "0.0.0.0";
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0)
            inet_ntop(AF_INET, &local.sin_addr, text, sizeof text);
        m_ctx.server_address = text;
    }

    void run() {
        if (m_faults.silent) {
            m_conn.drain();
            return;
        }
        if (m_faults.slow_greeting_ms)
            pause_ms(m_faults.slow_greeting_ms);
        if (!send_greeting())
            return;
        for (;;) {
            std::vector<std::string> lines;
            bool malformed = false;
            if (!(m_enciphered ? read_frame(lines) : read_plain(lines, malformed)))
                break;
            log_request(lines);
            if (!answer(lines, malformed))
                break;
        }
        m_state.session_ended(m_ctx);
    }

private:
    bool send_greeting() {
        unsigned char realm[16];
        std::random_device rd;
        for (auto& b : realm)
            b = static_cast<unsigned char>(rd());
        std::memcpy(m_realm, realm, sizeof realm);
        char text[b64_encoded_length(16) + 1];
        b64_encode(realm, sizeof realm, text);
        m_ctx.realm_text = text;

        reply g = body_reply(m_faults.greeting_200 ? 200 : 201, "licence server ready", {});
        const server_data& d = m_state.greeting_data();
        g.body.push_back(d.first_line);
        g.body.push_back("realm: " + m_ctx.realm_text);
        g.body.push_back("protocol-version: " + d.protocol_version);
        if (!m_faults.greeting_short)
            g.body.push_back("server-version: " + d.server_version);
        return m_conn.write_all(reply_text(g));
    }

    // A plain request: a control line, or a command word, header lines and the line ".".
    bool read_plain(std::vector<std::string>& lines, bool& malformed) {
        for (;;) {
            std::string line;
            bool lf_only = false;
            if (m_conn.read_line(line, lf_only) != io::ok)
                return false;
            malformed = malformed || lf_only;
            if (lines.empty() && line.compare(0, 2, "//") == 0) {
                lines.push_back(line);
                return true;
            }
            if (line == ".")
                return true;
            lines.push_back(line);
            if (lines.size() > max_request_lines) {
                std::fprintf(stderr, "licsim: request of more than %zu lines; closing\n",
                             max_request_lines);
                return false;
            }
        }
    }

    // An enciphered request frame. Any fault in it ends the session: the stream cannot be trusted.
    bool read_frame(std::vector<std::string>& lines) {
        std::string head;
        if (m_conn.read_exact(24, head) != io::ok)
            return false;
        const auto* h = reinterpret_cast<const unsigned char*>(head.data());
        if (h[0] != 1 || h[1] != 0 || h[2] != 0 || h[3] != 0)
            return frame_error("frame header does not start with 1 0 0 0");
        const std::uint32_t length = get_be32(h + 4);
        if (length == 0 || length % 8 != 0 || length > max_frame)
            return frame_error("frame length " + std::to_string(length) +
                               " is not a multiple of 8 in 8.." + std::to_string(max_frame));
        std::string body;
        if (m_conn.read_exact(length, body) != io::ok)
            return false;
        auto* b = reinterpret_cast<unsigned char*>(body.data());
        bf_context bf;
        bf_set_key(&bf, m_ctx.realm_text.data(), m_ctx.realm_text.size());
        bf_decrypt_buffer(&bf, b, length);
        if (!md5_wrap_check(b, length, m_realm, m_key, h + 8))
            return frame_error("frame digest mismatch");

        // The text must end with CR LF followed only by the zero bytes up to the next multiple
        // of 8.
        std::size_t end = body.size();
        while (end > 0 && body[end - 1] == '\0')
            --end;
        if (body.size() - end >= 8)
            return frame_error("frame padded with 8 or more zero bytes");
        if (end < 2 || body[end - 2] != '\r' || body[end - 1] != '\n')
            return frame_error("frame text does not end with CR LF");
        std::size_t pos = 0;
        bool done = false;
        while (pos < end) {
            const std::size_t crlf = body.find("\r\n", pos);
            std::string line = body.substr(pos, crlf - pos);
            pos = crlf + 2;
            if (line.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
                return frame_error("frame line holds a stray CR, LF or zero byte");
            if (done)
                return frame_error("frame holds more than one request");
            if (lines.empty() && line.compare(0, 2, "//") == 0) {
                lines.push_back(line);
                done = true;
            } else if (line == ".") {
                done = true;
            } else {
                lines.push_back(line);
            }
        }
        if (!done)
            return frame_error("frame request has no end line \".\"");
        return true;
    }

    bool frame_error(const std::string& why) {
        std::fprintf(stderr, "licsim: session %d: %s; closing\n", m_ctx.id, why.c_str());
        return false;
    }

    void log_request(const std::vector<std::string>& lines) {
        // The login and key exchange lines carry secrets: only their command word is kept.
        if (!lines.empty() &&
            (lines[0].compare(0, 8, "//MLOGIN") == 0 || lines[0].compare(0, 7, "//CHGES") == 0)) {
            m_log.write(m_ctx.id, m_enciphered,
                        {lines[0].substr(0, lines[0].compare(0, 8, "//MLOGIN") == 0 ? 8 : 7)});
            return;
        }
        m_log.write(m_ctx.id, m_enciphered, lines);
    }

    static std::string command_word(const std::vector<std::string>& lines) {
        if (lines.empty())
            return {};
        return lines[0].substr(0, lines[0].find(' '));
    }

    // Works out and sends the answer; false ends the session.
    bool answer(const std::vector<std::string>& lines, bool malformed) {
        const std::string word = command_word(lines);
        const bool faulty = m_faults.only_command.empty() || m_faults.only_command == word;
        bool close_after = false;
        bool start_cipher = false;
        reply r;
        if (lines.empty() || lines[0].empty()) {
            r = simple_reply(400, "bad request: empty request");
        } else if (malformed) {
            r = simple_reply(400, "bad request: line not ended by CR LF");
        } else if (word == "//NOP") {
            r = lines[0] == "//NOP" ? simple_reply(200, "OK")
                                    : simple_reply(400, "bad request: //NOP takes nothing");
        } else if (word == "//QUIT") {
            if (m_faults.drop_on_quit)
                return false;
            r = simple_reply(200, "bye");
            close_after = true;
        } else if (word == "//CHGES") {
            const std::string key = lines[0].size() > 8 ? lines[0].substr(8) : std::string();
            if (m_enciphered)
                r = simple_reply(400, "bad request: keys already exchanged");
            else if (m_faults.refuse_key_exchange)
                r = simple_reply(500, "key exchange refused");
            else if (!is_base64_key(key))
                r = simple_reply(400, "bad request: session key is not 16 bytes in base64");
            else {
                b64_decode(key.c_str(), m_key, sizeof m_key);
                m_key_text = key;
                r = simple_reply(200, "key accepted");
                start_cipher = true;
            }
        } else if (word == "//MLOGIN") {
            r = m_state.manager_login(m_ctx, lines[0]);
        } else if (word.compare(0, 2, "//") == 0) {
            r = body_reply(401, "unknown command", {"request-command: " + word});
        } else {
            r = m_state.management(m_ctx, lines);
        }

        if (faulty && m_faults.slow_ms)
            pause_ms(m_faults.slow_ms);
        if (!send_reply(r, faulty))
            return false;
        // The answer to the key exchange itself still travels plain.
        if (start_cipher)
            m_enciphered = true;
        return !close_after;
    }

    bool send_reply(const reply& r, bool faulty) {
        std::string text = reply_text(r);
        const bool cut = faulty && m_faults.close_mid_body && r.has_body;
        if (!m_enciphered) {
            if (!cut)
                return m_conn.write_all(text);
            // Status line and about half of the body, never the end line.
            const std::size_t keep = r.body.size() / 2;
            std::string head = text.substr(0, text.find("\r\n") + 2);
            for (std::size_t i = 0; i < keep; ++i)
                head += r.body[i] + "\r\n";
            m_conn.write_all(head);
            return false;
        }
        std::string body = std::move(text);
        body.resize((body.size() + 7) / 8 * 8, '\0');
        unsigned char digest[md5_digest_size];
        auto* b = reinterpret_cast<unsigned char*>(body.data());
        md5_wrap(b, body.size(), m_key, m_realm, digest);
        bf_context bf;
        bf_set_key(&bf, m_key_text.data(), m_key_text.size());
        bf_encrypt_buffer(&bf, b, body.size());
        std::uint32_t length = static_cast<std::uint32_t>(body.size());
        if (faulty && m_faults.bad_digest)
            digest[0] ^= 0xFF;
        if (faulty && m_faults.bad_length) {
            body.append(4, '\0');
            length += 4;
        }
        std::string frame{'\x01', '\0', '\0', '\0'};
        frame.reserve(frame.size() + 4 + sizeof digest + body.size());
        put_be32(frame, length);
        frame.append(reinterpret_cast<const char*>(digest), sizeof digest);
        if (cut) {
            frame += body.substr(0, body.size() / 16 * 8);
            m_conn.write_all(frame);
            return false;
        }
        frame += body;
        return m_conn.write_all(frame);
    }

    connection m_conn;
    const fault_options& m_faults;
    sim_state& m_state;
    request_log& m_log;
    session_ctx m_ctx;
    bool m_enciphered = false;
    unsigned char m_realm[16] = {};
    // Filled by //CHGES together with m_key_text; both are read only after m_enciphered has been
    // set.
    unsigned char m_key[16] = {};
    std::string m_key_text;
};

int open_socket(int type, const sockaddr_in& addr, bool reuse) {
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int one = 1;
    if (reuse)
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The thread sets done as its last step, so the main loop joins only threads that are about to end
// and does not block. Erasing a slot without joining first would terminate the program.
struct session_slot {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
};

// The role query: "D" then "A" (any role) or "M" (the master only). The reply is the role letter
// and the letter asked for. Replies always leave through the unicast socket, so that their source
// is this server's own address even when the query came in as a broadcast.
void answer_query(int in_fd, int out_fd, const server_options& opt) {
    unsigned char buf[64];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n =
        recvfrom(in_fd, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
    if (n != 2 || buf[0] != 'D' || (buf[1] != 'A' && buf[1] != 'M'))
        return;
    if (buf[1] == 'M' && opt.role != 'M')
        return;
    if (opt.faults.udp_silent)
        return;
    std::string out;
    if (!opt.faults.udp_reply.empty())
        out = opt.faults.udp_reply;
    else
        out = {opt.role, static_cast<char>(buf[1])};
    sendto(out_fd, out.data(), out.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&from),
           len);
}

} // namespace

int run_server(const server_options& opt, sim_state& state) {
    request_log log;
    if (!log.open(opt.log_path)) {
        std::fprintf(stderr, "licsim: cannot write the log %s: %s\n", opt.log_path.c_str(),
                     std::strerror(errno));
        return 1;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    if (inet_pton(AF_INET, opt.bind_address.c_str(), &addr.sin_addr) != 1) {
        std::fprintf(stderr, "licsim: --bind needs a dotted IPv4 address, not \"%s\"\n",
                     opt.bind_address.c_str());
        return 2;
    }

    // With port 0 the TCP port is chosen by the system; the UDP socket must then get the same
    // number, which may be taken already, so a few ports are tried.
    int tcp = -1, udp = -1;
    for (int attempt = 0; attempt < 20 && udp < 0; ++attempt) {
        addr.sin_port = htons(static_cast<std::uint16_t>(opt.port));
        tcp = open_socket(SOCK_STREAM, addr, true);
        if (tcp < 0 || listen(tcp, 64) != 0) {
            std::fprintf(stderr, "licsim: cannot listen on %s:%d: %s\n", opt.bind_address.c_str(),
                         opt.port, std::strerror(errno));
            return 1;
        }
        sockaddr_in bound{};
        socklen_t len = sizeof bound;
        getsockname(tcp, reinterpret_cast<sockaddr*>(&bound), &len);
        addr.sin_port = bound.sin_port;
        udp = open_socket(SOCK_DGRAM, addr, false);
        if (udp < 0) {
            close(tcp);
            tcp = -1;
            if (opt.port != 0)
                break;
        }
    }
    if (udp < 0) {
        std::fprintf(stderr, "licsim: cannot bind UDP on %s:%d: %s\n", opt.bind_address.c_str(),
                     opt.port, std::strerror(errno));
        return 1;
    }
    const int port = ntohs(addr.sin_port);

    // A socket bound to one loopback address does not see loopback broadcasts; a second socket
    // bound to the broadcast address does, and several simulators can share it.
    int bcast = -1;
    if ((ntohl(addr.sin_addr.s_addr) >> 24) == 127) {
        sockaddr_in b = addr;
        b.sin_addr.s_addr = htonl(0x7FFFFFFF);
        bcast = open_socket(SOCK_DGRAM, b, true);
        if (bcast < 0)
            std::fprintf(stderr, "licsim: loopback broadcasts not received: %s\n",
                         std::strerror(errno));
    }

    if (pipe2(g_stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return 1;
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    std::printf("licsim ready port=%d\n", port);
    std::fflush(stdout);

    std::list<session_slot> sessions;
    int next_id = 0;
    while (!g_stop) {
        pollfd p[4] = {
            {tcp, POLLIN, 0}, {udp, POLLIN, 0}, {g_stop_pipe[0], POLLIN, 0}, {bcast, POLLIN, 0}};
        const int pr = poll(p, bcast >= 0 ? 4 : 3, 500);
        for (auto it = sessions.begin(); it != sessions.end();) {
            if (*it->done) {
                it->thread.join();
                it = sessions.erase(it);
            } else {
                ++it;
            }
        }
        if (pr <= 0)
            continue;
        if (p[1].revents & POLLIN)
            answer_query(udp, udp, opt);
        if (bcast >= 0 && (p[3].revents & POLLIN))
            answer_query(bcast, udp, opt);
        if (p[0].revents & POLLIN) {
            const int fd = accept4(tcp, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            if (static_cast<int>(sessions.size()) >= opt.max_sessions) {
                std::fprintf(stderr, "licsim: more than %d sessions; connection refused\n",
                             opt.max_sessions);
                close(fd);
                continue;
            }
            auto done = std::make_shared<std::atomic<bool>>(false);
            const int id = ++next_id;
            sessions.push_back({std::thread([fd, &opt, &state, &log, id, done] {
                                    {
                                        session s(fd, opt, state, log, id);
                                        s.run();
                                    }
                                    *done = true;
                                }),
                                done});
        }
    }
    { std::lock_guard lock(g_sleep_mutex); }
    g_sleep_cv.notify_all();
    for (auto& s : sessions)
        s.thread.join();
    close(tcp);
    close(udp);
    if (bcast >= 0)
        close(bcast);
    return 0;
}

} // namespace licsim
