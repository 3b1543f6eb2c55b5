// Constructors of result records for the library's own layers (the exchange queues responses,
// the parsers build typed records). Callers outside the library build only option changes,
// with tscb_new_optchanges(). Sits with the records, below the framing and the parsers.
#pragma once

#include "tesk/records.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// Element size of each record type; 0 for a number that is not a record type.
std::size_t blob_elem_size(int32_t type);

// Build a record of `type` from `count` elements copied from `elems`; the texts the elements
// point to are copied too (a null text stays null). Not for the response and text types.
// Returns 0 with the record in *out, -10 for a bad argument, -11 when memory fails (then
// nothing of the record remains and *out is untouched).
int blob_new(int32_t type, const void* elems, int32_t count, tsc_blob** out);

// Storage for the texts of one record's elements: heap chunks, released all at once. Texts are
// packed into chunks of at least 16 KiB, so a list of many short names costs a handful of
// allocations instead of one per name. The newest chunk comes first.
struct text_store {
    text_store* next;
    std::size_t used, capacity;
    char bytes[1];
};

// A new chunk with room for n bytes and a NUL, linked into *store, for a text that does not fit
// the newest chunk; null when memory fails (the store keeps what it had).
text_store* text_store_grow(text_store** store, std::size_t n);

// Copy n bytes of `s` and a NUL into *store (created on first use). Returns the copy, or null
// when memory fails (the store keeps what it had). Inline: parsers copy a name for every object.
inline const char* text_store_copy(text_store** store, const char* s, std::size_t n) {
    text_store* chunk = *store;
    if (!chunk || chunk->capacity - chunk->used <= n) {
        chunk = text_store_grow(store, n);
        if (!chunk)
            return nullptr;
    }
    char* copy = chunk->bytes + chunk->used;
    if (n)
        std::memcpy(copy, s, n);
    copy[n] = '\0';
    chunk->used += n + 1;
    return copy;
}

// Free a store and every text in it. Harmless on null.
void text_store_free(text_store* store);

// As blob_new, but the texts are not copied: the elements point into `texts`, which the record
// takes over on success; on failure it stays with the caller.
int blob_adopt(int32_t type, const void* elems, int32_t count, text_store* texts, tsc_blob** out);

// As blob_adopt, and the elements are not copied either: the record takes over `block`, the heap
// block (from malloc or realloc) that holds them, with room for at least `count` elements (null
// when count is 0). On failure the block and the store stay with the caller.
int blob_take(int32_t type, void* block, int32_t count, text_store* texts, tsc_blob** out);

// A text record (type 17) of the first `length` bytes of `text`: count = length, element size
// 1, the data NUL-terminated after the counted bytes. Returns 0, -10 or -11 as above.
int blob_new_text(const char* text, std::size_t length, tsc_blob** out);

// A response record (type 3). The command name and status text are copied; the status line and
// the body lines are moved into the record (both are left empty) on success and left as they
// were on failure. status_text may point into status_line. Returns 0, -10 (null out or command)
// or -11.
int blob_new_response(const char* command, text_buf* status_line, int32_t status,
                      const char* status_text, text_lines* body, tsc_blob** out);
// The same from body lines in a text list, which are packed into the record's lines (the list is
// left empty on success), for callers that build an answer entry by entry.
int blob_new_response(const char* command, text_buf* status_line, int32_t status,
                      const char* status_text, text_list* body, tsc_blob** out);
