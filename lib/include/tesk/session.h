/* Session with a licence server: opening (server choice, greeting, session key and key
 * exchange), keep-alive, orderly close and abandonment. Sits on the framing, the handle and the
 * configuration record; the management commands run inside it. */
#ifndef TESK_SESSION_H
#define TESK_SESSION_H

#include "tesk/config.h"
#include "tesk/handle.h"

#ifdef __cplusplus
extern "C" {
#endif

/* How a session travels after the greeting. */
enum {
    TSC_OPEN_ENCIPHERED = 0, /* key exchange, then every message as an enciphered frame */
    TSC_OPEN_PLAIN = 1       /* no key exchange; plain lines for the whole session */
};

/* The mode a configuration asks for: TSC_OPEN_PLAIN when its mode_5221 is TSC_MODE_PLAIN (5241),
 * else TSC_OPEN_ENCIPHERED (also for null). */
int tsc_open_mode_of(const tsc_config* config);

/* Seconds that opening a session waits for each server's connection unless set otherwise. */
#define TSC_CONNECT_TIMEOUT_DEFAULT 10

/* Sets, for the whole process, how long opening a session waits for each server's connection, in
 * seconds; 0 or less restores TSC_CONNECT_TIMEOUT_DEFAULT. Safe from any thread; takes effect at
 * the next connection. Returns the value now set. */
int tsc_set_connect_timeout(int seconds);

/* The connect time-out a session with write time-out `stimeout` uses for each server it tries:
 * the value set with tsc_set_connect_timeout, cut to stimeout when that is positive and shorter.
 * TESKDIAG's connection inspection waits the same. */
int tsc_connect_timeout(int stimeout);

/* Opens a session to the configured servers. The server config->current_server is tried first
 * when it is 0 or more; then (or when it is negative or failed) slots 0 to server_count - 1 in
 * order, each once, each connection waiting at most tsc_connect_timeout(stimeout) seconds. A
 * slot without its NUL within TSC_CONFIG_SERVER_SIZE bytes is not tried. The slot that connects
 * is written to current_server; -1 when none does.
 * rtimeout / stimeout are idle time-outs in seconds (0 or less: no limit), counted in rounds of
 * ten seconds; each answer must also be complete within net_answer_limit(rtimeout) seconds.
 * mode is TSC_OPEN_ENCIPHERED or TSC_OPEN_PLAIN.
 * Returns 0 with *out set, or a code with *out null:
 *   -10 config, out or slot 0 or the port empty / null, a port without its NUL within
 *       TSC_CONFIG_PORT_SIZE bytes, or an unknown mode;
 *   -11 no memory; -17 no server connects; -12 the socket's addresses cannot be read;
 *   -26 greeting status not 201; -27 greeting malformed, or the key exchange refused;
 *   -18 to -25 read errors of the greeting or the key exchange; -31 more bytes right behind the
 *   greeting or the key exchange's answer (the server is out of step). */
int tsc_open(tsc_config* config, int rtimeout, int stimeout, int mode, tsc_session** out);

/* The same for the one server host:port (no current_server is written), with the same connect
 * time-out. -10 for an empty host or port text, -17 when it does not connect. */
int tsc_open_host(const char* host, const char* port, int rtimeout, int stimeout, int mode,
                  tsc_session** out);

/* One "//NOP" exchange; its response is queued as a result record named "//NOP" for the caller
 * to take with tsc_getresponse. Returns 0, -28 for an invalid handle, or the exchange's code. */
int tsc_keepalive(tsc_session* s);

/* Orderly end: sends "//QUIT", reads one response (not queued, its status not examined), drains
 * and closes the connection and frees the handle with every queued record. A server that closes
 * without answering counts as success. Returns 0, the send or read code, or -28 for an invalid
 * handle (which is then left alone). After any other result the handle is gone. */
int tsc_close(tsc_session* s);

/* Abandons the session: closes the connection without a word to the server and frees the
 * handle. Returns 0, or -28 for an invalid handle (left alone). */
int tsc_abort(tsc_session* s);

/* What a session learnt when it was opened. Texts are borrowed from the handle and stay valid
 * until it is freed. */
typedef struct tsc_session_info {
    const char* peer_address;     /* server address, dotted decimal */
    unsigned short peer_port;     /* server port, host order */
    const char* realm_text;       /* realm as received in the greeting (at most 26 characters) */
    const char* protocol_version; /* "n.n" */
    const char* server_version;   /* "n.n.n" */
    int enciphered;               /* 1 after a successful key exchange */
} tsc_session_info;

/* Fills *info. Returns 0, -28 for an invalid handle, -10 for a null info. */
int tsc_session_get_info(const tsc_session* s, tsc_session_info* info);

#ifdef __cplusplus
}

#include <memory>

namespace tesk {
/* Owner of a session handle: the session ends orderly (tsc_close) when the owner goes;
 * abandon() ends it at once instead (tsc_abort), as after a failed exchange. */
struct session_closer {
    void operator()(tsc_session* s) const noexcept { tsc_close(s); }
};
using session_ptr = std::unique_ptr<tsc_session, session_closer>;

/* Abandons the session the owner holds (tsc_abort) and empties the owner; harmless when it
 * holds none. */
inline void abandon(session_ptr& session) noexcept {
    if (tsc_session* s = session.release())
        tsc_abort(s);
}
} // namespace tesk
#endif

#endif
