/* Text utilities of the client library: growable byte texts, lists of optional
 * texts, a line reader, delimited line patterns (PCRE2, 8-bit, no UTF), a keyed
 * text map and a growable array of fixed-size records. The bottom layer beside the error
 * codes (whose values its calls return); every other layer builds on it. */
#ifndef TESK_TEXT_H
#define TESK_TEXT_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
#include <memory>
#include <string_view>
extern "C" {
#endif

#if defined(__GNUC__)
#define TESK_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define TESK_PRINTF(f, a)
#endif

/* Unless stated otherwise, functions returning int give 0 on success,
 * TSC_E_NOMEM (-11) when memory cannot be had and TSC_E_UNKNOWN (-10) for a null
 * object or a bad argument. A failed call leaves its object valid and, where it
 * could not grow, with its old content. Nothing here prints or shows anything. */

/* ------------------------------------------------------------------ text_buf */

/* A growable byte string. Plain data: a zero-filled text_buf (TEXT_BUF_INIT,
 * memset or `text_buf t{}`) is a valid empty text. A text without storage
 * (data == NULL) reads as "". When data is set it holds len bytes (which may
 * include NUL bytes) followed by a terminating NUL; cap counts the bytes of
 * storage. The text owns its storage; release it with text_buf_clear(). */
typedef struct text_buf {
    char* data;
    size_t len;
    size_t cap;
} text_buf;

#define TEXT_BUF_INIT                                                                              \
    { NULL, 0, 0 }

/* The content as a NUL-terminated text: "" when the text has no storage or
 * `t` is null. Borrowed; valid until the text next changes. */
const char* text_buf_str(const text_buf* t);
/* The length in bytes; 0 for null. */
size_t text_buf_len(const text_buf* t);

/* Set from a NUL-terminated text; a null or empty `s` makes the text empty.
 * `s` may point into `t` itself. */
int text_buf_set(text_buf* t, const char* s);
/* Set from the first n bytes of `s` (exactly n bytes, NUL bytes included);
 * n < 1 means up to the terminating NUL of `s`. A null `s` makes the text empty. */
int text_buf_set_n(text_buf* t, const char* s, long n);
/* Append a NUL-terminated text (null or "" appends nothing). */
int text_buf_append(text_buf* t, const char* s);
/* Append exactly n bytes of `s` (NUL bytes included). */
int text_buf_append_n(text_buf* t, const char* s, size_t n);
/* Append one byte. */
int text_buf_append_char(text_buf* t, char c);
/* Replace the content by the printf-style formatting of `fmt`. Returns the new
 * length (>= 0), TSC_E_NOMEM or TSC_E_UNKNOWN (a format error or a result longer
 * than INT_MAX); on failure the old content stays. Arguments may point into `t`. */
int text_buf_format(text_buf* t, const char* fmt, ...) TESK_PRINTF(2, 3);
int text_buf_vformat(text_buf* t, const char* fmt, va_list ap) TESK_PRINTF(2, 0);
/* Cut the text to `len` bytes (no effect when it is not longer); keeps storage. */
void text_buf_truncate(text_buf* t, size_t len);
/* Empty the text and free its storage. Harmless on null and on an empty text. */
void text_buf_clear(text_buf* t);

/* ----------------------------------------------------------------- text_list */

/* An ordered list of entries, each a text or absent. Plain data: zero-filled is
 * a valid empty list (TEXT_LIST_INIT). Entries 0..count-1 are items[0..count-1];
 * an entry whose data is NULL is absent and reads as "". Slots between count and
 * cap are private (they may keep storage for reuse). The list owns every entry;
 * release everything with text_list_clear(). */
typedef struct text_list {
    text_buf* items;
    size_t count;
    size_t cap;
} text_list;

#define TEXT_LIST_INIT                                                                             \
    { NULL, 0, 0 }

/* Number of entries; 0 for null. */
size_t text_list_count(const text_list* l);
/* Entry i as a NUL-terminated text: "" when absent, out of range or `l` null.
 * Borrowed; valid until the list next changes. */
const char* text_list_get(const text_list* l, size_t i);
/* Length of entry i in bytes (0 when absent or out of range). */
size_t text_list_len(const text_list* l, size_t i);
/* Entry i, or null when absent or out of range. Borrowed. */
const text_buf* text_list_at(const text_list* l, size_t i);
/* Whether entry i exists and is not absent. */
int text_list_present(const text_list* l, size_t i);

/* Resize to n entries; new entries are absent, dropped entries are freed. */
int text_list_resize(text_list* l, size_t n);
/* Set entry i from a NUL-terminated text; null or "" makes the entry absent.
 * TSC_E_UNKNOWN when i is not below the count (the list is unchanged). */
int text_list_set(text_list* l, size_t i, const char* s);
/* Set entry i from exactly n bytes; n == 0 makes the entry absent. */
int text_list_set_n(text_list* l, size_t i, const char* s, size_t n);
/* Append an entry (grow by one, set the last entry from `s` as text_list_set).
 * On failure the list keeps its old count. */
int text_list_append(text_list* l, const char* s);
int text_list_append_n(text_list* l, const char* s, size_t n);
/* Free every entry and leave a list of length 0. Harmless on null. */
void text_list_clear(text_list* l);

/* ---------------------------------------------------------------- text_lines */

/* A packed list of lines, for long lists that are built once and then read: one block of bytes
 * holding every line followed by a NUL, and for each line the offset of its NUL. Two allocations
 * in all, where a text_list makes one per entry. An empty line reads as "" and counts as not
 * present, as an absent text_list entry does, so that both lists read alike. Plain data:
 * zero-filled is a valid empty list (TEXT_LINES_INIT). Line i runs from offset
 * (i ? ends[i - 1] + 1 : 0) up to ends[i]; lines may hold NUL bytes. At most UINT32_MAX bytes
 * in all. The list owns its storage; release it with text_lines_clear(). */
typedef struct text_lines {
    char* bytes;    /* `used` bytes of lines and their NULs, `room` bytes of storage */
    uint32_t* ends; /* ends[i]: offset in `bytes` of the NUL after line i; room for `cap` */
    size_t count;
    size_t cap;
    size_t used;
    size_t room;
} text_lines;

#define TEXT_LINES_INIT                                                                            \
    { NULL, NULL, 0, 0, 0, 0 }

/* Number of lines; 0 for null. */
size_t text_lines_count(const text_lines* l);
/* Line i as a NUL-terminated text: "" when empty, out of range or `l` null. Borrowed; valid
 * until the list next changes. */
const char* text_lines_get(const text_lines* l, size_t i);
/* Length of line i in bytes (0 when out of range). */
size_t text_lines_len(const text_lines* l, size_t i);
/* Whether line i exists and is not empty. */
int text_lines_present(const text_lines* l, size_t i);

/* Make room for at least `lines` lines and `bytes` bytes of storage in all (the lines' bytes and
 * one NUL each). */
int text_lines_reserve(text_lines* l, size_t lines, size_t bytes);
/* Append a line of exactly n bytes. `s` may point into the list's own storage (see
 * text_lines_take_storage()). On failure the list is unchanged. */
int text_lines_append_n(text_lines* l, const char* s, size_t n);
/* Append a NUL-terminated text (null appends an empty line). */
int text_lines_append(text_lines* l, const char* s);
/* Empty the list and take over `block` (from malloc, `room` bytes) as its byte storage. The
 * bytes stay as they are, so that a buffer can be cut into lines in place: appending its lines
 * in order from inside the block moves each one left over the line end before it, without any
 * further storage. Returns 0, or TSC_E_UNKNOWN for a null list or block or a room of 0 (the
 * block then stays with the caller). */
int text_lines_take_storage(text_lines* l, char* block, size_t room);
/* Replace the content by a copy of every entry of `from` (an absent entry as an empty line). On
 * failure the list is unchanged. */
int text_lines_assign_list(text_lines* l, const text_list* from);
/* Give back the storage beyond what the lines use. */
void text_lines_shrink(text_lines* l);
/* Free the storage and leave an empty list. Harmless on null. */
void text_lines_clear(text_lines* l);

/* --------------------------------------------------------------- read_line */

/* Replace the content of `t` with the next line of `f`. A line ends at a line
 * feed, at one or more carriage returns (one following line feed is consumed
 * too), or at the end of the file; the line end is not stored. Lines may be of
 * any length and may hold NUL bytes. Returns 1 when a line was read (it may be
 * empty), 0 at the end of the file, TSC_E_NOMEM when the buffer cannot grow and
 * TSC_E_UNKNOWN on a read error of the stream (or a null argument). The
 * stream stays open; the caller owns it. */
int read_line(text_buf* t, FILE* f);

/* -------------------------------------------------------------- line_pattern */

/* A compiled delimited pattern: "/expression/flags". The delimiter is the
 * first character after leading white space (not NUL, a letter, a digit or a
 * backslash); the expression runs to the last occurrence of the delimiter;
 * the flags follow:
 *   A anchored, E dollar only at the very end, U ungreedy, i caseless,
 *   m multiline, s dot matches all, x extended,
 *   X accepted and without effect: it asked for unknown escapes to be errors,
 *     which PCRE2 always does.
 * Blanks and line feeds among the flags are skipped. Expressions are compiled
 * for bytes (8-bit, UTF mode refused) and JIT-compiled when the platform
 * supports it. Opaque; owned by whoever pattern_compile() handed it to.
 *
 * Matching a compiled pattern is safe from several threads at once and
 * allocates nothing beyond the capture list. Patterns the library uses should
 * be compiled once per process, e.g. as a function-local static:
 *     static line_pattern *const port = pattern_compile("/^port:\\s*(.{1,63})$/");
 * (initialised once, thread-safe, never released). */
typedef struct line_pattern line_pattern;

/* Compile a delimited pattern. Returns null when `text` is null or not a
 * valid delimited pattern (bad delimiter, unknown flag) or memory fails. When
 * only the expression fails to compile, a pattern is still returned: it holds
 * no expression, keeps the error text and offset, and never matches.
 * Release with pattern_free(). */
line_pattern* pattern_compile(const char* text);
/* Release a pattern. Harmless on null. */
void pattern_free(line_pattern* p);
/* Whether the pattern holds a compiled expression (0 for null). */
int pattern_ok(const line_pattern* p);
/* Compilation error text ("" when none or `p` null). Borrowed from `p`. */
const char* pattern_error(const line_pattern* p);
/* Offset of the compilation error in the expression (0 when none). */
size_t pattern_error_offset(const line_pattern* p);
/* Capture slots offered to a match: 3 * (number of '(' in the text) + 12, at
 * least 20. A match delivers at most slots / 3 pairs. */
int pattern_slots(const line_pattern* p);

/* Match `subject` (NUL-terminated) from offset 0 against `p`. The capture list
 * (null accepted) is first emptied; on a match with n pairs it ends with exactly
 * n entries: entry 0 the whole match, entry i group i, absent when the group is
 * empty or did not take part. Returns n; 0 when there is no match, on any
 * matching error, when `p` is null or holds no expression, or when the subject
 * is null or empty (the list is then empty); -1 when memory fails. */
int pattern_match(const char* subject, const line_pattern* p, text_list* captures);
/* The same on exactly `len` bytes of `subject` (NUL bytes are ordinary bytes). */
int pattern_match_n(const char* subject, size_t len, const line_pattern* p, text_list* captures);
/* As pattern_match_n(), but the pairs come as byte offsets into `subject` instead of
 * copies, for parsers that read many lines: pair i covers spans[2*i] up to spans[2*i+1];
 * both are PATTERN_UNSET when the group did not take part. Writes at most max_pairs
 * pairs and returns their number; 0 when there is no match (as pattern_match_n());
 * -1 when memory fails. Allocates nothing after the first match of a thread. */
#define PATTERN_UNSET ((size_t)-1)
int pattern_match_spans(const char* subject, size_t len, const line_pattern* p, size_t* spans,
                        int max_pairs);
/* The same without copying the pairs: on a match *spans points at them (pair i at (*spans)[2*i]
 * and (*spans)[2*i+1]), in storage of the calling thread that stays valid until its next match,
 * and the result is their number, as pattern_match_n() gives it. For the lines of long answers. */
int pattern_match_view(const char* subject, size_t len, const line_pattern* p,
                       const size_t** spans);
/* Compile `pattern`, match `subject` and release the pattern. As
 * pattern_match(), and -1 when `pattern` does not give a line_pattern. */
int pattern_match_text(const char* subject, const char* pattern, text_list* captures);

/* ------------------------------------------------------------------ text_map */

/* A map of text keys to text values over a fixed number of buckets. The key
 * hash is h = h * 33 + byte from h = 0 (32-bit unsigned), bytes upper-cased
 * first when keys ignore case; the bucket is h % buckets. Keys compare
 * ignoring ASCII case when that flag is set. A new key goes to the end of its
 * bucket; an existing key has its value replaced. Plain data: zero-filled is
 * an unusable map until text_map_init(). The map owns its keys and values. */
struct text_map_entry;
typedef struct text_map {
    struct text_map_entry** buckets;
    size_t bucket_count;
    size_t count; /* number of keys */
    int ignore_case;
} text_map;

#define TEXT_MAP_INIT                                                                              \
    { NULL, 0, 0, 0 }

/* Set up an empty map with `buckets` buckets (at least 1) and the case flag.
 * Any earlier content of `m` is not released: init a map once, or after
 * text_map_free(). */
int text_map_init(text_map* m, size_t buckets, int ignore_case);
/* Insert `key` with `value` (null reads as ""), or replace the value of an
 * existing key. TSC_E_UNKNOWN for a null or uninitialised map or null key. */
int text_map_set(text_map* m, const char* key, const char* value);
/* The value of `key`, or null when there is none. Borrowed: valid until the
 * key is replaced or removed or the map cleared. */
const char* text_map_get(const text_map* m, const char* key);
/* Number of keys. */
size_t text_map_count(const text_map* m);
/* Call fn(key, value, ctx) for every entry, bucket by bucket, each bucket in
 * insertion order; stops early when fn returns non-zero (and returns that). */
int text_map_foreach(const text_map* m, int (*fn)(const char* key, const char* value, void* ctx),
                     void* ctx);
/* Free every entry; the buckets stay and the map stays usable. Harmless on null. */
void text_map_clear(text_map* m);
/* Free every entry and the buckets; the map must be initialised again before use. */
void text_map_free(text_map* m);

/* ----------------------------------------------------------------- rec_array */

/* A growable array of fixed-size records, zero-filled. Plain data; set it up
 * with rec_array_init(). `data` holds count * elem_size bytes in use and room
 * for cap elements. The array owns its storage; release it with
 * rec_array_clear(). */
typedef struct rec_array {
    unsigned char* data;
    size_t elem_size;
    size_t count;
    size_t cap;
} rec_array;

/* Set up an empty array of `elem_size`-byte records (elem_size >= 1). */
int rec_array_init(rec_array* a, size_t elem_size);
/* Make room for at least n elements without changing the count. */
int rec_array_reserve(rec_array* a, size_t n);
/* Set the count to n. Growing enlarges the storage by at least four elements
 * at a time and zero-fills every new element; shrinking keeps the storage. */
int rec_array_set_count(rec_array* a, size_t n);
/* Element i, or null when i is not below the count. Borrowed: valid until the
 * storage next grows. */
void* rec_array_at(const rec_array* a, size_t i);
/* Append one element copied from `elem` (zero-filled when null). */
int rec_array_push(rec_array* a, const void* elem);
/* Free the storage; the count becomes 0 and the element size stays. Harmless on null. */
void rec_array_clear(rec_array* a);

#ifdef __cplusplus
} /* extern "C" */

namespace tesk {
/* The content of a text or a list entry as a view (borrowed, as the C readers). */
inline std::string_view view(const text_buf* t) {
    return {text_buf_str(t), text_buf_len(t)};
}
inline std::string_view view(const text_list* l, size_t i) {
    return {text_list_get(l, i), text_list_len(l, i)};
}
inline std::string_view view(const text_lines* l, size_t i) {
    return {text_lines_get(l, i), text_lines_len(l, i)};
}
/* Owning handle of a compiled pattern. */
struct pattern_deleter {
    void operator()(line_pattern* p) const noexcept { pattern_free(p); }
};
using pattern_ptr = std::unique_ptr<line_pattern, pattern_deleter>;
} // namespace tesk
#endif

#endif
