// The server query datagram over UDP: the two-byte question "which role do you run
// in?" and the one-letter answer, for the type inspection of the diagnosis and the
// broadcast detection of the configuration tool. Plain C++ over POSIX sockets; no Qt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include <netinet/in.h>

// --- Error numbers of the socket layer -------------------------------------------

// An error number of the socket layer: either an errno value of a socket call or a
// getaddrinfo()/service look-up result (EAI_*), which live in separate number spaces.
struct SocketError {
    enum Kind { kNone = 0, kSystem = 1, kResolver = 2 };
    Kind kind = kNone;
    int code = 0; // errno for kSystem, EAI_* for kResolver

    bool IsSet() const { return kind != kNone; }
    static SocketError System(int code) { return {kSystem, code}; }
    static SocketError Resolver(int code) { return {kResolver, code}; }
};

// The system's own message text for the error (strerror or gai_strerror, in the
// runtime locale's language); empty for kNone.
std::string SocketErrorText(const SocketError& error);

// Numbers of the advice texts that follow an error block in the diagnosis report.
inline constexpr unsigned kAdviceGeneral = 500;  // network, cabling, server machine, key
inline constexpr unsigned kAdviceRefused = 501;  // confirm the service port number
inline constexpr unsigned kAdviceNoReply = 502;  // no answer to the server type query
inline constexpr unsigned kAdviceHostName = 503; // host name not resolved
inline constexpr unsigned kAdviceLicense = 504;  // licence information broken

// The advice chosen by the meaning of the error: a refused connection and an unknown
// service name or unusable port give kAdviceRefused, a host that is not found or has
// no address gives kAdviceHostName, everything else kAdviceGeneral.
unsigned SocketErrorAdvice(const SocketError& error);

// --- Port and host texts ---------------------------------------------------------

// The service port of a port text, host order; 0 when the text names no port (which
// every caller refuses). A text that is wholly a number (decimal, 0x hexadecimal,
// leading-0 octal) gives its low 16 bits; any other text is looked up as a service
// name of protocol "tcp", also for the UDP query. Null or empty gives 0.
std::uint16_t ResolveServicePort(const char* port);

// Resolves a host text to one IPv4 address (network order in *address): a dotted
// address is used as it stands, any other text is looked up by name as its bytes stand
// (the transport's net_resolve) and the first IPv4 address of the answer is taken. Fails when the
// name does not resolve, for names under the reserved domain "invalid" (answered here without
// asking a name server), and when the result is 255.255.255.255, so that a unicast user can never
// end up broadcasting. On failure returns false and fills *error (may be null)
// with the resolver's number. address must not be null.
bool ResolveHostAddress(const char* host, in_addr* address, SocketError* error);

// --- The exchange -----------------------------------------------------------------

inline constexpr unsigned char kQueryMarker = 'D';
inline constexpr unsigned char kQueryAnyRole = 'A';
inline constexpr unsigned char kQueryMaster = 'M';
// Largest datagram read as a reply; a longer one is never accepted.
inline constexpr std::size_t kMaxReplySize = 16;
// Length of one wait for a reply.
inline constexpr int kReplyWaitMs = 1000;
// Waits of the type inspection and of the two detections.
inline constexpr int kTypeQueryWaits = 10;
inline constexpr int kDetectionWaits = 32;

// The reply letters (byte 0 of a reply) of the four roles.
inline constexpr unsigned char kReplyMaster = 'M';
inline constexpr unsigned char kReplyWaitingSlave = 'S';
inline constexpr unsigned char kReplySlave = 'P';
inline constexpr unsigned char kReplyLocal = 'L';

// Role numbers of the reply letters M, S, P, L (the role texts are 200 + number).
enum ServerRole : int {
    kRoleMaster = 0,       // 'M' running as the master
    kRoleWaitingSlave = 1, // 'S' waiting as a slave: no further inspection
    kRoleSlave = 2,        // 'P' running as a slave
    kRoleLocal = 3,        // 'L' running as a local server
};
// The role number of a reply letter, -1 for any other byte.
int RoleOfLetter(unsigned char letter);

// One received datagram and where it came from.
struct ServerReply {
    sockaddr_in source{};
    unsigned char bytes[kMaxReplySize] = {};
    std::size_t length = 0; // bytes of the datagram (only when it fitted in bytes)
};

// Outcome of one wait on a query socket.
enum class WaitOutcome {
    kFailed,   // the readiness wait itself failed (errno holds the reason)
    kTimedOut, // nothing arrived within the wait
    kNothing,  // readable, but the receive gave no usable datagram (empty, error, too long)
    kReply,    // *reply holds one datagram
};

// Sends the two bytes 'D', role to destination once. Returns false on failure (errno
// set). The request is never repeated by this module.
bool SendServerQuery(int sock, const sockaddr_in& destination, unsigned char role);

// Waits up to waitMs for sock to become readable and then receives one datagram with
// its source. Interrupted waits go on for the remaining time.
WaitOutcome WaitServerReply(int sock, int waitMs, ServerReply* reply);

// Acceptance rules. The type inspection: from the queried address, exactly two bytes
// and byte 0 a known role letter. The detections look at byte 0 only and take any
// source: the master search wants 'M', the slave search anything but 'M'.
bool AcceptTypeReply(const ServerReply& reply, const in_addr& queried);
bool AcceptMasterReply(const ServerReply& reply);
bool AcceptSlaveReply(const ServerReply& reply);

// What an observer of RunServerQuery decides after each wait.
enum class QueryStep { kContinue, kStop };
// Called once after every wait that did not fail: reply is null when the wait timed
// out or gave no usable datagram, else the datagram (not yet judged by any rule).
using QueryObserver = std::function<QueryStep(const ServerReply* reply)>;

enum class QueryEnd {
    kSendFailed, // the request did not leave (errno set); no wait was made
    kWaitFailed, // a readiness wait failed (errno set)
    kStopped,    // the observer stopped the exchange
    kWaitsUsed,  // all waits passed without the observer stopping
};

// The exchange shared by all users: send 'D', role once, then up to waits waits of
// waitMs each, calling observer after each. Every loop is bounded by waits.
QueryEnd RunServerQuery(int sock, const sockaddr_in& destination, unsigned char role, int waits,
                        const QueryObserver& observer, int waitMs = kReplyWaitMs);

// --- Type inspection ----------------------------------------------------------------

// Result codes of the type inspection besides the role numbers 0 to 3.
enum TypeQueryResult : int {
    kTypeNoSocket = -1,   // socket not opened (error set), or no valid reply (error empty)
    kTypeNoHost = -2,     // host not resolved
    kTypeNoPort = -3,     // port not resolved or zero
    kTypeNotSent = -4,    // request not sent
    kTypeWaitFailed = -5, // a readiness wait failed
};

struct ServerTypeAnswer {
    int result = kTypeNoSocket; // role number 0..3 or a TypeQueryResult
    SocketError error;          // the failure's number; empty for a role and for no reply
    bool NoReply() const { return result == kTypeNoSocket && !error.IsSet(); }
};

// Asks host at the service port for its role: opens a datagram socket (no broadcast
// permission), resolves host and port, sends 'D' 'A' and accepts the first reply by
// AcceptTypeReply within waits waits. The socket is closed on every path. stop (may be
// empty), asked after each wait, ends the query early, as without a reply.
ServerTypeAnswer QueryServerType(const char* host, const char* port, int waits = kTypeQueryWaits,
                                 int waitMs = kReplyWaitMs, const std::function<bool()>& stop = {});

// --- Broadcast detection --------------------------------------------------------------

// Destination address of the detection broadcast. The default is the limited broadcast;
// the environment variable TESK_BROADCAST_ADDRESS, when set and not empty, overrides
// the program's setting (tests point it at the loopback broadcast 127.255.255.255).
inline constexpr char kBroadcastAddressVariable[] = "TESK_BROADCAST_ADDRESS";
inline constexpr char kDefaultBroadcastAddress[] = "255.255.255.255";
// The program's setting (for example read from its per-user settings); null or empty
// restores the default. The text is checked when a socket is opened.
void SetBroadcastAddress(const char* dotted);
// The address text in force: the variable, else the setting, else the default.
std::string BroadcastAddressText();

// Opens the detection socket: refuses a null or empty port text and port 0, opens an
// IPv4 datagram socket, permits broadcast on it and fills *destination (must not be
// null) with the broadcast address in force and the port. A broadcast address text
// that is not a dotted IPv4 address fails rather than falling back to another
// destination. Returns the socket, which the caller closes, or -1.
int OpenBroadcastSocket(const char* port, sockaddr_in* destination);

// Reverse look-up of a reply's source for the detection: copies the host name (at most
// capacity - 1 bytes, NUL-terminated) into name and returns true; false when the
// address has no name (name is then empty). capacity 0 returns false.
bool LookupReplyHost(const sockaddr_in& source, char* name, std::size_t capacity);
