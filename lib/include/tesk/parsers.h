/* Response body parsers: the key-line patterns of the answer bodies, the two parser tables
 * (by command name and by status code) and the dispatch of a queued response into a summary.
 * Sits on the text utilities and the result records; used by the session (key exchange) and the
 * tools. */
#ifndef TESK_PARSERS_H
#define TESK_PARSERS_H

#include <stdint.h>

#include "tesk/errors.h"
#include "tesk/records.h"
#include "tesk/text.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What tscp_response() tells the caller about one answer. Every pointer is borrowed from the
 * response record and stays valid until that record is released with tscb_free(). */
typedef struct tsc_response_summary {
    const char* command;     /* the command name the answer was queued under */
    int32_t status;          /* status code */
    const char* status_text; /* the status line after the separator and its blanks */
    const tsc_blob* record;  /* the parsed body, or null; never release it yourself */
} tsc_response_summary;

/* Dispatch a response record (type 3) taken off the session's queue: status 200 has nothing
 * to parse; any other status below 300 picks the body parser by command name; 300 and above by
 * status code (no row: no record, not an error). The parsed record is stored in the response
 * (it goes with it) and a second dispatch reuses it. `summary` may be null.
 * Returns 0; -29 for a null or untagged record; -30 for another type or a response without
 * content; -10 for a 2xx answer (not 200) to a command without a parser; -31 when the body does
 * not fit its layout; -11 when memory fails. On failure the summary is untouched and no parsed
 * record remains. */
int tscp_response(tsc_blob* response, tsc_response_summary* summary);

/* The key lines of answer bodies, each recognised by one delimited pattern anchored at both
 * ends whose capture 1 (and for some capture 2) holds the value. */
typedef enum tscp_key {
    TSCP_KEY_LINES,
    TSCP_KEY_OBJECTS,
    TSCP_KEY_APL_CODE,
    TSCP_KEY_APL_NAME,
    TSCP_KEY_APL_VERSION,
    TSCP_KEY_MAX_USERS,
    TSCP_KEY_SERIAL_NO,
    TSCP_KEY_NUM_OPTIONS,
    TSCP_KEY_OPTION_NUMBER,
    TSCP_KEY_OPTION_CODE,
    TSCP_KEY_OPTION_NAME,
    TSCP_KEY_USER_NAME,
    TSCP_KEY_USER_TYPE,
    TSCP_KEY_USER_CONDITION,
    TSCP_KEY_USED_USERS,
    TSCP_KEY_AVAILABLE_USERS,
    TSCP_KEY_RESERVED_USERS,
    TSCP_KEY_OPTION_TYPE,
    TSCP_KEY_REMAINING,
    TSCP_KEY_ACTION,
    TSCP_KEY_REASON_STATUS,
    TSCP_KEY_REQUEST_COMMAND,
    TSCP_KEY_COUNT
} tscp_key;

/* The delimited pattern text of a key ("/^lines:\s*([0-9]+)$/", ...); null out of range. */
const char* tscp_key_pattern_text(int key);
/* The compiled pattern of a key: compiled once per process on first use (safe from any
 * thread), never released. Null out of range or when memory failed. */
const line_pattern* tscp_key_pattern(int key);

/* A body parser: builds the record of a body. Returns 0 with the record in *out (the caller's,
 * released with tscb_free()), -31 when the body does not fit the layout, -11 when memory fails;
 * on failure *out is untouched and nothing was built. */
typedef int (*tscp_body_parser)(const text_lines* body, tsc_blob** out);

/* Row of the command-name table: name compared exactly (case and whole string). */
typedef struct tscp_command_row {
    const char* command;
    tscp_body_parser parse;
    int32_t record_type;
} tscp_command_row;

/* Row of the status-code table (status 300 and above). */
typedef struct tscp_status_row {
    int32_t status;
    tscp_body_parser parse;
    int32_t record_type;
} tscp_status_row;

/* The tables, in their fixed row order: ENUMAPP, GETAPPINFO, ENUMAPPOPTS, ENUMOPTUSERS,
 * ENUMOPTCNTS, ENUMUSERS, ENUMUSEDOPTS, then a row with a null name; 302, 401, 403, 404, 405,
 * 406, 413, 415, then a row with status 0. */
extern const tscp_command_row tscp_command_table[];
extern const tscp_status_row tscp_status_table[];

/* The row of a command name or a status code, or null when there is none. */
const tscp_command_row* tscp_find_command(const char* command);
const tscp_status_row* tscp_find_status(int32_t status);

/* Bound on the announced count of an ENUMOPTCNTS body, whose objects missing at the end come
 * out as zero elements: a request asks for at most one object per 16-bit option number. A
 * count above both this and the number of objects the body's lines can hold is invalid server
 * data (-31). Lists with required fields need every object in the body anyway. */
#define TSCP_OPTCNTS_MAX_OBJECTS 65536

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif
