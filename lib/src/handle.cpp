// The session handle: creation, tag check, response reset and release. Sits above the transport
// and the records, below the framing, the session and the commands.
#include "handle_internal.h"
#include "tesk/errors.h"

#include <cstring>
#include <new>

void secure_wipe(void* p, std::size_t n) {
    if (p && n)
        explicit_bzero(p, n);
}

tsc_session* handle_new() {
    auto* s = new (std::nothrow) tsc_session();
    if (s)
        std::memcpy(s->tag, TSC_SESSION_TAG, session_tag_length);
    return s;
}

void handle_free(tsc_session* s) {
    if (!s)
        return;
    // Clear the tag first, so that a stale pointer fails the tag check.
    std::memset(s->tag, 0, sizeof s->tag);
    for (tsc_blob* record : s->queue)
        tscb_free(record);
    s->queue.clear();
    net_free(s->transport);
    s->transport = nullptr;
    handle_reset_response(s);
    text_buf_clear(&s->protocol_version);
    text_buf_clear(&s->server_version);
    text_buf_clear(&s->line);
    // The captures may still hold the realm from the greeting.
    handle_wipe_list(&s->captures);
    text_list_clear(&s->captures);
    text_list_clear(&s->request);
    // Everything a frame is sealed and opened with: the two keys, their texts and the two key
    // schedules, which would give the keys back.
    secure_wipe(s->key, sizeof s->key);
    secure_wipe(s->key_text, sizeof s->key_text);
    secure_wipe(s->realm, sizeof s->realm);
    secure_wipe(s->realm_text, sizeof s->realm_text);
    secure_wipe(&s->request_cipher, sizeof s->request_cipher);
    secure_wipe(&s->answer_cipher, sizeof s->answer_cipher);
    delete s;
}

int handle_key_schedules(tsc_session* s) {
    const std::size_t realm_length = std::strlen(s->realm_text);
    const std::size_t key_length = std::strlen(s->key_text);
    if (realm_length < bf_min_key_length || realm_length > bf_max_key_length ||
        key_length < bf_min_key_length || key_length > bf_max_key_length)
        return TSC_E_UNKNOWN;
    bf_set_key(&s->request_cipher, s->realm_text, realm_length);
    bf_set_key(&s->answer_cipher, s->key_text, key_length);
    return TSC_OK;
}

void handle_wipe_text(text_buf* t) {
    if (t && t->data)
        secure_wipe(t->data, t->cap);
}

void handle_wipe_list(text_list* l) {
    if (!l)
        return;
    // The private slots beyond the count may keep storage with old content too.
    for (std::size_t i = 0; i < l->cap; ++i)
        handle_wipe_text(&l->items[i]);
}

void handle_wipe_lines(text_lines* l) {
    if (!l)
        return;
    secure_wipe(l->bytes, l->room);
    secure_wipe(l->ends, l->cap * sizeof *l->ends);
}

bool handle_tagged(const tsc_session* s) {
    return s && std::memcmp(s->tag, TSC_SESSION_TAG, session_tag_length) == 0;
}

void handle_reset_response(tsc_session* s) {
    text_buf_clear(&s->status_line);
    text_buf_clear(&s->status_text);
    text_lines_clear(&s->body);
    s->status = 0;
}

int tsc_session_valid(const tsc_session* s) {
    return handle_tagged(s) && net_check(s->transport) ? 1 : 0;
}
