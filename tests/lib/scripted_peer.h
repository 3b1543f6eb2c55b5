// A small scripted licence-server stand-in on 127.0.0.1 for the transport, framing, session and
// command tests and the exchange benchmark: it sends exactly the bytes a script gives, reads
// what the client sends, and speaks the greeting, key exchange and enciphered frames.
// Every wait has a short limit, so a broken client fails a test instead of hanging it.
#pragma once

#include "tesk/crypto.h"
#include "tesk/framing.h"
#include "tesk/net.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace peer {

using namespace std::chrono_literals;

// The realm every scripted greeting announces: the base64 form of 16 bytes.
inline constexpr const char* test_realm = "cmVhbG0tb2YtdGVzdHMhIQ==";

// One accepted connection, seen from the server's side.
class Conn {
public:
    explicit Conn(int fd) : fd_(fd) {}
    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;
    ~Conn() { close_now(); }

    int fd() const { return fd_; }

    // Sends bytes in one write.
    void send_bytes(std::string_view bytes) {
        std::size_t off = 0;
        while (off < bytes.size()) {
            ssize_t n = ::send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
            if (n <= 0)
                throw std::runtime_error("peer send failed");
            off += static_cast<std::size_t>(n);
        }
    }

    // Sends bytes one at a time, `gap` apart, until all are sent, `stop` is set or the client has
    // gone. Returns the number sent.
    std::size_t trickle(std::string_view bytes, std::chrono::milliseconds gap,
                        const std::atomic<bool>& stop) {
        std::size_t sent = 0;
        for (; sent < bytes.size() && !stop; ++sent) {
            if (sent > 0)
                std::this_thread::sleep_for(gap);
            if (stop || ::send(fd_, bytes.data() + sent, 1, MSG_NOSIGNAL) != 1)
                break;
        }
        return sent;
    }

    // Reads up to and including the next CR LF; "" when the client closed or nothing came in time.
    std::string read_line(std::chrono::milliseconds limit = 5000ms) {
        std::string line;
        while (true) {
            std::size_t pos = pending_.find("\r\n");
            if (pos != std::string::npos) {
                line = pending_.substr(0, pos + 2);
                pending_.erase(0, pos + 2);
                return line;
            }
            if (!fill(limit))
                return {};
        }
    }

    // Reads exactly n bytes; fewer when the client closed or nothing came in time.
    std::string read_n(std::size_t n, std::chrono::milliseconds limit = 5000ms) {
        while (pending_.size() < n && fill(limit)) {
        }
        std::string out = pending_.substr(0, std::min(n, pending_.size()));
        pending_.erase(0, out.size());
        return out;
    }

    // True when the client closed the connection without sending anything more within the limit.
    bool sees_close(std::chrono::milliseconds limit = 5000ms) {
        if (!pending_.empty())
            return false;
        return !fill(limit) && closed_;
    }

    // True when nothing at all arrives within the limit (the connection stays open).
    bool stays_silent(std::chrono::milliseconds limit) {
        return pending_.empty() && !fill(limit) && !closed_;
    }

    void close_now() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    // --- protocol helpers ---

    void greet(const char* realm = test_realm) {
        send_bytes(std::string("201-licence server ready\r\nserver: test\r\nrealm: ") + realm +
                   "\r\nprotocol-version: 1.2\r\nserver-version: 5.2.21\r\n.\r\n");
        realm_text_ = realm;
        std::memset(realm_, 0, sizeof realm_);
        b64_decode(realm_text_.c_str(), realm_, sizeof realm_);
    }

    // Reads "//CHGES <key text>" and learns the session key from it. Returns the key text.
    std::string read_key_exchange() {
        std::string line = read_line();
        const std::string head = "//CHGES ";
        if (line.compare(0, head.size(), head) != 0 || line.size() < head.size() + 2)
            return {};
        key_text_ = line.substr(head.size(), line.size() - head.size() - 2);
        std::memset(key_, 0, sizeof key_);
        b64_decode(key_text_.c_str(), key_, sizeof key_);
        return key_text_;
    }

    // Greets and accepts the key exchange.
    void handshake() {
        greet();
        read_key_exchange();
        send_bytes("200 OK\r\n");
    }

    // A response frame for text, sealed as the server seals it: digest with the session key first
    // and the realm last, enciphered with the session key text.
    std::string seal_response(std::string_view text) const {
        std::vector<unsigned char> frame(TSC_FRAME_HEADER_SIZE +
                                         tsc_frame_body_length(text.size()));
        long n = tsc_frame_seal(text.data(), text.size(), key_, realm_, key_text_.data(),
                                key_text_.size(), frame.data(), frame.size());
        if (n < 0)
            throw std::runtime_error("seal failed");
        return std::string(reinterpret_cast<const char*>(frame.data()),
                           static_cast<std::size_t>(n));
    }

    void send_frame(std::string_view text) { send_bytes(seal_response(text)); }

    // Reads one request frame and returns its deciphered body (zero padding included); sets
    // *length_out to the announced body length. "" when the frame did not arrive or did not open.
    std::string read_frame(uint32_t* length_out = nullptr) {
        std::string header = read_n(TSC_FRAME_HEADER_SIZE);
        if (header.size() != TSC_FRAME_HEADER_SIZE)
            return {};
        const auto* h = reinterpret_cast<const unsigned char*>(header.data());
        uint32_t length =
            (uint32_t{h[4]} << 24) | (uint32_t{h[5]} << 16) | (uint32_t{h[6]} << 8) | h[7];
        if (length_out)
            *length_out = length;
        std::string body = read_n(length);
        if (body.size() != length)
            return {};
        if (tsc_frame_open(h, reinterpret_cast<unsigned char*>(body.data()), body.size(), realm_,
                           key_, realm_text_.data(), realm_text_.size()) != 0)
            return {};
        return body;
    }

    // Reads one request in the session's current form: plain lines up to "." (or a single "//"
    // line), or one frame. Returns the request text with its line ends, "" on failure.
    std::string read_request(bool enciphered) {
        if (enciphered) {
            std::string body = read_frame();
            std::size_t end = body.find_last_of("\n");
            return end == std::string::npos ? std::string() : body.substr(0, end + 1);
        }
        std::string text;
        for (int i = 0; i < 10000; ++i) {
            std::string line = read_line();
            if (line.empty())
                return {};
            text += line;
            if (line == ".\r\n" || (i == 0 && line.compare(0, 2, "//") == 0))
                return text;
        }
        return {};
    }

    // Sends a response text in the session's current form.
    void respond(bool enciphered, std::string_view text) {
        if (enciphered)
            send_frame(text);
        else
            send_bytes(text);
    }

private:
    // Receives more bytes into pending_; false when nothing came in time or the client closed.
    bool fill(std::chrono::milliseconds limit) {
        if (fd_ < 0 || closed_)
            return false;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0)
            return false;
        char buf[65536];
        ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) {
            closed_ = true;
            return false;
        }
        pending_.append(buf, static_cast<std::size_t>(n));
        return true;
    }

    int fd_;
    bool closed_ = false;
    std::string pending_;
    std::string realm_text_ = test_realm;
    unsigned char realm_[16] = {};
    std::string key_text_;
    unsigned char key_[16] = {};
};

// A listening socket on a loopback address and port 0, serving scripts on a thread.
class Peer {
public:
    explicit Peer(const char* address = "127.0.0.1", unsigned short port = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        ::inet_pton(AF_INET, address, &sa.sin_addr);
        sa.sin_port = htons(port);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd_, 8) != 0)
            throw std::runtime_error("peer cannot listen");
        socklen_t len = sizeof sa;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
        port_ = ntohs(sa.sin_port);
        address_ = address;
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    ~Peer() {
        join();
        if (fd_ >= 0)
            ::close(fd_);
    }

    unsigned short port() const { return port_; }
    std::string port_text() const { return std::to_string(port_); }
    const std::string& address() const { return address_; }

    // Runs script on a thread for each of the next `connections` accepted connections, one
    // after the other. A connection that does not come within the limit ends the thread.
    void serve(std::function<void(Conn&)> script, int connections = 1,
               std::chrono::milliseconds accept_limit = 10000ms) {
        join();
        thread_ = std::thread([this, script, connections, accept_limit] {
            for (int i = 0; i < connections; ++i) {
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, static_cast<int>(accept_limit.count())) <= 0)
                    return;
                int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0)
                    return;
                ++accepted_;
                int one = 1;
                ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                Conn conn(c);
                try {
                    script(conn);
                } catch (const std::exception&) {
                }
            }
        });
    }

    // Waits for the script thread to end.
    void join() {
        if (thread_.joinable())
            thread_.join();
    }

    // Number of connections accepted so far (read after join()).
    int accepted() const { return accepted_; }

    // Whether a connection waits in the listen queue (made by the client, not accepted by a
    // script).
    bool has_waiting_connection() const {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }

private:
    int fd_ = -1;
    unsigned short port_ = 0;
    std::string address_;
    std::thread thread_;
    int accepted_ = 0;
};

// A listening socket on 127.0.0.1 that answers no connection attempt: it listens with a backlog
// of 0 and holds a connection nobody accepts, so its queue is full and the system drops every
// further attempt without a word (no SYN is answered), as a server host that has gone does. A
// connect to it waits until the client gives up.
class FullListener {
public:
    FullListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd_, 0) != 0)
            throw std::runtime_error("full listener cannot listen");
        socklen_t len = sizeof sa;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
        port_ = ntohs(sa.sin_port);
        // Connections that nobody accepts, until one attempt is no longer answered.
        for (int i = 0; i < 16 && !full_; ++i) {
            int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            fillers_.push_back(c);
            if (::connect(c, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0)
                continue;
            pollfd p{c, POLLOUT, 0};
            full_ = errno == EINPROGRESS && ::poll(&p, 1, 300) == 0;
        }
    }
    FullListener(const FullListener&) = delete;
    FullListener& operator=(const FullListener&) = delete;
    ~FullListener() {
        for (int c : fillers_)
            ::close(c);
        ::close(fd_);
    }

    // Whether connection attempts now go unanswered.
    bool full() const { return full_; }
    std::string port_text() const { return std::to_string(port_); }

private:
    int fd_ = -1;
    unsigned short port_ = 0;
    bool full_ = false;
    std::vector<int> fillers_;
};

// A script's pause that holds the connection open without reading or sending until `done` is
// set, at most `limit`.
inline void idle_until(const std::atomic<bool>& done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
}

// A loopback port on which nothing listens (bound once and released).
inline std::string closed_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    ::close(fd);
    return std::to_string(ntohs(sa.sin_port));
}

// A connected client socket to the peer, for transport tests below the session.
inline int connect_to(const Peer& p) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    ::inet_pton(AF_INET, p.address().c_str(), &sa.sin_addr);
    sa.sin_port = htons(p.port());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A transport on a new connection to the peer.
inline net_transport* open_transport(const Peer& p, int rtimeout, int stimeout) {
    net_transport* t = nullptr;
    if (net_open(connect_to(p), rtimeout, stimeout, &t) != 0)
        return nullptr;
    return t;
}

// Writes 1 MiB pieces to a peer that reads nothing until the socket buffers are full and a
// write or the last flush fails; returns that result (0 when all 256 MiB went out, far beyond
// the few MiB loopback socket buffers hold).
inline int write_until_stuck(net_transport* t) {
    std::vector<char> chunk(1 << 20, 'x');
    int r = 0;
    for (int i = 0; i < 256 && r == 0; ++i)
        r = net_write(t, chunk.data(), chunk.size());
    return r == 0 ? net_flush(t) : r;
}

} // namespace peer
