// The session handle's layout and the helpers every layer above the transport needs to handle
// it: tag check, response reset, creation, release and wiping. Sits above the transport and the
// records; the framing, the session and the commands build on it. Callers outside the library
// see only the opaque tsc_session of tesk/handle.h.
#pragma once

#include "tesk/crypto.h"
#include "tesk/handle.h"
#include "tesk/net.h"
#include "tesk/records.h"
#include "tesk/text.h"

#include <cstddef>
#include <vector>

// Number of tag characters at the start of the handle (no NUL).
inline constexpr std::size_t session_tag_length = 14;
// Session key and realm: 16 bytes each; their texts.
inline constexpr std::size_t session_key_size = 16;
inline constexpr std::size_t session_key_text_size = 25; // 24 base64 characters and a NUL
inline constexpr std::size_t realm_text_max = 26;

struct tsc_session {
    char tag[session_tag_length];
    net_transport* transport = nullptr;
    unsigned char key[session_key_size] = {};
    unsigned char realm[session_key_size] = {};
    char key_text[session_key_text_size] = {};
    char realm_text[realm_text_max + 1] = {};
    text_buf protocol_version = TEXT_BUF_INIT;
    text_buf server_version = TEXT_BUF_INIT;

    // Result records made from responses, oldest first.
    std::vector<tsc_blob*> queue;

    // Response state of the last read.
    text_buf status_line = TEXT_BUF_INIT;
    int status = 0;
    text_buf status_text = TEXT_BUF_INIT;
    text_lines body = TEXT_LINES_INIT;

    text_buf line = TEXT_BUF_INIT;       // line buffer while reading
    text_list captures = TEXT_LIST_INIT; // pattern captures
    text_list request = TEXT_LIST_INIT;  // request lines of the next send

    bool enciphered = false;

    // The two key schedules of the enciphered frames, built once when the key exchange has sent
    // the session key: requests are keyed with the realm text, answers with the session key
    // text. They stay pristine: every frame works on a fresh copy of its schedule.
    bf_context request_cipher;
    bf_context answer_cipher;
};

// Overwrites n bytes with zeros in a way the compiler cannot drop (null accepted).
void secure_wipe(void* p, std::size_t n);

// A new handle carrying the tag, with empty texts, lists and queue and no transport; null when
// memory runs out. Released with handle_free.
tsc_session* handle_new();

// Clears the tag (so that a stale pointer fails the tag check), frees every queued record, the
// transport (closing its socket) and every text, wipes the session key, the realm, their texts,
// both key schedules and the pattern captures, and frees the handle. Null accepted.
void handle_free(tsc_session* s);

// Builds the two key schedules of the enciphered frames from the realm text (requests) and the
// session key text (answers); once per session, when both are known. Returns 0, or -10 when a
// text is not a usable cipher key (empty or too long); nothing is built then.
int handle_key_schedules(tsc_session* s);

// Overwrites a text's whole storage (its capacity, not only its length) with zeros; the text
// keeps its storage. Null accepted.
void handle_wipe_text(text_buf* t);
// The same for every slot of a list, the private ones beyond the count included.
void handle_wipe_list(text_list* l);
// The same for the whole storage of packed lines.
void handle_wipe_lines(text_lines* l);

// Whether the handle carries the tag (the transport is not looked at).
bool handle_tagged(const tsc_session* s);

// Empties the response state.
void handle_reset_response(tsc_session* s);
