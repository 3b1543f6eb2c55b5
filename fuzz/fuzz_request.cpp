// The request side: every command of the library with arguments from the input (application
// codes, option numbers and lists, user names, option changes, manager name and password) in a
// session opened against a peer that checks each request the library sends: its frame form
// (marker bytes, length, zero padding, digest), its line ends, and its text against what the
// call must write. A call either refuses its arguments (-10, or -29 / -30 for the option
// changes record) and sends nothing, or sends exactly its request.
//
// Input: settings byte 0 (bit 0 plain mode), then calls, each a call byte, a peer byte and the
// call's arguments. The peer byte says how the peer treats the request: answers it (most
// values), resets the connection instead (low five bits all set) or stops reading and answering
// (low five bits 11110), so that the write time-out and the socket errors of a send are reached.
// A text argument is a length byte (255: no text, and nothing follows), the bytes, and a repeat
// byte (below 0xF0: once; else 2^(r - 0xF0) times, at most 8 MiB: beyond what the socket buffers
// of a stalled peer hold); a C string ends at its first NUL.
#include "fuzz_input.h"
#include "fuzz_peer.h"
#include "records_impl.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace {

using fuzz::fail;

// One wait round of the library here: long enough that a peer busy with a request of a mebibyte
// never looks silent, while a write time-out of 10 seconds still ends after one round.
constexpr int round_ms = 50;
constexpr int write_timeout = 10;
constexpr const char* realm = "cmVhbG0tb2YtdGVzdHMhIQ==";
constexpr std::size_t text_most = 8u << 20;

using reader = fuzz::input_reader;

// A text argument: a length byte (255: none, and nothing follows), the bytes and a repeat byte.
std::optional<std::string> text_of(reader& in) {
    const uint8_t len = in.u8();
    if (len == 255)
        return std::nullopt;
    const std::string piece = in.bytes(len);
    const uint8_t r = in.u8();
    const std::size_t copies = r < 0xF0 ? 1 : std::size_t{1} << (r - 0xF0);
    std::string out;
    for (std::size_t i = 0; i < copies && out.size() < text_most; ++i)
        out += piece;
    out.resize(std::strlen(out.c_str()));
    return out;
}

// How the peer treats one request.
enum class treat { answer, reset, stall };

treat treat_of(uint8_t b) {
    switch (b & 0x1F) {
    case 0x1F:
        return treat::reset;
    case 0x1E:
        return treat::stall;
    default:
        return treat::answer;
    }
}

// Answers the peer gives, by the peer byte's top bits.
const char* const answers[] = {"200 OK\r\n",
                               "250-list\r\nlines: 1\r\napl-code: 0x00001A2B\r\n.\r\n",
                               "401-unknown command\r\nrequest-command: X\r\n.\r\n",
                               "406-user exists\r\nuser-name: zed\r\n.\r\n"};

struct expectation {
    std::string text;
    treat how;
    const char* answer;
};

// The requests the main thread expects next, handed to the peer.
class expectations {
public:
    void push(expectation e) {
        std::lock_guard lock(m_);
        q_.push_back(std::move(e));
        cv_.notify_all();
    }
    void finish() {
        std::lock_guard lock(m_);
        finished_ = true;
        cv_.notify_all();
    }
    // The next expectation; none once the main thread has finished.
    std::optional<expectation> pop() {
        std::unique_lock lock(m_);
        cv_.wait_for(lock, std::chrono::seconds(10), [&] { return finished_ || !q_.empty(); });
        if (q_.empty())
            return std::nullopt;
        expectation e = std::move(q_.front());
        q_.pop_front();
        return e;
    }
    bool finished() {
        std::lock_guard lock(m_);
        return finished_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<expectation> q_;
    bool finished_ = false;
};

void peer_main(bool plain, const std::atomic<bool>& stop, fuzz::open_signal& signal,
               expectations& want) {
    int fd = fuzz::accept_client(stop, 5000);
    if (fd < 0)
        return;
    fuzz::peer_link link(fd);
    link.send(std::string("201-fuzz peer\r\nserver: fuzz\r\nrealm: ") + realm +
              "\r\nprotocol-version: 5.2\r\nserver-version: 5.2.21\r\n.\r\n");
    if (!plain) {
        std::string line;
        if (link.line(line, 5000) != fuzz::peer_link::ok)
            return;
        link.send("200 OK\r\n");
    }
    fuzz::peer_keys keys;
    if (signal.wait(5000, keys) != 1)
        return link.until_closed(3000);
    const fuzz::peer_keys* framed = plain ? nullptr : &keys;
    for (;;) {
        std::optional<expectation> e = want.pop();
        if (!e) {
            // A request no call should have sent shows as data after the last expected one.
            std::string text;
            if (fuzz::read_request(link, framed, text, 0) == fuzz::peer_link::ok)
                fail("a request was sent by a call that refused its arguments", text);
            return link.until_closed(3000);
        }
        if (e->how == treat::reset)
            return link.reset();
        if (e->how == treat::stall) {
            // Reads nothing from the request's first byte on for four wait rounds (the client's
            // write gives up after one), then resets the connection (a client waiting for its
            // answer without limit reads that).
            link.wait_readable(5000);
            for (int i = 0; i < 4 * round_ms && !want.finished(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return link.reset();
        }
        std::string text;
        if (fuzz::read_request(link, framed, text, 5000) != fuzz::peer_link::ok)
            fail("an expected request did not come", e->text);
        if (text != e->text)
            fail("request differs from what the call must write", text);
        if (plain && link.has_pending())
            fail("a request runs on past its end");
        link.send(framed ? fuzz::seal_answer(keys, e->answer) : std::string(e->answer));
        if (text == "//QUIT\r\n") {
            link.end_sending();
            return link.until_closed(3000);
        }
    }
}

bool has_any(const std::string& t, const char* chars) {
    return t.find_first_of(chars) != std::string::npos;
}

// The prefix in force without one set: the environment's, else the built-in one.
const std::string& base_prefix() {
    static const std::string base = [] {
        tsc_set_login_prefix(nullptr);
        return std::string(tsc_login_prefix());
    }();
    return base;
}

// Number of calls an input chooses from: the commands, the keep-alive and the login prefix.
constexpr int calls = 14;

// One call with its arguments read from the input: what it must do and doing it.
struct call_case {
    int refuse = 0;      // the code it must refuse with, 0 when it must send
    bool sends = true;   // false for a call that never talks to the server
    std::string request; // what it must send
    std::function<int(tsc_session*)> run;
};

std::string user_line(const std::string& user) {
    return "user-name: " + user;
}

// `prefix` is the login prefix in force when the call runs; a call that sets it updates it.
call_case read_call(reader& in, uint8_t call, std::string& prefix) {
    call_case c;
    const uint32_t code = in.u32();
    const std::string code_line = fuzz::code_line(code);
    switch (call % calls) {
    case 0:
        c.request = fuzz::request({"ENUMAPP"});
        c.run = [](tsc_session* s) { return tsc_enumapp(s); };
        break;
    case 1:
        c.request = fuzz::request({"GETAPPINFO", code_line});
        c.run = [code](tsc_session* s) { return tsc_getappinfo(s, code); };
        break;
    case 2:
        c.request = fuzz::request({"ENUMAPPOPTS", code_line});
        c.run = [code](tsc_session* s) { return tsc_enumappopts(s, code); };
        break;
    case 3: {
        const uint16_t option = in.u16();
        c.request = fuzz::request({"ENUMOPTUSERS", code_line, fuzz::option_line(option)});
        c.run = [code, option](tsc_session* s) { return tsc_enumoptusers(s, code, option); };
        break;
    }
    case 4: {
        // Count (0xFFFF: no list, 0xFFFE: a negative count; else below 4096, enough for a
        // request larger than the socket buffers), then k values used in turn.
        const uint16_t count = in.u16();
        const uint8_t k = in.u8();
        auto values = std::make_shared<std::vector<uint16_t>>();
        for (int i = 0; i < k; ++i)
            values->push_back(in.u16());
        if (values->empty())
            values->push_back(0);
        if (count == 0xFFFF) {
            c.refuse = TSC_E_UNKNOWN;
            c.run = [code](tsc_session* s) { return tsc_enumoptcnts2(s, code, nullptr, 1); };
            break;
        }
        if (count == 0xFFFE) {
            c.refuse = TSC_E_UNKNOWN;
            c.run = [code, values](tsc_session* s) {
                return tsc_enumoptcnts2(s, code, values->data(), -1);
            };
            break;
        }
        auto list = std::make_shared<std::vector<uint16_t>>();
        c.request = "ENUMOPTCNTS\r\n" + code_line + "\r\n";
        for (int i = 0; i < count % 4096; ++i) {
            list->push_back((*values)[static_cast<std::size_t>(i) % values->size()]);
            c.request += fuzz::option_line(list->back()) + "\r\n";
        }
        c.request += ".\r\n";
        // A count of 0 still passes a list: only a missing one is refused.
        c.run = [code, list, values](tsc_session* s) {
            return tsc_enumoptcnts2(s, code, list->empty() ? values->data() : list->data(),
                                    static_cast<int>(list->size()));
        };
        break;
    }
    case 5:
        c.request = fuzz::request({"ENUMUSERS", code_line});
        c.run = [code](tsc_session* s) { return tsc_enumusers(s, code); };
        break;
    case 6:
    case 8:
    case 9: {
        static const char* const words[] = {"ENUMUSEDOPTS", "", "ADDUSER", "REMOVEUSER"};
        const char* word = words[call % calls - 6];
        auto user = text_of(in);
        if (!user || has_any(*user, "\r\n"))
            c.refuse = TSC_E_UNKNOWN;
        else
            c.request = fuzz::request({word, code_line, user_line(*user)});
        const int which = call % calls;
        c.run = [code, user, which](tsc_session* s) {
            const char* u = user ? user->c_str() : nullptr;
            return which == 6   ? tsc_enumusedopts(s, code, u)
                   : which == 8 ? tsc_adduser(s, code, u)
                                : tsc_removeuser(s, code, u);
        };
        break;
    }
    case 7: {
        const long version = static_cast<long>(in.i64());
        const uint16_t option = in.u16();
        auto user = text_of(in);
        if (!user || has_any(*user, "\r\n"))
            c.refuse = TSC_E_UNKNOWN;
        else
            c.request =
                fuzz::request({"RELOPTLEASE", code_line, "apl-version: " + std::to_string(version),
                               user_line(*user), fuzz::option_line(option)});
        c.run = [code, version, user, option](tsc_session* s) {
            return tsc_reloptlease(s, code, version, user ? user->c_str() : nullptr, option);
        };
        break;
    }
    case 10: {
        auto user = text_of(in);
        // Count byte: 0xFF no record, 0xFE a block that is no record, 0xFD a record of another
        // type, 0xFC a record whose count went negative; else that many changes (count % 64).
        const uint8_t count = in.u8();
        std::vector<tsc_optchange> changes;
        bool bad_action = false;
        if (count < 0xFC) {
            for (int i = 0; i < count % 64; ++i) {
                const uint8_t a = in.u8();
                const int32_t action = a < 0xF0 ? a % 3 : static_cast<int32_t>(a) - 0xF8;
                bad_action = bad_action || action < 0 || action > 2;
                changes.push_back({action, in.u16()});
            }
        }
        if (!user || has_any(*user, "\r\n"))
            c.refuse = TSC_E_UNKNOWN;
        else if (count == 0xFF || count == 0xFE || count == 0xFC)
            c.refuse = TSC_E_BAD_BLOB;
        else if (count == 0xFD)
            c.refuse = TSC_E_BLOB_TYPE;
        else if (bad_action)
            c.refuse = TSC_E_UNKNOWN;
        if (!c.refuse) {
            static const char* const action_words[] = {"invalid", "add", "remove"};
            c.request = "UPDATEUSEROPTS\r\n" + code_line + "\r\n" + user_line(*user) +
                        "\r\nobjects: " + std::to_string(changes.size()) + "\r\n";
            for (std::size_t i = 0; i < changes.size(); ++i) {
                if (i)
                    c.request += "-\r\n";
                c.request += std::string("action: ") + action_words[changes[i].action] + "\r\n" +
                             fuzz::option_line(changes[i].option_number) + "\r\n";
            }
            c.request += ".\r\n";
        }
        c.run = [code, user, count, changes](tsc_session* s) {
            const char* u = user ? user->c_str() : nullptr;
            if (count == 0xFF)
                return tsc_updateuseropts(s, code, u, nullptr);
            if (count == 0xFE) {
                static const char not_a_record[64] = "TESKLIB5221BLOX";
                return tsc_updateuseropts(s, code, u,
                                          reinterpret_cast<const tsc_blob*>(not_a_record));
            }
            tsc_blob* record = nullptr;
            int rc;
            if (count == 0xFD) {
                text_buf line = TEXT_BUF_INIT;
                text_list body = TEXT_LIST_INIT;
                if (blob_new_response("X", &line, 200, "OK", &body, &record) != 0)
                    fail("a response record could not be built");
                rc = tsc_updateuseropts(s, code, u, record);
            } else {
                // Built with valid actions, then given the input's: the record is the caller's
                // to fill.
                std::vector<tsc_optchange> valid = changes;
                for (auto& ch : valid)
                    ch.action = TSC_ACTION_ADD;
                if (tscb_new_optchanges(valid.data(), static_cast<int32_t>(valid.size()),
                                        &record) != 0)
                    fail("an option changes record could not be built");
                auto* elems = static_cast<tsc_optchange*>(record->data);
                for (std::size_t i = 0; i < changes.size(); ++i)
                    elems[i].action = changes[i].action;
                const int32_t kept = record->count;
                if (count == 0xFC)
                    record->count = -1;
                rc = tsc_updateuseropts(s, code, u, record);
                record->count = kept;
            }
            tscb_free(record);
            return rc;
        };
        break;
    }
    case 11: {
        auto manager = text_of(in);
        auto password = text_of(in);
        if (!manager || manager->empty() || !password || password->empty() ||
            has_any(*manager, "\r\n\t"))
            c.refuse = TSC_E_UNKNOWN;
        else
            c.request =
                fuzz::login_request(realm, manager->c_str(), password->c_str(), prefix.c_str());
        c.run = [manager, password](tsc_session* s) {
            int rc = tsc_mlogin(s, manager ? manager->c_str() : nullptr,
                                password ? password->c_str() : nullptr);
            // The caller wipes its own copy with the library's helpers.
            if (password) {
                std::string copy = *password;
                tsc_wipe_text(copy.data());
                if (copy.find_first_not_of('\0') != std::string::npos)
                    fail("tsc_wipe_text leaves bytes of the text");
                tsc_wipe(copy.data(), copy.size());
            }
            tsc_wipe_text(nullptr);
            return rc;
        };
        break;
    }
    case 12: {
        // The login prefix: exactly seven characters without a control character are taken,
        // anything else refused; none goes back to the built-in one. Sends nothing.
        auto text = text_of(in);
        bool valid = text && text->size() == TSC_LOGIN_PREFIX_LENGTH;
        for (std::size_t i = 0; valid && i < text->size(); ++i)
            valid = static_cast<unsigned char>((*text)[i]) >= 0x20 && (*text)[i] != 0x7F;
        c.sends = false;
        if (text && !valid)
            c.refuse = TSC_E_UNKNOWN;
        prefix = !text ? base_prefix() : valid ? *text : prefix;
        c.run = [text, next = prefix](tsc_session*) {
            int rc = tsc_set_login_prefix(text ? text->c_str() : nullptr);
            if (std::strcmp(tsc_login_prefix(), next.c_str()) != 0)
                fail("the login prefix in force is not the one set", tsc_login_prefix());
            return rc;
        };
        break;
    }
    default:
        c.request = fuzz::request({"//NOP"}, true);
        c.run = [](tsc_session* s) { return tsc_keepalive(s); };
        break;
    }
    return c;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    net_set_wait_round_ms(round_ms);
    // A small fixed receive buffer for every accepted connection: a peer that stops reading
    // stalls a request of a few mebibytes instead of taking it into an ever-growing buffer.
    int small = 16384;
    setsockopt(fuzz::listener(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const bool plain = data[0] & 1;
    reader in(data + 1, size - 1);
    struct planned {
        uint8_t call;
        uint8_t peer_byte;
        call_case c;
    };
    std::vector<planned> plan;
    std::string prefix = base_prefix();
    for (int n = 0; n < 24 && !in.empty(); ++n) {
        const uint8_t call = in.u8();
        const uint8_t peer_byte = in.u8();
        plan.push_back({call, peer_byte, read_call(in, call, prefix)});
    }
    // Only a session whose peer stops reading has a write time-out: elsewhere a loaded machine
    // that holds the peer up for a round must not fail a request.
    bool stalls = false;
    for (const planned& p : plan)
        stalls = stalls || (p.call < 0xF0 && p.c.sends && !p.c.refuse &&
                            treat_of(p.peer_byte) == treat::stall);

    std::atomic<bool> stop{false};
    fuzz::open_signal signal;
    expectations want;
    std::thread peer([&] { peer_main(plain, stop, signal, want); });

    tsc_session* s = nullptr;
    const std::string port = fuzz::port_text();
    int rc = tsc_open_host("127.0.0.1", port.c_str(), 0, stalls ? write_timeout : 0,
                           plain ? TSC_OPEN_PLAIN : TSC_OPEN_ENCIPHERED, &s);
    stop = true;
    if (rc != 0) {
        signal.failed();
        want.finish();
        peer.join();
        fail("the session to the request peer did not open", std::to_string(rc));
    }
    signal.opened(fuzz::keys_of(s));

    tsc_set_login_prefix(nullptr);
    for (std::size_t n = 0; n < plan.size() && s; ++n) {
        const uint8_t call = plan[n].call;
        const uint8_t peer_byte = plan[n].peer_byte;
        call_case& c = plan[n].c;
        if (!c.sends) {
            if (c.run(s) != c.refuse)
                fail("a setting call gave another result than its argument asks for");
            continue;
        }
        if (call >= 0xF0) {
            // The same call without a session: refused before anything else.
            if (c.run(nullptr) != TSC_E_BAD_SESSION)
                fail("a call without a session does not give -28");
            continue;
        }
        const treat how = treat_of(peer_byte);
        if (!c.refuse)
            want.push({c.request, how, answers[peer_byte >> 6]});
        rc = c.run(s);
        fuzz::trace("call", call % calls, rc);
        fuzz::check_message(rc);
        if (c.refuse) {
            if (rc != c.refuse)
                fail("a call did not refuse its arguments as it must", std::to_string(rc));
            fuzz::take_answer(s, rc);
            continue;
        }
        if (how == treat::answer) {
            if (rc != 0)
                fail("a call with valid arguments failed against an answering peer",
                     std::to_string(rc));
            if (call % calls == 11 && plain) {
                // The login's password digest leaves no copy in the send buffer. Only the bytes
                // the login's text took there count: past them the buffer holds whatever its
                // memory held before, copies of this target's own expected requests among them
                // where the allocator hands out a block freed by an earlier input.
                const std::string& req = c.request;
                std::size_t a = req.find('\t') + 1, b = req.find('\t', a) + 1;
                const std::string digest = req.substr(b, req.find('\t', b) - b);
                const net_transport* t = s->transport;
                if (memmem(t->sbuf, std::min(req.size(), t->ssize), digest.data(), digest.size()))
                    fail("the password digest stays in the send buffer", digest);
            }
            fuzz::take_answer(s, rc);
            continue;
        }
        const bool expected = rc == TSC_E_SOCK_WRITE || rc == TSC_E_SOCK_READ || rc == TSC_E_EOF ||
                              (how == treat::stall && rc == TSC_E_WRITE_TIMEOUT);
        if (!expected)
            fail(how == treat::reset ? "a reset connection gave another code"
                                     : "a peer that stopped reading gave another code",
                 std::to_string(rc));
        fuzz::take_answer(s, rc);
        tsc_abort(s);
        s = nullptr;
    }
    if (s) {
        want.push({fuzz::request({"//QUIT"}, true), treat::answer, "200 bye\r\n"});
        rc = tsc_close(s);
        if (rc != 0)
            fail("closing the request session failed", std::to_string(rc));
    }
    tsc_set_login_prefix(nullptr);
    want.finish();
    peer.join();
    return 0;
}
