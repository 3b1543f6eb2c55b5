// Result records: construction, release and the readers of every record type. Sits on the
// text utilities and the error codes; the handle, the framing and the parsers build on it.
#include "records_impl.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Offsets of the text fields of an element, per record type (an end marker of -1).
struct text_fields {
    std::ptrdiff_t offset[3];
};

const text_fields* fields_of(int32_t type) {
    static constexpr text_fields appinfo{{offsetof(tsc_appinfo, apl_name), -1, -1}};
    static constexpr text_fields option{{offsetof(tsc_option, option_name), -1, -1}};
    static constexpr text_fields user{{offsetof(tsc_user, user_name), -1, -1}};
    static constexpr text_fields optfail{
        {offsetof(tsc_optfail, action), offsetof(tsc_optfail, reason_text), -1}};
    switch (type) {
    case TSCB_APPINFO:
        return &appinfo;
    case TSCB_OPTION_LIST:
        return &option;
    case TSCB_USER_LIST:
        return &user;
    case TSCB_CHANGE_FAILURES:
        return &optfail;
    default:
        return nullptr;
    }
}

const char*& text_at(void* elem, std::ptrdiff_t offset) {
    return *reinterpret_cast<const char**>(static_cast<unsigned char*>(elem) + offset);
}

void release_plain(tsc_blob* b) {
    std::free(b->data);
    b->data = nullptr;
    b->count = 0;
}

void release_texts(tsc_blob* b) {
    text_store_free(static_cast<text_store*>(b->text_storage));
    b->text_storage = nullptr;
    release_plain(b);
}

void release_response(tsc_blob* b) {
    if (auto* r = static_cast<tsc_response_data*>(b->data)) {
        text_buf_clear(&r->command);
        text_buf_clear(&r->status_line);
        text_buf_clear(&r->status_text);
        text_lines_clear(&r->body);
        if (tsc_blob* parsed = r->parsed; tscb_is_blob(parsed)) {
            parsed->owner = nullptr; // let go, so that tscb_free accepts it
            tscb_free(parsed);
        }
        r->parsed = nullptr;
    }
    release_plain(b);
}

// A zeroed header carrying the tag, the type and the release routine of the type.
tsc_blob* new_header(int32_t type) {
    auto* b = static_cast<tsc_blob*>(std::calloc(1, sizeof(tsc_blob)));
    if (!b)
        return nullptr;
    std::memcpy(b->tag, TSCB_TAG, TSCB_TAG_LENGTH + 1);
    b->type = type;
    b->release = type == TSCB_RESPONSE ? release_response
                 : fields_of(type)     ? release_texts
                                       : release_plain;
    return b;
}

// Run the release routine and free the header of a record that could not be completed.
void discard(tsc_blob* b) {
    b->release(b);
    std::memset(b->tag, 0, sizeof b->tag);
    std::free(b);
}

bool is_list_type(int32_t type) {
    return type != TSCB_RESPONSE && type != TSCB_TEXT && blob_elem_size(type) != 0;
}

// What a record built from elements takes over from its caller.
enum class taking {
    nothing, // the elements and their texts are copied
    texts,   // the elements are copied; the store their texts lie in is taken over
    all      // the store and the heap block of the elements are taken over
};

// Shared part of blob_new, blob_adopt and blob_take. What is taken over belongs to the record on
// success and stays with the caller on failure.
int build(int32_t type, const void* elems, int32_t count, taking take, text_store* texts,
          tsc_blob** out) {
    if (!out || !is_list_type(type) || count < 0 || (count > 0 && !elems))
        return TSC_E_UNKNOWN;
    tsc_blob* b = new_header(type);
    if (!b)
        return TSC_E_NOMEM;
    std::size_t size = blob_elem_size(type);
    const bool copy_texts = take == taking::nothing;
    if (take == taking::all) {
        // Nothing can fail from here on, so the block never goes back to the caller.
        if (count > 0)
            b->data = const_cast<void*>(elems);
        else
            std::free(const_cast<void*>(elems));
        b->count = count;
    } else if (count > 0) {
        b->data = std::malloc(size * static_cast<std::size_t>(count));
        if (!b->data) {
            discard(b);
            return TSC_E_NOMEM;
        }
        std::memcpy(b->data, elems, size * static_cast<std::size_t>(count));
        b->count = count;
    }
    b->elem_size = static_cast<int32_t>(size);
    if (const text_fields* f = fields_of(type); f && copy_texts) {
        text_store* own = nullptr;
        for (int32_t i = 0; i < count; ++i) {
            void* e = static_cast<unsigned char*>(b->data) + size * static_cast<std::size_t>(i);
            for (std::ptrdiff_t off : f->offset) {
                if (off < 0)
                    break;
                const char*& t = text_at(e, off);
                if (t && !(t = text_store_copy(&own, t, std::strlen(t)))) {
                    text_store_free(own);
                    discard(b);
                    return TSC_E_NOMEM;
                }
            }
        }
        b->text_storage = own;
    } else if (f) {
        b->text_storage = texts;
    }
    *out = b;
    return TSC_OK;
}

int check(const tsc_blob* b, int32_t type, std::size_t elem_size, int absent_code) {
    if (!tscb_is_blob(b))
        return absent_code;
    if (b->type != type || b->elem_size != static_cast<int32_t>(elem_size))
        return TSC_E_BLOB_TYPE;
    return TSC_OK;
}

template <class T> int read_list(const tsc_blob* b, int32_t type, T* buf, int32_t capacity) {
    if (int rc = check(b, type, sizeof(T), TSC_E_BAD_BLOB))
        return rc;
    if (!buf || capacity <= 0 || !b->data)
        return b->count;
    int32_t n = b->count < capacity ? b->count : capacity;
    std::memcpy(buf, b->data, sizeof(T) * static_cast<std::size_t>(n));
    return n;
}

} // namespace

text_store* text_store_grow(text_store** store, std::size_t n) {
    constexpr std::size_t chunk = 16384;
    if (n >= SIZE_MAX / 2)
        return nullptr;
    const std::size_t capacity = n + 1 > chunk ? n + 1 : chunk;
    auto* fresh = static_cast<text_store*>(std::malloc(offsetof(text_store, bytes) + capacity));
    if (!fresh)
        return nullptr;
    fresh->used = 0;
    fresh->capacity = capacity;
    // A text that fills a chunk of its own goes behind the current chunk, which keeps its room.
    text_store* head = *store;
    if (head && capacity > chunk) {
        fresh->next = head->next;
        head->next = fresh;
    } else {
        fresh->next = head;
        *store = fresh;
    }
    return fresh;
}

void text_store_free(text_store* store) {
    while (store) {
        text_store* next = store->next;
        std::free(store);
        store = next;
    }
}

std::size_t blob_elem_size(int32_t type) {
    switch (type) {
    case TSCB_U16_LIST:
        return sizeof(uint16_t);
    case TSCB_U32_LIST:
        return sizeof(uint32_t);
    case TSCB_RESPONSE:
        return sizeof(tsc_response_data);
    case TSCB_APPINFO:
        return sizeof(tsc_appinfo);
    case TSCB_OPTION_LIST:
        return sizeof(tsc_option);
    case TSCB_USER_LIST:
        return sizeof(tsc_user);
    case TSCB_OPTION_COUNTS:
        return sizeof(tsc_optcnt);
    case TSCB_USED_OPTIONS:
        return sizeof(tsc_usedopt);
    case TSCB_OPTION_CHANGES:
        return sizeof(tsc_optchange);
    case TSCB_CHANGE_FAILURES:
        return sizeof(tsc_optfail);
    case TSCB_TEXT:
        return 1;
    default:
        return 0;
    }
}

int blob_new(int32_t type, const void* elems, int32_t count, tsc_blob** out) {
    return build(type, elems, count, taking::nothing, nullptr, out);
}

int blob_adopt(int32_t type, const void* elems, int32_t count, text_store* texts, tsc_blob** out) {
    return build(type, elems, count, taking::texts, texts, out);
}

int blob_take(int32_t type, void* block, int32_t count, text_store* texts, tsc_blob** out) {
    return build(type, block, count, taking::all, texts, out);
}

int blob_new_text(const char* text, std::size_t length, tsc_blob** out) {
    if (!out || (!text && length > 0) || length > INT32_MAX)
        return TSC_E_UNKNOWN;
    tsc_blob* b = new_header(TSCB_TEXT);
    if (!b)
        return TSC_E_NOMEM;
    auto* data = static_cast<char*>(std::malloc(length + 1));
    if (!data) {
        discard(b);
        return TSC_E_NOMEM;
    }
    if (length)
        std::memcpy(data, text, length);
    data[length] = '\0';
    b->data = data;
    b->count = static_cast<int32_t>(length);
    b->elem_size = 1;
    *out = b;
    return TSC_OK;
}

int blob_new_response(const char* command, text_buf* status_line, int32_t status,
                      const char* status_text, text_lines* body, tsc_blob** out) {
    if (!out || !command)
        return TSC_E_UNKNOWN;
    tsc_blob* b = new_header(TSCB_RESPONSE);
    if (!b)
        return TSC_E_NOMEM;
    auto* r = static_cast<tsc_response_data*>(std::calloc(1, sizeof(tsc_response_data)));
    b->data = r;
    // The status text is copied before the status line moves, since it may point into it.
    if (!r || text_buf_set(&r->command, command) != 0 ||
        text_buf_set(&r->status_text, status_text) != 0) {
        discard(b);
        return TSC_E_NOMEM;
    }
    if (status_line) {
        r->status_line = *status_line;
        *status_line = TEXT_BUF_INIT;
    }
    if (body) {
        r->body = *body;
        *body = TEXT_LINES_INIT;
    }
    r->status = status;
    b->count = 1;
    b->elem_size = sizeof(tsc_response_data);
    *out = b;
    return TSC_OK;
}

int blob_new_response(const char* command, text_buf* status_line, int32_t status,
                      const char* status_text, text_list* body, tsc_blob** out) {
    if (!out || !command)
        return TSC_E_UNKNOWN;
    text_lines lines = TEXT_LINES_INIT;
    if (text_lines_assign_list(&lines, body) != 0)
        return TSC_E_NOMEM;
    int rc = blob_new_response(command, status_line, status, status_text, &lines, out);
    text_lines_clear(&lines);
    if (rc == TSC_OK)
        text_list_clear(body);
    return rc;
}

extern "C" {

int tscb_is_blob(const tsc_blob* b) {
    return b && std::memcmp(b->tag, TSCB_TAG, TSCB_TAG_LENGTH) == 0;
}

void tscb_free(tsc_blob* b) {
    // A parsed record goes with its response; freeing it alone would leave the response
    // pointing at freed memory.
    if (!tscb_is_blob(b) || b->owner)
        return;
    // The tag goes first, so a stale pointer to this record fails every later tag check.
    std::memset(b->tag, 0, sizeof b->tag);
    if (b->release)
        b->release(b);
    std::free(b);
}

int tscb_new_optchanges(const tsc_optchange* changes, int32_t count, tsc_blob** out) {
    for (int32_t i = 0; changes && i < count; ++i)
        if (changes[i].action < TSC_ACTION_INVALID || changes[i].action > TSC_ACTION_REMOVE)
            return TSC_E_UNKNOWN;
    return blob_new(TSCB_OPTION_CHANGES, changes, count, out);
}

int tscp_getappinfo(const tsc_blob* b, tsc_appinfo* info) {
    if (int rc = check(b, TSCB_APPINFO, sizeof(tsc_appinfo), TSC_E_BAD_BLOB))
        return rc;
    if (b->count < 1 || !b->data)
        return TSC_E_BAD_BLOB;
    if (!info)
        return TSC_E_UNKNOWN;
    *info = *static_cast<const tsc_appinfo*>(b->data);
    return TSC_OK;
}

int tscp_enumappopts(const tsc_blob* b, tsc_option* buf, int32_t capacity) {
    return read_list(b, TSCB_OPTION_LIST, buf, capacity);
}

int tscp_enumusers(const tsc_blob* b, tsc_user* buf, int32_t capacity) {
    return read_list(b, TSCB_USER_LIST, buf, capacity);
}

int tscp_enumoptcnts(const tsc_blob* b, tsc_optcnt* buf, int32_t capacity) {
    return read_list(b, TSCB_OPTION_COUNTS, buf, capacity);
}

int tscp_enumusedopts(const tsc_blob* b, tsc_usedopt* buf, int32_t capacity) {
    return read_list(b, TSCB_USED_OPTIONS, buf, capacity);
}

int tscb_parse_ulongs(const tsc_blob* b, uint32_t* buf) {
    // This reader reports a missing record as an internal error, not as a bad handle.
    if (int rc = check(b, TSCB_U32_LIST, sizeof(uint32_t), TSC_E_UNKNOWN))
        return rc;
    if (!buf || !b->data)
        return b->count;
    return read_list(b, TSCB_U32_LIST, buf, TSCB_ULONGS_MAX);
}

} // extern "C"
