// Test seams of the transport: the length of one readiness wait round, and the resolver. Only tests
// include this header; it is not part of the library's public interface. Sits with the transport.
#pragma once

#include <netinet/in.h>

// Sets the length of one wait round, in milliseconds, for the whole process; 0 or less restores
// the real NET_WAIT_ROUND seconds. Every limit of the transport is scaled with it, as if one round
// still lasted NET_WAIT_ROUND seconds: an idle time-out of 15 gives up after two rounds, now of
// `ms` each; the overall bound on an answer of 60 seconds after six; a connect time-out of 5
// seconds after half a round. Safe from any thread; takes effect at the next wait.
void net_set_wait_round_ms(int ms);

// The length of one wait round now in force, in milliseconds.
int net_wait_round_ms();

// Short rounds for as long as the object lives; the real rounds again afterwards.
class net_short_wait_rounds {
public:
    explicit net_short_wait_rounds(int ms) { net_set_wait_round_ms(ms); }
    ~net_short_wait_rounds() { net_set_wait_round_ms(0); }
    net_short_wait_rounds(const net_short_wait_rounds&) = delete;
    net_short_wait_rounds& operator=(const net_short_wait_rounds&) = delete;
};

// A resolver in the place of the system's for net_resolve (and so for every connection by name),
// for the whole process; null restores the system's. It gets the name's bytes as they came and
// returns what net_resolve returns, so that a test answers its own host names without asking any
// name server. Safe from any thread; takes effect at the next look-up.
using net_resolver = int (*)(const char* host, in_addr* address);
void net_set_resolver(net_resolver lookup);
