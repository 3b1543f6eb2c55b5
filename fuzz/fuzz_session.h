// One fuzzed session of the open targets. A peer thread accepts the library's connection and
// says what the input's segments hold: the greeting, the answer to the key exchange, then one
// answer per scripted call, sealed as frames with the session's keys once the key exchange has
// happened. The main thread opens the session (each target its own way), runs the calls named
// by the segments with fixed arguments and ends the session. The peer checks every request the
// library sends; the main thread checks every result code, the queue after each call and what
// the open session reports.
//
// Settings byte 0 of every input: bit 0 plain mode; bit 1 go on after a failed call (else the
// session is abandoned, as the tools do); bit 2 end with tsc_abort (else tsc_close); bits 3-4 the
// read time-out, bits 5-6 the write time-out (10, 20, 30 seconds or none; a wait round lasts
// wait_round_ms here); bit 7 also tries the session calls on handles and arguments they must
// refuse.
//
// Delivery byte of a segment: bits 0-2 how it is said, bits 3-7 a parameter p (0 to 31):
//   0 as a whole (sealed after the key exchange)    1 in pieces of p + 1 bytes (p 31: the body
//     repeated past 16 MiB, as a whole, then the end of the connection: beyond the longest line
//     and the largest plain answer; the wait rounds of such an input last huge_round_ms)
//   2 sealed with digest byte p changed (plain: whole, then the end of the connection)
//   3 sealed behind a length field taken from the first four body bytes (plain: whole, then a
//     reset)
//   4 cut after p/32 of it, then the end of the connection
//   5 nothing: the client waits for its time-out      6 nothing, the end (p odd: a reset)
//   7 sealed: the body as raw bytes when p is 0, else one frame per NUL-separated piece
#pragma once

#include "fuzz_peer.h"
#include "fuzz_segments.h"

namespace fuzz {

struct session_settings {
    bool plain;
    bool keep_going;
    bool abort_at_end;
    int rtimeout;
    int stimeout;
    bool refusals;
};

inline session_settings settings_of(uint8_t b) {
    static const int timeouts[] = {10, 20, 30, 0};
    return {(b & 1) != 0,           (b & 2) != 0,           (b & 4) != 0,
            timeouts[(b >> 3) & 3], timeouts[(b >> 5) & 3], (b & 0x80) != 0};
}

inline int open_mode(const session_settings& set) {
    return set.plain ? TSC_OPEN_PLAIN : TSC_OPEN_ENCIPHERED;
}

// ---------------------------------------------------------------------- the calls

enum script_call {
    call_nop,
    call_enumapp,
    call_getappinfo,
    call_enumappopts,
    call_enumoptusers,
    call_enumoptcnts,
    call_enumusers,
    call_enumusedopts,
    call_reloptlease,
    call_adduser,
    call_removeuser,
    call_updateuseropts,
    call_mlogin,
    call_unknown, // a request the library has no call for, built with the request functions
    call_close,   // tsc_close here, answered by this segment
    call_count
};

inline constexpr uint32_t script_code = 0x00001A2B;
inline constexpr uint32_t script_big_code = 0x00C0FFEE;
inline const uint16_t script_options[] = {0, 10001, 10002, 10004};
inline const tsc_optchange script_changes[] = {{TSC_ACTION_ADD, 10003}, {TSC_ACTION_REMOVE, 19999}};
inline constexpr const char* script_manager = "manager";
inline constexpr const char* script_password = "lm-secret";

inline int run_call(int call, tsc_session* s) {
    switch (call) {
    case call_nop:
        return tsc_keepalive(s);
    case call_enumapp:
        return tsc_enumapp(s);
    case call_getappinfo:
        return tsc_getappinfo(s, script_code);
    case call_enumappopts:
        return tsc_enumappopts(s, script_big_code);
    case call_enumoptusers:
        return tsc_enumoptusers(s, script_code, 10002);
    case call_enumoptcnts:
        return tsc_enumoptcnts2(s, script_code, script_options, 4);
    case call_enumusers:
        return tsc_enumusers(s, script_code);
    case call_enumusedopts:
        return tsc_enumusedopts(s, script_code, "you");
    case call_reloptlease:
        return tsc_reloptlease(s, script_code, 3, "you", 10001);
    case call_adduser:
        return tsc_adduser(s, script_code, "zed");
    case call_removeuser:
        return tsc_removeuser(s, script_code, "zed");
    case call_updateuseropts: {
        tsc_blob* changes = nullptr;
        if (tscb_new_optchanges(script_changes, 2, &changes) != 0)
            fail("an option changes record could not be built");
        int rc = tsc_updateuseropts(s, script_code, "alice", changes);
        tscb_free(changes);
        return rc;
    }
    case call_mlogin:
        return tsc_mlogin(s, script_manager, script_password);
    case call_unknown: {
        text_list* lines = tsc_request_lines(s);
        int rc = tsc_request_begin_text(lines, "BOGUS");
        if (rc == 0)
            rc = tsc_request_end(lines);
        if (rc == 0)
            rc = tsc_send(s);
        if (rc == 0)
            rc = tsc_receive(s);
        if (rc == 0)
            rc = tsc_queue_result(s, "BOGUS");
        return rc;
    }
    default:
        fail("no such scripted call");
    }
}

inline std::string call_request(int call, const peer_keys& k) {
    const std::string code = code_line(script_code);
    switch (call) {
    case call_nop:
        return request({"//NOP"}, true);
    case call_enumapp:
        return request({"ENUMAPP"});
    case call_getappinfo:
        return request({"GETAPPINFO", code});
    case call_enumappopts:
        return request({"ENUMAPPOPTS", code_line(script_big_code)});
    case call_enumoptusers:
        return request({"ENUMOPTUSERS", code, option_line(10002)});
    case call_enumoptcnts:
        return request({"ENUMOPTCNTS", code, option_line(0), option_line(10001), option_line(10002),
                        option_line(10004)});
    case call_enumusers:
        return request({"ENUMUSERS", code});
    case call_enumusedopts:
        return request({"ENUMUSEDOPTS", code, "user-name: you"});
    case call_reloptlease:
        return request(
            {"RELOPTLEASE", code, "apl-version: 3", "user-name: you", option_line(10001)});
    case call_adduser:
        return request({"ADDUSER", code, "user-name: zed"});
    case call_removeuser:
        return request({"REMOVEUSER", code, "user-name: zed"});
    case call_updateuseropts:
        return request({"UPDATEUSEROPTS", code, "user-name: alice", "objects: 2", "action: add",
                        option_line(10003), "-", "action: remove", option_line(19999)});
    case call_mlogin:
        return login_request(k.realm_text, script_manager, script_password,
                             tsc_login_prefix_default());
    case call_unknown:
        return request({"BOGUS"});
    case call_close:
        return request({"//QUIT"}, true);
    default:
        fail("no such scripted call");
    }
}

// ------------------------------------------------------------------------ the peer

// Says one segment (plain when keys is null). False when the peer ended or reset the
// connection with it.
inline bool deliver(peer_link& link, const segment& seg, const peer_keys* keys) {
    const unsigned how = seg.kind & 7, p = seg.kind >> 3;
    const std::string& body = seg.body;
    auto framed = [&](std::string_view text) {
        return keys ? seal_answer(*keys, text) : std::string(text);
    };
    switch (how) {
    case 1:
        if (p == 31 && !body.empty()) {
            // Then the end of the connection: what follows fails at once, without the long
            // rounds' time-outs.
            std::string big;
            while (big.size() <= (16u << 20))
                big += body;
            link.send(framed(big));
            link.end_sending();
            return false;
        }
        return link.send(framed(body), p + 1);
    case 2:
        if (keys) {
            std::string f = framed(body);
            f[8 + p % 16] = static_cast<char>(f[8 + p % 16] ^ 0xA5);
            return link.send(f);
        }
        link.send(body);
        link.end_sending();
        return false;
    case 3:
        if (keys) {
            std::string length = body.substr(0, 4);
            length.resize(4, '\0');
            std::string f =
                framed(std::string_view(body).substr(std::min<std::size_t>(4, body.size())));
            f.replace(4, 4, length);
            return link.send(f);
        }
        link.send(body);
        link.reset();
        return false;
    case 4: {
        std::string f = framed(body);
        link.send(std::string_view(f).substr(0, f.size() * p / 32));
        link.end_sending();
        return false;
    }
    case 5:
        return true;
    case 6:
        if (p % 2)
            link.reset();
        else
            link.end_sending();
        return false;
    case 7:
        if (keys && p == 0)
            return link.send(body);
        if (keys) {
            std::string all;
            std::size_t at = 0;
            for (int i = 0; i < 4 && at <= body.size(); ++i) {
                std::size_t nul = i == 3 ? std::string::npos : body.find('\0', at);
                std::size_t end = nul == std::string::npos ? body.size() : nul;
                all += framed(std::string_view(body).substr(at, end - at));
                at = end + 1;
            }
            return link.send(all);
        }
        return link.send(body);
    default:
        return link.send(framed(body));
    }
}

// The server's side of one session input.
inline void peer_session(const std::vector<segment>& segs, const session_settings& set,
                         const std::atomic<bool>& stop, open_signal& signal) {
    int fd = accept_client(stop, 5000);
    if (fd < 0)
        return;
    peer_link link(fd);
    const int wait = patience_ms(set.rtimeout);
    const segment none;
    auto seg = [&](std::size_t i) -> const segment& { return i < segs.size() ? segs[i] : none; };
    auto finish = [&] {
        link.end_sending();
        link.until_closed(3000);
    };

    // The greeting never resets the connection: a reset that overtakes the client's connect
    // makes it try the next server, which nobody here answers. Its end of connection instead.
    segment greeting = seg(0);
    const unsigned how = greeting.kind & 7;
    if ((how == 3) || (how == 6 && (greeting.kind >> 3) % 2))
        greeting.kind = static_cast<uint8_t>(how == 3 ? 2 : 6);
    if (!deliver(link, greeting, nullptr))
        return finish();
    std::string exchanged_key;
    std::size_t next = 1;
    if (!set.plain) {
        std::string line;
        if (link.line(line, wait) != peer_link::ok)
            return;
        check_request_line(line);
        if (line.compare(0, 8, "//CHGES ") != 0 || line.size() != 8 + 24 + 2)
            fail("key exchange request is not \"//CHGES\" with a 24-character key", line);
        exchanged_key = line.substr(8, 24);
        if (!deliver(link, seg(1), nullptr))
            return finish();
        next = 2;
    }
    peer_keys keys;
    int word = signal.wait(wait, keys);
    if (word != 1)
        return word == 2 ? finish() : void();
    if (!set.plain && keys.key_text != exchanged_key)
        fail("the key sent in the key exchange is not the session's key", exchanged_key);
    const peer_keys* framed = set.plain ? nullptr : &keys;

    for (; next < segs.size(); ++next) {
        std::string text;
        if (read_request(link, framed, text, wait) != peer_link::ok)
            return;
        const int call = segs[next].cmd % call_count;
        if (text != call_request(call, keys))
            fail("request differs from what the call writes", text);
        if (!deliver(link, segs[next], framed) || call == call_close)
            return finish();
    }
    std::string text;
    if (read_request(link, framed, text, wait) == peer_link::ok && text != "//QUIT\r\n")
        fail("request after the script's last call", text);
    finish();
}

// ------------------------------------------------------------------- the main side

// Host texts an opener is given: three forms of the listener's address, then texts that do not
// reach it (empty, nothing listening, the broadcast address as numbers and as a name, a name
// the resolver refuses without asking anyone).
struct host_form {
    const char* text;
    bool reaches;
};
inline constexpr host_form host_forms[8] = {
    {"127.0.0.1", true},  {"localhost", true},        {"127.1", true},       {"", false},
    {"127.0.0.2", false}, {"255.255.255.255", false}, {"0xffffffff", false}, {"..", false}};

// The listener's port as text in one of eight forms: decimal, hexadecimal, octal, beyond 16
// bits; then texts that do not name it (a known service on a port where nothing listens, a
// leading blank, an unknown service) and the empty text. *reaches tells whether the text names
// the listener's port.
inline std::string port_form(unsigned form, bool* reaches) {
    const unsigned p = port_number();
    char b[32];
    *reaches = form % 8 < 4;
    switch (form % 8) {
    case 0:
        std::snprintf(b, sizeof b, "%u", p);
        break;
    case 1:
        std::snprintf(b, sizeof b, "0x%x", p);
        break;
    case 2:
        std::snprintf(b, sizeof b, "0%o", p);
        break;
    case 3:
        std::snprintf(b, sizeof b, "%u", p + 65536u);
        break;
    case 4:
        return "tcpmux";
    case 5:
        std::snprintf(b, sizeof b, " %u", p);
        break;
    case 6:
        return "nosuchservice-tesk";
    default:
        return "";
    }
    return b;
}

// Codes an open may end with once it has reached the server.
inline bool open_code(int rc) {
    return rc == TSC_E_TRANSPORT || rc == TSC_E_SERVER || rc == TSC_E_GREETING ||
           (rc != TSC_E_DIGEST && exchange_code(rc));
}

inline bool all_of(std::string_view t, const char* allowed) {
    return !t.empty() && t.find_first_not_of(allowed) == std::string_view::npos;
}

// What an open session reports: the greeting's texts in their shapes, the mode, the peer.
inline void check_open_session(const tsc_session* s, const session_settings& set) {
    tsc_session_info info{};
    if (tsc_session_get_info(s, &info) != 0)
        fail("an open session gives no information");
    std::string_view realm = info.realm_text, proto = info.protocol_version,
                     server = info.server_version;
    static const char b64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
    if (realm.size() > 26 || !all_of(realm, b64))
        fail("realm text of an open session", realm);
    auto dotted = [](std::string_view t, int dots) {
        return all_of(t, "0123456789.") && std::count(t.begin(), t.end(), '.') == dots &&
               t.front() != '.' && t.back() != '.' && t.find("..") == std::string_view::npos;
    };
    if (!dotted(proto, 1) || !dotted(server, 2))
        fail("version texts of an open session", std::string(proto) + " " + std::string(server));
    if (info.enciphered != (set.plain ? 0 : 1))
        fail("an open session is not in the mode asked for");
    if (std::strcmp(info.peer_address, "127.0.0.1") != 0 || info.peer_port != port_number())
        fail("an open session names another peer", info.peer_address);
}

// The session calls on what they must refuse: no handle, a block without the tag, missing
// arguments. `s` is an open session.
inline void check_refusals(tsc_session* s) {
    alignas(tsc_session) static const unsigned char untagged[sizeof(tsc_session)] = {};
    auto* fake = reinterpret_cast<tsc_session*>(const_cast<unsigned char*>(untagged));
    tsc_session_info info{};
    for (tsc_session* bad : {static_cast<tsc_session*>(nullptr), fake}) {
        if (tsc_keepalive(bad) != TSC_E_BAD_SESSION || tsc_close(bad) != TSC_E_BAD_SESSION ||
            tsc_abort(bad) != TSC_E_BAD_SESSION || tsc_send(bad) != TSC_E_BAD_SESSION ||
            tsc_receive(bad) != TSC_E_BAD_SESSION ||
            tsc_session_get_info(bad, &info) != TSC_E_BAD_SESSION ||
            tsc_queue_result(bad, "X") != TSC_E_BAD_SESSION || tsc_getresponse(bad) ||
            tsc_request_lines(bad) || tsc_enumapp(bad) != TSC_E_BAD_SESSION ||
            tsc_mlogin(bad, "m", "p") != TSC_E_BAD_SESSION)
            fail("a session call takes a missing or untagged handle");
    }
    if (tsc_session_get_info(s, nullptr) != TSC_E_UNKNOWN ||
        tsc_queue_result(s, nullptr) != TSC_E_UNKNOWN ||
        tsc_request_begin(nullptr, "%s", "x") != TSC_E_UNKNOWN ||
        tsc_request_begin_text(nullptr, "x") != TSC_E_UNKNOWN ||
        tsc_request_add(nullptr, "%s", "x") != TSC_E_UNKNOWN ||
        tsc_request_end(nullptr) != TSC_E_UNKNOWN)
        fail("a session call takes a missing argument");
    // An empty request list is refused without sending anything.
    text_list* lines = tsc_request_lines(s);
    text_list_clear(lines);
    if (tsc_send(s) != TSC_E_UNKNOWN || tsc_request_end(lines) != TSC_E_UNKNOWN ||
        tsc_request_begin_text(lines, "") != TSC_E_UNKNOWN)
        fail("an empty request is not refused");
}

// Runs one input: `open` opens the session with the settings (returning the code and the
// handle), the calls follow, the session ends.
template <class Open>
void run_session(const uint8_t* data, std::size_t size, std::size_t head_size, Open&& open) {
    if (size < head_size)
        return;
    const session_settings set = settings_of(data[0]);
    const std::vector<segment> segs = parse_segments(data + head_size, size - head_size);
    // Rounds long enough to take 16 MiB within an answer's overall bound where a segment is
    // that large; the short ones otherwise.
    bool huge = false;
    for (const segment& seg : segs)
        huge = huge || (!seg.body.empty() && seg.kind == (1 | 31 << 3));
    net_set_wait_round_ms(huge ? huge_round_ms : wait_round_ms);
    std::atomic<bool> stop{false};
    open_signal signal;
    std::thread peer([&] { peer_session(segs, set, stop, signal); });

    tsc_session* s = nullptr;
    int rc = open(set, &s);
    stop = true;
    trace("open mode", open_mode(set), rc);
    check_message(rc);
    if (rc != 0) {
        if (s)
            fail("a failed open handed out a handle");
        signal.failed();
        peer.join();
        return;
    }
    check_open_session(s, set);
    if (set.refusals)
        check_refusals(s);
    signal.opened(keys_of(s));

    for (std::size_t i = set.plain ? 1 : 2; i < segs.size() && s; ++i) {
        const int call = segs[i].cmd % call_count;
        if (call == call_close) {
            rc = tsc_close(s);
            s = nullptr;
            trace("close", call, rc);
            if (!exchange_code(rc) || rc == TSC_E_EOF)
                fail("tsc_close gave an unexpected code", std::to_string(rc));
            break;
        }
        rc = run_call(call, s);
        trace("call", call, rc);
        if (!exchange_code(rc))
            fail("a call gave a code outside the exchange's", std::to_string(rc));
        take_answer(s, rc);
        if (rc != 0 && !set.keep_going) {
            if (tsc_abort(s) != 0)
                fail("tsc_abort refused an open session");
            s = nullptr;
        }
    }
    if (s) {
        rc = set.abort_at_end ? tsc_abort(s) : tsc_close(s);
        trace(set.abort_at_end ? "abort" : "close", 0, rc);
        if (!exchange_code(rc) || rc == TSC_E_EOF)
            fail("the session's end gave an unexpected code", std::to_string(rc));
    }
    peer.join();
}

} // namespace fuzz

// The libFuzzer hooks every session target shares: short wait rounds, and the mutation and
// crossing of its input layout with a head of `head` setting bytes.
#define TESK_FUZZ_SESSION_HOOKS(head)                                                              \
    extern "C" int LLVMFuzzerInitialize(int*, char***) {                                           \
        net_set_wait_round_ms(fuzz::wait_round_ms);                                                \
        return 0;                                                                                  \
    }                                                                                              \
    extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size,         \
                                              unsigned int seed) {                                 \
        return fuzz::mutate_segments(data, size, max_size, seed, head);                            \
    }                                                                                              \
    extern "C" size_t LLVMFuzzerCustomCrossOver(const uint8_t* a, size_t an, const uint8_t* b,     \
                                                size_t bn, uint8_t* out, size_t max_size,          \
                                                unsigned int seed) {                               \
        return fuzz::cross_segments(a, an, b, bn, out, max_size, seed, head);                      \
    }
