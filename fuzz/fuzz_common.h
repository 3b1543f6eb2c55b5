// Shared pieces of the fuzz targets: a loopback TCP pair whose server end feeds the fuzzer's
// bytes to a session, and a session handle set up on the client end without a handshake.
#pragma once

#include "handle_internal.h"
#include "tesk/tesk.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fuzz {

[[noreturn]] inline void die(const char* what) {
    std::perror(what);
    std::abort();
}

// Closes with a reset instead of a FIN, so that millions of connections leave no TIME_WAIT.
inline void close_hard(int fd) {
    linger lg{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    close(fd);
}

// A listening socket on 127.0.0.1 for the whole run.
inline int listener() {
    static int fd = [] {
        std::signal(SIGPIPE, SIG_IGN);
        int l = socket(AF_INET, SOCK_STREAM, 0);
        if (l < 0)
            die("socket");
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(l, 16) != 0)
            die("bind/listen");
        return l;
    }();
    return fd;
}

// A connected pair: `client` is read by the library, `server` writes the input and then ends
// its sending side. Bytes that do not fit the socket buffers are written by a thread.
class feed {
public:
    feed(const void* bytes, std::size_t n) {
        int l = listener();
        sockaddr_in a{};
        socklen_t alen = sizeof a;
        getsockname(l, reinterpret_cast<sockaddr*>(&a), &alen);
        // The fuzzer's timer signals interrupt system calls: connect without blocking, retry
        // the accept.
        client = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        // A small receive buffer: lines and frames then cross many receives.
        int small = 2048;
        setsockopt(client, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        if (client < 0 || (connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 &&
                           errno != EINPROGRESS))
            die("connect");
        do
            server = accept(l, nullptr, nullptr);
        while (server < 0 && errno == EINTR);
        if (server < 0)
            die("accept");
        pollfd pf{client, POLLOUT, 0};
        while (poll(&pf, 1, 5000) < 0 && errno == EINTR) {
        }
        fcntl(client, F_SETFL, fcntl(client, F_GETFL) & ~O_NONBLOCK);
        int big = 1 << 20;
        setsockopt(server, SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
        const auto* p = static_cast<const unsigned char*>(bytes);
        std::size_t done = 0;
        while (done < n) {
            ssize_t w = send(server, p + done, n - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                break;
            done += static_cast<std::size_t>(w);
        }
        if (done == n) {
            shutdown(server, SHUT_WR);
        } else {
            writer = std::thread([this, p, done, n] {
                std::size_t at = done;
                while (at < n) {
                    ssize_t w = send(server, p + at, n - at, MSG_NOSIGNAL);
                    if (w < 0 && errno == EINTR)
                        continue;
                    if (w <= 0)
                        return; // the reader closed early
                    at += static_cast<std::size_t>(w);
                }
                shutdown(server, SHUT_WR);
            });
        }
    }
    ~feed() {
        if (client >= 0)
            close_hard(client);
        if (writer.joinable()) {
            shutdown(server, SHUT_RDWR);
            writer.join();
        }
        close_hard(server);
    }
    feed(const feed&) = delete;
    feed& operator=(const feed&) = delete;

    int client = -1;
    int server = -1;

private:
    std::thread writer;
};

// Fixed key material of the fuzzed sessions.
inline const unsigned char session_key[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe,
                                              0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
inline const unsigned char session_realm[16] = {'f', 'u', 'z', 'z', '-', 'r', 'e', 'a',
                                                'l', 'm', '-', 'b', 'y', 't', 'e', 's'};

// A session handle on the feed's client end, as after the greeting (and key exchange when
// enciphered). The feed keeps no claim on the client socket afterwards.
inline tsc_session* session_on(feed& f, bool enciphered) {
    tsc_session* s = handle_new();
    if (!s || net_open(f.client, 5, 5, &s->transport) != 0)
        die("net_open");
    f.client = -1;
    s->enciphered = enciphered;
    std::memcpy(s->key, session_key, sizeof s->key);
    std::memcpy(s->realm, session_realm, sizeof s->realm);
    b64_encode(s->key, sizeof s->key, s->key_text);
    b64_encode(s->realm, sizeof s->realm, s->realm_text);
    if (handle_key_schedules(s) != 0)
        die("handle_key_schedules");
    return s;
}

inline void session_end(tsc_session* s) {
    linger lg{1, 0};
    setsockopt(s->transport->sock, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    if (tsc_abort(s) != 0)
        std::abort();
}

// Reads a parsed record through every accessor: its own gives its elements (the count with no
// buffer, then min(count, capacity) of them, every text readable), every other one refuses the
// type with -30, and none takes a null record (-29; -10 for the u32 reader).
template <class T>
std::size_t read_list(int (*get)(const tsc_blob*, T*, int32_t), const tsc_blob* b, bool own,
                      std::size_t (*texts)(const T&)) {
    std::size_t sum = 0;
    if (get(nullptr, nullptr, 0) != TSC_E_BAD_BLOB)
        std::abort();
    int n = get(b, nullptr, 0);
    if (!own) {
        T one{};
        if (n != TSC_E_BLOB_TYPE || get(b, &one, 1) != TSC_E_BLOB_TYPE)
            std::abort();
        return 0;
    }
    if (n != b->count)
        std::abort();
    std::vector<T> all(static_cast<std::size_t>(n) + 1);
    if (get(b, all.data(), n + 1) != n)
        std::abort();
    for (int i = 0; i < n; ++i)
        sum += texts(all[static_cast<std::size_t>(i)]);
    if (n > 1) {
        T first{};
        if (get(b, &first, 1) != 1 || texts(first) != texts(all[0]))
            std::abort();
    }
    return sum;
}

inline std::size_t text_length(const char* t) {
    return t ? std::strlen(t) : 0;
}

inline std::size_t touch_record(const tsc_blob* b) {
    if (!b)
        return 0;
    std::size_t sum = 0;
    tsc_appinfo info{};
    int rc = tscp_getappinfo(b, &info);
    if (tscp_getappinfo(nullptr, &info) != TSC_E_BAD_BLOB ||
        rc != (b->type == TSCB_APPINFO ? 0 : TSC_E_BLOB_TYPE))
        std::abort();
    if (rc == 0) {
        sum += text_length(info.apl_name);
        if (tscp_getappinfo(b, nullptr) != TSC_E_UNKNOWN)
            std::abort();
    }
    sum += read_list<tsc_option>(tscp_enumappopts, b, b->type == TSCB_OPTION_LIST,
                                 [](const tsc_option& o) { return text_length(o.option_name); });
    sum += read_list<tsc_user>(tscp_enumusers, b, b->type == TSCB_USER_LIST,
                               [](const tsc_user& u) { return text_length(u.user_name); });
    sum += read_list<tsc_optcnt>(tscp_enumoptcnts, b, b->type == TSCB_OPTION_COUNTS,
                                 [](const tsc_optcnt&) { return std::size_t{0}; });
    sum += read_list<tsc_usedopt>(tscp_enumusedopts, b, b->type == TSCB_USED_OPTIONS,
                                  [](const tsc_usedopt&) { return std::size_t{0}; });
    uint32_t v[TSCB_ULONGS_MAX];
    int n = tscb_parse_ulongs(b, v);
    if (tscb_parse_ulongs(nullptr, v) != TSC_E_UNKNOWN)
        std::abort();
    if (b->type == TSCB_U32_LIST) {
        if (n < 0 || n > TSCB_ULONGS_MAX || tscb_parse_ulongs(b, nullptr) != b->count)
            std::abort();
    } else if (n != TSC_E_BLOB_TYPE) {
        std::abort();
    }
    switch (b->type) {
    case TSCB_CHANGE_FAILURES:
        for (int i = 0; i < b->count; ++i) {
            sum += text_length(static_cast<const tsc_optfail*>(b->data)[i].action);
            sum += text_length(static_cast<const tsc_optfail*>(b->data)[i].reason_text);
        }
        break;
    case TSCB_TEXT:
        if (std::strlen(static_cast<const char*>(b->data)) > static_cast<std::size_t>(b->count))
            std::abort();
        break;
    default:
        break;
    }
    return sum;
}

// Command names the responses are queued under: every row of the command table, then names
// without a row.
inline const char* const command_names[] = {
    "ENUMAPP",   "GETAPPINFO",   "ENUMAPPOPTS", "ENUMOPTUSERS",   "ENUMOPTCNTS",
    "ENUMUSERS", "ENUMUSEDOPTS", "ADDUSER",     "UPDATEUSEROPTS", "//NOP",
    "",          "enumapp"};
inline constexpr std::size_t command_count = sizeof command_names / sizeof command_names[0];

// Dispatches a queued response twice (the second reuses the parsed record) and releases it.
inline void dispatch_and_free(tsc_blob* response) {
    tsc_response_summary sum{};
    int rc = tscp_response(response, &sum);
    if (rc == 0) {
        touch_record(sum.record);
        if (sum.command)
            (void)std::strlen(sum.command);
        if (sum.status_text)
            (void)std::strlen(sum.status_text);
        tsc_response_summary again{};
        if (tscp_response(response, &again) != 0 || again.record != sum.record)
            std::abort();
    } else if (rc > 0) {
        std::abort();
    }
    tscb_free(response);
}

// Feeds the bytes to a session and reads up to `most` responses in a row, each queued under
// `command` and dispatched, until a read fails.
inline void read_stream(const void* bytes, std::size_t n, bool enciphered, const char* command,
                        int most) {
    feed f(bytes, n);
    tsc_session* s = session_on(f, enciphered);
    for (int i = 0; i < most; ++i) {
        int rc = tsc_receive(s);
        if (rc > 0)
            std::abort();
        if (rc != 0)
            break;
        if (tsc_queue_result(s, command) != 0)
            std::abort();
        tsc_blob* response = tsc_getresponse(s);
        if (!response)
            std::abort();
        dispatch_and_free(response);
    }
    session_end(s);
}

} // namespace fuzz
