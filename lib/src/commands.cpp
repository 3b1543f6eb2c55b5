// Management command calls and the manager login: each writes its request lines into the
// session, sends them, reads the answer and queues it under the command word. The top layer of
// the library: sits on the session, the framing and the handle.
#include "tesk/commands.h"
#include "framing_internal.h"
#include "handle_internal.h"
#include "tesk/crypto.h"
#include "tesk/errors.h"
#include "tesk/framing.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The login prefix built into the library; the server must use the same text.
constexpr char builtin_login_prefix[] = "TESKMGR";
static_assert(sizeof builtin_login_prefix == TSC_LOGIN_PREFIX_LENGTH + 1);

// The prefix set with tsc_set_login_prefix: its 7 characters and the NUL packed into one word,
// so that a reader on another thread sees the old prefix or the new one, never a mixture; 0 when
// none is set.
static_assert(TSC_LOGIN_PREFIX_LENGTH + 1 == sizeof(std::uint64_t));
std::atomic<std::uint64_t> configured_prefix{0};

bool valid_prefix(const char* p) {
    if (!p || std::strlen(p) != TSC_LOGIN_PREFIX_LENGTH)
        return false;
    for (const char* c = p; *c; ++c)
        if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F)
            return false;
    return true;
}

// A text that goes into a protocol line must not bring line ends of its own.
bool has_line_break(const char* text) {
    return std::strpbrk(text, "\r\n") != nullptr;
}

// Clears the request lines and puts the command word first, then the apl-code line.
int begin_with_code(tsc_session* s, const char* command, uint32_t apl_code) {
    int rc = tsc_request_begin_text(&s->request, command);
    if (rc < 0)
        return rc;
    rc = tsc_request_add(&s->request, "apl-code: 0x%08X", static_cast<unsigned>(apl_code));
    return rc < 0 ? rc : TSC_OK;
}

int add_option_number(tsc_session* s, uint16_t option) {
    int rc = option == 0 ? tsc_request_add(&s->request, "option-number: 0x%04X", 0u)
                         : tsc_request_add(&s->request, "option-number: %05u",
                                           static_cast<unsigned>(option));
    return rc < 0 ? rc : TSC_OK;
}

int add_user_name(tsc_session* s, const char* user) {
    int rc = tsc_request_add(&s->request, "user-name: %s", user);
    return rc < 0 ? rc : TSC_OK;
}

// Ends the request with ".", sends it, reads the answer and queues it under the command word.
int finish(tsc_session* s, const char* command) {
    int rc = tsc_request_end(&s->request);
    if (rc != 0)
        return rc;
    if ((rc = tsc_send(s)) != 0 || (rc = tsc_receive(s)) != 0)
        return rc;
    return tsc_queue_result(s, command);
}

// The commands that take only the application code.
int code_only(tsc_session* s, const char* command, uint32_t apl_code) {
    if (!tsc_session_valid(s))
        return TSC_E_BAD_SESSION;
    int rc = begin_with_code(s, command, apl_code);
    return rc != 0 ? rc : finish(s, command);
}

// The commands that take the application code and a user name.
int code_and_user(tsc_session* s, const char* command, uint32_t apl_code, const char* user) {
    if (!tsc_session_valid(s))
        return TSC_E_BAD_SESSION;
    if (!user || has_line_break(user))
        return TSC_E_UNKNOWN;
    int rc = begin_with_code(s, command, apl_code);
    if (rc == 0)
        rc = add_user_name(s, user);
    return rc != 0 ? rc : finish(s, command);
}

const char* action_word(int32_t action) {
    switch (action) {
    case TSC_ACTION_INVALID:
        return "invalid";
    case TSC_ACTION_ADD:
        return "add";
    case TSC_ACTION_REMOVE:
        return "remove";
    default:
        return nullptr;
    }
}

// base64 of md5(prefix, address, secret): 24 characters and a NUL into out.
void login_digest(const char* address, const char* secret, char out[25]) {
    unsigned char digest[md5_digest_size];
    md5_texts(digest, tsc_login_prefix(), address, secret, nullptr);
    b64_encode(digest, sizeof digest, out);
    secure_wipe(digest, sizeof digest);
}

} // namespace

int tsc_enumapp(tsc_session* s) {
    if (!tsc_session_valid(s))
        return TSC_E_BAD_SESSION;
    int rc = tsc_request_begin_text(&s->request, "ENUMAPP");
    return rc != 0 ? rc : finish(s, "ENUMAPP");
}

int tsc_getappinfo(tsc_session* s, uint32_t apl_code) {
    return code_only(s, "GETAPPINFO", apl_code);
}

int tsc_enumappopts(tsc_session* s, uint32_t apl_code) {
    return code_only(s, "ENUMAPPOPTS", apl_code);
}

int tsc_enumusers(tsc_session* s, uint32_t apl_code) {
    return code_only(s, "ENUMUSERS", apl_code);
}

int tsc_enumoptusers(tsc_session* s, uint32_t apl_code, uint16_t option_number) {
    if (!tsc_session_valid(s))
        return TSC_E_BAD_SESSION;
    int rc = begin_with_code(s, "ENUMOPTUSERS", apl_code);
    if (rc == 0)
        rc = add_option_number(s, option_number);
    return rc != 0 ? rc : finish(s, "ENUMOPTUSERS");
}

int tsc_enumoptcnts2(tsc_session* s, uint32_t apl_code, const uint16_t* options, int count) {
    if (!tsc_session_valid(s))
        return TSC_E_BAD_SESSION;
    if (!options || count < 0)
        return TSC_E_UNKNOWN;
    int rc = begin_with_code(s, "ENUMOPTCNTS", apl_code);
    for (int i = 0; rc == 0 && i < count; ++i)
        rc = add_option_number(s, options[i]);
    return rc != 0 ? rc : finish(s, "ENUMOPTCNTS");
}

int tsc_enumusedopts(tsc_session* s, uint32_t apl_code, const char* user_name) {
    return code_and_user(s, "ENUMUSEDOPTS", apl_code, user_name);
}

int tsc_adduser(tsc_session* s, uint32_t apl_code, const char* user_name) {
    return code_and_user(s, "ADDUSER", apl_code, user_name);
}

int tsc_removeuser(tsc_session* s, uint32_t apl_code, const char* user_name) {
    return code_and_user(s, "REMOVEUSER", apl_code, user_name);
}

int tsc_reloptlease(tsc_session* s, uint32_t apl_code, long apl_version, const char* user_name,
                    uint16_t option_number) {
    if (!tsc_session_valid(s))
        return TSC_E_BAD_SESSION;
    if (!user_name || has_line_break(user_name))
        return TSC_E_UNKNOWN;
    int rc = begin_with_code(s, "RELOPTLEASE", apl_code);
    if (rc == 0 && tsc_request_add(&s->request, "apl-version: %ld", apl_version) < 0)
        rc = TSC_E_NOMEM;
    if (rc == 0)
        rc = add_user_name(s, user_name);
    if (rc == 0)
        rc = add_option_number(s, option_number);
    return rc != 0 ? rc : finish(s, "RELOPTLEASE");
}

int tsc_updateuseropts(tsc_session* s, uint32_t apl_code, const char* user_name,
                       const tsc_blob* changes) {
    if (!tsc_session_valid(s))
        return TSC_E_BAD_SESSION;
    if (!user_name || has_line_break(user_name))
        return TSC_E_UNKNOWN;
    if (!tscb_is_blob(changes))
        return TSC_E_BAD_BLOB;
    if (changes->type != TSCB_OPTION_CHANGES)
        return TSC_E_BLOB_TYPE;
    const auto* elems = static_cast<const tsc_optchange*>(changes->data);
    if (changes->count < 0 || (changes->count > 0 && !elems))
        return TSC_E_BAD_BLOB;
    // Every action must have its request word before anything is written.
    for (int32_t i = 0; i < changes->count; ++i)
        if (!action_word(elems[i].action))
            return TSC_E_UNKNOWN;
    int rc = begin_with_code(s, "UPDATEUSEROPTS", apl_code);
    if (rc == 0)
        rc = add_user_name(s, user_name);
    if (rc == 0 &&
        tsc_request_add(&s->request, "objects: %d", static_cast<int>(changes->count)) < 0)
        rc = TSC_E_NOMEM;
    for (int32_t i = 0; rc == 0 && i < changes->count; ++i) {
        if (i > 0 && tsc_request_add(&s->request, "-") < 0)
            rc = TSC_E_NOMEM;
        if (rc == 0 && tsc_request_add(&s->request, "action: %s", action_word(elems[i].action)) < 0)
            rc = TSC_E_NOMEM;
        if (rc == 0)
            rc = add_option_number(s, elems[i].option_number);
    }
    return rc != 0 ? rc : finish(s, "UPDATEUSEROPTS");
}

int tsc_mlogin(tsc_session* s, const char* manager, const char* password) {
    if (!tsc_session_valid(s))
        return TSC_E_BAD_SESSION;
    if (!manager || !*manager || !password || !*password)
        return TSC_E_UNKNOWN;
    // The manager name goes into the line in clear, between tab-separated fields.
    if (std::strpbrk(manager, "\r\n\t"))
        return TSC_E_UNKNOWN;

    // The digests take the server's address as dotted-decimal text, never a host name.
    const char* address = s->transport->peer.text;
    char name_digest[25], password_digest[25];
    login_digest(address, manager, name_digest);
    login_digest(address, password, password_digest);

    // The line is assembled here rather than through a format, so that no copy of the password
    // digest is left in scratch storage that cannot be wiped.
    const char* parts[] = {"//MLOGIN ", s->realm_text,   "\t", name_digest,
                           "\t",        password_digest, "\t", manager};
    std::size_t length = 0;
    for (const char* p : parts)
        length += std::strlen(p);
    auto* line = static_cast<char*>(std::malloc(length + 1));
    int rc = TSC_OK;
    if (!line) {
        rc = TSC_E_NOMEM;
    } else {
        char* w = line;
        for (const char* p : parts) {
            std::size_t n = std::strlen(p);
            std::memcpy(w, p, n);
            w += n;
        }
        *w = '\0';
        text_list_clear(&s->request);
        rc = text_list_append_n(&s->request, line, length);
        secure_wipe(line, length);
        std::free(line);
    }
    secure_wipe(password_digest, sizeof password_digest);
    if (rc != 0) {
        text_list_clear(&s->request);
        return rc;
    }
    rc = framing_send(s, true);
    // Wipe the request line in the session as soon as it has left.
    for (std::size_t i = 0; i < s->request.cap; ++i)
        if (s->request.items[i].data)
            secure_wipe(s->request.items[i].data, s->request.items[i].cap);
    text_list_clear(&s->request);
    if (rc != 0 || (rc = tsc_receive(s)) != 0)
        return rc;
    return tsc_queue_result(s, "//MLOGIN");
}

const char* tsc_login_prefix_default(void) {
    return builtin_login_prefix;
}

const char* tsc_login_prefix(void) {
    // The reader's own copy: another thread setting a new prefix cannot change it under him.
    thread_local char copy[TSC_LOGIN_PREFIX_LENGTH + 1];
    if (std::uint64_t packed = configured_prefix.load(std::memory_order_acquire)) {
        std::memcpy(copy, &packed, sizeof copy);
        return copy;
    }
    const char* env = std::getenv(TSC_LOGIN_PREFIX_ENV);
    return valid_prefix(env) ? env : builtin_login_prefix;
}

int tsc_set_login_prefix(const char* prefix) {
    if (!prefix) {
        configured_prefix.store(0, std::memory_order_release);
        return TSC_OK;
    }
    if (!valid_prefix(prefix))
        return TSC_E_UNKNOWN;
    std::uint64_t packed = 0;
    std::memcpy(&packed, prefix, TSC_LOGIN_PREFIX_LENGTH + 1);
    configured_prefix.store(packed, std::memory_order_release);
    return TSC_OK;
}

void tsc_wipe(void* p, size_t n) {
    secure_wipe(p, n);
}

void tsc_wipe_text(char* text) {
    if (text)
        secure_wipe(text, std::strlen(text));
}
