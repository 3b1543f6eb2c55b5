// The session handle: creation, tag check, response reset and release. Sits above the transport
// and the records, below the framing, the session and the commands.
#include "handle_internal.h"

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
    text_list_clear(&s->captures);
    text_list_clear(&s->request);
    secure_wipe(s->key, sizeof s->key);
    secure_wipe(s->key_text, sizeof s->key_text);
    delete s;
}

bool handle_tagged(const tsc_session* s) {
    return s && std::memcmp(s->tag, TSC_SESSION_TAG, session_tag_length) == 0;
}

void handle_reset_response(tsc_session* s) {
    text_buf_clear(&s->status_line);
    text_buf_clear(&s->status_text);
    text_list_clear(&s->body);
    s->status = 0;
}

int tsc_session_valid(const tsc_session* s) {
    return handle_tagged(s) && net_check(s->transport) ? 1 : 0;
}
