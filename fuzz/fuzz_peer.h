// The server's end of the session targets: one accepted loopback connection read and written
// with short bounded waits, the frames a server seals, and the check of every request the
// library sends: its frame form (marker bytes, length, zero padding, digest), its line ends and
// its text against what the call should have written.
#pragma once

#include "fuzz_common.h"
#include "net_testing.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// Ends the run with a message naming the broken rule: a finding.
[[noreturn]] inline void fail(const char* rule, std::string_view detail = {}) {
    std::fprintf(stderr, "==fuzz== %s", rule);
    if (!detail.empty()) {
        std::fputs(": \"", stderr);
        for (unsigned char c : detail.substr(0, 400)) {
            if (c >= 0x20 && c < 0x7f && c != '\\')
                std::fputc(c, stderr);
            else
                std::fprintf(stderr, "\\x%02x", c);
        }
        std::fputc('"', stderr);
    }
    std::fputc('\n', stderr);
    std::abort();
}

// Length of one wait round of the library in the session targets: a time-out of 10 to 30
// seconds ends after one to three rounds of this many milliseconds.
inline constexpr int wait_round_ms = 12;
// The round of an input that sends 16 MiB in one answer: reading that takes far longer than an
// answer's overall bound of a few short rounds.
inline constexpr int huge_round_ms = 1000;

// How long the peer waits for the client's next step before it gives up on it: beyond the
// client's own read time-out (rounds of net_wait_round_ms()), or a few rounds when the client
// waits without limit.
inline int patience_ms(int rtimeout) {
    const int round = net_wait_round_ms();
    return rtimeout > 0 ? (rtimeout + 9) / 10 * round + 60 : 3 * round + 10;
}

inline std::string port_text() {
    sockaddr_in a{};
    socklen_t alen = sizeof a;
    getsockname(listener(), reinterpret_cast<sockaddr*>(&a), &alen);
    return std::to_string(ntohs(a.sin_port));
}

inline unsigned short port_number() {
    return static_cast<unsigned short>(std::stoul(port_text()));
}

// Accepts the client's connection on the listener, waiting until `stop` is set or `limit_ms`
// passed. -1 when none came; a connection that arrives after `stop` is refused, so that none is
// left waiting for the next run.
inline int accept_client(const std::atomic<bool>& stop, int limit_ms) {
    const int l = listener();
    for (int waited = 0; waited <= limit_ms; waited += 5) {
        const bool last = stop.load();
        pollfd p{l, POLLIN, 0};
        if (poll(&p, 1, last ? 0 : 5) > 0) {
            int fd = accept4(l, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                int one = 1;
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                int big = 1 << 20;
                setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
                if (!last)
                    return fd;
                close_hard(fd);
            }
        }
        if (last)
            return -1;
    }
    return -1;
}

// One accepted connection, seen from the server.
class peer_link {
public:
    enum got { ok, closed, quiet };

    explicit peer_link(int fd) : fd_(fd) {}
    ~peer_link() {
        if (fd_ >= 0)
            close_hard(fd_);
    }
    peer_link(const peer_link&) = delete;
    peer_link& operator=(const peer_link&) = delete;

    // Sends the bytes, in pieces of `piece` bytes (0: as one write); false when the client is
    // gone or takes nothing for a second.
    bool send(std::string_view bytes, std::size_t piece = 0) {
        std::size_t off = 0;
        while (off < bytes.size()) {
            std::size_t want = bytes.size() - off;
            if (piece)
                want = std::min(want, piece);
            ssize_t n = ::send(fd_, bytes.data() + off, want, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd p{fd_, POLLOUT, 0};
                if (poll(&p, 1, 1000) <= 0)
                    return false;
                continue;
            }
            if (n <= 0)
                return false;
            off += static_cast<std::size_t>(n);
            if (piece)
                std::this_thread::yield(); // let the client take each piece on its own
        }
        return true;
    }

    // Ends the server's sending direction: the client reads the end of the connection.
    void end_sending() { shutdown(fd_, SHUT_WR); }

    // Resets the connection at once.
    void reset() {
        close_hard(fd_);
        fd_ = -1;
    }

    // The next line with its CR LF.
    got line(std::string& out, int limit_ms) {
        std::size_t from = at_;
        for (;;) {
            std::size_t end = pending_.find("\r\n", from);
            if (end != std::string::npos) {
                out.assign(pending_, at_, end + 2 - at_);
                consume(end + 2 - at_);
                return ok;
            }
            from = std::max(at_, pending_.size() - std::min<std::size_t>(pending_.size(), 1));
            if (got g = fill(limit_ms); g != ok)
                return g;
        }
    }

    // Exactly n bytes. On `closed` or `quiet`, out holds what came.
    got exact(std::size_t n, std::string& out, int limit_ms) {
        while (pending_.size() - at_ < n) {
            if (got g = fill(limit_ms); g != ok) {
                out.assign(pending_, at_);
                consume(pending_.size() - at_);
                return g;
            }
        }
        out.assign(pending_, at_, n);
        consume(n);
        return ok;
    }

    bool has_pending() const { return pending_.size() > at_; }

    // Waits until the client has sent something, reading nothing.
    void wait_readable(int limit_ms) {
        pollfd p{fd_, POLLIN, 0};
        while (fd_ >= 0 && poll(&p, 1, limit_ms) < 0 && errno == EINTR) {
        }
    }

    // Discards what the client still sends until it closes, for at most limit_ms.
    void until_closed(int limit_ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
        while (fd_ >= 0 && !closed_ && std::chrono::steady_clock::now() < end) {
            consume(pending_.size() - at_);
            fill(5);
        }
    }

private:
    // Hands out n pending bytes; the buffer is compacted only now and then, so that reading a
    // long request line by line stays linear.
    void consume(std::size_t n) {
        at_ += n;
        if (at_ == pending_.size()) {
            pending_.clear();
            at_ = 0;
        } else if (at_ > (1u << 16) && at_ > pending_.size() / 2) {
            pending_.erase(0, at_);
            at_ = 0;
        }
    }

    got fill(int limit_ms) {
        if (fd_ < 0 || closed_)
            return closed;
        pollfd p{fd_, POLLIN, 0};
        int r;
        do
            r = poll(&p, 1, limit_ms);
        while (r < 0 && errno == EINTR);
        if (r <= 0)
            return quiet;
        // One receive buffer per thread: a large array on every call costs the sanitizer dearly.
        static thread_local char buf[65536];
        ssize_t n;
        do
            n = recv(fd_, buf, sizeof buf, 0);
        while (n < 0 && errno == EINTR);
        if (n <= 0) {
            closed_ = true;
            return closed;
        }
        pending_.append(buf, static_cast<std::size_t>(n));
        return ok;
    }

    int fd_;
    bool closed_ = false;
    std::string pending_;
    std::size_t at_ = 0; // first pending byte not yet handed out
};

// What the server knows of a session once it is open: the session key it was sent and the
// realm it announced, with their texts, and the two cipher contexts built from them once.
struct peer_keys {
    unsigned char key[16] = {};
    unsigned char realm[16] = {};
    std::string key_text;
    std::string realm_text;
    bf_context request_cipher{}; // keyed with the realm text
    bf_context answer_cipher{};  // keyed with the session key text
};

// The keys a freshly opened session settled on, read from its handle.
inline peer_keys keys_of(const tsc_session* s) {
    peer_keys k;
    std::memcpy(k.key, s->key, sizeof k.key);
    std::memcpy(k.realm, s->realm, sizeof k.realm);
    k.key_text = s->key_text;
    k.realm_text = s->realm_text;
    if (bf_set_key(&k.request_cipher, k.realm_text.data(), k.realm_text.size()) != 0 ||
        bf_set_key(&k.answer_cipher, k.key_text.data(), k.key_text.size()) != 0)
        fail("an open session holds a realm or key text no cipher takes", k.realm_text);
    return k;
}

// The main thread's word to the peer once the open has returned.
class open_signal {
public:
    void opened(const peer_keys& k) {
        std::lock_guard lock(m_);
        keys_ = k;
        state_ = 1;
        cv_.notify_all();
    }
    void failed() {
        std::lock_guard lock(m_);
        state_ = 2;
        cv_.notify_all();
    }
    // 1 opened (keys copied out), 2 failed, 0 no word within the limit.
    int wait(int limit_ms, peer_keys& out) {
        std::unique_lock lock(m_);
        cv_.wait_for(lock, std::chrono::milliseconds(limit_ms), [&] { return state_ != 0; });
        if (state_ == 1)
            out = keys_;
        return state_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    int state_ = 0;
    peer_keys keys_;
};

// An answer frame as a server seals it, built here from the frame's description rather than
// with the library's own sealing: marker bytes 1 0 0 0, the body length, the digest of the
// session key, the zero-padded text and the realm, then the body enciphered with the session
// key text.
inline std::string seal_answer(const peer_keys& k, std::string_view text) {
    const std::size_t length = (text.size() + 7) / 8 * 8;
    std::string frame(TSC_FRAME_HEADER_SIZE + length, '\0');
    auto* f = reinterpret_cast<unsigned char*>(frame.data());
    f[0] = 1;
    for (int i = 0; i < 4; ++i)
        f[4 + i] = static_cast<unsigned char>(length >> (24 - 8 * i));
    std::memcpy(f + TSC_FRAME_HEADER_SIZE, text.data(), text.size());
    md5_wrap(f + TSC_FRAME_HEADER_SIZE, length, k.key, k.realm, f + 8);
    bf_encrypt_buffer(&k.answer_cipher, f + TSC_FRAME_HEADER_SIZE, length);
    return frame;
}

// A line as a request carries it: no carriage return, line feed or NUL before its CR LF.
inline void check_request_line(std::string_view line) {
    if (line.size() < 2 || line.substr(line.size() - 2) != "\r\n")
        fail("request line without its CR LF", line);
    if (line.substr(0, line.size() - 2).find_first_of(std::string_view("\r\n\0", 3)) !=
        std::string_view::npos)
        fail("request line holds a stray CR, LF or NUL", line);
}

// The form of a whole request text: lines ended by CR LF; a control request ("//...") is one
// line, a management request ends with the only "." line.
inline void check_request_text(std::string_view text) {
    if (text.empty())
        fail("empty request");
    std::size_t lines = 0, dots = 0;
    std::string_view last;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find("\r\n", at);
        if (end == std::string_view::npos)
            fail("request text does not end with CR LF", text);
        std::string_view line = text.substr(at, end + 2 - at);
        check_request_line(line);
        ++lines;
        dots += line == ".\r\n";
        last = line;
        at = end + 2;
    }
    if (text.substr(0, 2) == "//") {
        if (lines != 1)
            fail("control request of more than one line", text);
    } else if (last != ".\r\n" || dots != 1 || lines < 2) {
        fail("management request not ended by its one \".\" line", text);
    }
}

// Reads one request in the session's form (plain when keys is null) and checks its form. Returns
// ok with the request text (its lines with their line ends, no padding); closed or quiet when the
// client closed or sent nothing before a request began. A request that begins and breaks off,
// or breaks a rule of the form, is a finding.
inline peer_link::got read_request(peer_link& link, const peer_keys* keys, std::string& text,
                                   int limit_ms) {
    text.clear();
    if (!keys) {
        std::string line;
        peer_link::got g = link.line(line, limit_ms);
        if (g != peer_link::ok)
            return g;
        text = line;
        if (line.compare(0, 2, "//") != 0) {
            for (int i = 0; line != ".\r\n"; ++i) {
                if (i > 200000 || link.line(line, limit_ms) != peer_link::ok)
                    fail("plain request broke off before its \".\" line", text);
                text += line;
            }
        }
        check_request_text(text);
        return peer_link::ok;
    }
    std::string header;
    peer_link::got g = link.exact(TSC_FRAME_HEADER_SIZE, header, limit_ms);
    if (g != peer_link::ok) {
        if (!header.empty())
            fail("request frame header cut short", header);
        return g;
    }
    const auto* h = reinterpret_cast<const unsigned char*>(header.data());
    if (h[0] != 1 || h[1] != 0 || h[2] != 0 || h[3] != 0)
        fail("request frame marker bytes are not 1 0 0 0", header);
    const uint32_t length =
        (uint32_t{h[4]} << 24) | (uint32_t{h[5]} << 16) | (uint32_t{h[6]} << 8) | uint32_t{h[7]};
    if (length == 0 || length % 8 != 0 || length > (64u << 20))
        fail("request frame length is not a positive multiple of 8", header);
    std::string body;
    if (link.exact(length, body, limit_ms) != peer_link::ok)
        fail("request frame body cut short");
    // Deciphered with the realm text; the digest covers the realm, the body and the session key.
    auto* b = reinterpret_cast<unsigned char*>(body.data());
    bf_decrypt_buffer(&keys->request_cipher, b, body.size());
    if (!md5_wrap_check(b, body.size(), keys->realm, keys->key, h + 8))
        fail("request frame digest does not match its body");
    std::size_t end = body.rfind("\r\n");
    if (end == std::string::npos)
        fail("request frame body holds no line", body);
    text = body.substr(0, end + 2);
    std::string_view padding = std::string_view(body).substr(end + 2);
    if (tsc_frame_body_length(text.size()) != length ||
        padding.find_first_not_of('\0') != std::string_view::npos)
        fail("request frame padding is not the zero bytes up to the next multiple of 8", body);
    check_request_text(text);
    return peer_link::ok;
}

// ----------------------------------------------------------- what a call should send

inline std::string request(std::initializer_list<std::string_view> lines, bool control = false) {
    std::string out;
    for (std::string_view l : lines) {
        out += l;
        out += "\r\n";
    }
    if (!control)
        out += ".\r\n";
    return out;
}

inline std::string code_line(uint32_t code) {
    char b[32];
    std::snprintf(b, sizeof b, "apl-code: 0x%08X", static_cast<unsigned>(code));
    return b;
}

inline std::string option_line(uint16_t option) {
    char b[32];
    if (option == 0)
        std::snprintf(b, sizeof b, "option-number: 0x%04X", 0u);
    else
        std::snprintf(b, sizeof b, "option-number: %05u", static_cast<unsigned>(option));
    return b;
}

// The manager login line of a session whose realm text is `realm_text`, on 127.0.0.1, with the
// login prefix `prefix`.
inline std::string login_request(const std::string& realm_text, const char* manager,
                                 const char* password, const char* prefix) {
    auto digest = [prefix](const char* secret) {
        unsigned char d[16];
        md5_texts(d, prefix, "127.0.0.1", secret, nullptr);
        char text[25];
        b64_encode(d, sizeof d, text);
        return std::string(text);
    };
    return "//MLOGIN " + realm_text + "\t" + digest(manager) + "\t" + digest(password) + "\t" +
           manager + "\r\n";
}

// Results a call may give once its arguments passed: the exchange's codes.
inline bool exchange_code(int rc) {
    switch (rc) {
    case TSC_OK:
    case TSC_E_NOMEM:
    case TSC_E_DIGEST:
    case TSC_E_STATUS_CODE:
    case TSC_E_STATUS_SEP:
    case TSC_E_STATUS_TEXT:
    case TSC_E_SOCK_READ:
    case TSC_E_READ_TIMEOUT:
    case TSC_E_SOCK_WRITE:
    case TSC_E_WRITE_TIMEOUT:
    case TSC_E_EOF:
    case TSC_E_BAD_DATA:
        return true;
    default:
        return false;
    }
}

// With TESK_FUZZ_TRACE set, every result is printed, for reading what an input does.
inline void trace(const char* what, int value, int rc) {
    static const bool on = std::getenv("TESK_FUZZ_TRACE") != nullptr;
    if (on)
        std::fprintf(stderr, "%s %d: %d %s\n", what, value, rc, tsc_strerror(rc));
}

// Every code's message is one of the table's, the same for the code and its negation.
inline void check_message(int rc) {
    const char* m = tsc_strerror(rc);
    if (!m || !*m || std::strcmp(m, tsc_strerror(-rc)) != 0)
        fail("tsc_strerror gives different texts for a code and its negation");
}

// After a call: one queued answer when it returned 0, none otherwise. The answer is dispatched
// and released.
inline void take_answer(tsc_session* s, int rc) {
    check_message(rc);
    tsc_blob* r = tsc_getresponse(s);
    if ((rc == 0) != (r != nullptr))
        fail(rc == 0 ? "a call returned 0 and queued nothing" : "a failed call queued an answer");
    if (r) {
        if (tsc_getresponse(s))
            fail("a call queued more than one answer");
        dispatch_and_free(r);
    }
}

} // namespace fuzz
