// A byte-level client for the simulator's tests: plain lines and hand-built enciphered frames,
// every read bounded in time. Deliberately independent of the library's framing.
#pragma once

#include <tesk/crypto.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace raw {

// The data of the tests that look at particular applications, options, users and counts: three
// applications (one with 40 options, one with neither options nor users), so that the sample
// data can change for the demonstration without touching them. The others run on the sample.
inline const std::string commands_data = TESK_SOURCE_DIR "/tests/sim/data/commands.json";

class client {
public:
    client(const std::string& host, int port) {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, host.c_str(), &a.sin_addr);
        if (connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~client() {
        if (m_fd >= 0)
            close(m_fd);
    }
    client(const client&) = delete;
    client& operator=(const client&) = delete;

    bool connected() const { return m_fd >= 0; }

    bool send(const std::string& bytes) {
        return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }

    // Reads until `done(buffer)` is true, the peer closes or timeout_ms pass. Returns what came.
    template <class Done> std::string read_until(Done done, int timeout_ms = 3000) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (!done(m_buf) && !m_eof) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  until - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0)
                break;
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left)) <= 0)
                continue;
            char chunk[4096];
            const ssize_t n = recv(m_fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                m_eof = true;
            else
                m_buf.append(chunk, static_cast<std::size_t>(n));
        }
        std::string out;
        out.swap(m_buf);
        return out;
    }

    // One plain answer: a status line, and for "-" the body up to the line ".".
    std::string read_reply(int timeout_ms = 3000) {
        std::string got =
            read_until([](const std::string& b) { return reply_length(b) != 0; }, timeout_ms);
        const std::size_t n = reply_length(got);
        if (n && n < got.size()) {
            m_buf = got.substr(n) + m_buf;
            got.resize(n);
        }
        return got;
    }

    std::string read_exact(std::size_t n, int timeout_ms = 3000) {
        std::string got =
            read_until([n](const std::string& b) { return b.size() >= n; }, timeout_ms);
        if (got.size() > n) {
            m_buf = got.substr(n) + m_buf;
            got.resize(n);
        }
        return got;
    }

    // True when the peer closes the connection within timeout_ms (data before that is dropped).
    bool closed_within(int timeout_ms) {
        read_until([](const std::string&) { return false; }, timeout_ms);
        return m_eof;
    }

    // Length of the first complete plain answer in b, 0 when none is complete yet.
    static std::size_t reply_length(const std::string& b) {
        const std::size_t first = b.find("\r\n");
        if (first == std::string::npos)
            return 0;
        if (first < 4 || b[3] != '-')
            return first + 2;
        const std::size_t end = b.find("\r\n.\r\n", first);
        return end == std::string::npos ? 0 : end + 5;
    }

private:
    int m_fd = -1;
    bool m_eof = false;
    std::string m_buf;
};

// The keys of one enciphered session as the client holds them.
struct keys {
    std::string realm_text;       // as sent in the greeting
    unsigned char realm[16] = {}; // its decoding
    std::string key_text;         // session key in base64, as sent in "//CHGES"
    unsigned char key[16] = {};
};

inline keys make_keys(const std::string& greeting) {
    keys k;
    const std::size_t at = greeting.find("realm: ");
    if (at != std::string::npos)
        k.realm_text = greeting.substr(at + 7, greeting.find("\r\n", at) - at - 7);
    b64_decode(k.realm_text.c_str(), k.realm, sizeof k.realm);
    for (int i = 0; i < 16; ++i)
        k.key[i] = static_cast<unsigned char>(0x11 * i + 3);
    char text[32];
    b64_encode(k.key, 16, text);
    k.key_text = text;
    return k;
}

// A request frame: text padded with zeros to a multiple of 8, digest over realm, text, key,
// enciphered with the realm text.
inline std::string request_frame(const keys& k, const std::string& text,
                                 bool spoil_digest = false) {
    std::string body = text;
    body.resize((body.size() + 7) / 8 * 8, '\0');
    unsigned char digest[16];
    auto* b = reinterpret_cast<unsigned char*>(body.data());
    md5_wrap(b, body.size(), k.realm, k.key, digest);
    if (spoil_digest)
        digest[5] ^= 0x40;
    bf_context bf;
    bf_set_key(&bf, k.realm_text.data(), k.realm_text.size());
    bf_encrypt_buffer(&bf, b, body.size());
    std::string frame{'\x01', '\0', '\0', '\0'};
    const auto n = static_cast<uint32_t>(body.size());
    frame += static_cast<char>(n >> 24);
    frame += static_cast<char>(n >> 16 & 0xFF);
    frame += static_cast<char>(n >> 8 & 0xFF);
    frame += static_cast<char>(n & 0xFF);
    frame.append(reinterpret_cast<const char*>(digest), 16);
    return frame + body;
}

// Reads one response frame; returns the deciphered text without its zero padding, or a text
// beginning with "!" that says what was wrong.
inline std::string read_response_frame(client& c, const keys& k, int timeout_ms = 3000) {
    const std::string head = c.read_exact(24, timeout_ms);
    if (head.size() != 24)
        return "!short header";
    const auto* h = reinterpret_cast<const unsigned char*>(head.data());
    const uint32_t n = uint32_t(h[4]) << 24 | uint32_t(h[5]) << 16 | uint32_t(h[6]) << 8 | h[7];
    if (n % 8 != 0)
        return "!length " + std::to_string(n);
    std::string body = c.read_exact(n, timeout_ms);
    if (body.size() != n)
        return "!short body";
    auto* b = reinterpret_cast<unsigned char*>(body.data());
    bf_context bf;
    bf_set_key(&bf, k.key_text.data(), k.key_text.size());
    bf_decrypt_buffer(&bf, b, n);
    if (!md5_wrap_check(b, n, k.key, k.realm, h + 8))
        return "!digest";
    while (!body.empty() && body.back() == '\0')
        body.pop_back();
    return body;
}

} // namespace raw
