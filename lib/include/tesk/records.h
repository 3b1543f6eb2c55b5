/* Result records: the tagged containers in which every server answer, every parsed body and
 * every list handed to a command travels, with their element layouts, readers and release.
 * Sits on the text utilities and error codes; used by the handle (its result queue), the
 * framing, the parsers, the commands and the tools. */
#ifndef TESK_RECORDS_H
#define TESK_RECORDS_H

#include <stddef.h>
#include <stdint.h>

#include "tesk/errors.h"
#include "tesk/text.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The tag every result record starts with: these 15 characters and a NUL. A record is
 * recognised by comparing exactly the 15 characters. */
#define TSCB_TAG "TESKLIB5221BLOB"
#define TSCB_TAG_LENGTH 15

/* Record types. */
enum {
    TSCB_U16_LIST = 1,         /* uint16_t values: status 404 */
    TSCB_U32_LIST = 2,         /* uint32_t values: ENUMAPP, status 302 and 403 */
    TSCB_RESPONSE = 3,         /* one tsc_response_data: a queued answer */
    TSCB_APPINFO = 4,          /* one tsc_appinfo: GETAPPINFO */
    TSCB_OPTION_LIST = 5,      /* tsc_option: ENUMAPPOPTS */
    TSCB_USER_LIST = 6,        /* tsc_user: ENUMUSERS, ENUMOPTUSERS */
    TSCB_OPTION_COUNTS = 7,    /* tsc_optcnt: ENUMOPTCNTS */
    TSCB_USED_OPTIONS = 8,     /* tsc_usedopt: ENUMUSEDOPTS */
    TSCB_OPTION_CHANGES = 11,  /* tsc_optchange: built by the caller of UPDATEUSEROPTS */
    TSCB_CHANGE_FAILURES = 15, /* tsc_optfail: status 415 */
    TSCB_TEXT = 17             /* char: one text, count = its length: status 401, 405, 406, 413 */
};

/* Values of user-type and option-type. */
enum { TSC_TYPE_NONE = 0, TSC_TYPE_PERMANENT = 1, TSC_TYPE_TEMPORARY = 2 };
/* Values of user-condition (0 when the answer did not give one). */
enum { TSC_CONDITION_NONE = 0, TSC_CONDITION_LOGIN = 1, TSC_CONDITION_LOGOUT = 2 };
/* Action codes of option changes; their request words are "invalid", "add", "remove". */
enum { TSC_ACTION_INVALID = 0, TSC_ACTION_ADD = 1, TSC_ACTION_REMOVE = 2 };

/* Largest number of values tscb_parse_ulongs() copies (the caller's buffer holds this many). */
#define TSCB_ULONGS_MAX 32

/* A result record. Allocated from the heap, owned by whoever holds it, released with
 * tscb_free(). The fields are readable by callers; only the library writes them. */
typedef struct tsc_blob {
    char tag[16];           /* TSCB_TAG and a NUL; cleared before the record is freed */
    int32_t type;           /* TSCB_* */
    int32_t count;          /* number of elements */
    int32_t elem_size;      /* bytes per element: the element structure of the type, 1 for text */
    void* data;             /* count * elem_size bytes (text: count + 1, NUL-terminated) */
    struct tsc_blob* owner; /* the response a parsed record belongs to; otherwise null */
    void (*release)(struct tsc_blob*); /* frees what data owns and the data block */
    void* text_storage;                /* private: the storage of the element texts */
} tsc_blob;

/* Element layouts. Texts are NUL-terminated copies owned by the record (kept together in
 * its text storage); readers borrow them until the record (or the response that owns it) is
 * released. */

/* Type 3: one answer as the exchange queued it. */
typedef struct tsc_response_data {
    text_buf command;     /* the command name the answer was queued under */
    text_buf status_line; /* the whole status line */
    int32_t status;       /* status code */
    text_buf status_text; /* the status line after the separator and its blanks */
    text_lines body;      /* the body lines in arrival order, packed (an empty line reads as "" and
                             is not present, as an absent entry of a text_list) */
    tsc_blob* parsed;     /* the parsed body after tscp_response(), else null; owned here */
} tsc_response_data;

/* Type 4. */
typedef struct tsc_appinfo {
    const char* apl_name;
    uint32_t apl_version;
    uint32_t max_users;
    uint32_t serial_no;
    uint32_t num_options;
} tsc_appinfo;

/* Type 5. */
typedef struct tsc_option {
    uint16_t option_number;
    uint16_t option_code;
    uint16_t max_users;
    const char* option_name;
} tsc_option;

/* Type 6. */
typedef struct tsc_user {
    const char* user_name;
    int32_t user_type;      /* TSC_TYPE_PERMANENT or TSC_TYPE_TEMPORARY */
    int32_t user_condition; /* TSC_CONDITION_* */
} tsc_user;

/* Type 7: the seat counters of one option (option number 0: the application's own seats). */
typedef struct tsc_optcnt {
    uint16_t option_number;
    uint16_t max_users;
    uint16_t used_users;
    uint16_t available_users;
    uint16_t reserved_users;
} tsc_optcnt;

/* Type 8. */
typedef struct tsc_usedopt {
    uint16_t option_number;
    int32_t option_type; /* TSC_TYPE_PERMANENT or TSC_TYPE_TEMPORARY */
    int32_t remaining;
} tsc_usedopt;

/* Type 11. */
typedef struct tsc_optchange {
    int32_t action; /* TSC_ACTION_* */
    uint16_t option_number;
} tsc_optchange;

/* Type 15: one option the server refused to change. */
typedef struct tsc_optfail {
    uint16_t option_number;
    const char* action;
    int32_t reason_status;
    const char* reason_text;
} tsc_optfail;

/* Whether `b` points at a result record (non-null and tagged). */
int tscb_is_blob(const tsc_blob* b);

/* Release a record: runs its release routine (a response also releases its parsed record)
 * and frees the header. Does nothing for null, for a block without the tag, and for a parsed
 * record that still belongs to its response (the response releases it). */
void tscb_free(tsc_blob* b);

/* Build an option changes record (type 11) from `count` elements copied from `changes`
 * (null accepted when count is 0). Returns 0 and the record in *out (the caller's, released
 * with tscb_free); -10 for a null `out`, a negative count, null changes with a count, or an
 * action other than TSC_ACTION_INVALID/ADD/REMOVE; -11 when memory fails (*out untouched). */
int tscb_new_optchanges(const tsc_optchange* changes, int32_t count, tsc_blob** out);

/* Copy the application info of a type 4 record into *info (apl_name is borrowed from the
 * record). Returns 0; -29 for a null or untagged record or one without its element; -30 for
 * another type; -10 for a null `info`. */
int tscp_getappinfo(const tsc_blob* b, tsc_appinfo* info);

/* Readers of the list types 5, 6, 7 and 8. With a null buffer or capacity 0: the element
 * count. Otherwise copy the first min(count, capacity) elements into `buf` and return that
 * number. Texts are not duplicated: they point into the record. -29 for a null or untagged
 * record, -30 for another type. */
int tscp_enumappopts(const tsc_blob* b, tsc_option* buf, int32_t capacity);
int tscp_enumusers(const tsc_blob* b, tsc_user* buf, int32_t capacity);
int tscp_enumoptcnts(const tsc_blob* b, tsc_optcnt* buf, int32_t capacity);
int tscp_enumusedopts(const tsc_blob* b, tsc_usedopt* buf, int32_t capacity);

/* Reader of a u32 list (type 2). With a null buffer: the count. Otherwise copy at most
 * TSCB_ULONGS_MAX values into `buf` (which holds that many) and return the number copied.
 * -10 for a null or untagged record; -30 for another type. */
int tscb_parse_ulongs(const tsc_blob* b, uint32_t* buf);

#ifdef __cplusplus
} /* extern "C" */

#include <memory>

namespace tesk {
/* Owner of a result record taken off a session's queue or built by the caller: released
 * with tscb_free when the owner goes. */
struct blob_deleter {
    void operator()(tsc_blob* b) const noexcept { tscb_free(b); }
};
using blob_ptr = std::unique_ptr<tsc_blob, blob_deleter>;
} // namespace tesk
#endif

#endif
