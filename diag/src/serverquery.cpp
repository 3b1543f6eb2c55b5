// The server query datagram: port and host texts, the send/wait/receive exchange,
// its acceptance rules, the type inspection and the detection socket.
#include "tesk/diag/serverquery.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <strings.h>

#include "tesk/net.h"

namespace {

// Closes a socket on every path out of a scope.
class SocketCloser {
public:
    explicit SocketCloser(int sock) : m_sock(sock) {}
    ~SocketCloser() {
        if (m_sock >= 0) {
            int saved = errno;
            ::close(m_sock);
            errno = saved;
        }
    }
    SocketCloser(const SocketCloser&) = delete;
    SocketCloser& operator=(const SocketCloser&) = delete;

private:
    int m_sock;
};

// Names under the reserved top-level domain "invalid" never exist; answering them here
// keeps such a look-up from going to a name server at all.
bool IsReservedInvalidName(const char* host) {
    std::size_t n = std::strlen(host);
    if (n > 0 && host[n - 1] == '.')
        --n;
    static constexpr char kSuffix[] = "invalid";
    constexpr std::size_t kLen = sizeof kSuffix - 1;
    if (n < kLen || strncasecmp(host + n - kLen, kSuffix, kLen) != 0)
        return false;
    return n == kLen || host[n - kLen - 1] == '.';
}

std::mutex g_broadcastMutex;
std::string g_broadcastSetting; // empty: the default

} // namespace

std::string SocketErrorText(const SocketError& error) {
    switch (error.kind) {
    case SocketError::kSystem:
        return std::strerror(error.code);
    case SocketError::kResolver:
        return gai_strerror(error.code);
    case SocketError::kNone:
        break;
    }
    return std::string();
}

unsigned SocketErrorAdvice(const SocketError& error) {
    if (error.kind == SocketError::kSystem && error.code == ECONNREFUSED)
        return kAdviceRefused;
    if (error.kind == SocketError::kResolver) {
        switch (error.code) {
        case EAI_NONAME:
#ifdef EAI_NODATA
        case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
        case EAI_ADDRFAMILY:
#endif
            return kAdviceHostName;
        case EAI_SERVICE:
            return kAdviceRefused;
        default:
            break;
        }
    }
    return kAdviceGeneral;
}

std::uint16_t ResolveServicePort(const char* port) {
    // One rule for the TCP connection and the datagram: the transport's.
    return ntohs(net_port(port));
}

bool ResolveHostAddress(const char* host, in_addr* address, SocketError* error) {
    SocketError failure;
    address->s_addr = htonl(INADDR_NONE);
    if (!host || !*host || IsReservedInvalidName(host)) {
        failure = SocketError::Resolver(EAI_NONAME);
    } else if (inet_pton(AF_INET, host, address) != 1) {
        // The transport's look-up, so that the datagram and the connections resolve alike.
        const int rc = net_resolve(host, address);
        // EAI_SYSTEM carries its reason in errno: keep that number instead.
        if (rc != 0)
            failure = rc == EAI_SYSTEM ? SocketError::System(errno) : SocketError::Resolver(rc);
    }
    // 255.255.255.255 also stands for "no address"; a unicast query must never broadcast.
    if (!failure.IsSet() && address->s_addr == htonl(INADDR_BROADCAST)) {
#ifdef EAI_NODATA
        failure = SocketError::Resolver(EAI_NODATA);
#else
        failure = SocketError::Resolver(EAI_NONAME);
#endif
    }
    if (failure.IsSet()) {
        address->s_addr = htonl(INADDR_NONE);
        if (error)
            *error = failure;
        return false;
    }
    return true;
}

int RoleOfLetter(unsigned char letter) {
    switch (letter) {
    case kReplyMaster:
        return kRoleMaster;
    case kReplyWaitingSlave:
        return kRoleWaitingSlave;
    case kReplySlave:
        return kRoleSlave;
    case kReplyLocal:
        return kRoleLocal;
    default:
        return -1;
    }
}

bool SendServerQuery(int sock, const sockaddr_in& destination, unsigned char role) {
    const unsigned char request[2] = {kQueryMarker, role};
    ssize_t sent = ::sendto(sock, request, sizeof request, MSG_NOSIGNAL,
                            reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
    if (sent == static_cast<ssize_t>(sizeof request))
        return true;
    if (sent >= 0)
        errno = EMSGSIZE;
    return false;
}

WaitOutcome WaitServerReply(int sock, int waitMs, ServerReply* reply) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    pollfd p{sock, POLLIN, 0};
    int ready;
    for (;;) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        ready = ::poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
        if (ready >= 0 || errno != EINTR)
            break;
    }
    if (ready < 0)
        return WaitOutcome::kFailed;
    if (ready == 0)
        return WaitOutcome::kTimedOut;
    if (p.revents & (POLLNVAL)) {
        errno = EBADF;
        return WaitOutcome::kFailed;
    }
    ServerReply got;
    socklen_t len = sizeof got.source;
    // MSG_TRUNC makes the call return the datagram's real length, so one that did not fit
    // is recognised instead of being silently cut to the buffer.
    ssize_t n = ::recvfrom(sock, got.bytes, sizeof got.bytes, MSG_TRUNC | MSG_DONTWAIT,
                           reinterpret_cast<sockaddr*>(&got.source), &len);
    if (n <= 0 || static_cast<std::size_t>(n) > sizeof got.bytes ||
        got.source.sin_family != AF_INET)
        return WaitOutcome::kNothing;
    got.length = static_cast<std::size_t>(n);
    if (reply)
        *reply = got;
    return WaitOutcome::kReply;
}

bool AcceptTypeReply(const ServerReply& reply, const in_addr& queried) {
    return reply.source.sin_addr.s_addr == queried.s_addr && reply.length == 2 &&
           RoleOfLetter(reply.bytes[0]) >= 0;
}

bool AcceptMasterReply(const ServerReply& reply) {
    return reply.length >= 1 && reply.bytes[0] == kReplyMaster;
}

bool AcceptSlaveReply(const ServerReply& reply) {
    return reply.length >= 1 && reply.bytes[0] != kReplyMaster;
}

QueryEnd RunServerQuery(int sock, const sockaddr_in& destination, unsigned char role, int waits,
                        const QueryObserver& observer, int waitMs) {
    if (!SendServerQuery(sock, destination, role))
        return QueryEnd::kSendFailed;
    for (int i = 0; i < waits; ++i) {
        ServerReply reply;
        WaitOutcome outcome = WaitServerReply(sock, waitMs, &reply);
        if (outcome == WaitOutcome::kFailed)
            return QueryEnd::kWaitFailed;
        const ServerReply* seen = outcome == WaitOutcome::kReply ? &reply : nullptr;
        if (observer && observer(seen) == QueryStep::kStop)
            return QueryEnd::kStopped;
    }
    return QueryEnd::kWaitsUsed;
}

ServerTypeAnswer QueryServerType(const char* host, const char* port, int waits, int waitMs,
                                 const std::function<bool()>& stop) {
    ServerTypeAnswer answer;
    int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        answer.result = kTypeNoSocket;
        answer.error = SocketError::System(errno);
        return answer;
    }
    SocketCloser closer(sock);

    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    if (!ResolveHostAddress(host, &destination.sin_addr, &answer.error)) {
        answer.result = kTypeNoHost;
        return answer;
    }
    std::uint16_t portNumber = ResolveServicePort(port);
    if (portNumber == 0) {
        answer.result = kTypeNoPort;
        answer.error = SocketError::Resolver(EAI_SERVICE);
        return answer;
    }
    destination.sin_port = htons(portNumber);

    int role = -1;
    const in_addr queried = destination.sin_addr;
    QueryEnd end = RunServerQuery(
        sock, destination, kQueryAnyRole, waits,
        [&](const ServerReply* reply) {
            if (stop && stop())
                return QueryStep::kStop;
            if (!reply || !AcceptTypeReply(*reply, queried))
                return QueryStep::kContinue;
            role = RoleOfLetter(reply->bytes[0]);
            return QueryStep::kStop;
        },
        waitMs);
    switch (end) {
    case QueryEnd::kSendFailed:
        answer.result = kTypeNotSent;
        answer.error = SocketError::System(errno);
        break;
    case QueryEnd::kWaitFailed:
        answer.result = kTypeWaitFailed;
        answer.error = SocketError::System(errno);
        break;
    case QueryEnd::kStopped:
        answer.result = role;
        break;
    case QueryEnd::kWaitsUsed:
        answer.result = kTypeNoSocket; // no valid reply: error stays empty
        break;
    }
    return answer;
}

void SetBroadcastAddress(const char* dotted) {
    std::lock_guard<std::mutex> lock(g_broadcastMutex);
    g_broadcastSetting = dotted ? dotted : "";
}

std::string BroadcastAddressText() {
    const char* variable = std::getenv(kBroadcastAddressVariable);
    if (variable && *variable)
        return variable;
    std::lock_guard<std::mutex> lock(g_broadcastMutex);
    return g_broadcastSetting.empty() ? std::string(kDefaultBroadcastAddress) : g_broadcastSetting;
}

int OpenBroadcastSocket(const char* port, sockaddr_in* destination) {
    *destination = sockaddr_in{};
    if (!port || !*port)
        return -1;
    std::uint16_t portNumber = ResolveServicePort(port);
    if (portNumber == 0)
        return -1;
    in_addr address{};
    std::string text = BroadcastAddressText();
    if (inet_pton(AF_INET, text.c_str(), &address) != 1) {
        errno = EINVAL;
        return -1;
    }
    int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0)
        return -1;
    int on = 1;
    (void)::setsockopt(sock, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    destination->sin_family = AF_INET;
    destination->sin_addr = address;
    destination->sin_port = htons(portNumber);
    return sock;
}

bool LookupReplyHost(const sockaddr_in& source, char* name, std::size_t capacity) {
    if (!name || capacity == 0)
        return false;
    name[0] = '\0';
    char host[NI_MAXHOST];
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&source), sizeof source, host, sizeof host,
                    nullptr, 0, NI_NAMEREQD) != 0)
        return false;
    std::size_t n = std::strlen(host);
    if (n >= capacity)
        n = capacity - 1;
    std::memcpy(name, host, n);
    name[n] = '\0';
    return true;
}
