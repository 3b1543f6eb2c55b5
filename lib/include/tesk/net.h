/* Network transport: the socket layer under a session. Resolves host and service port, opens an
 * IPv4 TCP connection within a connect time-out and carries bytes over it with its own buffers,
 * idle time-outs and an overall bound on each answer.
 * Sits on the text utilities; the handle, the framing and the session build on it. */
#ifndef TESK_NET_H
#define TESK_NET_H

#include <netinet/in.h>
#include <stddef.h>
#include <stdint.h>

#include "tesk/text.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Results of the transport's own operations (the framing maps them to the library's codes). */
enum {
    NET_EOF = 0,       /* the peer closed the connection */
    NET_ERROR = -1,    /* socket error, failed readiness wait, or an unusable transport */
    NET_UNUSABLE = -2, /* net_write on a transport that fails net_check */
    NET_TOO_LONG = -3, /* net_read_line: no line end within NET_LINE_MAX bytes */
    NET_TIMEOUT = -10, /* idle time-out reached */
    NET_ENOMEM = -11,  /* no memory: net_open's transport or buffers, net_read_line's text */
    NET_ESETUP = -12   /* net_open: the socket's addresses cannot be read */
};

enum {
    /* Length of one readiness wait in seconds. Idle time-outs count whole rounds of this length,
     * so the effective idle limit is the time-out rounded up to a multiple of it. Every limit is
     * a deadline on the system's steady clock: a signal that interrupts a wait never extends it. */
    NET_WAIT_ROUND = 10,
    /* Floor of the overall bound on reading one answer, in seconds (net_answer_limit). */
    NET_ANSWER_MIN_LIMIT = 60,
    /* The overall bound on reading one answer is this many idle limits, at least the floor. */
    NET_ANSWER_LIMIT_FACTOR = 2,
    /* Buffer size when the system reports no usable socket buffer size. */
    NET_DEFAULT_BUFFER = 4096,
    /* How long the orderly close waits in all for the peer to close, in milliseconds. */
    NET_DRAIN_LIMIT_MS = 3000,
    /* Bytes net_drain receives at a time. */
    NET_DRAIN_CHUNK = 512,
    /* Longest line net_read_line collects (16 MiB): a peer that streams without a line end is
     * given up on instead of filling the memory. */
    NET_LINE_MAX = 16 * 1024 * 1024
};

/* One end of a connection. */
typedef struct net_address {
    struct sockaddr_in addr; /* IPv4 address and port (network order) */
    char text[64];           /* dotted-decimal address */
    char name[64];           /* the same text: no reverse look-up is made */
    unsigned short port;     /* port number, host order */
} net_address;

/* A connected transport. Created by net_open, released with net_free; used by one thread at a time.
 */
typedef struct net_transport {
    int sock;            /* connected TCP socket, or -1 */
    net_address local;   /* local end, read from the system after connecting */
    net_address peer;    /* server end */
    unsigned char* rbuf; /* receive buffer (rsize bytes + 4 for a terminating NUL) */
    size_t rsize;
    size_t rpos;         /* first received byte not yet handed out */
    size_t rcount;       /* number of received bytes not yet handed out */
    unsigned char* sbuf; /* send buffer (ssize bytes + 4) */
    size_t ssize;
    size_t scount;           /* bytes waiting in the send buffer */
    uint64_t total_received; /* byte counters */
    uint64_t total_sent;
    int rtimeout; /* read idle time-out in seconds; 0 or less: no limit */
    int stimeout; /* write idle time-out in seconds; 0 or less: no limit */
    /* Steady-clock time in nanoseconds by which the answer being read must be complete (set by
     * net_begin_answer); 0: no overall bound in force. */
    int64_t answer_deadline;
    /* 1 when the last receive took fewer bytes than the buffer had room for: the socket's queue
     * was empty then. */
    int drained;
} net_transport;

/* Port number in network order for a port text, or 0 when the text names no port. A text that is
 * wholly a number (decimal, hexadecimal with "0x", octal with a leading "0") gives its low 16 bits;
 * any other text is looked up as a TCP service name. Null or empty text gives 0. */
uint16_t net_port(const char* port_text);

/* The first IPv4 address of a host name (network order in *address), as the system's resolver
 * (getaddrinfo) gives it; the name's bytes go to the resolver as they are. No dotted address is
 * read here. Returns 0, or the resolver's EAI_* code: EAI_SYSTEM with errno holding the reason,
 * EAI_NONAME for a null or empty name or a null address (then nothing is asked). */
int net_resolve(const char* host, struct in_addr* address);

/* Connects a TCP stream socket to host and port, waiting at most `timeout` seconds for the
 * connection (0 or less: as long as the system tries). host is a dotted-decimal IPv4 address or a
 * name (its first IPv4 address, net_resolve). Returns the socket (>= 0, blocking), or -1 when host
 * or port is null or empty, the host does not resolve, resolves to 255.255.255.255, the port text
 * names no port, or the connection fails or is not made in time. errno then holds the system's
 * reason where there is one (EHOSTUNREACH for a name that gives no address, ETIMEDOUT when the
 * time ran out). Name resolution is not bounded by the time-out. */
int net_connect(const char* host, const char* port, int timeout);

/* Connects the caller's TCP socket to `address` without blocking and waits at most `timeout`
 * seconds (0 or less: as long as the system tries) for the connection. Returns 0 with the socket
 * connected and blocking again, or -1 with errno set (ETIMEDOUT when the time ran out, EINVAL
 * for a negative socket or a null address); the socket stays the caller's in every case. */
int net_connect_socket(int sock, const struct sockaddr_in* address, int timeout);

/* Sets up a transport on a connected socket. A time-out that is not positive leaves that
 * direction without limit. Returns 0 and *out, or NET_ENOMEM / NET_ESETUP with *out null; in every
 * case the socket stays the caller's to close on failure. Sets TCP_NODELAY, so a message written
 * with one flush leaves in one segment without waiting for the peer's acknowledgement. */
int net_open(int sock, int rtimeout, int stimeout, net_transport** out);

/* Frees the transport's buffers and the record, and closes its socket if it still holds one.
 * Null is accepted. */
void net_free(net_transport* t);

/* The overall bound on reading one answer for a read time-out, in seconds: twice the idle limit
 * (the time-out rounded up to whole rounds), at least NET_ANSWER_MIN_LIMIT; 0 (no bound) when
 * rtimeout is 0 or less. */
int net_answer_limit(int rtimeout);

/* Starts the overall bound on the answer about to be read: from now on every read gives up with
 * NET_TIMEOUT once net_answer_limit(t->rtimeout) seconds have passed, however often bytes arrive
 * meanwhile, until net_end_answer. Null accepted. */
void net_begin_answer(net_transport* t);
/* Ends the overall bound; reads have only their idle time-out again. Null accepted. */
void net_end_answer(net_transport* t);

/* 1 when received bytes wait to be read, in the transport's buffer or already in the socket
 * (looked at without waiting); 0 when there are none, the peer has only closed, or the transport
 * is not usable. */
int net_unread(const net_transport* t);
/* The same right behind an answer just read: when the receive that completed it emptied the
 * socket's queue, only the transport's buffer is looked at (no system call); bytes that come
 * later are found by net_unread before the next request. */
int net_unread_behind(const net_transport* t);

/* Appends the next line, up to and including its carriage return and line feed, to text. A pair
 * split across two receives still ends the line. Returns the text's length, NET_EOF, NET_ERROR,
 * NET_TIMEOUT (the idle time-out or the answer's overall bound; text then holds what had been
 * received of the line), NET_ENOMEM when the text cannot grow, or NET_TOO_LONG when the text
 * would pass NET_LINE_MAX bytes without a line end. */
int net_read_line(net_transport* t, text_buf* text);

/* Stores exactly n bytes in buffer. Returns n, NET_EOF (the peer closed first, whatever was
 * stored), NET_ERROR or NET_TIMEOUT (as for net_read_line). Bytes received beyond n stay pending
 * for the next read. */
int net_read_exact(net_transport* t, void* buffer, size_t n);

/* Copies n bytes into the send buffer, flushing whenever it is full; nothing leaves before the
 * buffer is full or net_flush is called. Returns 0, the failed flush's result, or NET_UNUSABLE. */
int net_write(net_transport* t, const void* bytes, size_t n);

/* Sends every waiting byte. Returns 0, NET_ERROR or NET_TIMEOUT; the send buffer is empty after.
 * Never raises SIGPIPE, also when the peer has closed. */
int net_flush(net_transport* t);

/* Receives and discards what the peer still sends on a connected socket, NET_DRAIN_CHUNK bytes
 * at a time, until the peer closes the connection, max_bytes have been discarded or max_ms
 * milliseconds have passed in all. A limit of 0 (max_bytes) or 0 or less (max_ms) is no limit.
 * Never discards more than max_bytes: what lies beyond stays readable. Shuts nothing down and
 * leaves the socket open. Returns the number of bytes discarded when the peer closed or the
 * byte limit was reached; NET_TIMEOUT when the time ran out first; NET_ERROR for a negative
 * socket, a failed wait or a failed receive (a connection reset by the peer included). */
long net_drain(int sock, size_t max_bytes, int max_ms);

/* Orderly close: shuts down sending, discards what the peer still sends until it closes (with
 * net_drain, waiting at most NET_DRAIN_LIMIT_MS in all, without a byte limit), then shuts down
 * both directions. The caller closes the socket. A negative socket is ignored. */
void net_drain_close(int sock);

/* 1 when the transport is usable, else 0: it exists, has both buffers and a socket, and non-empty
 * local and peer address texts. */
int net_check(const net_transport* t);

#ifdef __cplusplus
}
#endif

#endif
