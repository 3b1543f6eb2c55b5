// Text utilities: growable texts, text lists, the line reader, delimited line
// patterns on PCRE2 (8-bit), the keyed text map and the record array. The bottom layer
// beside the error codes; every other layer builds on it.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "tesk/text.h"

#include <pcre2.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tesk/errors.h"

// ---------------------------------------------------------------- text_buf

namespace {

// Replaces the storage of `t` by a fresh block holding at least `need` bytes of
// content plus the NUL; the old content is copied. Fresh rather than realloc so
// that a source pointing into the old storage stays readable until the caller
// frees it.
char* grow_block(const text_buf* t, size_t need, size_t* new_cap) {
    // Keeping need + 1 at or below half of SIZE_MAX means the doubling below cannot wrap around to
    // a small capacity.
    if (need >= SIZE_MAX / 2)
        return nullptr;
    size_t cap = t->cap < 32 ? 32 : t->cap;
    // Doubling keeps repeated appends cheap. With cap 32 and need 100 the capacity goes 32, 64,
    // 128, the first value that holds 100 bytes and the NUL.
    while (cap < need + 1)
        cap *= 2;
    char* block = static_cast<char*>(std::malloc(cap));
    if (!block)
        return nullptr;
    if (t->data)
        std::memcpy(block, t->data, t->len);
    block[t->len] = '\0';
    *new_cap = cap;
    return block;
}

// Writes n bytes of `s` at offset `at` of `t`, making the length at + n. `s` may
// point into `t`. On failure `t` is untouched.
int put_bytes(text_buf* t, size_t at, const char* s, size_t n) {
    // Tests the sum at + n by subtraction, so the test itself cannot overflow.
    if (n > SIZE_MAX / 2 - at)
        return TSC_E_NOMEM;
    size_t need = at + n;
    // Room is needed for the content plus one NUL: with cap 32, a length of 31 still fits in place
    // and 32 makes a new block.
    if (!t->data || need + 1 > t->cap) {
        size_t cap = 0;
        char* block = grow_block(t, need, &cap);
        if (!block)
            return TSC_E_NOMEM;
        if (n)
            std::memcpy(block + at, s, n);
        // The old block is freed only after `s` has been copied, because `s` may lie inside it.
        std::free(t->data);
        t->data = block;
        t->cap = cap;
    } else if (n) {
        // memmove rather than memcpy, since in place the source can overlap the target, as when a
        // text is set to its own tail.
        std::memmove(t->data + at, s, n);
    }
    t->len = need;
    t->data[need] = '\0';
    return TSC_OK;
}

} // namespace

extern "C" {

// An absent text reads as "", so callers need no null check. The pointer belongs to `t` and goes
// stale once the text grows, is formatted anew or is cleared.
const char* text_buf_str(const text_buf* t) {
    return t && t->data ? t->data : "";
}

size_t text_buf_len(const text_buf* t) {
    return t && t->data ? t->len : 0;
}

// Passes 0 as the length, which text_buf_set_n takes as "measure up to the NUL".
int text_buf_set(text_buf* t, const char* s) {
    return text_buf_set_n(t, s, 0);
}

int text_buf_set_n(text_buf* t, const char* s, long n) {
    if (!t)
        return TSC_E_UNKNOWN;
    // A length below 1 means `s` is NUL-terminated and gets measured. A positive n is taken as it
    // stands, so NUL bytes within those n bytes become content.
    size_t len = !s ? 0 : n < 1 ? std::strlen(s) : static_cast<size_t>(n);
    if (len == 0) {
        // Setting nothing keeps the storage for reuse. A text that had no storage stays without
        // it, and both read as "".
        text_buf_truncate(t, 0);
        return TSC_OK;
    }
    return put_bytes(t, 0, s, len);
}

int text_buf_append(text_buf* t, const char* s) {
    if (!t)
        return TSC_E_UNKNOWN;
    return s ? text_buf_append_n(t, s, std::strlen(s)) : TSC_OK;
}

int text_buf_append_n(text_buf* t, const char* s, size_t n) {
    if (!t || (!s && n))
        return TSC_E_UNKNOWN;
    if (n == 0)
        return TSC_OK;
    // The write starts at the present length, so the old NUL is overwritten and put_bytes sets a
    // new one. `s` may be part of `t` itself.
    return put_bytes(t, text_buf_len(t), s, n);
}

int text_buf_append_char(text_buf* t, char c) {
    // Fast path for read_line, which appends byte by byte. It needs room for the character and the
    // NUL; with cap 32 it works up to length 31, and the next character goes through put_bytes,
    // which doubles the block.
    if (t && t->data && t->len + 1 < t->cap) {
        t->data[t->len++] = c;
        t->data[t->len] = '\0';
        return TSC_OK;
    }
    return text_buf_append_n(t, &c, 1);
}

int text_buf_format(text_buf* t, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int rc = text_buf_vformat(t, fmt, ap);
    va_end(ap);
    return rc;
}

// Replaces the content by the formatted text and returns its length, not TSC_OK; a negative result
// is an error code. Short results go through the stack buffer, longer ones into a block of exact
// size that `t` takes over.
int text_buf_vformat(text_buf* t, const char* fmt, va_list ap) {
    if (!t || !fmt)
        return TSC_E_UNKNOWN;
    // Format into separate storage first: the arguments may point into `t`, and a
    // failure must leave the old content.
    char small[256];
    va_list again;
    // The first vsnprintf uses up `ap`, so the second pass for long results needs its own copy,
    // made beforehand.
    va_copy(again, ap);
    int n = std::vsnprintf(small, sizeof small, fmt, ap);
    if (n < 0) {
        va_end(again);
        return TSC_E_UNKNOWN;
    }
    int rc = TSC_OK;
    if (n == 0) {
        text_buf_truncate(t, 0);
    } else if (static_cast<size_t>(n) < sizeof small) {
        rc = put_bytes(t, 0, small, static_cast<size_t>(n));
    } else {
        char* block = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
        if (!block) {
            rc = TSC_E_NOMEM;
        } else {
            std::vsnprintf(block, static_cast<size_t>(n) + 1, fmt, again);
            // Freed only after the second pass, which may still read arguments stored in the old
            // block.
            std::free(t->data);
            t->data = block;
            t->len = static_cast<size_t>(n);
            t->cap = static_cast<size_t>(n) + 1;
        }
    }
    va_end(again);
    return rc < 0 ? rc : n;
}

// Shortens only: a length at or beyond the present one changes nothing. The storage stays, so
// later writes can reuse it.
void text_buf_truncate(text_buf* t, size_t len) {
    if (!t || !t->data || len >= t->len)
        return;
    t->len = len;
    t->data[len] = '\0';
}

// Gives the storage back and leaves the text absent. It can be filled again straight away, and
// clearing it twice does no harm.
void text_buf_clear(text_buf* t) {
    if (!t)
        return;
    std::free(t->data);
    t->data = nullptr;
    t->len = 0;
    t->cap = 0;
}

// --------------------------------------------------------------- text_list

size_t text_list_count(const text_list* l) {
    return l ? l->count : 0;
}

// A slot without storage counts as absent and gives null, just like an index past the end.
// text_list_get and text_list_len build on this and turn both cases into "" and 0. The pointer
// goes stale when the list grows, since the slots move.
const text_buf* text_list_at(const text_list* l, size_t i) {
    if (!l || i >= l->count || !l->items[i].data)
        return nullptr;
    return &l->items[i];
}

const char* text_list_get(const text_list* l, size_t i) {
    return text_buf_str(text_list_at(l, i));
}

size_t text_list_len(const text_list* l, size_t i) {
    return text_buf_len(text_list_at(l, i));
}

int text_list_present(const text_list* l, size_t i) {
    return text_list_at(l, i) != nullptr;
}

} // extern "C"

namespace {

// Makes room for n slots. New slots are zero (absent).
int list_reserve(text_list* l, size_t n) {
    if (n <= l->cap)
        return TSC_OK;
    size_t cap = l->cap < 4 ? 4 : l->cap;
    while (cap < n) {
        // Checked before doubling, so that neither cap nor its size in bytes can overflow.
        if (cap > SIZE_MAX / 2 / sizeof(text_buf))
            return TSC_E_NOMEM;
        cap *= 2;
    }
    auto* items = static_cast<text_buf*>(std::realloc(l->items, cap * sizeof(text_buf)));
    if (!items)
        return TSC_E_NOMEM;
    // realloc leaves the new tail undefined. The slots there must be zero, because put_bytes and
    // text_buf_clear would otherwise treat garbage as a pointer to free.
    std::memset(items + l->cap, 0, (cap - l->cap) * sizeof(text_buf));
    l->items = items;
    l->cap = cap;
    return TSC_OK;
}

// Sets slot i (below cap) from n bytes, reusing storage the slot may keep; n == 0
// makes it absent.
int slot_set(text_buf* slot, const char* s, size_t n) {
    if (n == 0) {
        text_buf_clear(slot);
        return TSC_OK;
    }
    return put_bytes(slot, 0, s, n);
}

// Empties the list but keeps the storage of its slots for the next match.
void list_soft_clear(text_list* l) {
    // Slots from count up to cap may therefore still own storage. text_list_clear has to walk to
    // cap for that reason, and text_list_resize has to empty slots before it shows them.
    l->count = 0;
}

} // namespace

extern "C" {

// Makes the count exactly n: surplus entries are freed and new ones are absent. Memory is reserved
// first, so a failure leaves the list as it was.
int text_list_resize(text_list* l, size_t n) {
    if (!l)
        return TSC_E_UNKNOWN;
    if (int rc = list_reserve(l, n); rc < 0)
        return rc;
    for (size_t i = n; i < l->count; ++i)
        text_buf_clear(&l->items[i]);
    // Private slots between the old count and n may hold storage: new entries
    // must be absent.
    for (size_t i = l->count; i < n; ++i)
        text_buf_clear(&l->items[i]);
    l->count = n;
    return TSC_OK;
}

// A null or empty `s` makes the entry absent, since slot_set does not store empty texts. The index
// must lie below count; use resize or append to add entries.
int text_list_set(text_list* l, size_t i, const char* s) {
    return text_list_set_n(l, i, s, s ? std::strlen(s) : 0);
}

int text_list_set_n(text_list* l, size_t i, const char* s, size_t n) {
    if (!l || i >= l->count || (!s && n))
        return TSC_E_UNKNOWN;
    return slot_set(&l->items[i], s, n);
}

int text_list_append(text_list* l, const char* s) {
    return text_list_append_n(l, s, s ? std::strlen(s) : 0);
}

int text_list_append_n(text_list* l, const char* s, size_t n) {
    if (!l || (!s && n))
        return TSC_E_UNKNOWN;
    // Growing moves the slots but not the texts they own, so `s` may be the content of another
    // entry of this list.
    if (int rc = list_reserve(l, l->count + 1); rc < 0)
        return rc;
    if (int rc = slot_set(&l->items[l->count], s, n); rc < 0)
        return rc;
    // Counted only once the slot is filled, so a failed append leaves the visible list unchanged.
    ++l->count;
    return TSC_OK;
}

void text_list_clear(text_list* l) {
    if (!l)
        return;
    // Runs to cap, not count: slots past count can hold storage kept from an earlier match.
    for (size_t i = 0; i < l->cap; ++i)
        text_buf_clear(&l->items[i]);
    std::free(l->items);
    l->items = nullptr;
    l->count = 0;
    l->cap = 0;
}

// --------------------------------------------------------------- text_lines

namespace {

// Grows the line ends to room for at least n lines: to exactly n when `exact`, else doubling.
int lines_grow_ends(text_lines* l, size_t n, bool exact) {
    if (n <= l->cap)
        return TSC_OK;
    // With cap 16 and n 17 this gives 32, or 17 when exact. The exact form serves
    // text_lines_reserve, where the caller knows the final size.
    size_t cap = exact ? n : std::max<size_t>({n, l->cap * 2, 16});
    if (cap > SIZE_MAX / sizeof(uint32_t))
        return TSC_E_NOMEM;
    auto* ends = static_cast<uint32_t*>(std::realloc(l->ends, cap * sizeof(uint32_t)));
    if (!ends)
        return TSC_E_NOMEM;
    l->ends = ends;
    l->cap = cap;
    return TSC_OK;
}

// Grows the byte storage to at least n bytes: to exactly n when `exact`, else doubling.
int lines_grow_bytes(text_lines* l, size_t n, bool exact) {
    if (n <= l->room)
        return TSC_OK;
    size_t room = exact ? n : std::max<size_t>({n, l->room < SIZE_MAX / 2 ? l->room * 2 : n, 256});
    auto* bytes = static_cast<char*>(std::realloc(l->bytes, room));
    if (!bytes)
        return TSC_E_NOMEM;
    l->bytes = bytes;
    l->room = room;
    return TSC_OK;
}

size_t line_start(const text_lines* l, size_t i) {
    return i == 0 ? 0 : size_t{l->ends[i - 1]} + 1;
}

} // namespace

extern "C" {

size_t text_lines_count(const text_lines* l) {
    return l ? l->count : 0;
}

const char* text_lines_get(const text_lines* l, size_t i) {
    if (!l || i >= l->count)
        return "";
    // Points into the shared storage, so an append that grows it, a shrink or a clear makes the
    // pointer stale.
    return l->bytes + line_start(l, i);
}

size_t text_lines_len(const text_lines* l, size_t i) {
    if (!l || i >= l->count)
        return 0;
    return l->ends[i] - line_start(l, i);
}

// An empty line counts as absent, in line with text_list, where an empty entry has no storage. An
// index past the end gives the same answer.
int text_lines_present(const text_lines* l, size_t i) {
    return text_lines_len(l, i) > 0;
}

// `bytes` must include one NUL per line: for "ab" and "c" that is 5. If the second step fails, the
// larger room for the ends stays, which does not change the content.
int text_lines_reserve(text_lines* l, size_t lines, size_t bytes) {
    if (!l)
        return TSC_E_UNKNOWN;
    if (int rc = lines_grow_ends(l, lines, true); rc < 0)
        return rc;
    return lines_grow_bytes(l, bytes, true);
}

// Adds one line of n bytes and its NUL behind the used storage. Both growth steps come before the
// first change to used or count, so a failure keeps the lines already there.
int text_lines_append_n(text_lines* l, const char* s, size_t n) {
    if (!l || (!s && n))
        return TSC_E_UNKNOWN;
    // The offset of the line's NUL must fit in 32 bits.
    if (n > UINT32_MAX - l->used)
        return TSC_E_NOMEM;
    if (int rc = lines_grow_ends(l, l->count + 1, false); rc < 0)
        return rc;
    const size_t need = l->used + n + 1;
    if (need > l->room) {
        // A source inside the storage moves with it.
        const auto from = reinterpret_cast<uintptr_t>(s);
        const auto base = reinterpret_cast<uintptr_t>(l->bytes);
        // Compares addresses as integers, because ordering pointers into different blocks is not
        // defined. The test must run before realloc, after which the old base is no longer valid.
        const bool inside = l->bytes && from >= base && from < base + l->room;
        if (int rc = lines_grow_bytes(l, need, false); rc < 0)
            return rc;
        if (inside)
            s = l->bytes + (from - base);
    }
    if (n)
        std::memmove(l->bytes + l->used, s, n);
    l->bytes[need - 1] = '\0';
    l->used = need;
    l->ends[l->count++] = static_cast<uint32_t>(need - 1);
    return TSC_OK;
}

int text_lines_append(text_lines* l, const char* s) {
    return text_lines_append_n(l, s, s ? std::strlen(s) : 0);
}

// Takes ownership of `block`, which must come from malloc, since it is later passed to realloc and
// free. Its bytes do not become lines: used stays 0, and appends write from the start of the
// block. On bad arguments the caller keeps the block.
int text_lines_take_storage(text_lines* l, char* block, size_t room) {
    if (!l || !block || room == 0)
        return TSC_E_UNKNOWN;
    text_lines_clear(l);
    l->bytes = block;
    l->room = room;
    return TSC_OK;
}

// Copies the list into a fresh value and swaps it in only when complete, so a failure leaves `l`
// as it was. A null or empty list gives no lines; absent entries become empty lines, so the
// indexes stay the same.
int text_lines_assign_list(text_lines* l, const text_list* from) {
    if (!l)
        return TSC_E_UNKNOWN;
    text_lines fresh = TEXT_LINES_INIT;
    const size_t n = text_list_count(from);
    size_t bytes = 0;
    for (size_t i = 0; i < n; ++i)
        bytes += text_list_len(from, i) + 1;
    if (text_lines_reserve(&fresh, n, bytes) != 0) {
        text_lines_clear(&fresh);
        return TSC_E_NOMEM;
    }
    for (size_t i = 0; i < n; ++i) {
        if (text_lines_append_n(&fresh, text_list_get(from, i), text_list_len(from, i)) != 0) {
            text_lines_clear(&fresh);
            return TSC_E_NOMEM;
        }
    }
    text_lines_clear(l);
    *l = fresh;
    return TSC_OK;
}

void text_lines_shrink(text_lines* l) {
    if (!l)
        return;
    if (l->used < l->room) {
        // Handled apart because realloc to size 0 does not behave the same everywhere.
        if (l->used == 0) {
            std::free(l->bytes);
            l->bytes = nullptr;
            l->room = 0;
        } else if (auto* bytes = static_cast<char*>(std::realloc(l->bytes, l->used))) {
            l->bytes = bytes;
            l->room = l->used;
        }
    }
    if (l->count < l->cap) {
        if (l->count == 0) {
            std::free(l->ends);
            l->ends = nullptr;
            l->cap = 0;
        } else if (auto* ends =
                       static_cast<uint32_t*>(std::realloc(l->ends, l->count * sizeof(uint32_t)))) {
            l->ends = ends;
            l->cap = l->count;
        }
    }
}

void text_lines_clear(text_lines* l) {
    if (!l)
        return;
    std::free(l->bytes);
    std::free(l->ends);
    *l = TEXT_LINES_INIT;
}

} // extern "C"

// --------------------------------------------------------------- read_line

int read_line(text_buf* t, FILE* f) {
    if (!t || !f)
        return TSC_E_UNKNOWN;
    text_buf_truncate(t, 0);
    // Takes the stream lock once for the whole line, which getc_unlocked requires, and keeps other
    // threads from reading in the middle of the line.
    flockfile(f);
    int rc = 0;
    bool any = false;
    int c;
    while ((c = getc_unlocked(f)) != EOF) {
        if (c == '\r' || c == '\n') {
            // Marks that something was read, so an empty line returns 1 and can be told from the
            // end of the file.
            any = true;
            // One line end: any run of carriage returns, then one line feed.
            while (c == '\r')
                c = getc_unlocked(f);
            // The character after a bare carriage return belongs to the next line. "a\rb" gives
            // "a" and then "b", while "a\r\r\n" gives just "a".
            if (c != '\n' && c != EOF)
                ungetc(c, f);
            break;
        }
        any = true;
        if (text_buf_append_char(t, static_cast<char>(c)) < 0) {
            rc = TSC_E_NOMEM;
            break;
        }
    }
    // Asked while the stream is still locked, so another thread cannot change the error state in
    // between. After a memory failure c is not EOF, and rc decides.
    bool failed = c == EOF && ferror(f);
    funlockfile(f);
    if (rc < 0)
        return rc;
    // A read error ends the line without telling whether the file really ended.
    if (failed)
        return TSC_E_UNKNOWN;
    return any ? 1 : 0;
}

} // extern "C"

// ------------------------------------------------------------- line_pattern

struct line_pattern {
    // Null when the expression did not compile; error and error_offset then tell why.
    pcre2_code* code = nullptr;
    bool jit = false;
    // Counted as three per pair. pattern_compile sets it to at least 20, and pairs follows from
    // it.
    int slots = 20;
    uint32_t pairs = 6; // slots / 3: the pairs a match offers
    size_t error_offset = 0;
    char error[160] = {};
};

namespace {

// Match data of the calling thread, grown to the largest pattern it met, so a match allocates
// nothing after the first ones and threads never share it. Plain data, so that a match reaches
// it without a check that it is set up; the release below frees it when the thread ends.
struct thread_match_data {
    pcre2_match_data* data;
    const PCRE2_SIZE* ovector; // the pairs of the last match, in `data`
    uint32_t pairs;
};

thread_local thread_match_data match_data;

struct thread_match_release {
    ~thread_match_release() {
        pcre2_match_data_free(match_data.data);
        // Back to zero pairs, so a later match in this thread would create new data rather than
        // use the freed block.
        match_data = {};
    }
};

thread_local thread_match_release match_release;

// Gives the thread match data for at least `need` pairs; false when memory fails.
[[gnu::noinline]] bool grow_match_data(uint32_t need) {
    // The new data is created before the old is freed, so a failure leaves the thread with working
    // data for smaller patterns.
    pcre2_match_data* fresh = pcre2_match_data_create(need, nullptr);
    if (!fresh)
        return false;
    // The first use in a thread sets up the release of its match data.
    (void)&match_release;
    pcre2_match_data_free(match_data.data);
    match_data = {fresh, pcre2_get_ovector_pointer(fresh), need};
    return true;
}

// Fixed ASCII set, so the result does not depend on the locale. The same holds for is_alnum.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool is_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

} // namespace

extern "C" {

// Has two kinds of failure. Null means a null text, a bad delimiter, an unknown option letter or
// no memory. An expression that PCRE2 rejects still gives an object, which holds the message and
// must be freed; pattern_ok tells it from a usable one.
line_pattern* pattern_compile(const char* text) {
    if (!text)
        return nullptr;
    const char* p = text;
    while (is_blank(*p))
        ++p;
    char delim = *p;
    if (delim == '\0' || delim == '\\' || is_alnum(delim))
        return nullptr;
    const char* expr = p + 1;
    // The last delimiter closes the expression, so the delimiter may also occur inside: "/a/b/i"
    // has the expression a/b and the option i. Without a closing one, the whole rest is the
    // expression and there are no options.
    const char* close = std::strrchr(expr, delim);
    size_t expr_len = close ? static_cast<size_t>(close - expr) : std::strlen(expr);
    // Subjects are matched as plain bytes, and an expression cannot switch UTF mode on by itself.
    uint32_t options = PCRE2_NEVER_UTF;
    if (close) {
        for (const char* f = close + 1; *f; ++f) {
            switch (*f) {
            case 'A':
                options |= PCRE2_ANCHORED;
                break;
            case 'E':
                options |= PCRE2_DOLLAR_ENDONLY;
                break;
            case 'U':
                options |= PCRE2_UNGREEDY;
                break;
            case 'X':
                break; // unknown escapes are errors in PCRE2 anyway
            case 'i':
                options |= PCRE2_CASELESS;
                break;
            case 'm':
                options |= PCRE2_MULTILINE;
                break;
            case 's':
                options |= PCRE2_DOTALL;
                break;
            case 'x':
                options |= PCRE2_EXTENDED;
                break;
            case ' ':
            case '\n':
                break;
            default:
                return nullptr;
            }
        }
    }
    auto* lp = new (std::nothrow) line_pattern;
    if (!lp)
        return nullptr;
    // Each capturing group needs an opening parenthesis, so this count is an upper bound; escaped
    // and non-capturing ones only make it larger.
    size_t parens = 0;
    for (const char* c = text; *c; ++c)
        parens += *c == '(';
    // Three slots per parenthesis plus 12, which leaves room for the whole match. Five parentheses
    // give 27 slots and 9 pairs; two give 18, raised to 20, and so 6 pairs. The first branch keeps
    // the int from overflowing.
    lp->slots = parens > (INT_MAX - 12) / 3 ? INT_MAX / 3 * 3 : static_cast<int>(3 * parens + 12);
    if (lp->slots < 20)
        lp->slots = 20;
    lp->pairs = static_cast<uint32_t>(lp->slots / 3);
    int err = 0;
    PCRE2_SIZE offset = 0;
    lp->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(expr), expr_len, options, &err, &offset,
                             nullptr);
    if (!lp->code) {
        // Counted from the character after the opening delimiter, not from the start of `text`.
        lp->error_offset = offset;
        pcre2_get_error_message(err, reinterpret_cast<PCRE2_UCHAR*>(lp->error), sizeof lp->error);
        return lp;
    }
    // Optional: where JIT is not available the flag stays false and run_match uses the
    // interpreter.
    lp->jit = pcre2_jit_compile(lp->code, PCRE2_JIT_COMPLETE) == 0;
    return lp;
}

void pattern_free(line_pattern* p) {
    if (!p)
        return;
    // The code is null after a failed compile, which pcre2_code_free accepts.
    pcre2_code_free(p->code);
    delete p;
}

int pattern_ok(const line_pattern* p) {
    return p && p->code;
}

const char* pattern_error(const line_pattern* p) {
    return p ? p->error : "";
}

size_t pattern_error_offset(const line_pattern* p) {
    return p ? p->error_offset : 0;
}

int pattern_slots(const line_pattern* p) {
    return p ? p->slots : 0;
}

namespace {

// Runs p (compiled, subject non-empty) over subject with the thread's match data. Returns the
// pairs the match set, at most the pattern's; 0 without a match; -1 when no match data could be
// had. *ovector receives where the pairs of a match are. Inlined into every matcher: the parsers
// run it for every line of an answer.
inline int run_match(const char* subject, size_t len, const line_pattern* p,
                     const PCRE2_SIZE** ovector) {
    const uint32_t pairs = p->pairs;
    // The data only grows. Once the thread has met its largest pattern, this test fails and the
    // match allocates no match data.
    if (match_data.pairs < pairs && !grow_match_data(pairs)) [[unlikely]]
        return -1;
    const thread_match_data& md = match_data;
    auto* s = reinterpret_cast<PCRE2_SPTR>(subject);
    *ovector = md.ovector;
    // pcre2_jit_match skips the checks of pcre2_match and works only on code that JIT has
    // compiled, hence the flag.
    int rc = p->jit ? pcre2_jit_match(p->code, s, len, 0, 0, md.data, nullptr)
                    : pcre2_match(p->code, s, len, 0, 0, md.data, nullptr);
    // No match and other negative PCRE2 codes all become 0, which leaves -1 for missing match data
    // alone.
    if (rc < 0)
        return 0;
    // rc == 0: the slots did not suffice; the match counts with all of them.
    uint32_t n = rc == 0 || static_cast<uint32_t>(rc) > pairs ? pairs : static_cast<uint32_t>(rc);
    return static_cast<int>(n);
}

} // namespace

// Copies the matched texts into `captures`, entry 0 being the whole match. For (a)|(b)|(c) on "b"
// the count is 3: "b", an absent entry, "b"; the third group, past the last one that took part, is
// not counted. Returns the count, 0 without a match and -1 without memory.
int pattern_match_n(const char* subject, size_t len, const line_pattern* p, text_list* captures) {
    if (captures)
        list_soft_clear(captures);
    if (!subject || len == 0 || !p || !p->code)
        return 0;
    const PCRE2_SIZE* ov = nullptr;
    const int matched = run_match(subject, len, p, &ov);
    if (matched <= 0)
        return matched;
    uint32_t n = static_cast<uint32_t>(matched);
    if (!captures)
        return matched;
    if (list_reserve(captures, n) < 0)
        return -1;
    for (uint32_t i = 0; i < n; ++i) {
        PCRE2_SIZE from = ov[2 * i], to = ov[2 * i + 1];
        // Groups that did not take part and groups that matched nothing both become absent
        // entries. Callers who must tell them apart can use the spans instead.
        bool present = from != PCRE2_UNSET && to > from;
        if (slot_set(&captures->items[i], present ? subject + from : nullptr,
                     present ? to - from : 0) < 0) {
            list_soft_clear(captures);
            return -1;
        }
    }
    // Set last: until all slots are written, the list shows as empty.
    captures->count = n;
    return static_cast<int>(n);
}

// Copies offsets instead of texts, so it needs no memory beyond the match data. `spans` must have
// room for 2 * max_pairs values; pair i is spans[2i] up to, but not including, spans[2i + 1].
// Further pairs are dropped, and the result counts those written.
int pattern_match_spans(const char* subject, size_t len, const line_pattern* p, size_t* spans,
                        int max_pairs) {
    if (!subject || len == 0 || !p || !p->code || !spans || max_pairs < 1)
        return 0;
    const PCRE2_SIZE* ov = nullptr;
    const int matched = run_match(subject, len, p, &ov);
    if (matched <= 0)
        return matched;
    uint32_t n = static_cast<uint32_t>(matched);
    if (n > static_cast<uint32_t>(max_pairs))
        n = static_cast<uint32_t>(max_pairs);
    // The marker for an unset group must have the same value on both sides, since the offsets are
    // copied as they are.
    static_assert(PCRE2_UNSET == PATTERN_UNSET);
    for (uint32_t i = 0; i < 2 * n; ++i)
        spans[i] = ov[i];
    return static_cast<int>(n);
}

// Copies nothing: `*spans` points into the thread's match data. It holds until the next match in
// the same thread, with whatever pattern, and may be read only when the result is above 0.
int pattern_match_view(const char* subject, size_t len, const line_pattern* p,
                       const size_t** spans) {
    if (!subject || len == 0 || !p || !p->code || !spans)
        return 0;
    const PCRE2_SIZE* ov = nullptr;
    const int matched = run_match(subject, len, p, &ov);
    *spans = ov;
    return matched;
}

int pattern_match(const char* subject, const line_pattern* p, text_list* captures) {
    return pattern_match_n(subject, subject ? std::strlen(subject) : 0, p, captures);
}

// Compiles and frees the pattern on each call, so a pattern used repeatedly is better compiled
// once. Returns -1 when pattern_compile gives no object or the match runs out of memory.
int pattern_match_text(const char* subject, const char* pattern, text_list* captures) {
    if (captures)
        list_soft_clear(captures);
    line_pattern* p = pattern_compile(pattern);
    if (!p)
        return -1;
    int rc = pattern_match(subject, p, captures);
    pattern_free(p);
    return rc;
}

} // extern "C"

// ----------------------------------------------------------------- text_map

struct text_map_entry {
    text_map_entry* next;
    char* key;
    char* value;
};

namespace {

// Folds ASCII letters only: 'a', 97, becomes 'A', 65, and bytes above 127 stay as they are.
unsigned char upper(unsigned char c) {
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c;
}

// Must fold case just as key_equal does, or equal keys would land in different buckets. Ignoring
// case, "ab" and "AB" both give 65 * 33 + 66 = 2211, which is bucket 3 of 16. The unsigned
// arithmetic wraps for long keys, which does no harm.
uint32_t key_hash(const char* key, bool ignore_case) {
    uint32_t h = 0;
    for (const auto* c = reinterpret_cast<const unsigned char*>(key); *c; ++c)
        h = h * 33u + (ignore_case ? upper(*c) : *c);
    return h;
}

bool key_equal(const char* a, const char* b, bool ignore_case) {
    if (!ignore_case)
        return std::strcmp(a, b) == 0;
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    for (; *x && upper(*x) == upper(*y); ++x, ++y) {
    }
    // The loop stops at the first difference or at the end of `a`. Only if both texts end here are
    // the two bytes equal: "ab" and "abc" compare 0 with 'C'.
    return upper(*x) == upper(*y);
}

char* copy_text(const char* s) {
    size_t n = std::strlen(s) + 1;
    char* c = static_cast<char*>(std::malloc(n));
    if (c)
        std::memcpy(c, s, n);
    return c;
}

text_map_entry** bucket_of(const text_map* m, const char* key) {
    // bucket_count must not be zero, which text_map_init ensures; callers check that buckets is
    // set before coming here.
    return &m->buckets[key_hash(key, m->ignore_case != 0) % m->bucket_count];
}

} // namespace

extern "C" {

// The number of buckets is fixed here and does not grow with the entries, so it should suit the
// expected count. Old fields are overwritten without being freed, so a map in use must go through
// text_map_free first.
int text_map_init(text_map* m, size_t buckets, int ignore_case) {
    if (!m || buckets == 0)
        return TSC_E_UNKNOWN;
    auto** b = static_cast<text_map_entry**>(std::calloc(buckets, sizeof(text_map_entry*)));
    if (!b)
        return TSC_E_NOMEM;
    m->buckets = b;
    m->bucket_count = buckets;
    m->count = 0;
    m->ignore_case = ignore_case ? 1 : 0;
    return TSC_OK;
}

int text_map_set(text_map* m, const char* key, const char* value) {
    if (!m || !m->buckets || !key)
        return TSC_E_UNKNOWN;
    // Copied before anything is changed or freed, so `value` may be the text stored under this
    // very key, and a failure leaves the map as it was. A null value is stored as "".
    char* v = copy_text(value ? value : "");
    if (!v)
        return TSC_E_NOMEM;
    text_map_entry** link = bucket_of(m, key);
    // Walks the links rather than the entries, so that at the end `link` is the place where a new
    // entry is hung in.
    for (; *link; link = &(*link)->next) {
        if (key_equal((*link)->key, key, m->ignore_case != 0)) {
            // Only the value is replaced; the key keeps the spelling it was first stored with.
            std::free((*link)->value);
            (*link)->value = v;
            return TSC_OK;
        }
    }
    auto* e = static_cast<text_map_entry*>(std::malloc(sizeof(text_map_entry)));
    char* k = e ? copy_text(key) : nullptr;
    // Covers both failures, since k is also null when the entry could not be had; free accepts the
    // null `e`.
    if (!k) {
        std::free(e);
        std::free(v);
        return TSC_E_NOMEM;
    }
    *e = {nullptr, k, v};
    *link = e;
    ++m->count;
    return TSC_OK;
}

// Null means the key is missing, while an empty value gives "". The text belongs to the map and is
// valid until the key is set again or the map is cleared.
const char* text_map_get(const text_map* m, const char* key) {
    if (!m || !m->buckets || !key)
        return nullptr;
    for (text_map_entry* e = *bucket_of(m, key); e; e = e->next)
        if (key_equal(e->key, key, m->ignore_case != 0))
            return e->value;
    return nullptr;
}

size_t text_map_count(const text_map* m) {
    return m ? m->count : 0;
}

// Visits bucket by bucket, and within a bucket in the order the keys were added, so the overall
// order is not that of insertion. A non-zero result of `fn` stops the walk and is returned. `fn`
// must not clear the map, as the walk still reads the entry after the call.
int text_map_foreach(const text_map* m, int (*fn)(const char*, const char*, void*), void* ctx) {
    if (!m || !m->buckets || !fn)
        return 0;
    for (size_t b = 0; b < m->bucket_count; ++b)
        for (text_map_entry* e = m->buckets[b]; e; e = e->next)
            if (int rc = fn(e->key, e->value, ctx))
                return rc;
    return 0;
}

void text_map_clear(text_map* m) {
    if (!m || !m->buckets)
        return;
    for (size_t b = 0; b < m->bucket_count; ++b) {
        for (text_map_entry* e = m->buckets[b]; e;) {
            // Read before the entry is freed.
            text_map_entry* next = e->next;
            std::free(e->key);
            std::free(e->value);
            std::free(e);
            e = next;
        }
        // The buckets stay allocated, so the cleared map can be filled again without a new init.
        m->buckets[b] = nullptr;
    }
    m->count = 0;
}

// Unlike text_map_clear, this leaves the map without buckets: set then returns an error and get
// finds nothing until text_map_init is called again.
void text_map_free(text_map* m) {
    if (!m)
        return;
    text_map_clear(m);
    std::free(m->buckets);
    m->buckets = nullptr;
    m->bucket_count = 0;
}

// ---------------------------------------------------------------- rec_array

int rec_array_init(rec_array* a, size_t elem_size) {
    if (!a || elem_size == 0)
        return TSC_E_UNKNOWN;
    *a = {nullptr, elem_size, 0, 0};
    return TSC_OK;
}

int rec_array_reserve(rec_array* a, size_t n) {
    if (!a || a->elem_size == 0)
        return TSC_E_UNKNOWN;
    if (n <= a->cap)
        return TSC_OK;
    // Keeps n * elem_size from overflowing.
    if (n > SIZE_MAX / a->elem_size)
        return TSC_E_NOMEM;
    // Grows to exactly n. The records may move, so pointers from rec_array_at go stale, and the
    // records must be plain data that can be copied as bytes.
    auto* d = static_cast<unsigned char*>(std::realloc(a->data, n * a->elem_size));
    if (!d)
        return TSC_E_NOMEM;
    a->data = d;
    a->cap = n;
    return TSC_OK;
}

int rec_array_set_count(rec_array* a, size_t n) {
    if (!a || a->elem_size == 0)
        return TSC_E_UNKNOWN;
    if (n > a->cap) {
        // Leaves a little spare room so that not every push reallocates: from cap 4, a count of 5
        // reserves 8, while a count of 20 reserves just 20.
        size_t want = a->cap + 4 > n ? a->cap + 4 : n;
        if (want < a->cap)
            return TSC_E_NOMEM;
        if (int rc = rec_array_reserve(a, want); rc < 0)
            return rc;
    }
    // Clears all records that come into view, including those left over from a larger count before
    // a shrink. Shrinking only lowers the count and keeps the storage.
    if (n > a->count)
        std::memset(a->data + a->count * a->elem_size, 0, (n - a->count) * a->elem_size);
    a->count = n;
    return TSC_OK;
}

void* rec_array_at(const rec_array* a, size_t i) {
    if (!a || i >= a->count)
        return nullptr;
    return a->data + i * a->elem_size;
}

// Adds one record at the end; a null `elem` leaves it zeroed. `elem` must not point into the array
// itself, whose storage may move before the copy.
int rec_array_push(rec_array* a, const void* elem) {
    if (!a)
        return TSC_E_UNKNOWN;
    if (int rc = rec_array_set_count(a, a->count + 1); rc < 0)
        return rc;
    if (elem)
        std::memcpy(rec_array_at(a, a->count - 1), elem, a->elem_size);
    return TSC_OK;
}

// Keeps elem_size, so the array can be used again without rec_array_init.
void rec_array_clear(rec_array* a) {
    if (!a)
        return;
    std::free(a->data);
    a->data = nullptr;
    a->count = 0;
    a->cap = 0;
}

} // extern "C"
