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
    return s;
}

inline void session_end(tsc_session* s) {
    linger lg{1, 0};
    setsockopt(s->transport->sock, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
    if (tsc_abort(s) != 0)
        std::abort();
}

// Reads every text of a parsed record, so that a dangling or unterminated text shows.
inline std::size_t touch_record(const tsc_blob* b) {
    std::size_t sum = 0;
    if (!b)
        return 0;
    auto text = [&](const char* t) {
        if (t)
            sum += std::strlen(t);
    };
    switch (b->type) {
    case TSCB_APPINFO: {
        tsc_appinfo info{};
        if (tscp_getappinfo(b, &info) == 0)
            text(info.apl_name);
        break;
    }
    case TSCB_OPTION_LIST: {
        int n = tscp_enumappopts(b, nullptr, 0);
        for (int i = 0; i < n; ++i)
            text(static_cast<const tsc_option*>(b->data)[i].option_name);
        break;
    }
    case TSCB_USER_LIST: {
        int n = tscp_enumusers(b, nullptr, 0);
        for (int i = 0; i < n; ++i)
            text(static_cast<const tsc_user*>(b->data)[i].user_name);
        break;
    }
    case TSCB_OPTION_COUNTS: {
        int n = tscp_enumoptcnts(b, nullptr, 0);
        tsc_optcnt one[4];
        tscp_enumoptcnts(b, one, n < 4 ? n : 4);
        sum += static_cast<std::size_t>(n);
        break;
    }
    case TSCB_USED_OPTIONS: {
        tsc_usedopt one[4];
        sum += static_cast<std::size_t>(tscp_enumusedopts(b, one, 4));
        break;
    }
    case TSCB_U32_LIST: {
        uint32_t v[TSCB_ULONGS_MAX];
        int n = tscb_parse_ulongs(b, v);
        if (n < 0 || n > TSCB_ULONGS_MAX)
            std::abort();
        break;
    }
    case TSCB_CHANGE_FAILURES:
        for (int i = 0; i < b->count; ++i) {
            text(static_cast<const tsc_optfail*>(b->data)[i].action);
            text(static_cast<const tsc_optfail*>(b->data)[i].reason_text);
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
