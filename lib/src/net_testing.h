// Test seam of the transport: the length of one readiness wait round. Only tests include this
// header; it is not part of the library's public interface. Sits with the transport.
#pragma once

// Sets the length of one wait round, in milliseconds, for the whole process; 0 or less restores
// the real NET_WAIT_ROUND seconds. Only the length of the wait changes: every silent round still
// counts NET_WAIT_ROUND seconds against the idle time-out, so a time-out of 15 gives up after two
// rounds, now of `ms` each. Safe from any thread; takes effect at the next wait.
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
