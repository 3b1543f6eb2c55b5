// Network transport over POSIX sockets: bounded connection set-up, buffered line and exact reads,
// buffered writes, waits against steady-clock deadlines (idle time-outs in rounds, the overall
// bound on an answer), and the orderly close. Sits on the text utilities; nothing above this
// file touches a socket call directly.
#include "net_testing.h"
#include "tesk/net.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Extra bytes behind each buffer: room for the terminating NUL of received data.
constexpr std::size_t buffer_slack = 4;

std::size_t socket_buffer_size(int sock, int option) {
    int size = 0;
    socklen_t len = sizeof size;
    if (getsockopt(sock, SOL_SOCKET, option, &size, &len) != 0 || size <= 0)
        return NET_DEFAULT_BUFFER;
    return static_cast<std::size_t>(size);
}

bool fill_address(net_address& a, const sockaddr_in& sa) {
    std::memset(&a, 0, sizeof a);
    a.addr = sa;
    if (!inet_ntop(AF_INET, &sa.sin_addr, a.text, sizeof a.text))
        return false;
    std::memcpy(a.name, a.text, sizeof a.name);
    a.port = ntohs(sa.sin_port);
    return a.text[0] != '\0';
}

// Length of one wait round in milliseconds; 0: the real NET_WAIT_ROUND seconds (tests shorten it).
std::atomic<int> wait_round_ms{0};
// The resolver in force when a test gave one (net_set_resolver); null: the system's.
std::atomic<net_resolver> resolver{nullptr};

// Longest span worked with, in seconds (about three years): keeps the nanosecond arithmetic
// below far from overflowing for any int time-out.
constexpr std::int64_t longest_span = 100'000'000;

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Nanoseconds of waiting for `seconds` of the protocol's time: one round of NET_WAIT_ROUND
// seconds lasts net_wait_round_ms(), so a shortened round shortens every limit alike.
std::int64_t span_ns(std::int64_t seconds) {
    seconds = std::clamp<std::int64_t>(seconds, 0, longest_span);
    return seconds * net_wait_round_ms() * 1'000'000 / NET_WAIT_ROUND;
}

// An idle time-out in seconds rounded up to whole rounds: 15 gives 20.
std::int64_t idle_limit(int timeout) {
    return (std::int64_t{timeout} + NET_WAIT_ROUND - 1) / NET_WAIT_ROUND * NET_WAIT_ROUND;
}

// Waits until the socket is ready for events or the steady clock reaches `deadline` (in
// nanoseconds; 0: no deadline). Polls in rounds of at most net_wait_round_ms(); an interrupted
// poll goes on against the same deadline, so signals never extend the wait. Returns 0 (ready,
// hang-up or error: the next receive or send tells which), NET_TIMEOUT or NET_ERROR.
int wait_until(int sock, short events, std::int64_t deadline) {
    const int round = net_wait_round_ms();
    for (;;) {
        int wait = round;
        if (deadline != 0) {
            std::int64_t left = deadline - now_ns();
            if (left <= 0)
                return NET_TIMEOUT;
            // Rounded up to whole milliseconds, so that a poll that times out has reached it.
            wait = static_cast<int>(std::min<std::int64_t>(round, (left + 999'999) / 1'000'000));
        }
        pollfd p{sock, events, 0};
        int r = poll(&p, 1, wait);
        if (r > 0)
            return 0;
        if (r < 0 && errno != EINTR)
            return NET_ERROR;
    }
}

// Waits until the socket is ready for events, at most the idle time-out (in seconds, rounded up
// to whole rounds; 0 or less: no limit) and never past `bound` (a deadline as for wait_until;
// 0: none). The idle limit counts from this call, so every arrival starts it again.
int wait_ready(int sock, short events, int timeout, std::int64_t bound) {
    std::int64_t deadline = timeout > 0 ? now_ns() + span_ns(idle_limit(timeout)) : 0;
    if (bound != 0 && (deadline == 0 || bound < deadline))
        deadline = bound;
    return wait_until(sock, events, deadline);
}

// Waits for data and receives as much as the receive buffer holds. The transport must have no
// pending bytes. Returns the number received, NET_EOF, NET_ERROR or NET_TIMEOUT.
int receive_more(net_transport* t) {
    int w = wait_ready(t->sock, POLLIN, t->rtimeout, t->answer_deadline);
    if (w != 0)
        return w;
    ssize_t n;
    do {
        n = recv(t->sock, t->rbuf, t->rsize, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return NET_ERROR;
    if (n == 0)
        return NET_EOF;
    t->rbuf[n] = '\0';
    t->rpos = 0;
    t->rcount = static_cast<std::size_t>(n);
    t->drained = static_cast<std::size_t>(n) < t->rsize ? 1 : 0;
    t->total_received += static_cast<std::uint64_t>(n);
    return static_cast<int>(n);
}

} // namespace

void net_set_wait_round_ms(int ms) {
    wait_round_ms.store(ms > 0 ? ms : 0, std::memory_order_relaxed);
}

void net_set_resolver(net_resolver lookup) {
    resolver.store(lookup);
}

int net_resolve(const char* host, in_addr* address) {
    if (!host || !*host || !address)
        return EAI_NONAME;
    if (const net_resolver lookup = resolver.load())
        return lookup(host, address);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(host, nullptr, &hints, &found);
    if (rc != 0)
        return rc;
    if (!found)
        return EAI_NONAME;
    *address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return 0;
}

int net_wait_round_ms() {
    int ms = wait_round_ms.load(std::memory_order_relaxed);
    return ms > 0 ? ms : NET_WAIT_ROUND * 1000;
}

std::uint16_t net_port(const char* port_text) {
    if (!port_text || !*port_text)
        return 0;
    char* end = nullptr;
    errno = 0;
    unsigned long v = std::strtoul(port_text, &end, 0);
    // A leading sign or blank is not "wholly a number": strtoul would accept them.
    bool numeric =
        end && *end == '\0' && errno == 0 && (port_text[0] >= '0' && port_text[0] <= '9');
    if (numeric)
        return htons(static_cast<std::uint16_t>(v & 0xFFFFu));
    servent entry{};
    servent* found = nullptr;
    char scratch[1024];
    if (getservbyname_r(port_text, "tcp", &entry, scratch, sizeof scratch, &found) != 0 || !found)
        return 0;
    return static_cast<std::uint16_t>(found->s_port);
}

int net_connect_socket(int sock, const sockaddr_in* address, int timeout) {
    if (sock < 0 || !address) {
        errno = EINVAL;
        return -1;
    }
    // Without blocking, so that the wait is ours and bounded, not the system's own time-out.
    const int flags = fcntl(sock, F_GETFL);
    if (flags < 0 || fcntl(sock, F_SETFL, flags | O_NONBLOCK) != 0)
        return -1;
    int err = 0;
    if (connect(sock, reinterpret_cast<const sockaddr*>(address), sizeof *address) != 0)
        err = errno;
    if (err == EINPROGRESS || err == EINTR) {
        const std::int64_t deadline = timeout > 0 ? now_ns() + span_ns(timeout) : 0;
        const int w = wait_until(sock, POLLOUT, deadline);
        socklen_t len = sizeof err;
        if (w == NET_TIMEOUT)
            err = ETIMEDOUT;
        else if (w != 0)
            err = errno;
        else if (getsockopt(sock, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
            err = errno;
    }
    if (fcntl(sock, F_SETFL, flags) != 0 && err == 0)
        err = errno;
    if (err != 0) {
        errno = err;
        return -1;
    }
    return 0;
}

int net_connect(const char* host, const char* port, int timeout) {
    if (!host || !*host || !port || !*port) {
        errno = EINVAL;
        return -1;
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    if (inet_pton(AF_INET, host, &sa.sin_addr) != 1 && net_resolve(host, &sa.sin_addr) != 0) {
        errno = EHOSTUNREACH;
        return -1;
    }
    if (sa.sin_addr.s_addr == htonl(INADDR_BROADCAST)) {
        errno = EACCES;
        return -1;
    }
    sa.sin_port = net_port(port);
    if (sa.sin_port == 0) {
        errno = EINVAL;
        return -1;
    }
    int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (sock < 0)
        return -1;
    if (net_connect_socket(sock, &sa, timeout) != 0) {
        int saved = errno;
        close(sock);
        errno = saved;
        return -1;
    }
    return sock;
}

int net_open(int sock, int rtimeout, int stimeout, net_transport** out) {
    if (!out)
        return NET_ESETUP;
    *out = nullptr;
    if (sock < 0)
        return NET_ESETUP;
    auto* t = static_cast<net_transport*>(std::calloc(1, sizeof(net_transport)));
    if (!t)
        return NET_ENOMEM;
    t->sock = -1;
    t->rsize = socket_buffer_size(sock, SO_RCVBUF);
    t->ssize = socket_buffer_size(sock, SO_SNDBUF);
    t->rbuf = static_cast<unsigned char*>(std::malloc(t->rsize + buffer_slack));
    t->sbuf = static_cast<unsigned char*>(std::malloc(t->ssize + buffer_slack));
    if (!t->rbuf || !t->sbuf) {
        net_free(t);
        return NET_ENOMEM;
    }
    t->rtimeout = rtimeout > 0 ? rtimeout : 0;
    t->stimeout = stimeout > 0 ? stimeout : 0;

    sockaddr_in local{}, peer{};
    socklen_t llen = sizeof local, plen = sizeof peer;
    if (getsockname(sock, reinterpret_cast<sockaddr*>(&local), &llen) != 0 ||
        getpeername(sock, reinterpret_cast<sockaddr*>(&peer), &plen) != 0 ||
        local.sin_family != AF_INET || peer.sin_family != AF_INET ||
        !fill_address(t->local, local) || !fill_address(t->peer, peer)) {
        net_free(t);
        return NET_ESETUP;
    }
    int one = 1;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    t->sock = sock;
    *out = t;
    return 0;
}

void net_free(net_transport* t) {
    if (!t)
        return;
    if (t->sock >= 0)
        close(t->sock);
    std::free(t->rbuf);
    std::free(t->sbuf);
    std::free(t);
}

int net_check(const net_transport* t) {
    return t && t->rbuf && t->sbuf && t->sock >= 0 && t->local.text[0] != '\0' &&
                   t->peer.text[0] != '\0'
               ? 1
               : 0;
}

int net_answer_limit(int rtimeout) {
    if (rtimeout <= 0)
        return 0;
    std::int64_t limit = std::max<std::int64_t>(NET_ANSWER_LIMIT_FACTOR * idle_limit(rtimeout),
                                                NET_ANSWER_MIN_LIMIT);
    return static_cast<int>(std::min<std::int64_t>(limit, std::numeric_limits<int>::max()));
}

void net_begin_answer(net_transport* t) {
    if (!t)
        return;
    const int limit = net_answer_limit(t->rtimeout);
    t->answer_deadline = limit > 0 ? now_ns() + span_ns(limit) : 0;
}

void net_end_answer(net_transport* t) {
    if (t)
        t->answer_deadline = 0;
}

int net_unread(const net_transport* t) {
    if (!net_check(t))
        return 0;
    if (t->rcount > 0)
        return 1;
    char byte;
    ssize_t n;
    do {
        n = recv(t->sock, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    return n > 0 ? 1 : 0;
}

int net_unread_behind(const net_transport* t) {
    if (!net_check(t))
        return 0;
    if (t->rcount > 0)
        return 1;
    return t->drained ? 0 : net_unread(t);
}

int net_read_line(net_transport* t, text_buf* text) {
    if (!net_check(t) || !text)
        return NET_ERROR;
    // Whether the last byte this call appended is a carriage return, so that a line feed at the
    // start of the next receive ends the line.
    bool after_cr = false;
    for (;;) {
        if (t->rcount == 0) {
            int r = receive_more(t);
            if (r <= 0)
                return r;
        }
        const unsigned char* p = t->rbuf + t->rpos;
        std::size_t take = t->rcount;
        bool complete = false;
        if (after_cr && p[0] == '\n') {
            take = 1;
            complete = true;
        } else {
            for (std::size_t i = 0; i + 1 < t->rcount; ++i) {
                if (p[i] == '\r' && p[i + 1] == '\n') {
                    take = i + 2;
                    complete = true;
                    break;
                }
            }
        }
        if (text_buf_len(text) + take > NET_LINE_MAX)
            return NET_TOO_LONG;
        if (text_buf_append_n(text, reinterpret_cast<const char*>(p), take) != 0)
            return NET_ENOMEM;
        t->rpos += take;
        t->rcount -= take;
        if (complete)
            return static_cast<int>(text_buf_len(text));
        after_cr = p[take - 1] == '\r';
    }
}

int net_read_exact(net_transport* t, void* buffer, std::size_t n) {
    if (!net_check(t) || (!buffer && n))
        return NET_ERROR;
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t stored = 0;
    while (stored < n) {
        if (t->rcount == 0) {
            int r = receive_more(t);
            if (r <= 0)
                return r;
        }
        std::size_t take = std::min(t->rcount, n - stored);
        std::memcpy(out + stored, t->rbuf + t->rpos, take);
        stored += take;
        t->rpos += take;
        t->rcount -= take;
    }
    return static_cast<int>(n);
}

int net_write(net_transport* t, const void* bytes, std::size_t n) {
    if (!net_check(t) || (!bytes && n))
        return NET_UNUSABLE;
    auto* in = static_cast<const unsigned char*>(bytes);
    while (n > 0) {
        std::size_t take = std::min(n, t->ssize - t->scount);
        std::memcpy(t->sbuf + t->scount, in, take);
        t->scount += take;
        in += take;
        n -= take;
        if (t->scount == t->ssize) {
            int r = net_flush(t);
            if (r != 0)
                return r;
        }
    }
    return 0;
}

int net_flush(net_transport* t) {
    if (!net_check(t))
        return NET_ERROR;
    std::size_t off = 0;
    int result = 0;
    // The socket is almost always writable: try first and wait only when it takes nothing.
    bool wait_first = false;
    while (off < t->scount) {
        if (wait_first) {
            int w = wait_ready(t->sock, POLLOUT, t->stimeout, 0);
            if (w != 0) {
                result = w;
                break;
            }
        }
        // Only as much as the socket takes now: a blocking send of the rest would wait without
        // the time-out. MSG_NOSIGNAL: a closed peer gives EPIPE, never SIGPIPE.
        ssize_t n = send(t->sock, t->sbuf + off, t->scount - off, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                wait_first = true;
                continue;
            }
            result = NET_ERROR;
            break;
        }
        wait_first = false;
        off += static_cast<std::size_t>(n);
        t->total_sent += static_cast<std::uint64_t>(n);
    }
    t->scount = 0;
    return result;
}

long net_drain(int sock, std::size_t max_bytes, int max_ms) {
    if (sock < 0)
        return NET_ERROR;
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(max_ms);
    char scrap[NET_DRAIN_CHUNK];
    std::size_t total = 0;
    while (max_bytes == 0 || total < max_bytes) {
        int wait = -1;
        if (max_ms > 0) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now())
                    .count();
            if (left <= 0)
                return NET_TIMEOUT;
            wait = static_cast<int>(left);
        }
        pollfd p{sock, POLLIN, 0};
        int r = poll(&p, 1, wait);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return NET_ERROR;
        if (r == 0)
            return NET_TIMEOUT;
        std::size_t want = sizeof scrap;
        if (max_bytes != 0 && max_bytes - total < want)
            want = max_bytes - total;
        ssize_t n = recv(sock, scrap, want, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return NET_ERROR;
        if (n == 0)
            break;
        total += static_cast<std::size_t>(n);
    }
    return static_cast<long>(total);
}

void net_drain_close(int sock) {
    if (sock < 0)
        return;
    shutdown(sock, SHUT_WR);
    net_drain(sock, 0, NET_DRAIN_LIMIT_MS);
    shutdown(sock, SHUT_RDWR);
}
