// Sessions: server choice, greeting checks, session key, key exchange, keep-alive, orderly
// close and abandonment. Sits on the framing and the handle (and the configuration record, the
// digest helpers and the parsers); the commands run inside it.
#include "tesk/session.h"
#include "framing_internal.h"
#include "handle_internal.h"
#include "tesk/crypto.h"
#include "tesk/errors.h"
#include "tesk/framing.h"
#include "tesk/parsers.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <openssl/rand.h>
#include <sys/random.h>
#include <unistd.h>

namespace {

const line_pattern* greeting_pattern(int which) {
    static line_pattern* const realm = pattern_compile("/^realm:\\s*([A-Za-z0-9/+=]+?)$/");
    static line_pattern* const protocol =
        pattern_compile("/^protocol-version:\\s*(\\d+?\\.\\d+)$/");
    static line_pattern* const server =
        pattern_compile("/^server-version:\\s*(\\d+?\\.\\d+?\\.\\d+)$/");
    return which == 0 ? realm : which == 1 ? protocol : server;
}

// A number from the system's random source for the session key.
bool random_number(unsigned int* value) {
    if (getrandom(value, sizeof *value, 0) == static_cast<ssize_t>(sizeof *value))
        return true;
    return RAND_bytes(reinterpret_cast<unsigned char*>(value), sizeof *value) == 1;
}

// Matches body line i of the response state against a greeting pattern and copies capture 1.
bool greeting_field(tsc_session* s, std::size_t i, int which, text_buf* out) {
    if (!text_lines_present(&s->body, i))
        return false;
    if (pattern_match(text_lines_get(&s->body, i), greeting_pattern(which), &s->captures) < 2)
        return false;
    if (!text_list_present(&s->captures, 1))
        return false;
    return text_buf_set(out, text_list_get(&s->captures, 1)) == 0;
}

int compute_session_key(tsc_session* s) {
    unsigned int random = 0;
    if (!random_number(&random))
        return TSC_E_UNKNOWN;
    char port[16], now[32], pid[16], rnd[16];
    std::snprintf(port, sizeof port, "%u", static_cast<unsigned>(s->transport->peer.port));
    std::snprintf(now, sizeof now, "%lld", static_cast<long long>(std::time(nullptr)));
    std::snprintf(pid, sizeof pid, "%X", static_cast<unsigned>(getpid()));
    std::snprintf(rnd, sizeof rnd, "%u", random);
    md5_texts(s->key, s->transport->peer.text, port, now, pid, rnd, nullptr);
    b64_encode(s->key, sizeof s->key, s->key_text);
    secure_wipe(rnd, sizeof rnd);
    secure_wipe(&random, sizeof random);
    return TSC_OK;
}

int run_greeting(tsc_session* s) {
    int rc = tsc_receive(s);
    if (rc != 0)
        return rc;
    if (s->status != TSC_STATUS_GREETING)
        return TSC_E_SERVER;
    if (text_lines_count(&s->body) < 4)
        return TSC_E_GREETING;
    text_buf realm = TEXT_BUF_INIT;
    bool ok = greeting_field(s, 1, 0, &realm) && greeting_field(s, 2, 1, &s->protocol_version) &&
              greeting_field(s, 3, 2, &s->server_version);
    if (ok) {
        std::size_t n = std::min(text_buf_len(&realm), realm_text_max);
        std::memcpy(s->realm_text, text_buf_str(&realm), n);
        s->realm_text[n] = '\0';
        std::memset(s->realm, 0, sizeof s->realm);
        b64_decode(s->realm_text, s->realm, sizeof s->realm);
    }
    // The realm keys every request: no copy of it stays behind but the handle's own.
    handle_wipe_text(&realm);
    text_buf_clear(&realm);
    handle_wipe_list(&s->captures);
    text_list_clear(&s->captures);
    handle_wipe_lines(&s->body);
    text_lines_clear(&s->body);
    handle_wipe_text(&s->line);
    text_buf_truncate(&s->line, 0);
    if (!ok)
        return TSC_E_GREETING;
    return compute_session_key(s);
}

int run_key_exchange(tsc_session* s) {
    int rc = tsc_request_begin(&s->request, "//CHGES %s", s->key_text);
    if (rc < 0)
        return rc;
    // The line carries the session key text: every copy on the way out is wiped once it left.
    rc = framing_send(s, true);
    handle_wipe_list(&s->request);
    text_list_clear(&s->request);
    // Both keys are known now: their schedules are built once for the whole session, while the
    // server takes the key.
    if (rc == 0)
        rc = handle_key_schedules(s);
    if (rc != 0 || (rc = tsc_receive(s)) != 0 || (rc = tsc_queue_result(s, "//CHGES")) != 0)
        return rc;
    // The answer goes through the same classification as any queued answer: a status other than
    // 200, or an answer that cannot be classified, refuses the exchange.
    tsc_blob* answer = s->queue.back();
    s->queue.pop_back();
    tsc_response_summary summary{};
    int classified = tscp_response(answer, &summary);
    bool accepted = classified == 0 && summary.status == TSC_STATUS_OK;
    tscb_free(answer);
    if (!accepted)
        return TSC_E_GREETING;
    s->enciphered = true;
    return TSC_OK;
}

// Sets up the transport on a connected socket, runs the greeting and, in enciphered mode, the key
// exchange. On failure everything is released, the socket included.
int finish_open(tsc_session* s, int sock, int rtimeout, int stimeout, int mode, tsc_session** out) {
    int rc = net_open(sock, rtimeout, stimeout, &s->transport);
    if (rc != 0) {
        close(sock);
        handle_free(s);
        return rc == NET_ESETUP ? TSC_E_TRANSPORT : TSC_E_NOMEM;
    }
    if ((rc = run_greeting(s)) != 0) {
        handle_free(s);
        return rc;
    }
    if (mode == TSC_OPEN_ENCIPHERED && (rc = run_key_exchange(s)) != 0) {
        // Abandoned without a word to the server, as tsc_abort does.
        handle_free(s);
        return rc;
    }
    text_list_clear(&s->request);
    *out = s;
    return TSC_OK;
}

bool valid_mode(int mode) {
    return mode == TSC_OPEN_ENCIPHERED || mode == TSC_OPEN_PLAIN;
}

// Whether a text field of the configuration record holds its NUL: a text running to the end of
// its field is not read, since its bytes would run on into the next field.
template <std::size_t N> bool terminated(const char (&field)[N]) {
    return std::memchr(field, '\0', N) != nullptr;
}

std::atomic<int> connect_timeout{TSC_CONNECT_TIMEOUT_DEFAULT};

} // namespace

int tsc_set_connect_timeout(int seconds) {
    const int value = seconds > 0 ? seconds : TSC_CONNECT_TIMEOUT_DEFAULT;
    connect_timeout.store(value, std::memory_order_relaxed);
    return value;
}

int tsc_connect_timeout(int stimeout) {
    const int set = connect_timeout.load(std::memory_order_relaxed);
    return stimeout > 0 && stimeout < set ? stimeout : set;
}

int tsc_open_mode_of(const tsc_config* config) {
    return config && config->mode_5221 == TSC_MODE_PLAIN ? TSC_OPEN_PLAIN : TSC_OPEN_ENCIPHERED;
}

int tsc_open(tsc_config* config, int rtimeout, int stimeout, int mode, tsc_session** out) {
    if (out)
        *out = nullptr;
    if (!config || !out || !valid_mode(mode) || config->servers[0][0] == '\0' ||
        config->port[0] == '\0' || !terminated(config->port))
        return TSC_E_UNKNOWN;
    tsc_session* s = handle_new();
    if (!s)
        return TSC_E_NOMEM;
    int count = config->server_count;
    if (count < 0)
        count = 0;
    if (count > TSC_CONFIG_MAX_SERVERS)
        count = TSC_CONFIG_MAX_SERVERS;
    // The server reached last time is tried first; then every slot in file order, that one
    // included, each once and without delay.
    const int wait = tsc_connect_timeout(stimeout);
    auto connect_slot = [&](int i) {
        return terminated(config->servers[i]) ? net_connect(config->servers[i], config->port, wait)
                                              : -1;
    };
    int sock = -1;
    int chosen = -1;
    int current = config->current_server;
    if (current >= 0 && current < count) {
        sock = connect_slot(current);
        if (sock >= 0)
            chosen = current;
    }
    for (int i = 0; sock < 0 && i < count; ++i) {
        sock = connect_slot(i);
        if (sock >= 0)
            chosen = i;
    }
    if (sock < 0) {
        config->current_server = -1;
        handle_free(s);
        return TSC_E_REFUSED;
    }
    config->current_server = chosen;
    return finish_open(s, sock, rtimeout, stimeout, mode, out);
}

int tsc_open_host(const char* host, const char* port, int rtimeout, int stimeout, int mode,
                  tsc_session** out) {
    if (out)
        *out = nullptr;
    if (!host || !*host || !port || !*port || !out || !valid_mode(mode))
        return TSC_E_UNKNOWN;
    tsc_session* s = handle_new();
    if (!s)
        return TSC_E_NOMEM;
    int sock = net_connect(host, port, tsc_connect_timeout(stimeout));
    if (sock < 0) {
        handle_free(s);
        return TSC_E_REFUSED;
    }
    return finish_open(s, sock, rtimeout, stimeout, mode, out);
}

int tsc_keepalive(tsc_session* s) {
    if (!tsc_session_valid(s))
        return TSC_E_BAD_SESSION;
    int rc = tsc_request_begin_text(&s->request, "//NOP");
    if (rc < 0)
        return rc;
    if ((rc = tsc_send(s)) != 0 || (rc = tsc_receive(s)) != 0)
        return rc;
    return tsc_queue_result(s, "//NOP");
}

int tsc_close(tsc_session* s) {
    if (!tsc_session_valid(s))
        return TSC_E_BAD_SESSION;
    int rc = tsc_request_begin_text(&s->request, "//QUIT");
    if (rc == 0)
        rc = tsc_send(s);
    if (rc == 0)
        rc = tsc_receive(s);
    // A server that closes on "//QUIT" without answering has ended the session as asked.
    if (rc == TSC_E_EOF)
        rc = TSC_OK;
    net_drain_close(s->transport->sock);
    handle_free(s);
    return rc;
}

int tsc_abort(tsc_session* s) {
    if (!tsc_session_valid(s))
        return TSC_E_BAD_SESSION;
    handle_free(s);
    return TSC_OK;
}

int tsc_session_get_info(const tsc_session* s, tsc_session_info* info) {
    if (!tsc_session_valid(s))
        return TSC_E_BAD_SESSION;
    if (!info)
        return TSC_E_UNKNOWN;
    info->peer_address = s->transport->peer.text;
    info->peer_port = s->transport->peer.port;
    info->realm_text = s->realm_text;
    info->protocol_version = text_buf_str(&s->protocol_version);
    info->server_version = text_buf_str(&s->server_version);
    info->enciphered = s->enciphered ? 1 : 0;
    return TSC_OK;
}
