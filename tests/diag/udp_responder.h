// A tiny scripted UDP responder on loopback for the server query tests: it receives one
// query on 127.0.0.1 and answers with scripted datagrams, some from 127.0.0.2.
#pragma once

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace diag_test {

inline sockaddr_in Loopback(const char* dotted, std::uint16_t port = 0) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, dotted, &a.sin_addr);
    return a;
}

// A datagram socket bound to dotted and a port the system picks; -1 on failure.
inline int BoundSocket(const char* dotted) {
    int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(dotted);
    if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

inline std::uint16_t PortOf(int sock) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(sock, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

struct ScriptedReply {
    bool fromOtherAddress; // sent from a socket bound on 127.0.0.2
    std::string bytes;
};

inline void PrintTo(const ScriptedReply& r, std::ostream* os) {
    *os << (r.fromOtherAddress ? "from 127.0.0.2: " : "") << r.bytes.size() << " bytes";
}

// A two-byte reply: the letter and a NUL.
inline std::string Two(char letter) {
    return std::string{letter, '\0'};
}

// Receives one query on 127.0.0.1 (waiting at most 5 s) and answers it with the scripted
// replies, in order.
class UdpResponder {
public:
    explicit UdpResponder(std::vector<ScriptedReply> replies) : m_replies(std::move(replies)) {
        m_sock = BoundSocket("127.0.0.1");
        m_other = BoundSocket("127.0.0.2");
        m_thread = std::thread([this] { Serve(); });
    }
    ~UdpResponder() {
        m_thread.join();
        ::close(m_sock);
        if (m_other >= 0)
            ::close(m_other);
    }
    UdpResponder(const UdpResponder&) = delete;
    UdpResponder& operator=(const UdpResponder&) = delete;

    bool Ready() const { return m_sock >= 0 && m_other >= 0; }
    std::string Port() const { return std::to_string(PortOf(m_sock)); }
    // The request received; read after the query returned.
    std::string Request() {
        m_thread.join();
        m_thread = std::thread([] {});
        return m_request;
    }

private:
    void Serve() {
        pollfd p{m_sock, POLLIN, 0};
        if (m_sock < 0 || ::poll(&p, 1, 5000) != 1)
            return;
        char buf[64];
        sockaddr_in client{};
        socklen_t len = sizeof client;
        ssize_t n =
            ::recvfrom(m_sock, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&client), &len);
        if (n <= 0)
            return;
        m_request.assign(buf, static_cast<std::size_t>(n));
        for (const ScriptedReply& r : m_replies) {
            int from = r.fromOtherAddress ? m_other : m_sock;
            ::sendto(from, r.bytes.data(), r.bytes.size(), 0, reinterpret_cast<sockaddr*>(&client),
                     len);
        }
    }

    std::vector<ScriptedReply> m_replies;
    int m_sock = -1;
    int m_other = -1;
    std::string m_request;
    std::thread m_thread;
};

} // namespace diag_test
